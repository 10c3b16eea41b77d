/*
 * Checks the config file under the fixture's home. load_config creates the file from the defaults
 * when it is missing, rewrites it when keys are lacking, and leaves any unreadable file untouched.
 * save_config and change_config refuse to write over a file they could not read, write through
 * links, and never create the folder.
 */
#include "pilloscope/config/config.hpp"

#include "pilloscope/base/files.hpp"

#include "home_fixture.hpp"

#include <latch>
#include <sys/stat.h>
#include <thread>

namespace pilloscope {
namespace {

using ConfigFile = test_support::HomeFixture;

// The exact bytes written for a missing file: two-space indent, this key order, and no trailing
// newline.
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
    EXPECT_EQ(test_support::read_file(config_path()), defaults_text);
}

// A file is rewritten when it lacks a key other than projects or stall_minutes. Unknown keys are
// dropped on rewrite and the array form becomes the object form. A "scan" nested under x still
// counts as present, so the check looks at the raw text.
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
        const std::string after = test_support::read_file(config_path());
        EXPECT_EQ(after != c.text, c.rewritten);
        // A rewritten file holds exactly the pretty JSON of the config it loaded.
        if (c.rewritten) {
            EXPECT_EQ(after, config_to_pretty_json(config));
            EXPECT_EQ(after.find("extra"), std::string::npos);
        }
    }
}

// A fraction, a wrong type, a duplicate key, an out-of-range number, eight array items, invalid
// UTF-8, a cut-off object and a bare string each load as the defaults, and the file keeps its
// bytes.
TEST_F(ConfigFile, UnreadableFilesGiveDefaultsAndStayUntouched) {
    const std::string huge(1000, '9');
    for (const std::string& text :
         {std::string(R"({"recent_hours":24.5})"), std::string(R"({"sessions":1})"),
          std::string(R"({"editor":"a","editor":"b"})"), std::string(R"({"recent_hours":24.0})"),
          R"({"idle_hours":)" + huge + "}", std::string("[1,2,3,4,5,6,7,8]"),
          std::string("{\"editor\":\"\xFF\"}"), std::string("{"), std::string("\"scan\"")}) {
        SCOPED_TRACE(text);
        write(".pilloscope/config.json", text);
        EXPECT_EQ(load_config(), default_config());
        EXPECT_EQ(test_support::read_file(config_path()), text);
    }
}

TEST_F(ConfigFile, AFileBeyondTheBoundIsNotReadAndStaysUntouched) {
    // Lacks keys, so a file that was read would be rewritten.
    const std::string padding(state_file_limit, ' ');
    // {"recent_hours":5} is 18 bytes, so this file is state_file_limit + 18 bytes long and is not
    // read or rewritten. Trimming the padding to exactly the limit makes it readable.
    write(".pilloscope/config.json", R"({"recent_hours":5})" + padding);
    EXPECT_EQ(load_config(), default_config());
    EXPECT_EQ(std::filesystem::file_size(config_path()), state_file_limit + 18);

    write(".pilloscope/config.json",
          R"({"recent_hours":5})" + padding.substr(0, state_file_limit - 18));
    EXPECT_EQ(load_config().recent_hours, 5);
}

// The link is relative, so it resolves from the .pilloscope folder. Both the rewrite on load and
// the save go to dotfiles/pilloscope.json, and config.json stays a link.
TEST_F(ConfigFile, ALinkedFileIsWrittenThroughAndStaysALink) {
    const auto target = write("dotfiles/pilloscope.json", R"({"recent_hours":5})");
    std::filesystem::create_directories(home_dir() / ".pilloscope");
    std::filesystem::create_symlink("../dotfiles/pilloscope.json", config_path());

    EXPECT_EQ(load_config().recent_hours, 5); // rewritten: it lacks keys
    Config changed = default_config();
    changed.recent_hours = 9;
    ASSERT_TRUE(save_config(changed));
    EXPECT_TRUE(std::filesystem::is_symlink(config_path()));
    EXPECT_EQ(test_support::read_file(target), config_to_pretty_json(changed));
    EXPECT_EQ(load_config(), changed);
}

TEST_F(ConfigFile, AFailedSaveNamesTheFileTheUserKnows) {
    // The error names config_path(), not a temporary file.
    const auto failed = save_config(default_config()); // no ~/.pilloscope folder
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "cannot create " + config_path().string() + ": No such file or directory");
}

