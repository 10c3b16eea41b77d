/*
 * Checks next_entry, which steps through a folder stream and passes over entries whose read
 * failed, and list_folder, which gives a folder's entry names. Script returns the scripted names
 * and errno failures in order, so the tests can check how many failures in a row next_entry will
 * tolerate before it stops.
 */
#include "pilloscope/base/folder_entries.hpp"

#include "home_fixture.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace pilloscope {
namespace {

using FolderEntries = test_support::HomeFixture;

// A stream that gives the scripted steps in turn: a name, or an errno for a failed read.
struct Script {
    // A string step is returned as an entry name. An int step is stored in errno and the call
    // returns null, as a failed readdir does.
    std::vector<std::variant<std::string, int>> steps;
    std::size_t at = 0;
    dirent entry{};

    // Once the steps run out it returns null without touching errno, which is how readdir marks
    // the end of a stream.
    const dirent* operator()() {
        if (at == steps.size()) {
            return nullptr;
        }
        const auto& step = steps[at++];
        if (const int* error = std::get_if<int>(&step)) {
            errno = *error;
            return nullptr;
        }
        // The copy stops at size minus one, and entry starts zeroed, so d_name always ends in NUL.
        std::strncpy(entry.d_name, std::get<std::string>(step).c_str(), sizeof entry.d_name - 1);
        return &entry;
    }
};

std::vector<std::string> names_of(Script script) {
    std::vector<std::string> names;
    while (const dirent* entry = next_entry(script)) {
        names.emplace_back(entry->d_name);
    }
    return names;
}

TEST(FolderEntry, AFailedReadCostsOnlyThatEntry) {
    struct Case {
        const char* name;
        Script script;
        std::vector<std::string> names;
    };
    // entry_failures_in_a_row EIO steps in a row make next_entry stop, so the "never" that follows
    // them is not reached.
    const std::vector<int> stuck(entry_failures_in_a_row, EIO);
    Script stuck_script{{"a"}};
    stuck_script.steps.insert(stuck_script.steps.end(), stuck.begin(), stuck.end());
    stuck_script.steps.emplace_back("never");
    const Case cases[] = {
        {"no failure", {{"a", "b"}}, {"a", "b"}},
        {"one in the middle", {{"a", EIO, "b"}}, {"a", "b"}},
        {"several apart", {{EIO, "a", EUCLEAN, EIO, "b", EIO}}, {"a", "b"}},
        {"a stream that never moves on ends", stuck_script, {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names_of(c.script), c.names);
    }
}

// list_folder skips "." and ".." and does not descend into sub. The names are sorted first because
// entry order is not fixed. A plain file and a missing path both give no value.
TEST_F(FolderEntries, ListsNamesWithoutTheDotEntries) {
    write("f/one", "");
    write("f/sub/two", "");
    auto names = list_folder(home_dir() / "f");
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"one", "sub"}));
    EXPECT_FALSE(list_folder(home_dir() / "f" / "one"));
    EXPECT_FALSE(list_folder(home_dir() / "absent"));
}

} // namespace
} // namespace pilloscope
