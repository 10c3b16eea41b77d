/*
 * Checks that disk_refusal turns a full disk, a used-up quota and a read-only file system into
 * texts that name the folder. For other errors it gives nothing, which leaves the caller to use
 * the system's own text.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <pilloscope/updater/disk_texts.hpp>

namespace pilloscope::updating {
namespace {

TEST(DiskRefusal, NamesTheFolderAndTheCauseAndLeavesOtherErrorsToTheSystemsText) {
    struct Case {
        int error;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {ENOSPC, "There is no space left on the disk that holds /home/u/.local/lib. Free some "
                 "space there and try the update again."},
        {EDQUOT, "Your disk quota for /home/u/.local/lib is used up. Free some space there and "
                 "try the update again."},
        // No advice about another user: nobody may write a read-only file system.
        {EROFS, "/home/u/.local/lib is on a read-only file system, so Pilloscope can't update "
                "itself there."},
        {EACCES, std::nullopt},
        {EIO, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Shows the errno value of any case that fails.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(disk_refusal(c.error, "/home/u/.local/lib"), c.text);
    }
}

} // namespace
} // namespace pilloscope::updating
