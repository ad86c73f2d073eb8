#pragma once
// Loudness along the written score: dynamics marks (p, mf, <sound dynamics="N">) hold from
// where they stand until the next one; a hairpin ramps linearly from the loudness at its
// start to the mark that closes it (else one level further), over the time it spans. Before
// the first mark the song is at mf. Loudness is in percent of forte, as MusicXML gives it.
#include <optional>
#include <string_view>
#include <vector>

namespace varnelo {

// The loudness of a written dynamics mark (<p/>, <mf/> ...); nullopt for marks that set no
// lasting level (sf, fz and other accents) or are unknown.
std::optional<double> dynamicsOfMark(std::string_view mark);

class DynamicsLine {
public:
    // A mark at a time (quarter notes from the start of the written score).
    void addMark(double at, double value);
    // A hairpin from start to stop; a mark up to targetLimit closes it.
    void addWedge(double start, double stop, bool crescendo, double targetLimit);
    // Sorts what was added; call once, before valueAt.
    void finish();
    double valueAt(double at) const;
    bool empty() const { return marks_.empty() && wedges_.empty(); }

private:
    struct Mark {
        double at;
        double value;
    };
    struct Wedge {
        double start;
        double stop;
        bool crescendo;
        double targetLimit;
        double from = 0.0;
        double to = 0.0;
    };
    // The loudness at a time as the marks and the first wedgeCount hairpins give it.
    double valueWith(double at, size_t wedgeCount) const;
    std::vector<Mark> marks_;
    std::vector<Wedge> wedges_;
};

}  // namespace varnelo
