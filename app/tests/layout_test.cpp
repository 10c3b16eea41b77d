/*
 * Checks load_layout directly against the file at layout_path, with HOME pointed at a temporary
 * folder. A JSON object is returned as read; anything else gives the arrange right, empty pills
 * default, including empty text and nesting too deep to walk.
 */
#include "layout.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell_fixture.hpp"

namespace pilloscope {
namespace {

class LayoutFile : public ::testing::Test {
protected:
    // setenv with overwrite 1 replaces any real HOME, so layout_path resolves inside the temporary
    // folder.
    LayoutFile() { setenv("HOME", home.path().c_str(), 1); }
    testing::TempFolder home;
};

TEST_F(LayoutFile, ReadsAnObjectAndFallsBackOnAnythingElse) {
    const LayoutJson fallback = {{"arrange", "right"}, {"pills", LayoutJson::object()}};
    EXPECT_EQ(load_layout(), fallback);
    const struct {
        const char* text;
        LayoutJson expected;
    } cases[] = {
        {R"({"arrange":"left","pills":{"a":{"x":1}}})",
         {{"arrange", "left"}, {"pills", {{"a", {{"x", 1}}}}}}},
        {"[1,2]", fallback},
        {"{\"arrange\":", fallback},
        {"", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::write_file(layout_path(), c.text);
        EXPECT_EQ(load_layout(), c.expected);
    }
}

TEST_F(LayoutFile, NestingTooDeepToWalkGivesTheFallback) {
    constexpr std::size_t depth = 200'000;
    testing::write_file(layout_path(), R"({"pills":)" + std::string(depth, '[') +
                                           std::string(depth, ']') + R"(,"arrange":"left"})");
    EXPECT_EQ(load_layout(), (LayoutJson{{"arrange", "right"}, {"pills", LayoutJson::object()}}));
}

} // namespace
} // namespace pilloscope
