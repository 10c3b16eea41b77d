/*
 * Tests read_settings, set_hooks and hooks_installed against the assistant's settings file under a
 * temporary HOME. Cases cover missing, empty and broken files, the one-time backup, kept
 * permission bits, a linked file rewritten at its target, and a leftover temporary file. Failures
 * must leave every file under HOME unchanged, checked by comparing snapshots. A corpus of
 * published settings must come back intact after on, on again and off, and concurrent writers with
 * a reader must end with each entry present once.
 */
#include "pilloscope/hooks/hook_settings_file.hpp"
#include "pilloscope/hooks/hook_settings_json.hpp"

#include "pilloscope/hooks/hook_commands.hpp"

#include "hook_settings_test.hpp"

#include "home_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace pilloscope {
namespace {

using test_support::entry_for;

namespace fs = std::filesystem;

using test_support::settings_corpus;
// This corpus file isn't valid JSON, so the round-trip test leaves it out; the failure cases use
// trailing_comma instead.
constexpr const char* invalid_file = "25-invalid-trailing-comma.json";
// A file of our own with the same fault, so the cases that need one run anywhere.
const fs::path trailing_comma = fs::path(PILLOSCOPE_TEST_DATA) / "settings_trailing_comma.json";

// Builds the hooks object that set_hooks writes into a file that has none: one array per event in
// hook_events, holding only the program's entry.
Json all_entries() {
    Json hooks = Json::object();
    for (const auto event : hook_events) {
        hooks[std::string(event)] = Json::array({entry_for(event)});
    }
    return hooks;
}

// Takes the permission and special bits (masked with 07777) without following a link; a failed
// lstat fails the current test and returns 0 from the zeroed struct.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class HookSettingsFile : public test_support::HomeFixture {
protected:
    [[nodiscard]] fs::path claude() const { return home_dir() / ".claude"; }
    [[nodiscard]] fs::path settings() const { return claude() / "settings.json"; }
    // The names set_hooks uses beside the settings file for its backup and its in-progress write;
    // the tests check that both appear or vanish as expected.
    [[nodiscard]] fs::path backup() const { return claude() / "settings.json.pilloscope-backup"; }
    [[nodiscard]] fs::path temporary() const { return claude() / "settings.json.pilloscope-tmp"; }

    // Parses the file as it is now; on failure the error is recorded and an empty Json is
    // returned, so the calling test can go on.
    [[nodiscard]] Json settings_value() const {
        auto value = parse_settings(test_support::read_file(settings()));
        EXPECT_TRUE(value) << value.error();
        return value ? *value : Json();
    }

    // Everything under HOME: kind, permission bits and content, or a link's target.
    [[nodiscard]] std::map<std::string, std::string> snapshot() const {
        // Keyed by the path relative to HOME, so two snapshots differ whenever a file is created,
        // removed, changed or given new bits.
        std::map<std::string, std::string> entries;
        for (const auto& item : fs::recursive_directory_iterator(home_dir())) {
            const auto name = fs::relative(item.path(), home_dir()).string();
            if (item.is_symlink()) {
                entries[name] = "link " + fs::read_symlink(item.path()).string();
            } else if (item.is_directory()) {
                entries[name] = "folder";
            } else {
                entries[name] = std::to_string(mode_of(item.path())) + " " +
                                test_support::read_file(item.path());
            }
        }
        return entries;
    }
};

// Each case rebuilds the settings folder from nothing, then checks either the value or the exact
// error text, and that hooks_installed is false in every state.
TEST_F(HookSettingsFile, ReadsWhatIsThereOrSaysWhyNot) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::optional<Json> value;
        std::string error;
    };
    const std::string path = settings().string();
    // Missing, empty or whitespace-only files read as an empty object, and a top level that is not
    // an object is still returned. Only read and parse failures are errors; the read failures
    // carry the system's error text after the path.
    const Case cases[] = {
        {"missing", [] {}, Json::object(), ""},
        {"empty", [&] { write(settings(), ""); }, Json::object(), ""},
        {"only white space, Unicode's too", [&] { write(settings(), " \n\t\r\xE3\x80\x80 "); },
         Json::object(), ""},
        {"not an object", [&] { write(settings(), "[1, \"a\"]"); }, Json::array({1, "a"}), ""},
        {"not UTF-8", [&] { write(settings(), "{\"a\": \"\xFF\"}"); }, std::nullopt,
         "cannot read " + path + ": Invalid or incomplete multibyte or wide character"},
        {"a folder", [&] { fs::create_directories(settings()); }, std::nullopt,
         "cannot read " + path + ": Is a directory"},
        {"~/.claude is a file", [&] { write(claude(), "x"); }, std::nullopt,
         "cannot read " + path + ": Not a directory"},
        {"invalid JSON", [&] { write(settings(), test_support::read_file(trailing_comma)); },
         std::nullopt,
         "~/.claude/settings.json isn't valid JSON (parse error at line 6, column 5: syntax "
         "error while parsing value - unexpected ']'; expected '[', '{', or a literal), so it "
         "was left alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also clears a plain file that an earlier case left where the folder belongs.
        fs::remove_all(claude());
        c.setup();
        const auto value = read_settings();
        if (c.value) {
            ASSERT_TRUE(value) << value.error();
            EXPECT_EQ(*value, *c.value);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error(), c.error);
        }
        EXPECT_FALSE(hooks_installed());
    }
}

