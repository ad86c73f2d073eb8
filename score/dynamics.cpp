#include "score/dynamics.h"

#include <algorithm>
#include <utility>

#include "score/note.h"

namespace varnelo {

namespace {

// Positions closer than this (quarter notes) are one position.
constexpr double SAME_TIME = 1e-9;

// The levels a hairpin without a closing mark moves between, softest first.
constexpr double LEVELS[] = {2, 4, 9, 18, 36, 54, 71, 89, 106, 124, 142, 159, 177, 195};

}  // namespace

std::optional<double> dynamicsOfMark(std::string_view mark) {
    // pp 36, p 54, mp 71, mf 89, f 106, ff 124 as editors write them, and about 17.7 a
    // step beyond. fp and the like settle on their second level.
    constexpr std::pair<std::string_view, double> MARKS[] = {
        {"pppppp", 2}, {"ppppp", 4},  {"pppp", 9},   {"ppp", 18},     {"pp", 36},   {"p", 54},
        {"mp", 71},    {"mf", 89},    {"f", 106},    {"ff", 124},     {"fff", 142}, {"ffff", 159},
        {"fffff", 177}, {"ffffff", 195}, {"fp", 54}, {"sfp", 54},     {"sfpp", 36}, {"pf", 106},
    };
    for (const auto& [name, value] : MARKS) {
        if (mark == name) return value;
    }
    return std::nullopt;
}

void DynamicsLine::addMark(double at, double value) { marks_.push_back({at, value}); }

void DynamicsLine::addWedge(double start, double stop, bool crescendo, double targetLimit) {
    wedges_.push_back({start, std::max(start, stop), crescendo, targetLimit});
}

void DynamicsLine::finish() {
    std::stable_sort(marks_.begin(), marks_.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
    std::stable_sort(wedges_.begin(), wedges_.end(), [](const Wedge& a, const Wedge& b) { return a.start < b.start; });
    for (size_t i = 0; i < wedges_.size(); ++i) {
        Wedge& wedge = wedges_[i];
        wedge.from = valueWith(wedge.start, i);
        auto target = std::lower_bound(marks_.begin(), marks_.end(), wedge.stop - SAME_TIME,
                                       [](const Mark& mark, double t) { return mark.at < t; });
        if (target != marks_.end() && target->at <= wedge.targetLimit + SAME_TIME) {
            wedge.to = target->value;
            continue;
        }
        // No mark closes it: one level louder or softer than where it began.
        wedge.to = wedge.from;
        if (wedge.crescendo) {
            for (double level : LEVELS) {
                if (level > wedge.from + 0.5) {
                    wedge.to = level;
                    break;
                }
            }
        } else {
            for (size_t level = std::size(LEVELS); level-- > 0;) {
                if (LEVELS[level] < wedge.from - 0.5) {
                    wedge.to = LEVELS[level];
                    break;
                }
            }
        }
    }
}

double DynamicsLine::valueAt(double at) const { return valueWith(at, wedges_.size()); }

double DynamicsLine::valueWith(double at, size_t wedgeCount) const {
    auto lastMark = std::upper_bound(marks_.begin(), marks_.end(), at + SAME_TIME,
                                     [](double t, const Mark& mark) { return t < mark.at; });
    const double markAt = lastMark == marks_.begin() ? -1.0 : std::prev(lastMark)->at;
    const double markValue = lastMark == marks_.begin() ? DYNAMICS_MF : std::prev(lastMark)->value;
    const auto wedgesEnd = wedges_.begin() + static_cast<std::ptrdiff_t>(wedgeCount);
    auto wedge = std::upper_bound(wedges_.begin(), wedgesEnd, at + SAME_TIME,
                                  [](double t, const Wedge& w) { return t < w.start; });
    if (wedge == wedges_.begin()) return markValue;
    const Wedge& w = *std::prev(wedge);
    // A mark after the hairpin began (other than the one that closes it) takes over.
    if (markAt > w.start + SAME_TIME && markAt < w.stop - SAME_TIME) return markValue;
    if (markAt >= w.stop - SAME_TIME) return markValue;
    if (at >= w.stop - SAME_TIME || w.stop - w.start <= SAME_TIME) return w.to;
    return w.from + (w.to - w.from) * (at - w.start) / (w.stop - w.start);
}

}  // namespace varnelo
