/*
 * Finds a singable phoneme string for a lyric word, keeping one hyphen-separated piece per sung
 * syllable. The English path reads explicit phonemes, the dictionary or the letter rules, and the
 * other path joins the syllables espeak-ng returns. Both results go through the same check, which
 * stops at the first fault it meets. Outside strict mode a missing vowel leads to further attempts
 * and at last to a vowel taken from the spelling, with a text telling what was sung instead. No
 * state is shared between calls; the dictionary is only read.
 */
#include "pronounce/word.h"

#include <algorithm>

#include "driver/diagnostics.h"
#include "phonemes/phonemes.h"
#include "pronounce/espeak.h"
#include "pronounce/ipa.h"
#include "pronounce/reciter.h"

namespace varnelo {

// Works byte by byte, so digits, punctuation and the bytes of accented letters vanish, and the
// result may be empty. Hyphens stay, which keeps the syllable count: "don't-1" becomes "DON'T-".
std::string wordNormalize(std::string_view word) {
    std::string normal;
    normal.reserve(word.size());
    for (const char c : word) {
        if (c >= 'a' && c <= 'z') {
            normal.push_back(static_cast<char>(c - 'a' + 'A'));
        } else if ((c >= 'A' && c <= 'Z') || c == '\'' || c == '-') {
            normal.push_back(c);
        }
    }
    return normal;
}

void removeChar(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

namespace {

// The check's message for the token at `at` of phonemes, which names nothing.
std::string unknownPhonemeMessage(std::string_view phonemes, size_t at, std::string_view word) {
    // Up to four characters are quoted, since a text that names nothing has no known length;
    // substr shortens this near the end.
    return messageCut("Unknown phoneme '" + std::string(phonemes.substr(at, 4)) + "' in word '" + std::string(word) +
                      "' (phonemes='" + std::string(phonemes) + "'). Cannot create file.");
}

}  // namespace

// Faults are reported in text order, so a syllable without a vowel hides an unknown token in a
// later syllable. Callers that must know about such a token ask unknownPhoneme as well.
std::optional<PronunciationProblem> pronunciationProblem(std::string_view phonemes, std::string_view word) {
    int32_t syllable = 0;
    bool vowelSeen = false;
    size_t at = 0;
    while (true) {
        // The end of the text closes a syllable just as a hyphen does, so the last one is checked
        // too. Empty phonemes therefore fail as syllable 0 without a vowel; syllables are numbered
        // from 0.
        if (at == phonemes.size() || phonemes[at] == '-') {
            if (!vowelSeen) {
                // Built by hand rather than through a format: a '%' in the word stays as it is.
                return PronunciationProblem{messageCut("Vowel missing in syllable " + std::to_string(syllable) + " of '" +
                                                      std::string(word) + "' (phonemes='" + std::string(phonemes) +
                                                      "'). Cannot create file."),
                                            false};
            }
            if (at == phonemes.size()) return std::nullopt;
            ++syllable;
            vowelSeen = false;
            ++at;
            continue;
        }
        int32_t index = -1;
        const int length = readPhonemeToken(phonemes.substr(at), index);
        // This must come before the flag lookup: index is only meaningful when a token was read.
        if (length == 0) return PronunciationProblem{unknownPhonemeMessage(phonemes, at, word), true};
        if (phonemeFlags[static_cast<size_t>(index)] & PH_VOWEL) vowelSeen = true;
        at += static_cast<size_t>(length);
    }
}

void checkPronunciation(std::string_view phonemes, std::string_view word) {
    if (std::optional<PronunciationProblem> problem = pronunciationProblem(phonemes, word)) {
        fatalError(problem->message);
    }
}

std::string wordExpandPlaceholders(std::string_view phonemes) {
    std::string expanded;
    for (size_t at = 0; at < phonemes.size();) {
        if (phonemes[at] == '-') {
            expanded.push_back('-');
            ++at;
            continue;
        }
        int32_t index = -1;
        const int length = readPhonemeToken(phonemes.substr(at), index);
        // The original text goes back, not the part expanded so far, so that the later check
        // quotes what the source gave.
        if (length == 0) return std::string(phonemes);
        const std::string_view token = phonemes.substr(at, static_cast<size_t>(length));
        const std::string_view name = phonemeName[static_cast<size_t>(index)];
        if (name == "AXL" || name == "AXM" || name == "AXN") {
            // A placeholder written without a stress digit is unstressed, so its schwa gets 0.
            const char digit = token.size() > 3 ? token[3] : '0';
            expanded += "AX";
            expanded.push_back(digit);
            expanded.push_back(name[2]);
        } else {
            expanded += token;
        }
        at += static_cast<size_t>(length);
    }
    return expanded;
}

namespace {

// The English sources: explicit phonemes, the dictionary, the letter-to-sound rules.
std::string wordEnglish(const Dictionary& dictionary, std::string_view word) {
    std::string result;
    if (!word.empty() && word[0] == '@') {
        // With '@' in front the text is taken as phonemes and is not normalised; every '@' is
        // removed, not just the first.
        result.assign(word);
        removeChar(result, '@');
    } else {
        const std::string normal = wordNormalize(word);
        // The lookup key still holds its hyphens; they are only taken out for the letter rules
        // below.
        if (std::optional<std::string> entry = dictLookup(dictionary, normal)) {
            result = std::move(*entry);
        } else {
            std::string framed = " " + normal + " ";
            // The rules see the word without its syllable breaks, so contexts can reach across
            // them. reciterHyphenate later puts the breaks back from normal.
            removeChar(framed, '-');
            const std::string translated = reciterTranslate(framed);
            // The framing blanks give an empty text each: one blank in front, two behind.
            const std::string_view trimmed =
                translated.size() < 3 ? std::string_view() : std::string_view(translated).substr(1, translated.size() - 3);
            result = reciterHyphenate(trimmed, normal);
        }
    }
    return wordExpandPlaceholders(result);
}

// Returns at least one piece: an empty text gives one empty piece, and "A-" gives "A" and an empty
// one. The pieces are views, so the text must outlive them.
std::vector<std::string_view> splitSyllables(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t cut = text.find('-', start);
        pieces.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) return pieces;
        start = cut + 1;
    }
}

// Runs all syllables together without hyphens, for a single note. ipaAppend is used because plain
// joining could turn two neighbouring phonemes into another one, as S before H reads as SH.
std::string joinAll(const std::vector<std::string>& syllables) {
    std::string joined;
    int32_t last = -1;
    for (const std::string& syllable : syllables) ipaAppend(joined, last, syllable);
    return joined;
}

bool hasVowel(std::string_view syllable) {
    for (size_t at = 0; at < syllable.size();) {
        int32_t index = -1;
        const int length = readPhonemeToken(syllable.substr(at), index);
        // Reading cannot go on past an unknown token, so a vowel behind it is not found and the
        // syllable counts as having none.
        if (length == 0) return false;
        if (phonemeFlags[static_cast<size_t>(index)] & PH_VOWEL) return true;
        at += static_cast<size_t>(length);
    }
    return false;
}

// The first vowel letter of a syllable's letters and where it stands, in characters.
char vowelLetter(std::string_view letters, size_t& place, size_t& count) {
    // Characters rather than bytes are counted, so that place and count give a proportion of the
    // spelling. When no vowel is found the result is 0 and place keeps the caller's value.
    char found = 0;
    count = 0;
    for (size_t at = 0; at < letters.size(); ++count) {
        const auto lead = static_cast<unsigned char>(letters[at]);
        char letter = 0;
        size_t length = 1;
        if (lead < 0x80) {
            letter = static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead - 'A' + 'a' : lead);
        } else if ((lead == 0xC3) && at + 1 < letters.size()) {
            // The accented vowels of Latin-1, by their second byte.
            const auto next = static_cast<unsigned char>(letters[at + 1]) & 0x1Fu;
            // Masking with 0x1F gives capitals and small letters the same index: É is C3 89 and é
            // is C3 A9, both index 9, which is 'e'.
            constexpr const char* BASES = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
            letter = BASES[next];
            length = 2;
        } else {
            // Any other character keeps letter 0 but still counts as one, its continuation bytes
            // skipped together.
            while (at + length < letters.size() && (static_cast<unsigned char>(letters[at + length]) & 0xC0) == 0x80) {
                ++length;
            }
        }
        if (!found && std::string_view("aeiouy").find(letter) != std::string_view::npos && letter != 0) {
            found = letter;
            place = count;
        }
        at += length;
    }
    return found;
}

