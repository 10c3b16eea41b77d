/*
 * Exercises the file helpers against a temporary home folder from HomeFixture: each test creates
 * files with write(), which returns the full path, calls one helper and checks either the text it
 * gives back or the std::errc it fails with. The tests cover bounded reads from the end of a file,
 * reads of a file's head and later byte ranges, the HOME lookup, modification times in
 * milliseconds, replacing a file in place, resolving a chain of links before writing, the size
 * bound on state files and refusing to create a file where a link already sits.
 */
#include "pilloscope/base/files.hpp"

#include "home_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pilloscope {
namespace {

using Files = test_support::HomeFixture;

// read_tail keeps only the last n bytes: a bound of 3 on "0123456789" gives "789", and a bound
// larger than the file gives the whole file. An empty file gives "", while a missing file gives no
// value at all.
TEST_F(Files, ReadTailBoundsTheReadAndRepairsACutCharacter) {
    const auto small = write("small", "0123456789");
    EXPECT_EQ(read_tail(small, 16000), "0123456789");
    EXPECT_EQ(read_tail(small, 3), "789");
    EXPECT_EQ(read_tail(write("empty", ""), 10), "");
    EXPECT_FALSE(read_tail(home_dir() / "missing", 10));
    // "é" is two bytes; cutting it in half leaves one replacement character.
    EXPECT_EQ(read_tail(write("accent", "xé!"), 2), "\xEF\xBF\xBD!");
}

// A FIFO with no writer would block an ordinary open, so each reader has to fail on it rather than
// wait. A folder is not a readable file, and a lone 0xC0 byte is not valid UTF-8, so
// read_utf8_file refuses both.
TEST_F(Files, NeverBlocksOnAFifoOrReadsAFolder) {
    const auto fifo = home_dir() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_tail(fifo, 10));
    EXPECT_FALSE(read_file_bytes(fifo));
    EXPECT_FALSE(read_file_ends(fifo, 4, 0));
    EXPECT_FALSE(read_utf8_file(home_dir()));
    EXPECT_EQ(read_file_bytes(home_dir() / "nope").error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(read_utf8_file(write("bad", "\xC0")));
}

// read_file_ends gives the first head bytes and everything from offset on. A head past the end is
// cut to the file, so 20 gives all ten bytes, and an offset at or past the end gives an empty
// rest, as {3, 50} gives "012" and "".
TEST_F(Files, FileEndsAreTheHeadAndTheRestOfOneFile) {
    const auto f = write("log", "0123456789");
    const struct {
        std::uint64_t head;
        std::uint64_t offset;
        const char* want_head;
        const char* want_rest;
    } cases[] = {{4, 6, "0123", "6789"},
                 {20, 2, "0123456789", "23456789"},
                 {0, 10, "", ""},
                 {3, 50, "012", ""}};
    for (const auto& c : cases) {
        const auto ends = read_file_ends(f, c.head, c.offset);
        ASSERT_TRUE(ends);
        EXPECT_EQ(ends->head, c.want_head);
        EXPECT_EQ(ends->rest, c.want_rest);
    }
    EXPECT_EQ(read_file_ends(home_dir() / "nope", 4, 0).error(),
              std::errc::no_such_file_or_directory);

    // Each FileSpan is {offset, length}: {8, 5} on a ten-byte file gives only "89", and {20, 1}
    // lies wholly past the end and gives "". With head and offset both 0, the rest is the whole
    // file.
    const FileSpan spans[] = {{2, 3}, {8, 5}, {20, 1}};
    const auto parts = read_file_ends(f, 0, 0, spans);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->spans, (std::vector<std::string>{"234", "89", ""}));
    EXPECT_EQ(parts->rest, "0123456789");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // The device and inode reported with the read are the ones stat gives for the same path.
    EXPECT_EQ(parts->device, st.st_dev);
    EXPECT_EQ(parts->inode, st.st_ino);
}