// With no file, turning on writes the pretty-printed object plus a final newline and leaves no
// backup and no temporary file. Turning off afterwards leaves an empty object rather than deleting
// the file.
TEST_F(HookSettingsFile, CreatesTheFileWhenThereIsNone) {
    ASSERT_TRUE(set_hooks(true));
    Json expected = Json::object();
    expected["hooks"] = all_entries();
    EXPECT_EQ(test_support::read_file(settings()), dump_pretty(expected) + "\n");
    EXPECT_TRUE(hooks_installed());
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(temporary()));

    ASSERT_TRUE(set_hooks(false));
    EXPECT_EQ(test_support::read_file(settings()), "{}\n");
    EXPECT_FALSE(hooks_installed());
}

// The first write copies the original bytes into the backup with the same mode. A later edit
// followed by turning off leaves the backup as it was, so it still holds the text from before the
// first install.
TEST_F(HookSettingsFile, BacksUpOnceAndKeepsThePermissionBits) {
    for (const unsigned mode : {0600U, 0640U, 0664U}) {
        SCOPED_TRACE(mode);
        fs::remove_all(claude());
        write(settings(), "{\"token\": \"secret\"}");
        ASSERT_EQ(::chmod(settings().c_str(), mode), 0);

        ASSERT_TRUE(set_hooks(true));
        EXPECT_EQ(test_support::read_file(backup()), "{\"token\": \"secret\"}");
        EXPECT_EQ(mode_of(backup()), mode);
        EXPECT_EQ(mode_of(settings()), mode);
        EXPECT_EQ(settings_value()["token"], "secret");

        write(settings(), "{\"token\": \"changed\"}");
        ASSERT_TRUE(set_hooks(false));
        EXPECT_EQ(test_support::read_file(backup()), "{\"token\": \"secret\"}");
        EXPECT_EQ(mode_of(settings()), mode);
        // Turning off rewrites the file in the pretty form, so compact text comes back reformatted
        // with a final newline.
        EXPECT_EQ(test_support::read_file(settings()), "{\n  \"token\": \"changed\"\n}\n");
    }
}

// The link itself must stay a link with the same relative target. The target receives the new text
// and keeps mode 0600, and the backup is made in the target's folder under the settings file's
// backup name.
TEST_F(HookSettingsFile, RewritesALinkedFileAtItsTarget) {
    const fs::path target = write("dotfiles/claude.json", "{\"model\": \"opus\"}\n");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    fs::create_directories(claude());
    fs::create_symlink("../dotfiles/claude.json", settings());

    ASSERT_TRUE(set_hooks(true));
    EXPECT_TRUE(fs::is_symlink(settings()));
    EXPECT_EQ(fs::read_symlink(settings()), "../dotfiles/claude.json");
    EXPECT_TRUE(hooks_installed());
    EXPECT_EQ(mode_of(target), 0600U);
    EXPECT_EQ(test_support::read_file(home_dir() / "dotfiles/settings.json.pilloscope-backup"),
              "{\"model\": \"opus\"}\n");
    EXPECT_FALSE(fs::exists(home_dir() / "dotfiles/claude.json.pilloscope-tmp"));
    // Only the link remains in the settings folder, so nothing was created beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(claude()), fs::directory_iterator()), 1);

    ASSERT_TRUE(set_hooks(false));
    EXPECT_TRUE(fs::is_symlink(settings()));
    EXPECT_EQ(test_support::read_file(target), "{\n  \"model\": \"opus\"\n}\n");
}