// Each refusal starts with the path and a space, then gives the reason and "mend it first", and
// the file keeps its bytes.
TEST_F(ConfigFile, ASaveNeverWritesOverAFileItCouldNotRead) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view reason;
    };
    const Case cases[] = {
        {"a typo", R"({"projects":["/p"],"scan":[],)", "isn't valid JSON"},
        {"wrong type", R"({"projects":["/p"],"recent_hours":"5"})",
         "holds a value of the wrong type"},
        {"not a record", R"("projects")", "holds a value of the wrong type"},
        {"over the bound", R"({"projects":["/p"]})" + std::string(state_file_limit, ' '),
         "is larger than"},
    };
    Config changed = default_config();
    changed.idle_hours = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        write(".pilloscope/config.json", c.text);
        const auto saved = save_config(changed);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().find(config_path().string() + " "), 0u) << saved.error();
        EXPECT_NE(saved.error().find(c.reason), std::string::npos) << saved.error();
        EXPECT_NE(saved.error().find("mend it first"), std::string::npos) << saved.error();
        EXPECT_EQ(test_support::read_file(config_path()), c.text);
    }

    // Something that is not a file at all cannot be read either.
    std::filesystem::remove(config_path());
    // A FIFO cannot be read either, so the save is refused and the FIFO stays in place.
    ASSERT_EQ(::mkfifo(config_path().c_str(), 0600), 0);
    const auto over_fifo = save_config(changed);
    ASSERT_FALSE(over_fifo);
    EXPECT_NE(over_fifo.error().find("can't be read"), std::string::npos) << over_fifo.error();
    EXPECT_TRUE(std::filesystem::is_fifo(config_path()));

    // A missing file, and one that reads, are written as before.
    std::filesystem::remove(config_path());
    // A missing file is simply created, and a second save over the readable result succeeds.
    ASSERT_TRUE(save_config(changed));
    changed.idle_hours = 4;
    ASSERT_TRUE(save_config(changed));
    EXPECT_EQ(load_config(), changed);
}

// A change is made to what the file holds when it is written, whatever was read before.
TEST_F(ConfigFile, AChangeKeepsEveryOtherValueTheFileHoldsNow) {
    const auto set_editor = [](Config& c) { c.editor = "Zed"; };
    (void)load_config();
    Config edited = default_config();
    edited.projects = {"/w/ä"};
    edited.recent_hours = -1;
    edited.idle_hours = 30;
    write(".pilloscope/config.json", config_to_pretty_json(edited));
    ASSERT_TRUE(change_config(set_editor));
    edited.editor = "Zed";
    EXPECT_EQ(test_support::read_file(config_path()), config_to_pretty_json(edited));

    // An older file lacking keys gets them with their defaults.
    write(".pilloscope/config.json", R"({"projects":["/p"],"idle_hours":40})");
    ASSERT_TRUE(change_config(set_editor));
    Config old = default_config();
    old.projects = {"/p"};
    old.idle_hours = 40;
    old.editor = "Zed";
    EXPECT_EQ(test_support::read_file(config_path()), config_to_pretty_json(old));

    std::filesystem::remove(config_path());
    ASSERT_TRUE(change_config(set_editor));
    Config fresh = default_config();
    fresh.editor = "Zed";
    EXPECT_EQ(test_support::read_file(config_path()), config_to_pretty_json(fresh));

    // Over a file that fails to parse, the edit function is never called and the file is left
    // unchanged.
    const std::string typo = R"({"projects":["/p"],"idle_hours":)";
    write(".pilloscope/config.json", typo);
    bool called = false;
    const auto refused = change_config([&called](Config&) { called = true; });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("mend it first"), std::string::npos) << refused.error();
    EXPECT_FALSE(called);
    EXPECT_EQ(test_support::read_file(config_path()), typo);
}

// A save landing while an old file is read and brought up to date must win.
TEST_F(ConfigFile, ASaveDuringTheRewriteOfAnOldFileIsNeverLost) {
    Config saved = default_config();
    saved.editor = "Saved";
    std::string old_file = R"({"recent_hours":5,"projects":[)";
    for (int i = 0; i < 20'000; ++i) {
        old_file += "\"/p\",";
    }
    old_file += R"("/p"]})";
    for (int round = 0; round < 40; ++round) {
        write(".pilloscope/config.json", old_file);
        std::latch start(2);
        std::thread loader([&] {
            start.arrive_and_wait();
            (void)load_config();
        });
        start.arrive_and_wait();
        ASSERT_TRUE(save_config(saved));
        loader.join();
        ASSERT_EQ(load_config(), saved) << "round " << round;
    }
}

// The first save fails because ~/.pilloscope does not exist, and the folder is not created. In the
// pretty form, each array item sits on its own line, indented four spaces.
TEST_F(ConfigFile, SaveWritesThePrettyFormButNeverCreatesTheFolder) {
    Config c = default_config();
    c.projects = {"/w/a", "/w/b"};
    EXPECT_FALSE(save_config(c));
    EXPECT_FALSE(std::filesystem::exists(home_dir() / ".pilloscope"));
    std::filesystem::create_directories(home_dir() / ".pilloscope");
    ASSERT_TRUE(save_config(c));
    EXPECT_EQ(load_config(), c);
    EXPECT_NE(test_support::read_file(config_path())
                  .find("\"projects\": [\n    \"/w/a\",\n    \"/w/b\"\n  ],"),
              std::string::npos);
}

// With HOME unset, the path is built from ".", as home() does.
TEST_F(ConfigFile, UnsetHomeUsesTheWorkingFolder) {
    ::unsetenv("HOME");
    EXPECT_EQ(config_path(), std::filesystem::path("./.pilloscope/config.json"));
}

} // namespace
} // namespace pilloscope
