#include "score/repeats.h"

#include <algorithm>
#include <unordered_map>

#include "driver/diagnostics.h"

namespace varnelo {

namespace {

struct Ending {
    size_t first = 0;
    size_t last = 0;
    std::vector<int32_t> numbers;
    size_t group = 0;
};

struct EndingGroup {
    size_t firstEnding = 0;
    size_t lastEnding = 0;
    int32_t maxNumber = 1;
    bool closesRepeat = false;
};

struct Unfolding {
    const std::vector<RepeatMarks>& marks;
    const std::string& scoreName;
    std::vector<std::string>& warnings;
    std::vector<Ending> endings;
    std::vector<EndingGroup> groups;
    std::vector<int32_t> endingAt;  // the ending starting at a measure; -1: none
    std::vector<int32_t> endingIn;  // the ending a measure belongs to; -1: none
    std::vector<int32_t> times;     // passes of the repeat ending at a measure, as sung
    std::vector<size_t> segnos;     // the measures with a segno, in order
    std::vector<size_t> codas;      // the measures where a Coda begins, in order
    std::unordered_map<std::string, size_t> segnoNamed;  // the first segno of each name
    std::unordered_map<std::string, std::vector<size_t>> codaNamed;
};

// A score may bring a warning every measure; the first few tell enough.
constexpr size_t MAX_WARNINGS = 20;

void warn(Unfolding& u, const std::string& what, size_t measure) {
    if (u.warnings.size() > MAX_WARNINGS) return;
    if (u.warnings.size() == MAX_WARNINGS) {
        u.warnings.push_back(formatText("Warning: more repeats that cannot be followed in '%s'", u.scoreName.c_str()));
        return;
    }
    u.warnings.push_back(formatText("Warning: %s in measure %s of '%s'", what.c_str(), u.marks[measure].number.c_str(),
                                    u.scoreName.c_str()));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where each ending begins and ends, and which of them follow one another as one group.
void findEndings(Unfolding& u) {
    const size_t n = u.marks.size();
    u.endingAt.assign(n, -1);
    u.endingIn.assign(n, -1);
    for (size_t m = 0; m < n; ++m) {
        if (!u.marks[m].endingStarts) continue;
        Ending ending;
        ending.first = m;
        ending.last = m;  // an ending that never says where it stops is its first measure
        for (size_t k = m; k < n; ++k) {
            if (k > m && (u.marks[k].endingStarts || u.marks[k].forward)) break;
            if (u.marks[k].endingEnds || u.marks[k].backwardTimes > 0) {
                ending.last = k;
                break;
            }
        }
        const bool follows = !u.endings.empty() && u.endings.back().last + 1 == m;
        if (!follows) u.groups.push_back({u.endings.size(), u.endings.size(), 1, false});
        EndingGroup& group = u.groups.back();
        ending.group = u.groups.size() - 1;
        ending.numbers = repeatEndingNumbers(u.marks[m].endingNumbers);
        if (ending.numbers.empty()) {
            ending.numbers.push_back(static_cast<int32_t>(std::min<size_t>(u.endings.size() - group.firstEnding + 1,
                                                                           REPEATS_MAX_PASSES)));
        }
        group.lastEnding = u.endings.size();
        group.maxNumber = std::max(group.maxNumber, *std::max_element(ending.numbers.begin(), ending.numbers.end()));
        if (u.marks[ending.last].backwardTimes > 0) group.closesRepeat = true;
        for (size_t k = ending.first; k <= ending.last; ++k) u.endingIn[k] = static_cast<int32_t>(u.endings.size());
        u.endingAt[m] = static_cast<int32_t>(u.endings.size());
        u.endings.push_back(std::move(ending));
        m = u.endings.back().last;
    }
    for (const EndingGroup& group : u.groups) {
        if (group.closesRepeat) continue;
        warn(u, "an ending that closes no repeat (its measures are sung as written)", u.endings[group.firstEnding].first);
        for (size_t e = group.firstEnding; e <= group.lastEnding; ++e) {
            for (size_t k = u.endings[e].first; k <= u.endings[e].last; ++k) u.endingIn[k] = -1;
            u.endingAt[u.endings[e].first] = -1;
        }
    }
}

// The passes of every repeat as sung: at the end of an ending, enough for every ending.
void findTimes(Unfolding& u) {
    u.times.assign(u.marks.size(), 0);
    for (size_t m = 0; m < u.marks.size(); ++m) {
        int32_t times = u.marks[m].backwardTimes;
        if (times <= 0) continue;
        if (times > REPEATS_MAX_PASSES) {
            warn(u, formatText("a repeat of %d passes (sung %d times)", times, REPEATS_MAX_PASSES), m);
            times = REPEATS_MAX_PASSES;
        }
        if (u.endingIn[m] >= 0) {
            const Ending& ending = u.endings[static_cast<size_t>(u.endingIn[m])];
            if (ending.last == m) times = std::max(times, u.groups[ending.group].maxNumber);
        }
        u.times[m] = times;
    }
}

bool contains(const std::vector<int32_t>& numbers, int32_t pass) {
    return std::find(numbers.begin(), numbers.end(), pass) != numbers.end();
}

void findMarkers(Unfolding& u) {
    for (size_t m = 0; m < u.marks.size(); ++m) {
        if (u.marks[m].segno) {
            u.segnos.push_back(m);
            u.segnoNamed.try_emplace(*u.marks[m].segno, m);
        }
        if (u.marks[m].coda) {
            u.codas.push_back(m);
            u.codaNamed[*u.marks[m].coda].push_back(m);
        }
    }
}

// The segno a D.S. at measure from goes to: by its name, else the nearest before it,
// else the first; -1 when the score has none.
int64_t findSegno(const Unfolding& u, size_t from) {
    const std::string& name = u.marks[from].jumpSegno;
    if (!name.empty()) {
        auto named = u.segnoNamed.find(name);
        if (named != u.segnoNamed.end()) return static_cast<int64_t>(named->second);
    }
    if (u.segnos.empty()) return -1;
    auto after = std::upper_bound(u.segnos.begin(), u.segnos.end(), from);
    return static_cast<int64_t>(after == u.segnos.begin() ? u.segnos.front() : *std::prev(after));
}

// The first of the measures (in order) after from; -1 when none is.
int64_t firstAfter(const std::vector<size_t>& measures, size_t from) {
    auto after = std::upper_bound(measures.begin(), measures.end(), from);
    return after == measures.end() ? -1 : static_cast<int64_t>(*after);
}

// The Coda a To Coda at measure from goes to: by its name after it, else the first after
// it, else the first of all; -1 when the score has none.
int64_t findCoda(const Unfolding& u, size_t from) {
    auto named = u.codaNamed.find(*u.marks[from].toCoda);
    if (!u.marks[from].toCoda->empty() && named != u.codaNamed.end()) {
        const int64_t coda = firstAfter(named->second, from);
        if (coda >= 0) return coda;
    }
    const int64_t coda = firstAfter(u.codas, from);
    if (coda >= 0) return coda;
    return u.codas.empty() || u.codas.front() == from ? -1 : static_cast<int64_t>(u.codas.front());
}

}  // namespace

std::vector<int32_t> repeatEndingNumbers(const std::string& written) {
    std::vector<int32_t> numbers;
    size_t at = 0;
    int64_t rangeFrom = -1;
    while (at < written.size()) {
        if (!isDigit(written[at])) {
            if (written[at] != '-' && written[at] != ' ') rangeFrom = -1;
            ++at;
            continue;
        }
        int64_t value = 0;
        for (; at < written.size() && isDigit(written[at]); ++at) value = std::min<int64_t>(value * 10 + (written[at] - '0'), 1000000);
        size_t next = at;
        while (next < written.size() && written[next] == ' ') ++next;
        int64_t from = rangeFrom >= 0 ? rangeFrom + 1 : value;
        for (int64_t v = std::max<int64_t>(from, 1); v <= std::min<int64_t>(value, REPEATS_MAX_PASSES); ++v) {
            numbers.push_back(static_cast<int32_t>(v));
        }
        rangeFrom = next < written.size() && written[next] == '-' ? value : -1;
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::vector<MeasurePass> unfoldRepeats(const std::vector<RepeatMarks>& marks, const std::string& scoreName,
                                       std::vector<std::string>& warnings) {
    Unfolding u{marks, scoreName, warnings, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    findEndings(u);
    findTimes(u);
    findMarkers(u);
    const size_t n = marks.size();
    std::vector<MeasurePass> order;
    std::vector<int32_t> sung(n, 0);
    // A repeat is done once sung through all its passes, until a jump that takes repeats
    // again: the count of such jumps when it was done, plus one (0: not done).
    std::vector<int64_t> repeatDone(n, 0);
    int64_t jumpsTaken = 0;       // every jump, for repeats taken after any jump
    int64_t repeatingJumps = 0;   // the jumps that take every repeat again
    auto doneKey = [&](size_t k) { return (marks[k].backwardAfterJump ? jumpsTaken : repeatingJumps) + 1; };
    std::vector<bool> jumpTaken(n, false);
    std::vector<bool> warned(n, false);
    const bool anyFine = std::any_of(marks.begin(), marks.end(), [](const RepeatMarks& m) { return m.fine; });

    size_t sectionStart = 0;
    int32_t pass = 1;
    bool jumped = false;
    bool repeatsAfterJump = false;
    bool untilFine = false;
    bool untilCoda = false;
    bool backByRepeat = false;
    size_t m = 0;
    while (m < n) {
        const RepeatMarks& here = marks[m];
        const bool repeatsOn = !jumped || repeatsAfterJump;
        if (u.endingAt[m] >= 0) {
            const Ending& ending = u.endings[static_cast<size_t>(u.endingAt[m])];
            // After a jump that takes no repeats only the last ending is sung.
            const int32_t sungPass = repeatsOn ? pass : u.groups[ending.group].maxNumber;
            if (!contains(ending.numbers, sungPass)) {
                m = ending.last + 1;
                backByRepeat = false;
                continue;
            }
        }
        if (here.forward && !backByRepeat) {
            sectionStart = m;
            pass = 1;
        }
        backByRepeat = false;

        if (order.size() >= REPEATS_MAX_MEASURES) {
            fatalError(formatText("Too many measures in '%s' with its repeats unfolded: more than %zu",
                                  scoreName.c_str(), REPEATS_MAX_MEASURES));
        }
        ++sung[m];
        order.push_back({static_cast<int32_t>(m), u.endingIn[m] >= 0 ? pass : sung[m]});

        if (jumped && untilFine && here.fine) break;
        if (jumped && untilCoda && here.toCoda) {
            const int64_t coda = findCoda(u, m);
            if (coda >= 0) {
                m = static_cast<size_t>(coda);
                untilCoda = false;
                continue;
            }
            if (!warned[m]) warn(u, "To Coda without a Coda to go to (not taken)", m);
            warned[m] = true;
        }
        if (u.times[m] > 0) {
            const bool allowed = repeatsOn || here.backwardAfterJump;
            const bool done = repeatDone[m] == doneKey(m);
            if (allowed && !done && pass < u.times[m]) {
                ++pass;
                m = sectionStart;
                backByRepeat = true;
                continue;
            }
            if (allowed && !done) {
                repeatDone[m] = doneKey(m);
                pass = 1;
            }
        }
        if (here.jump != RepeatJump::none && !jumpTaken[m]) {
            jumpTaken[m] = true;
            int64_t target = 0;
            if (here.jump == RepeatJump::dalSegno) {
                target = findSegno(u, m);
                if (target < 0) warn(u, "D.S. without a segno to go to (not taken)", m);
            }
            if (target >= 0) {
                if (here.jumpUntilFine && !here.jumpUntilCoda && !anyFine) {
                    warn(u, "a jump al Fine without a Fine (sung to the end)", m);
                }
                jumped = true;
                repeatsAfterJump = here.jumpWithRepeats;
                ++jumpsTaken;
                if (repeatsAfterJump) ++repeatingJumps;
                untilFine = here.jumpUntilFine;
                untilCoda = here.jumpUntilCoda;
                pass = 1;
                sectionStart = static_cast<size_t>(target);
                m = static_cast<size_t>(target);
                continue;
            }
        }
        ++m;
    }
    return order;
}

}  // namespace varnelo
