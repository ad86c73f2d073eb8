/*
 * Exercises mxlIsArchive and mxlExtractScore on archives built at run time, so no binary fixtures
 * are needed. Each test lists entry names and contents, makeZip packs them with libzip into a
 * temporary file, and the resulting bytes go straight to the functions under test. The archive
 * name passed along is a label that the expected error messages repeat. Extraction is checked both
 * for the returned score text and for the entry name written to the inner argument.
 */
#include "score/mxl.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds a zip file with libzip and returns its bytes.
std::string makeZip(const Entries& entries) {
    // Entries are added in vector order, which matters to cases that expect the first suitable
    // file to be chosen.
    test::TempDir dir;
    std::string path = dir.file("a.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        // The final 0 leaves the buffer owned by the entries. libzip reads it during zip_close, so
        // the entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    // libzip writes the file on close, so reading it back has to come afterwards.
    EXPECT_EQ(zip_close(archive), 0);
    return test::readFile(path);
}

// The argument is inserted unescaped and must already be complete rootfile elements.
std::string container(const std::string& rootfiles) {
    return "<?xml version=\"1.0\"?><container><rootfiles>" + rootfiles + "</rootfiles></container>";
}

const std::string SCORE = "<score-partwise/>";

TEST(Mxl, RecognisesZipFiles) {
    EXPECT_TRUE(mxlIsArchive(makeZip({{"a.xml", SCORE}})));
    EXPECT_FALSE(mxlIsArchive("<?xml version=\"1.0\"?>"));
    EXPECT_FALSE(mxlIsArchive("PK"));
    EXPECT_FALSE(mxlIsArchive(""));
}

TEST(Mxl, FindsTheScore) {
    // Decoy entries hold text other than SCORE, so choosing the wrong one fails on content as well
    // as on name. The mixed-case Song.MusicXML also requires the extension to match regardless of
    // case.
    struct Case {
        const char* what;
        Entries entries;
        const char* inner;
    } cases[] = {
        {"the rootfile of the container",
         {{"mimetype", "application/vnd.recordare.musicxml"},
          {"META-INF/container.xml", container("<rootfile full-path=\"music/song.musicxml\"/>")},
          {"other.xml", "<other/>"},
          {"music/song.musicxml", SCORE}},
         "music/song.musicxml"},
        {"a PDF listed first is passed over",
         {{"META-INF/container.xml",
           container("<rootfile full-path=\"song.pdf\" media-type=\"application/pdf\"/>"
                     "<rootfile full-path=\"song.xml\" media-type=\"application/vnd.recordare.musicxml+xml\"/>")},
          {"song.pdf", "%PDF"},
          {"song.xml", SCORE}},
         "song.xml"},
        {"no container: the first MusicXML file outside META-INF",
         {{"META-INF/other.xml", "<x/>"}, {"readme.txt", "hi"}, {"Song.MusicXML", SCORE}, {"later.xml", "<x/>"}},
         "Song.MusicXML"},
        {"a container that is not XML counts as none",
         {{"META-INF/container.xml", "not xml <"}, {"score.xml", SCORE}},
         "score.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string inner;
        EXPECT_EQ(mxlExtractScore(makeZip(c.entries), "song.mxl", inner), SCORE);
        EXPECT_EQ(inner, c.inner);
    }
}

TEST(Mxl, ClearErrors) {
    std::string inner;
    // A readable container naming an absent file is an error, with no fallback search as there is
    // for an unparsable container.
    EXPECT_FATAL(mxlExtractScore(makeZip({{"META-INF/container.xml", container("<rootfile full-path=\"gone.xml\"/>")}}),
                                 "song.mxl", inner),
                 "The archive 'song.mxl' has no file 'gone.xml', the score its META-INF/container.xml names");
    EXPECT_FATAL(mxlExtractScore(makeZip({{"readme.txt", "no score here"}}), "song.mxl", inner),
                 "No MusicXML score in the archive 'song.mxl'");
    // An empty archive: the end of the central directory alone.
    EXPECT_FATAL(mxlExtractScore(std::string("PK\x05\x06", 4) + std::string(18, '\0'), "empty.mxl", inner),
                 "No MusicXML score in the archive 'empty.mxl'");

    // Cut short: the central directory is gone.
    std::string whole = makeZip({{"score.xml", std::string(5000, 'x')}});
    // Only the start of the message is fixed here, so rfind with position 0 tests for a prefix
    // instead of the whole text.
    try {
        mxlExtractScore(whole.substr(0, whole.size() / 2), "cut.mxl", inner);
        ADD_FAILURE() << "a truncated archive was read";
    } catch (const FatalError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Unable to read the archive 'cut.mxl': ", 0), 0u) << error.what();
    }

    // A damaged entry: its compressed bytes overwritten.
    std::string text;
    // The changing numbers limit compression, keeping the packed data long enough for the
    // overwritten range below to lie inside it.
    for (int i = 0; i < 2000; ++i) text += "<note>" + std::to_string(i * 7919) + "</note>";
    std::string damaged = makeZip({{"score.xml", text}});
    // The first match is the name in the local header, and 9 is its length. Damage starts 50 bytes
    // later and covers 350 bytes, leaving the central directory intact, so the archive opens and
    // the failure arises while reading the entry.
    size_t data = damaged.find("score.xml") + 9;
    for (size_t i = data + 50; i < data + 400; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    try {
        mxlExtractScore(damaged, "bad.mxl", inner);
        ADD_FAILURE() << "a damaged entry was read";
    } catch (const FatalError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Unable to read 'score.xml' from the archive 'bad.mxl': ", 0), 0u)
            << error.what();
    }
}

TEST(Mxl, RefusesAScoreThatUnpacksTooLarge) {
    // A zip bomb in small: a megabyte of zeros per kilobyte packed, past the score limit.
    std::string zeros(SCORE_MAX_BYTES + 1, '\0');
    std::string bomb = makeZip({{"score.xml", zeros}});
    zeros.clear();
    // With a 64 MiB limit the packed file must stay under 671,088 bytes, so the refusal can only
    // come from the unpacked size.
    EXPECT_LT(bomb.size(), SCORE_MAX_BYTES / 100);
    std::string inner;
    EXPECT_FATAL(mxlExtractScore(bomb, "bomb.mxl", inner), "The score in 'bomb.mxl' is too large (more than 64 MiB)");
}

}  // namespace
}  // namespace varnelo