// The check's message for the first token of phonemes that names nothing, whatever
// syllable holds it; nullopt when every token is an inventory name.
std::optional<std::string> unknownPhoneme(std::string_view phonemes, std::string_view word) {
    // Hyphens are stepped over and vowels ignored, unlike in pronunciationProblem, which may stop
    // earlier at a missing vowel.
    for (size_t at = 0; at < phonemes.size();) {
        if (phonemes[at] == '-') {
            ++at;
            continue;
        }
        int32_t index = -1;
        const int length = readPhonemeToken(phonemes.substr(at), index);
        if (length == 0) return unknownPhonemeMessage(phonemes, at, word);
        at += static_cast<size_t>(length);
    }
    return std::nullopt;
}

// However many syllables espeak-ng hears in the text, they become one piece, since the text
// belongs to one note. An unknown language gives an empty string and sets known to false.
std::string espeakOf(std::string_view language, std::string_view text, bool& known) {
    std::optional<std::string> transcription = espeakTranscribe(language, text);
    known = transcription.has_value();
    return known ? joinAll(ipaSyllables(*transcription)) : std::string();
}

// The closing is dropped because the run goes on and the message becomes the start of a fallback
// note. A message that does not end with it is returned whole.
std::string withoutClosing(const std::string& message) {
    constexpr std::string_view CLOSING = ". Cannot create file.";
    if (message.size() >= CLOSING.size() && message.compare(message.size() - CLOSING.size(), CLOSING.size(), CLOSING) == 0) {
        return message.substr(0, message.size() - CLOSING.size());
    }
    return message;
}

