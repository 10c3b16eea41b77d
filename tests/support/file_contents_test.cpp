#include <gtest/gtest.h>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::test_support {
namespace {

// A file that opens but fails to read, as a process's /proc files do once it has ended, reads as
// empty, like a missing one: tests read such files while processes come and go.
TEST(ReadFile, GivesTheWholeFileAndNothingForOneThatCannotBeRead) {
    TempFolder temp{"read-file"};
    write_file(temp.path() / "whole", std::string("two\0lines\n", 10));
    EXPECT_EQ(read_file(temp.path() / "whole"), std::string("two\0lines\n", 10));
    EXPECT_EQ(read_file(temp.path() / "missing"), "");
    EXPECT_EQ(read_file(temp.path()), "") << "a folder opens, and its read fails";
}

} // namespace
} // namespace pilloscope::test_support