// A stale temporary file does not block the write and is gone afterwards.
TEST_F(HookSettingsFile, ClearsATemporaryFileLeftByAnInterruptedWrite) {
    write(settings(), "{}");
    write(temporary(), "half a file");
    ASSERT_TRUE(set_hooks(true));
    EXPECT_TRUE(hooks_installed());
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(HookSettingsFile, FailuresLeaveTheSettingsAlone) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool on;
        std::string error;
        bool backs_up;
    };
    const std::string path = settings().string();
    const std::string temp = temporary().string();
    // Returns a setup that writes the given text as the settings file. The text is captured by
    // value because the setup runs after this call has returned.
    const auto settings_holding = [&](std::string text) {
        return [this, text] { write(settings(), text); };
    };
    // When the file or its folder cannot be read, the call fails before any backup is made. When
    // the temporary file cannot be created, it fails after the backup, which backs_up marks.
    // Invalid JSON, including nesting past the 512-level cap, is reported in the same "left alone"
    // form, and so are shapes that are not objects.
    const Case cases[] = {
        {"~/.claude is a file", [&] { write(claude(), "not a folder"); }, true,
         "cannot read " + path + ": Not a directory", false},
        {"the settings path is a folder", [&] { fs::create_directories(settings() / "x"); }, true,
         "cannot read " + path + ": Is a directory", false},
        {"a folder has the temporary file's name",
         [&] {
             write(settings(), "{\"a\": 1}\n");
             fs::create_directories(temporary());
         },
         true, "cannot create " + temp + ": Is a directory", true},
        {"a link has the temporary file's name",
         [&] {
             write(settings(), "{\"a\": 1}\n");
             write("victim", "keep");
             // A link already at the temporary name is not followed: creation fails with "File
             // exists" and the victim file keeps its text, which the snapshot comparison checks.
             fs::create_symlink(home_dir() / "victim", temporary());
         },
         false, "cannot create " + temp + ": File exists", true},
        {"invalid JSON", settings_holding(test_support::read_file(trailing_comma)), true,
         "~/.claude/settings.json isn't valid JSON (parse error at line 6, column 5: syntax "
         "error while parsing value - unexpected ']'; expected '[', '{', or a literal), so it "
         "was left alone",
         false},
        {"invalid JSON, turning off", settings_holding("{\"a\": }"), false,
         "~/.claude/settings.json isn't valid JSON (parse error at line 1, column 7: syntax "
         "error while parsing value - unexpected '}'; expected '[', '{', or a literal), so it "
         "was left alone",
         false},
        {"nested too deep", settings_holding(std::string(100000, '[')), true,
         "~/.claude/settings.json isn't valid JSON (nesting deeper than 512 levels at line 1, "
         "column 513), so it was left alone",
         false},
        {"top level not an object", settings_holding("[{\"hooks\": {}}]"), true,
         "~/.claude/settings.json doesn't hold a JSON object, so it was left alone", false},
        {"hooks not an object", settings_holding("{\"hooks\": [], \"a\": 1}"), true,
         "\"hooks\" in ~/.claude/settings.json isn't a JSON object, so it was left alone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(claude());
        c.setup();
        // The expected state is the state before the call, plus a backup when the case makes one.
        auto expected = snapshot();
        if (c.backs_up) {
            // Copying the settings entry gives the backup the same mode and content in the
            // snapshot.
            expected[".claude/settings.json.pilloscope-backup"] = expected[".claude/settings.json"];
        }
        const auto result = set_hooks(c.on);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        // The whole tree under HOME must match, so no stray temporary file or change of bits goes
        // unnoticed.
        EXPECT_EQ(snapshot(), expected);
    }
}

// Turning off refuses a file whose top level or hooks value isn't an object, although
// read_settings returns a non-object top level as it is. The file stays byte for byte, and no
// backup is made.
TEST_F(HookSettingsFile, TurningOffLeavesAnOddShapeUntouched) {
    for (const std::string text : {"[1,{\"hooks\":[\"x\"]}]", "{\"hooks\":[1],\"a\":2}"}) {
        SCOPED_TRACE(text);
        fs::remove_all(claude());
        write(settings(), text);
        const auto result = set_hooks(false);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find("so it was left alone"), std::string::npos);
        EXPECT_EQ(test_support::read_file(settings()), text);
        EXPECT_FALSE(fs::exists(backup()));
    }
}