// Whether a syllable is nasals and liquids only (the Japanese n on a note of its own): a
// syllabic consonant, sung on a schwa before it.
bool syllabicConsonant(std::string_view syllable) {
    // An empty syllable is not a syllabic consonant, and an unknown token has an empty name, which
    // ends the test with false.
    bool sonorant = !syllable.empty();
    for (size_t at = 0; sonorant && at < syllable.size();) {
        int32_t index = -1;
        const int length = readPhonemeToken(syllable.substr(at), index);
        const std::string_view name = length > 0 ? phonemeName[static_cast<size_t>(index)] : std::string_view();
        sonorant = name == "M" || name == "N" || name == "NG" || name == "L" || name == "R";
        at += static_cast<size_t>(std::max(1, length));
    }
    return sonorant;
}

// Rebuilds the phonemes with the same hyphens, so the syllable count stays: "KAA0-N" becomes
// "KAA0-AX0N".
std::string syllabicConsonants(const std::string& phonemes) {
    std::string made;
    bool first = true;
    for (const std::string_view syllable : splitSyllables(phonemes)) {
        if (!first) made.push_back('-');
        first = false;
        made += syllabicConsonant(syllable) ? ipaJoin("AX0", syllable) : std::string(syllable);
    }
    return made;
}

// The first WORD_SPOKEN_MAX bytes of text, or fewer so as not to cut a character.
std::string_view spokenPart(std::string_view text) {
    if (text.size() <= WORD_SPOKEN_MAX) return text;
    // text[end] is the first byte left out. If it continues a character, the cut moves back to
    // that character's lead byte: a two-byte character at bytes 47 and 48 gives a cut at 47.
    size_t end = WORD_SPOKEN_MAX;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

// Tries the whole word first, since its syllables read in context, and falls back to separate
// pieces when the counts differ. The result may still lack a vowel somewhere, so callers run the
// check on it.
std::optional<std::string> wordFromEspeak(std::string_view language, std::string_view letters, bool* cut) {
    std::vector<std::string_view> pieces = splitSyllables(letters);
    bool shortened = false;
    for (std::string_view& piece : pieces) {
        // The size is tested before the piece is replaced by its shortened form, or the cut would
        // go unnoticed.
        shortened = shortened || piece.size() > WORD_SPOKEN_MAX;
        piece = spokenPart(piece);
    }
    if (cut) *cut = shortened;
    // The pieces are joined without hyphens so that espeak-ng reads them as one word.
    std::string whole;
    for (const std::string_view piece : pieces) whole += piece;
    // A long word is read a syllable at a time: the library reads no long text.
    const bool readWhole = whole.size() <= WORD_SPOKEN_MAX;
    // For a long word the empty text only serves to find out whether the language is known; its
    // syllables are not used.
    std::optional<std::string> transcription = espeakTranscribe(language, readWhole ? whole : std::string_view());
    if (!transcription) return std::nullopt;
    std::vector<std::string> syllables = ipaSyllables(*transcription);
    // A single piece was already shortened to the limit, so it has been read whole here, and all
    // its syllables go onto the one note.
    if (pieces.size() == 1) return syllabicConsonants(joinAll(syllables));
    std::string phonemes;
    // Equal counts let each spoken syllable take the note at the same place. readWhole must be
    // tested too, as the syllables of the empty text say nothing about the word.
    if (readWhole && syllables.size() == pieces.size()) {
        for (size_t i = 0; i < syllables.size(); ++i) phonemes += (i ? "-" : "") + syllables[i];
        return syllabicConsonants(phonemes);
    }
    // Not as many as the notes: each syllable's letters are read on their own, as a singer
    // sings them (the French "al-le" on two notes sings its e).
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The language was already accepted above, so known is not looked at again.
        bool known = true;
        if (i) phonemes.push_back('-');
        phonemes += espeakOf(language, pieces[i], known);
    }
    return syllabicConsonants(phonemes);
}

