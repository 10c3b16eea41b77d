/*
 * Checks the update record kept beside an install folder: its path in the folder's parent, a
 * field-by-field round trip through write_record and read_record for three stages, removal, none
 * for any partial, oversized or ill-typed file, and a refused write that leaves the earlier record
 * readable. Malformed cases start from the writer's own output, so they follow its real format.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>
#include <pilloscope/updater/update_record.hpp>

#include "support/ordinary_user.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UpdateRecordTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root); }

    // The 123 ms checks that probation_ends keeps milliseconds; 30s is written as probation_ms
    // 30000, the text matched below.
    UpdateRecord sample() const {
        return {"0.1.5",
                "0.2.0",
                lib / ".pilloscope-update-abc123",
                lib / ".pilloscope-update-abc123/new/Pilloscope",
                4242,
                UpdateRecord::Stage::up,
                30s,
                std::chrono::system_clock::time_point(1'765'000'000'123ms)};
    }

    test_support::TempFolder scratch{"record"};
    // Members initialise in declaration order, so scratch must stay above lib and root, which are
    // built from its path.
    fs::path lib = scratch.path() / "prefix/lib";
    fs::path root = lib / "pilloscope";
};

TEST_F(UpdateRecordTest, LiesBesideTheFolderAndReadsBackAsWritten) {
    EXPECT_EQ(record_path(root), lib / ".pilloscope-update.json");
    EXPECT_FALSE(read_record(root)) << "no update, no record";
    for (const auto stage :
         {UpdateRecord::Stage::installed, UpdateRecord::Stage::up, UpdateRecord::Stage::quit}) {
        auto record = sample();
        record.stage = stage;
        if (stage == UpdateRecord::Stage::installed) {
            // Installed is written without a probation end, so the empty optional is round-tripped
            // too.
            record.probation_ends.reset();
        }
        ASSERT_TRUE(write_record(root, record));
        const auto read = read_record(root);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->from_version, record.from_version);
        EXPECT_EQ(read->to_version, record.to_version);
        EXPECT_EQ(read->unpack, record.unpack);
        EXPECT_EQ(read->previous, record.previous);
        EXPECT_EQ(read->previous_inode, record.previous_inode);
        EXPECT_EQ(read->stage, record.stage);
        EXPECT_EQ(read->probation, record.probation);
        EXPECT_EQ(read->probation_ends, record.probation_ends);
    }
    // The temporary file went with the rename; nothing else lies beside the folder.
    std::size_t beside = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(lib)) {
        ++beside;
    }
    // The pilloscope folder from SetUp and the record file.
    EXPECT_EQ(beside, 2u);
    remove_record(root);
    EXPECT_FALSE(read_record(root));
    EXPECT_FALSE(fs::exists(record_path(root)));
}

TEST_F(UpdateRecordTest, AnythingButAWholeRecordIsNone) {
    ASSERT_TRUE(write_record(root, sample()));
    const std::string whole = test_support::read_file(record_path(root));
    // A truncated record, non-objects, a lone field, a whole record behind 70 KiB of spaces and
    // leading non-text bytes must all read as none.
    const std::string cases[] = {
        "",
        whole.substr(0, whole.size() / 2),
        "[]",
        "null",
        R"({"from":"0.1.5"})",
        std::string(70 * 1024, ' ') + whole,
        "\xff\xfe{}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        test_support::write_file(record_path(root), text);
        EXPECT_FALSE(read_record(root));
    }
    // One field of the wrong kind, or a stage this program never writes.
    for (const auto& [key, value] : {std::pair{"\"stage\":\"up\"", "\"stage\":\"done\""},
                                     std::pair{"\"previous_inode\":4242", "\"previous_inode\":-1"},
                                     std::pair{"\"probation_ms\":30000", "\"probation_ms\":\"30\""},
                                     std::pair{"\"unpack\":\"", "\"unpack\":1,\"x\":\""}}) {
        SCOPED_TRACE(value);
        std::string changed = whole;
        const auto at = changed.find(key);
        // Stops before replace is called with npos if the writer's spelling of a key changes.
        ASSERT_NE(at, std::string::npos);
        // The last pair turns "unpack":"path" into "unpack":1,"x":"path", still valid JSON but
        // with a number where the path was.
        changed.replace(at, std::string(key).size(), value);
        test_support::write_file(record_path(root), changed);
        EXPECT_FALSE(read_record(root));
    }
}

// A write that cannot finish leaves the record that was there, whole.
TEST_F(UpdateRecordTest, AFailedWriteKeepsTheRecordBeforeIt) {
    auto first = sample();
    first.stage = UpdateRecord::Stage::installed;
    ASSERT_TRUE(write_record(root, first));
    test_support::open_folders(lib, scratch.path().parent_path());
    // Without write permission on lib the write cannot create its file there; 0755 is restored
    // before any ASSERT, since an early return would leave lib's contents undeletable.
    fs::permissions(lib, fs::perms(0555));
    const auto refused = test_support::as_ordinary_user([this]() -> std::optional<std::string> {
        auto written = write_record(root, sample());
        return written ? std::nullopt : std::optional(written.error());
    });
    fs::permissions(lib, fs::perms(0755));
    ASSERT_TRUE(refused);
    // The error must name the folder it could not write into.
    EXPECT_NE(refused->find(lib.string()), std::string::npos) << *refused;
    const auto read = read_record(root);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stage, UpdateRecord::Stage::installed);
}

} // namespace
} // namespace pilloscope::updating
