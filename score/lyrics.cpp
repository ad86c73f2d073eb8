#include "score/lyrics.h"

#include <algorithm>
#include <string>

#include "driver/diagnostics.h"

#include "phonemes/phonemes.h"
#include "pronounce/word.h"

namespace varnelo {

namespace {

// What a note sings when it prolongs nothing: a neutral open vowel.
constexpr const char* MELISMA_DEFAULT = "AH1";

// The syllables of the word being joined and the notes that carry them.
struct LyricWord {
    bool open = false;
    bool elided = false;  // a syllable joins words by blanks: each is pronounced on its own
    std::string text;  // the syllables with "-" between them
    std::vector<int32_t> notes;
};

void lyricsStartWord(LyricWord& word, int32_t index, const Note& note) {
    word.open = true;
    word.elided = note.elision != 0;
    word.text = *note.lyric;
    word.notes.assign(1, index);
}

void lyricsAddSyllable(LyricWord& word, int32_t index, const Note& note) {
    word.elided = word.elided || note.elision != 0;
    word.text.push_back('-');
    word.text.append(*note.lyric);
    word.notes.push_back(index);
}

// An elision ("we are" on one note) pronounces each word and runs their phonemes together,
// so the last syllable of one word and the first of the next share the note.
std::string lyricsPronounceElided(const Dictionary& dictionary, const std::string& text) {
    std::string phonemes;
    size_t at = 0;
    while (at <= text.size()) {
        size_t blank = text.find(' ', at);
        if (blank == std::string::npos) blank = text.size();
        if (blank > at) phonemes += wordPronounce(dictionary, std::string_view(text).substr(at, blank - at));
        at = blank + 1;
    }
    // Nothing but blanks: the whole text goes to the syllable check, which names it.
    return phonemes.empty() ? wordPronounce(dictionary, text) : phonemes;
}

void lyricsFinishWord(GrowList<Note>& notes, const Dictionary& dictionary, LyricWord& word) {
    if (!word.open) return;
    const std::string phonemes =
        word.elided ? lyricsPronounceElided(dictionary, word.text) : wordPronounce(dictionary, word.text);
    lyricsHandOut(notes, word.notes, phonemes);
    word = LyricWord{};
}

void lyricsCheckWord(const ScoreParser& parser, const LyricWord& word) {
    if (word.text.size() <= LYRICS_MAX_WORD) return;
    fatalError(formatText("Word too long in '%s': more than %zu characters in measure %d", parser.scoreName.c_str(),
                          LYRICS_MAX_WORD, growGet(*parser.notes, word.notes.front())->measure));
}

// Phonemes as the span builder reads them: a name of up to three characters, or a single
// character that names nothing.
void lyricsCheckPhonemeCount(const ScoreParser& parser) {
    int64_t count = 0;
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        const Note& note = *growGet(*parser.notes, i);
        if (note.rest || !note.phonemes) continue;
        const std::string_view text = *note.phonemes;
        for (size_t at = 0; at < text.size(); ++count) {
            int32_t index = -1;
            at += static_cast<size_t>(std::max(1, readPhonemeToken(text.substr(at), index)));
        }
        if (count > LYRICS_MAX_PHONEMES) {
            fatalError(formatText("Too many phonemes in '%s': more than %lld", parser.scoreName.c_str(),
                                  static_cast<long long>(LYRICS_MAX_PHONEMES)));
        }
    }
}

// The syllable note of a melisma and the notes that prolong it.
void lyricsProlong(GrowList<Note>& notes, int32_t syllableNote, const std::vector<int32_t>& chain) {
    if (chain.empty()) return;
    std::string head;
    std::string nucleus;
    std::string coda;
    if (syllableNote >= 0) {
        const std::string& syllable = *growGet(notes, syllableNote)->phonemes;
        size_t at = 0;
        while (at < syllable.size()) {
            int32_t index = -1;
            const int length = readPhonemeToken(std::string_view(syllable).substr(at), index);
            if (length == 0) {
                // Syllables appended to one note can run together into a text the reader
                // cannot cut; step over the character and look on for the vowel.
                ++at;
                continue;
            }
            if (phonemeFlags[static_cast<size_t>(index)] & PH_VOWEL) {
                const size_t end = at + static_cast<size_t>(length);
                head = syllable.substr(0, end);
                nucleus = syllable.substr(at, static_cast<size_t>(length));
                coda = syllable.substr(end);
                break;
            }
            at += static_cast<size_t>(length);
        }
    }
    if (nucleus.empty()) {
        // Nothing to prolong: every prolonging note sings the default vowel.
        for (const int32_t index : chain) growGet(notes, index)->phonemes = MELISMA_DEFAULT;
        return;
    }
    growGet(notes, syllableNote)->phonemes = head;
    for (size_t i = 0; i + 1 < chain.size(); ++i) growGet(notes, chain[i])->phonemes = nucleus;
    growGet(notes, chain.back())->phonemes = nucleus + coda;
}

}  // namespace

void lyricsHandOut(GrowList<Note>& notes, const std::vector<int32_t>& wordNotes, std::string_view phonemes) {
    if (wordNotes.empty()) return;
    for (const int32_t index : wordNotes) growGet(notes, index)->phonemes.reset();
    size_t piece = 0;
    size_t start = 0;
    while (true) {
        const size_t cut = phonemes.find('-', start);
        const std::string_view text = phonemes.substr(start, cut == std::string_view::npos ? cut : cut - start);
        if (piece < wordNotes.size()) {
            growGet(notes, wordNotes[piece])->phonemes = std::string(text);
        } else {
            growGet(notes, wordNotes.back())->phonemes->append(text);
        }
        ++piece;
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
}

void lyricsProlongSyllables(GrowList<Note>& notes) {
    int32_t syllableNote = -1;
    std::vector<int32_t> chain;
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        if (note.rest) continue;
        if (note.phonemes) {
            lyricsProlong(notes, syllableNote, chain);
            chain.clear();
            syllableNote = i;
        } else {
            chain.push_back(i);
        }
    }
    lyricsProlong(notes, syllableNote, chain);
}

void musicXmlAssembleLyrics(ScoreParser& parser, const Dictionary& dictionary) {
    GrowList<Note>& notes = *parser.notes;
    LyricWord word;
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        // Rests take no part in a word; a note without a lyric is filled in below.
        if (note.rest || !note.lyric) continue;
        switch (note.syllabic) {
        case SYLLABIC_BEGIN:
            // A word left open is pronounced with the syllables it has.
            lyricsFinishWord(notes, dictionary, word);
            lyricsStartWord(word, i, note);
            lyricsCheckWord(parser, word);
            break;
        case SYLLABIC_MIDDLE:
        case SYLLABIC_END:
            if (word.open) {
                lyricsAddSyllable(word, i, note);
            } else {
                lyricsStartWord(word, i, note);
            }
            lyricsCheckWord(parser, word);
            if (note.syllabic == SYLLABIC_END) lyricsFinishWord(notes, dictionary, word);
            break;
        default:
            lyricsFinishWord(notes, dictionary, word);
            lyricsStartWord(word, i, note);
            lyricsCheckWord(parser, word);
            lyricsFinishWord(notes, dictionary, word);
            break;
        }
    }
    lyricsFinishWord(notes, dictionary, word);
    lyricsProlongSyllables(notes);
    lyricsCheckPhonemeCount(parser);
}

}  // namespace varnelo
