/*
 * Checks that a mapped file reads as its own bytes with zeros behind them, for sizes on and around
 * page boundaries. A dictionary loaded from such a file must then equal one loaded from the same
 * text in memory.
 */
#include "driver/mapped_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pronounce/dictionary.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

TEST(MappedFile, MappedFileIsFollowedByZeros) {
    test::TempDir dir;
    // Sizes around whole pages, where the padding must come from the zero pages behind.
    for (size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 65536u + 17u}) {
        std::string text(size, '\0');
        // The letters contain no zero byte, so content can't be mistaken for padding.
        for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + i % 26);
        const std::string path = dir.file("f" + std::to_string(size));
        test::writeFile(path, text);
        std::unique_ptr<MappedFile> file = MappedFile::open(path);
        ASSERT_NE(file, nullptr) << size;
        ASSERT_EQ(file->size(), size);
        EXPECT_EQ(std::string(file->data(), size), text);
        // For the empty file this starts at data()[0], so even size 0 needs readable memory.
        for (size_t i = 0; i < MappedFile::MAPPED_FILE_PADDING; ++i) ASSERT_EQ(file->data()[size + i], '\0') << size;
    }
    EXPECT_EQ(MappedFile::open(dir.file("none")), nullptr);
    EXPECT_EQ(MappedFile::open(dir.path().string()), nullptr);
}

TEST(MappedFile, DictionaryFromAMappedFileEqualsOneFromText) {
    // A dictionary file that ends exactly on a page boundary, without a final line feed.
    std::string text;
    for (int i = 0; text.size() < 4096; ++i) text += "W" + std::to_string(100000 + i) + "  HH AH0 - L OW1\n";
    // Every line has 24 characters, so the loop stops after 171 lines at 4104. The cut leaves the
    // last line as "W100170  HH AH0 ".
    text.resize(4096);
    test::TempDir dir;
    test::writeFile(dir.path() / "dict.txt", text);
    Dictionary mapped;
    dictLoad(mapped, dir.file("dict.txt"));
    Dictionary fromText;
    dictLoadText(fromText, text, "dict.txt");
    ASSERT_EQ(mapped.dictWords.size(), fromText.dictWords.size());
    for (size_t i = 0; i < mapped.dictWords.size(); ++i) {
        EXPECT_EQ(mapped.dictWords[i], fromText.dictWords[i]);
        EXPECT_EQ(dictPronunciation(mapped, i), dictPronunciation(fromText, i));
    }
}

}  // namespace
}  // namespace varnelo