// Syllables that have a vowel are copied unchanged; the others are split into tokens and rebuilt
// around a new unstressed vowel. A syllable with no matching piece of letters is treated as having
// no letters.
std::string wordGiveVowels(std::string_view phonemes, std::string_view letters) {
    const std::vector<std::string_view> syllables = splitSyllables(phonemes);
    const std::vector<std::string_view> pieces = splitSyllables(letters);
    std::string given;
    for (size_t i = 0; i < syllables.size(); ++i) {
        if (i) given.push_back('-');
        const std::string_view syllable = syllables[i];
        if (hasVowel(syllable)) {
            given += syllable;
            continue;
        }
        // The syllable's phonemes, and where its vowel goes among them.
        std::vector<std::string_view> tokens;
        for (size_t at = 0; at < syllable.size();) {
            int32_t index = -1;
            // An unknown character becomes a token of its own, which keeps the loop moving.
            const size_t length = static_cast<size_t>(std::max(1, readPhonemeToken(syllable.substr(at), index)));
            tokens.push_back(syllable.substr(at, length));
            at += length;
        }
        size_t place = 0;
        size_t count = 0;
        const char letter = vowelLetter(i < pieces.size() ? pieces[i] : std::string_view(), place, count);
        // A syllabic consonant (the Japanese n) takes its schwa before it.
        const bool sonorant = syllabicConsonant(syllable);
        // Without a vowel letter to go by, the vowel goes behind the first of several phonemes, or
        // behind a single one.
        size_t insert = sonorant ? 0 : tokens.size() >= 2 ? 1 : tokens.size();
        // The vowel's place in the spelling is scaled to the phonemes and rounded: "sat" over S T
        // has place 1 of 3, so (1 * 2 + 3 / 2) / 3 = 1 and the vowel goes between them. This also
        // overrides the place chosen for a syllabic consonant.
        if (letter && count > 0) insert = std::min(tokens.size(), (place * tokens.size() + count / 2) / count);
        const char* vowel = letter == 'a' ? "AA0" : letter == 'e' ? "EH0" : letter == 'i' || letter == 'y' ? "IY0"
                          : letter == 'o' ? "AO0" : letter == 'u' ? "UW0" : "AX0";
        std::string head;
        for (size_t k = 0; k < insert; ++k) head += tokens[k];
        std::string tail;
        for (size_t k = insert; k < tokens.size(); ++k) tail += tokens[k];
        // Both seams go through ipaJoin, so the new vowel does not merge with a neighbour into a
        // different phoneme.
        given += ipaJoin(ipaJoin(head, vowel), tail);
    }
    return given;
}