// home() follows HOME, and falls back to "." both when HOME is unset and when it holds 0xFF, which
// is not valid UTF-8.
TEST_F(Files, HomeAndModificationTimes) {
    EXPECT_EQ(home(), home_dir());
    ::unsetenv("HOME");
    EXPECT_EQ(home(), ".");
    ::setenv("HOME", "/tmp/\xFF", 1);
    EXPECT_EQ(home(), ".");

    const auto f = write("timed", "x");
    // An mtime of 1 s plus 500,000,000 ns reads as 1500 ms. A time before the epoch (-5 s) gives
    // no value, just as a missing file does.
    const timespec times[2] = {{1, 500'000'000}, {1, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    EXPECT_EQ(mtime_ms(f), 1500);
    const timespec before[2] = {{-5, 0}, {-5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), before, 0), 0);
    EXPECT_FALSE(mtime_ms(f));
    EXPECT_FALSE(mtime_ms(home_dir() / "missing"));
}

// The replaced file keeps mode 0600. The home folder then holds exactly one entry, so no temporary
// file is left beside it.
TEST_F(Files, ReplaceKeepsPermissionBitsAndLeavesNoTemporaryFile) {
    const auto f = write("secret.json", "old");
    ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
    ASSERT_TRUE(replace_file(f, "new"));
    EXPECT_EQ(test_support::read_file(f), "new");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_dir()),
                            std::filesystem::directory_iterator()),
              1);

    // When the parent folder is missing, the error text carries the system's message.
    const auto failed = replace_file(home_dir() / "no-folder" / "x", "y");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("No such file"), std::string::npos);
}

// write_target follows link after link, so chain leads to link and then to real/file. A dangling
// link and an absent name both resolve to themselves.
TEST_F(Files, ReplacingALinkReplacesItsTarget) {
    const auto target = write("real/file", "old");
    std::filesystem::create_symlink(target, home_dir() / "link");
    std::filesystem::create_symlink("link", home_dir() / "chain");
    std::filesystem::create_symlink(home_dir() / "missing", home_dir() / "dangling");
    const std::pair<const char*, std::filesystem::path> cases[] = {
        {"real/file", target},
        {"link", target},
        {"chain", target},
        {"dangling", home_dir() / "dangling"},
        {"absent", home_dir() / "absent"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_target(home_dir() / name), expected);
    }
    // Writing through chain changes only the final target; both links are still links afterwards.
    ASSERT_TRUE(replace_file(home_dir() / "chain", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(home_dir() / "chain"));
    EXPECT_TRUE(std::filesystem::is_symlink(home_dir() / "link"));
    EXPECT_EQ(test_support::read_file(target), "new");
    // A dangling link is replaced like a missing file, never followed out of its folder.
    ASSERT_TRUE(replace_file(home_dir() / "dangling", "plain"));
    EXPECT_FALSE(std::filesystem::is_symlink(home_dir() / "dangling"));
    EXPECT_FALSE(std::filesystem::exists(home_dir() / "missing"));
}

// A file of exactly state_file_limit bytes is read whole, and one byte more fails with
// file_too_large.
TEST_F(Files, StateFilesAreReadUpToTheirBound) {
    const auto at_bound = write("at", std::string(state_file_limit, 'x'));
    const auto beyond = write("beyond", std::string(state_file_limit + 1, 'x'));
    ASSERT_TRUE(read_state_file(at_bound));
    EXPECT_EQ(read_state_file(at_bound)->size(), state_file_limit);
    EXPECT_EQ(read_state_file(beyond).error(), std::errc::file_too_large);
    EXPECT_EQ(read_state_file(home_dir() / "absent").error(), std::errc::no_such_file_or_directory);
}

// write_new_file refuses a path that already holds a link, so the file the link points to keeps
// "keep".
TEST_F(Files, NewFilesRefuseAPlantedLink) {
    const auto target = write("target", "keep");
    const auto link = home_dir() / "planted";
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(write_new_file(link, "evil", 0600));
    EXPECT_EQ(test_support::read_file(target), "keep");
}

} // namespace
} // namespace pilloscope
