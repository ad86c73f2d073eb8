#pragma once
// The order in which a singer sings the measures of a score: repeats (with their number of
// passes), first, second and further endings, D.C., D.S., Fine, To Coda and Coda. The
// MusicXML reader gathers each measure's marks; this works out the order alone.
//
// The rules, as score editors play them: a backward repeat goes back to the last forward
// repeat before it, else to the start of the score, and is sung its number of passes
// (two unless written; at the end of an ending, as many as the endings count). An ending
// is sung on the passes it is numbered for and skipped on the others. D.C. and D.S. are
// taken once each, on the last pass of any repeat they end; after such a jump Fine ends
// the song, To Coda goes on at the Coda, repeats are not taken again (unless the jump says
// "con rep." or the repeat is marked to be taken after a jump) and of the endings only the
// last is sung.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnelo {

// No song may unfold to more measures than this.
inline constexpr size_t REPEATS_MAX_MEASURES = 1000000;
// A repeat asking for more passes than this is sung this many times, with a warning.
inline constexpr int32_t REPEATS_MAX_PASSES = 100;

enum class RepeatJump { none, daCapo, dalSegno };

// The marks of one written measure.
struct RepeatMarks {
    std::string number;  // as written, for warnings
    bool forward = false;
    int32_t backwardTimes = 0;  // passes in all of the repeat that ends here; 0: none ends here
    bool backwardAfterJump = false;  // taken after a jump as well
    bool endingStarts = false;
    std::string endingNumbers;  // as written: "1", "1, 2", "1-3"; empty: its place among the endings
    bool endingEnds = false;     // an ending stops or is discontinued at this measure's end
    std::optional<std::string> segno;   // a segno at the start, by name ("" unnamed)
    std::optional<std::string> coda;    // the Coda begins here, by name
    std::optional<std::string> toCoda;  // To Coda at the end, naming the coda it goes to
    bool fine = false;                  // Fine at the end
    RepeatJump jump = RepeatJump::none;  // D.C. or D.S. at the end
    std::string jumpSegno;               // the segno a D.S. names; empty: the nearest before it
    bool jumpUntilFine = true;           // after the jump, Fine ends the song
    bool jumpUntilCoda = true;           // after the jump, To Coda is taken
    bool jumpWithRepeats = false;        // after the jump, repeats are taken again
};

// A measure as sung: its index among the written measures, and the pass it is sung on
// (which lyric verse it takes): the pass of the repeat for an ending, else how many times
// the measure has been sung so far.
struct MeasurePass {
    int32_t measure = 0;
    int32_t pass = 1;
};

// The measures in the order they are sung. Marks that cannot be followed (a jump to a
// missing segno, endings that close no repeat, more passes than REPEATS_MAX_PASSES) are
// read as sensibly as they allow, each with a line appended to warnings; an order longer
// than REPEATS_MAX_MEASURES ends the run, naming scoreName.
std::vector<MeasurePass> unfoldRepeats(const std::vector<RepeatMarks>& marks, const std::string& scoreName,
                                       std::vector<std::string>& warnings);

// The numbers an ending is written for: "1, 2" gives 1 and 2, "1-3" 1, 2 and 3; numbers
// beyond REPEATS_MAX_PASSES are left out.
std::vector<int32_t> repeatEndingNumbers(const std::string& written);

}  // namespace varnelo
