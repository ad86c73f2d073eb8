/*
 * Maps names to the Sound and Singer enums and singers back to names; matching is exact and
 * case-sensitive, and an unknown name leaves the output argument untouched.
 */
#include "spans/sound.h"

namespace varnelo {

bool soundFromName(std::string_view name, Sound& sound) {
    if (name == "classic") {
        sound = Sound::classic;
    } else if (name == "natural") {
        sound = Sound::natural;
    } else {
        return false;
    }
    return true;
}

bool singerFromName(std::string_view name, Singer& singer) {
    // Both spellings mean automatic, so what singerName returns for it parses back.
    if (name.empty() || name == "auto") {
        singer = Singer::automatic;
    } else if (name == "soprano") {
        singer = Singer::soprano;
    } else if (name == "alto") {
        singer = Singer::alto;
    } else if (name == "tenor") {
        singer = Singer::tenor;
    } else if (name == "bass") {
        singer = Singer::bass;
    } else {
        return false;
    }
    return true;
}

const char* singerName(Singer singer) {
    switch (singer) {
        case Singer::soprano: return "soprano";
        case Singer::alto: return "alto";
        case Singer::tenor: return "tenor";
        case Singer::bass: return "bass";
        // Shares the final return with values outside the enum, so the result is never null.
        case Singer::automatic: break;
    }
    return "auto";
}

}  // namespace varnelo