// The sources are tried in order and the first result that passes the check is returned. reason
// keeps the first fault found, so the fallback text explains why the word's own source was not
// sung, even after a later attempt fails too.
WordPronunciation wordPronounceIn(const Dictionary& dictionary, const WordRequest& request) {
    const std::string_view letters = request.letters.empty() ? request.text : request.letters;
    // Outside strict, a fatal message ends by telling where the word stands.
    const std::string where =
        request.strict || request.where.empty() ? std::string() : " (" + std::string(request.where.substr(1)) + ")";
    const bool explicitPhonemes = !request.text.empty() && request.text[0] == '@';
    // Explicit phonemes take the English path whatever the language is.
    const bool english = explicitPhonemes || wordLanguageIsEnglish(request.language);
    WordPronunciation result;
    std::string reason;
    // Said in the warning when espeak-ng read only part of a syllable.
    bool cut = false;
    const std::string cutNote = "; syllables longer than " + std::to_string(WORD_SPOKEN_MAX) +
                                " bytes are read from their first " + std::to_string(WORD_SPOKEN_MAX);
    if (english) {
        result.phonemes = wordEnglish(dictionary, request.text);
        std::optional<PronunciationProblem> problem = pronunciationProblem(result.phonemes, request.text);
        if (!problem) return result;
        // A dictionary word with an unknown phoneme goes on to espeak-ng; only phonemes written
        // with '@' end the run for it outside strict mode.
        if (request.strict || (explicitPhonemes && problem->unknownPhoneme)) fatalError(problem->message + where);
        reason = withoutClosing(problem->message);
        if (explicitPhonemes) {
            // A phoneme the user wrote that names nothing ends the run, whichever syllable holds it.
            if (std::optional<std::string> unknown = unknownPhoneme(result.phonemes, request.text)) {
                fatalError(*unknown + where);
            }
            // There is no spelling to take a vowel from, so the empty letters make each missing
            // vowel a schwa.
            result.phonemes = wordGiveVowels(result.phonemes, std::string_view());
            result.fallback = reason + "; sung as '" + result.phonemes + "'";
            return result;
        }
        const std::string language = request.language.empty() ? std::string("en") : std::string(request.language);
        if (std::optional<std::string> spoken = wordFromEspeak(language, letters, &cut)) {
            if (!pronunciationProblem(*spoken, request.text)) {
                result.phonemes = std::move(*spoken);
                result.fallback = reason + (cut ? cutNote : std::string()) + "; sung as '" + result.phonemes +
                                  "' from espeak-ng (" + language + ")";
                return result;
            }
            // This replaces the English result although it failed the check as well; the last step
            // below completes it. When espeak-ng does not know the language, the English result
            // stays instead.
            result.phonemes = std::move(*spoken);
        }
    } else {
        std::optional<std::string> spoken = wordFromEspeak(request.language, letters, &cut);
        if (!spoken) {
            if (request.strict) {
                fatalError(messageCut("espeak-ng has no language '" + std::string(request.language) + "' for the word '" +
                                      std::string(request.text) + "'" + std::string(request.where)));
            }
            // The English sources, then their own fallbacks.
            WordRequest inEnglish = request;
            // The nested call takes the English branch, which does not call itself again, so this
            // goes one level deep.
            inEnglish.language = "en";
            WordPronunciation sung = wordPronounceIn(dictionary, inEnglish);
            const std::string note = "espeak-ng has no language '" + std::string(request.language) + "'";
            // An empty fallback means the English sources succeeded at once; otherwise their own
            // note follows this one.
            sung.fallback = sung.fallback.empty() ? note + "; sung as '" + sung.phonemes + "' by the English rules"
                                                  : note + "; " + sung.fallback;
            return sung;
        }
        result.phonemes = std::move(*spoken);
        std::optional<PronunciationProblem> problem = pronunciationProblem(result.phonemes, request.text);
        if (!problem) {
            // A word read only in part is reported even though it passed the check. substr(2)
            // drops the "; " that joins the note to a reason elsewhere.
            if (cut) result.fallback = cutNote.substr(2) + "; sung as '" + result.phonemes + "'";
            return result;
        }
        // An unknown phoneme from espeak-ng ends the run in every mode; only a missing vowel goes
        // on to the last step.
        if (request.strict || problem->unknownPhoneme) {
            fatalError(problem->message + " (" + std::string(request.where.empty() ? "" : request.where.substr(1)) + ")");
        }
        reason = withoutClosing(problem->message);
    }
    // A syllable still without a vowel sings the vowel of its letters.
    // Phonemes that name nothing (a dictionary's) are not sung: the vowels alone are.
    const std::string from = unknownPhoneme(result.phonemes, request.text)
                                 ? std::string(static_cast<size_t>(std::count(letters.begin(), letters.end(), '-')), '-')
                                 : result.phonemes;
    result.phonemes = wordGiveVowels(from, letters);
    result.fallback = reason + (cut ? cutNote : std::string()) + "; sung as '" + result.phonemes +
                      "', the vowels read from its letters";
    return result;
}

// Two letters are enough only at the end or before a separator, so "eng" is not English. The size
// test comes first to keep language[1] in range.
bool wordLanguageIsEnglish(std::string_view language) {
    if (language.empty()) return true;
    if (language.size() < 2) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(language[0]) == 'e' && lower(language[1]) == 'n' &&
           (language.size() == 2 || language[2] == '-' || language[2] == '_');
}

std::string wordPronounce(const Dictionary& dictionary, std::string_view word) {
    std::string result = wordEnglish(dictionary, word);
    checkPronunciation(result, word);
    return result;
}

}  // namespace varnelo