// Real files people published, run through on, on again and off.
TEST_F(HookSettingsFile, RealFilesKeepEverythingOfTheirOwn) {
    if (!fs::is_directory(settings_corpus)) {
        GTEST_SKIP() << "the settings corpus is not at " << settings_corpus;
    }
    // How the file after turning off relates to the original: the same bytes, the same bytes plus
    // a final newline, or a reprint after an empty PostToolUse array is dropped.
    enum class Back { same_bytes, adds_final_newline, drops_empty_event };
    const std::map<std::string, Back> exceptions = {
        {"04-tiny-no-final-newline.json", Back::adds_final_newline},
        {"24-no-hooks-no-final-newline.json", Back::adds_final_newline},
        {"21-empty-event-array-windows.json", Back::drops_empty_event},
    };
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(settings_corpus)) {
        if (item.path().extension() == ".json" && item.path().filename() != invalid_file) {
            files.push_back(item.path());
        }
    }
    std::sort(files.begin(), files.end());
    // The corpus must hold exactly 24 usable files, so a file that goes missing or is added fails
    // here instead of silently changing what is tested.
    ASSERT_EQ(files.size(), 24U);

    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const auto found = exceptions.find(name);
        const Back back = found == exceptions.end() ? Back::same_bytes : found->second;
        fs::remove_all(claude());
        const std::string original = test_support::read_file(file);
        write(settings(), original);
        Json baseline = *parse_settings(original);
        // For the file with an empty event array, turning off drops that event, so the baseline
        // drops it too.
        if (back == Back::drops_empty_event) {
            baseline["hooks"].erase("PostToolUse");
        }
        EXPECT_FALSE(hooks_installed());

        ASSERT_TRUE(set_hooks(true));
        EXPECT_TRUE(hooks_installed());
        const std::string on_text = test_support::read_file(settings());
        EXPECT_EQ(test_support::read_file(backup()), original);
        // Taking our entry off the end of each event must leave exactly what was there.
        Json stripped = settings_value();
        for (const auto event : hook_events) {
            const std::string key(event);
            Json& entries = stripped["hooks"][key];
            ASSERT_TRUE(entries.is_array());
            ASSERT_FALSE(entries.empty());
            // The program's entry must come last in each event's array, after whatever the file
            // already had. An array that is empty once it is taken off was added by set_hooks and
            // is removed.
            EXPECT_EQ(entries.back(), entry_for(event));
            entries.erase(entries.size() - 1);
            if (entries.empty()) {
                stripped["hooks"].erase(key);
            }
        }
        // A file with no hooks key gets one from set_hooks, and it must hold nothing else once the
        // entries are stripped.
        if (!baseline.contains("hooks")) {
            EXPECT_EQ(stripped["hooks"], Json::object());
            stripped.erase("hooks");
        }
        EXPECT_EQ(stripped, baseline);

        // A second turn-on must not add the entries again: the bytes stay identical.
        ASSERT_TRUE(set_hooks(true));
        EXPECT_EQ(test_support::read_file(settings()), on_text);

        ASSERT_TRUE(set_hooks(false));
        EXPECT_FALSE(hooks_installed());
        EXPECT_EQ(settings_value(), baseline);
        const std::string off_text = test_support::read_file(settings());
        switch (back) {
        case Back::same_bytes:
            EXPECT_EQ(off_text, original);
            break;
        case Back::adds_final_newline:
            EXPECT_EQ(off_text, original + "\n");
            break;
        case Back::drops_empty_event:
            EXPECT_EQ(off_text, dump_pretty(baseline) + "\n");
            break;
        }
        // The backup still holds the original after on, on again and off.
        EXPECT_EQ(test_support::read_file(backup()), original);
        EXPECT_FALSE(fs::exists(temporary()));
    }
}

// Two threads each turn the hooks on 40 times while a third reads 200 times. No call may fail, and
// the end state must hold each entry once, with the existing Stop entry kept first.
TEST_F(HookSettingsFile, RacingCallsLeaveTheHooksOnce) {
    write(settings(), "{\"model\": \"opus\", \"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": "
                      "\"say done\"}]}]}}");
    std::atomic<int> failures{0};
    const auto turn_on = [&] {
        for (int i = 0; i < 40; ++i) {
            if (!set_hooks(true)) {
                ++failures;
            }
        }
    };
    // A reader at the same time must always see one whole file.
    const auto read_along = [&] {
        for (int i = 0; i < 200; ++i) {
            if (!read_settings()) {
                ++failures;
            }
        }
    };
    std::thread first(turn_on);
    std::thread second(turn_on);
    std::thread reader(read_along);
    first.join();
    second.join();
    reader.join();
    EXPECT_EQ(failures.load(), 0);

    // The existing Stop array gains the program's entry after the user's own command; the other
    // events get new arrays holding only the entry.
    Json expected = *parse_settings("{\"model\": \"opus\", \"hooks\": {\"Stop\": [{\"hooks\": "
                                    "[{\"command\": \"say done\"}]}]}}");
    expected["hooks"]["Stop"].push_back(entry_for("Stop"));
    expected["hooks"]["Notification"] = Json::array({entry_for("Notification")});
    expected["hooks"]["PostToolUse"] = Json::array({entry_for("PostToolUse")});
    EXPECT_EQ(settings_value(), expected);
    // No temporary file is left once all the writers have finished.
    EXPECT_FALSE(fs::exists(temporary()));
}

} // namespace
} // namespace pilloscope
