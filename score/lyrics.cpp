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
    std::string text;     // the syllables with "-" between them
    std::string letters;  // the same with their real letters
    std::string language;
    std::vector<int32_t> notes;
};

// What the assembly needs besides the notes: the dictionary, the options, and where
// messages say the word stands.
struct LyricContext {
    const ScoreParser& parser;
    const Dictionary& dictionary;
    const LyricOptions& options;
};

const std::string& lyricsLetters(const Note& note) { return note.letters.empty() ? *note.lyric : note.letters; }

void lyricsStartWord(LyricWord& word, int32_t index, const Note& note) {
    word.open = true;
    word.elided = note.elision != 0;
    word.text = *note.lyric;
    word.letters = lyricsLetters(note);
    word.language = note.language;
    word.notes.assign(1, index);
}

void lyricsAddSyllable(LyricWord& word, int32_t index, const Note& note) {
    word.elided = word.elided || note.elision != 0;
    word.text.push_back('-');
    word.text.append(*note.lyric);
    word.letters.push_back('-');
    word.letters.append(lyricsLetters(note));
    word.notes.push_back(index);
}

// " in measure 3 of part 'P1'": where a word stands, for messages.
std::string lyricsWhere(const ScoreParser& parser, int32_t measure) {
    std::string where = " in measure " + std::to_string(measure);
    if (!parser.partId.empty()) where += " of part '" + parser.partId + "'";
    return where;
}

std::string lyricsPronounceOne(const LyricContext& context, int32_t measure, std::string_view text,
                               std::string_view letters, std::string_view language) {
    const std::string where = lyricsWhere(context.parser, measure);
    WordRequest request;
    request.text = text;
    request.letters = letters;
    request.language = language;
    request.strict = context.options.strict;
    request.where = where;
    WordPronunciation sung = wordPronounceIn(context.dictionary, request);
    if (!sung.fallback.empty() && context.options.warnings) {
        writeText(context.options.warnings,
                  messageCut("Warning: the word '" + std::string(letters.empty() ? text : letters) + "'" + where + ": " +
                             sung.fallback) + "\n");
    }
    return std::move(sung.phonemes);
}

// The blank-separated pieces of text, empty ones kept, so that a text and its letters
// pair up piece by piece.
std::vector<std::string_view> lyricsPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t at = 0;
    while (true) {
        const size_t blank = text.find(' ', at);
        pieces.push_back(text.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at));
        if (blank == std::string_view::npos) return pieces;
        at = blank + 1;
    }
}

// An elision ("we are" on one note) pronounces each word and runs their phonemes together,
// so the last syllable of one word and the first of the next share the note.
std::string lyricsPronounceElided(const LyricContext& context, const LyricWord& word, int32_t measure) {
    const std::vector<std::string_view> texts = lyricsPieces(word.text);
    std::vector<std::string_view> letters = lyricsPieces(word.letters);
    if (letters.size() != texts.size()) letters = texts;
    std::string phonemes;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].empty() && (letters[i].empty() || wordLanguageIsEnglish(word.language))) continue;
        phonemes += lyricsPronounceOne(context, measure, texts[i], letters[i], word.language);
    }
    // Nothing but blanks: the whole text goes to the syllable check, which names it.
    return phonemes.empty() ? lyricsPronounceOne(context, measure, word.text, word.letters, word.language) : phonemes;
}

void lyricsFinishWord(GrowList<Note>& notes, const LyricContext& context, LyricWord& word) {
    if (!word.open) return;
    const int32_t measure = growGet(notes, word.notes.front())->measure;
    const std::string phonemes = word.elided ? lyricsPronounceElided(context, word, measure)
                                             : lyricsPronounceOne(context, measure, word.text, word.letters, word.language);
    lyricsHandOut(notes, word.notes, phonemes);
    word = LyricWord{};
}

void lyricsCheckWord(const LyricContext& context, const LyricWord& word) {
    if (word.text.size() <= LYRICS_MAX_WORD && word.letters.size() <= 4 * LYRICS_MAX_WORD) return;
    const ScoreParser& parser = context.parser;
    const std::string part = context.options.strict || parser.partId.empty() ? std::string()
                                                                               : " of part '" + parser.partId + "'";
    fatalError(formatText("Word too long in '%s': more than %zu characters in measure %d", parser.scoreName.c_str(),
                          LYRICS_MAX_WORD, growGet(*parser.notes, word.notes.front())->measure) +
               part);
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
void lyricsProlong(GrowList<Note>& notes, int32_t syllableNote, const std::vector<int32_t>& chain,
                   bool holdDiphthongs) {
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
    // A diphthong glides once, on the last note: the notes before it hold its first half.
    // Strict, each note glides through it, as the design sings it.
    if (!holdDiphthongs) return;
    int32_t index = -1;
    if (readPhonemeToken(nucleus, index) > 0 && (phonemeFlags[static_cast<size_t>(index)] & PH_DIPHTHONG)) {
        growGet(notes, syllableNote)->holdDiphthong = 1;
        for (size_t i = 0; i + 1 < chain.size(); ++i) growGet(notes, chain[i])->holdDiphthong = 1;
    }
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

void lyricsProlongSyllables(GrowList<Note>& notes, bool holdDiphthongs) {
    int32_t syllableNote = -1;
    std::vector<int32_t> chain;
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        if (note.rest) continue;
        if (note.phonemes) {
            lyricsProlong(notes, syllableNote, chain, holdDiphthongs);
            chain.clear();
            syllableNote = i;
        } else {
            chain.push_back(i);
        }
    }
    lyricsProlong(notes, syllableNote, chain, holdDiphthongs);
}

void musicXmlAssembleLyrics(ScoreParser& parser, const Dictionary& dictionary) {
    LyricOptions strict;
    strict.strict = true;
    musicXmlAssembleLyrics(parser, dictionary, strict);
}

void musicXmlAssembleLyrics(ScoreParser& parser, const Dictionary& dictionary, const LyricOptions& options) {
    GrowList<Note>& notes = *parser.notes;
    const LyricContext context{parser, dictionary, options};
    LyricWord word;
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        // Rests take no part in a word; a note without a lyric is filled in below.
        if (note.rest || !note.lyric) continue;
        switch (note.syllabic) {
        case SYLLABIC_BEGIN:
            // A word left open is pronounced with the syllables it has.
            lyricsFinishWord(notes, context, word);
            lyricsStartWord(word, i, note);
            lyricsCheckWord(context, word);
            break;
        case SYLLABIC_MIDDLE:
        case SYLLABIC_END:
            if (word.open) {
                lyricsAddSyllable(word, i, note);
            } else {
                lyricsStartWord(word, i, note);
            }
            lyricsCheckWord(context, word);
            if (note.syllabic == SYLLABIC_END) lyricsFinishWord(notes, context, word);
            break;
        default:
            lyricsFinishWord(notes, context, word);
            lyricsStartWord(word, i, note);
            lyricsCheckWord(context, word);
            lyricsFinishWord(notes, context, word);
            break;
        }
    }
    lyricsFinishWord(notes, context, word);
    lyricsProlongSyllables(notes, !options.strict);
    lyricsCheckPhonemeCount(parser);
}

}  // namespace varnelo
