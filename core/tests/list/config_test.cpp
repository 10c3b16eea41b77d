/*
 * Tests load_config, save_config and config_path against a config file in the fixture's temporary
 * home. Paths given to write are relative to that home, which is where config_path points. The
 * tests check that a missing file is created, which existing files are rewritten, and that
 * unreadable files are left as they are. They also check that saving never creates the folder.
 */
#include "pilloscope/list/config.hpp"

#include "temp_home.hpp"

namespace pilloscope {
namespace {

using ConfigFile = testing::TempHome;

// The exact pretty text expected on disk for the defaults: two-space indent, keys in this order,
// and no final newline.
const char* const defaults_text = R"({
  "projects": [],
  "scan": [
    "~/Documents/Dev"
  ],
  "recent_hours": 24,
  "stall_minutes": 15,
  "editor": "Visual Studio Code",
  "sessions": true,
  "idle_hours": 12
})";

TEST_F(ConfigFile, MissingFileIsCreatedWithTheDefaults) {
    const Config c = load_config();
    EXPECT_EQ(c, default_config());
    EXPECT_EQ(c.scan, std::vector<std::string>{"~/Documents/Dev"});
    EXPECT_EQ(c.editor, "Visual Studio Code");
    EXPECT_EQ(read(config_path()), defaults_text);
}

// A file is rewritten only when one of the checked keys is missing from its raw text. A missing
// projects or stall_minutes alone does not trigger it. Because the check is on raw text, a nested
// "scan" counts as present. The array case reads recent_hours 3 from its third element.
TEST_F(ConfigFile, RewriteRules) {
    struct Case {
        std::string_view name;
        std::string text;
        bool rewritten;
        std::int64_t recent_hours;
    };
    const std::string full_but_projects =
        R"({"scan":[],"recent_hours":5,"editor":"Zed","sessions":false,"idle_hours":1})";
    const Case cases[] = {
        {"empty object", "{}", true, 24},
        {"lacks only projects", full_but_projects, false, 5},
        {"lacks only stall_minutes",
         R"({"projects":[],"scan":[],"recent_hours":5,"editor":"Zed","sessions":false,"idle_hours":1})",
         false, 5},
        {"lacks idle_hours, unknown key dropped",
         R"({"extra":1,"scan":[],"recent_hours":5,"editor":"Zed","sessions":false})", true, 5},
        {"raw text test sees a nested key",
         R"({"x":{"scan":1},"recent_hours":5,"editor":"Zed","sessions":false,"idle_hours":1})",
         false, 5},
        {"array form", R"([["/p"], [], 3])", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        write(".pilloscope/config.json", c.text);
        const Config config = load_config();
        EXPECT_EQ(config.recent_hours, c.recent_hours);
        const std::string after = read(config_path());
        // Whether the file was rewritten is judged by comparing its text with what was written. A
        // rewrite must equal config_to_pretty_json and drop unknown keys such as "extra".
        EXPECT_EQ(after != c.text, c.rewritten);
        if (c.rewritten) {
            EXPECT_EQ(after, config_to_pretty_json(config));
            EXPECT_EQ(after.find("extra"), std::string::npos);
        }
    }
}

TEST_F(ConfigFile, UnreadableFilesGiveDefaultsAndStayUntouched) {
    // One thousand nines make a number far outside any integer range.
    const std::string huge(1000, '9');
    // Each text must be rejected: a fractional number (even 24.0), a wrong type, a repeated key,
    // an overflowing number, an eight-element array, invalid UTF-8, truncated JSON or a bare
    // string. The loader then returns the defaults and leaves the file byte for byte as it was.
    for (const std::string& text :
         {std::string(R"({"recent_hours":24.5})"), std::string(R"({"sessions":1})"),
          std::string(R"({"editor":"a","editor":"b"})"), std::string(R"({"recent_hours":24.0})"),
          R"({"idle_hours":)" + huge + "}", std::string("[1,2,3,4,5,6,7,8]"),
          std::string("{\"editor\":\"\xFF\"}"), std::string("{"), std::string("\"scan\"")}) {
        SCOPED_TRACE(text);
        write(".pilloscope/config.json", text);
        EXPECT_EQ(load_config(), default_config());
        EXPECT_EQ(read(config_path()), text);
    }
}

TEST_F(ConfigFile, SaveWritesThePrettyFormButNeverCreatesTheFolder) {
    Config c = default_config();
    c.projects = {"/w/a", "/w/b"};
    // save_config fails while the folder is missing and must not create it.
    EXPECT_FALSE(save_config(c));
    EXPECT_FALSE(std::filesystem::exists(home_dir() / ".pilloscope"));
    std::filesystem::create_directories(home_dir() / ".pilloscope");
    ASSERT_TRUE(save_config(c));
    EXPECT_EQ(load_config(), c);
    // Nested arrays in the saved text are indented four spaces, and each item sits on its own
    // line.
    EXPECT_NE(read(config_path()).find("\"projects\": [\n    \"/w/a\",\n    \"/w/b\"\n  ],"),
              std::string::npos);
}

TEST_F(ConfigFile, UnsetHomeUsesTheWorkingFolder) {
    ::unsetenv("HOME");
    // With HOME unset, the path is relative to the working folder.
    EXPECT_EQ(config_path(), std::filesystem::path("./.pilloscope/config.json"));
}

} // namespace
} // namespace pilloscope
