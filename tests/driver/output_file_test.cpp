/*
 * Checks how an OutputFile replaces a file: what is written stays in a temporary beside the target
 * until commit puts it in place. Until then the earlier file keeps its content, and destroying the
 * object without a commit leaves that file alone in the folder. A link to a file is followed to
 * its target, other links are refused with a reason, and a device is written in place.
 */
#include "driver/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// The iteration order is unspecified, so the names are sorted before a test compares them with a
// list.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFile, AppearsOnlyWhenCommittedWithTheModeOfTheFileItReplaces) {
    TempDir dir;
    const std::string path = dir.file("song.txt");
    writeFile(path, "earlier");
    // Mode 0640 is set by hand so that the check after the commit can tell whether the new file
    // took it over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    OutputFile file;
    ASSERT_EQ(file.open(path), "");
    EXPECT_FALSE(file.inPlace());
    ASSERT_TRUE(file.write("new", 3));
    // The write has succeeded, yet a reader of the path must still see the old text.
    EXPECT_EQ(readFile(path), "earlier");
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);  // the temporary beside it
    EXPECT_EQ(file.commit(), "");
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"song.txt"});
}

TEST(OutputFile, AnAbandonedOrInterruptedFileLeavesTheEarlierOne) {
    TempDir dir;
    const std::string path = dir.file("song.txt");
    writeFile(path, "earlier");
    {
        // The inner block ends the object's life while dir still exists, so its folder can be
        // inspected afterwards.
        OutputFile file;
        ASSERT_EQ(file.open(path), "");
        file.write("half", 4);
    }  // destroyed without a commit
    EXPECT_EQ(readFile(path), "earlier");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"song.txt"});
}

TEST(OutputFile, ANameNearTheSystemsLimitKeepsAShortTemporary) {
    TempDir dir;
    // A name of 255 bytes is the limit on common Linux file systems, so a temporary named after
    // the whole target plus a suffix couldn't be created.
    const std::string path = dir.file(std::string(255, 'n'));
    OutputFile file;
    ASSERT_EQ(file.open(path), "");
    file.write("x", 1);
    EXPECT_EQ(file.commit(), "");
    EXPECT_EQ(readFile(path), "x");
}

TEST(OutputFile, ALinkToAFileStaysALinkAndOtherLinksAreRefused) {
    TempDir dir;
    fs::create_directory(dir.path() / "songs");
    writeFile(dir.path() / "songs" / "a.txt", "earlier");
    fs::create_symlink(dir.path() / "songs" / "a.txt", dir.path() / "file-link");
    fs::create_symlink(dir.path() / "songs", dir.path() / "folder-link");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling-link");
    OutputFile file;
    // The same object is opened again after a commit and after each refusal below, so neither may
    // leave state behind that blocks the next open.
    ASSERT_EQ(file.open(dir.file("file-link")), "");
    file.write("new", 3);
    EXPECT_EQ(file.commit(), "");
    // Renaming a temporary onto the link itself would replace it with a regular file.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "file-link"));
    EXPECT_EQ(readFile(dir.path() / "songs" / "a.txt"), "new");

    EXPECT_EQ(file.open(dir.file("folder-link")), "it is a link to a folder");
    EXPECT_EQ(file.open(dir.file("dangling-link")), "it is a link that points nowhere");
    EXPECT_EQ(file.open(dir.file("songs")), "Is a directory");
    EXPECT_EQ(file.open(dir.file("missing/a.txt")), "No such file or directory");
    // Here a.txt is a regular file used as a folder, unlike the case above, where the folder
    // doesn't exist.
    EXPECT_EQ(file.open(dir.file("songs/a.txt/b")), "Not a directory");
    // Gives the same reason as open without needing an OutputFile.
    EXPECT_EQ(outputRefusal(dir.file("folder-link")), "it is a link to a folder");
    EXPECT_EQ(outputRefusal(dir.file("new.txt")), "");
}

TEST(OutputFile, ADeviceIsWrittenInPlace) {
    OutputFile file;
    ASSERT_EQ(file.open("/dev/null"), "");
    EXPECT_TRUE(file.inPlace());
    EXPECT_TRUE(file.write("x", 1));
    EXPECT_EQ(file.commit(), "");
    struct stat status {};
    // Moving a temporary over the path would leave a regular file there, so the node must still be
    // a character device.
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

}  // namespace
}  // namespace varnelo
