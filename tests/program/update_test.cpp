// An installed copy of the program updates itself from a local HTTPS release server: a manual
// check from the tray offers the release with its notes, "Install and Restart" puts the signed
// tree in place of the program's own folder P/lib/pilloscope, and the same process then runs
// the new version through P/bin/pilloscope. The prefix holds other programs' files, as
// ~/.local does, and they survive. When the new tree's program cannot be started, the previous
// folder comes back, the running copy goes on with all it had and a notice says why.
//
// The copy is the test build of the program, which reads its version, the manifest address,
// the public key and the certificate authority from update-test.json beside it; the
// authority, the server's certificate and the minisign keys are made here.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>
#include <pilloscope/test_support/file_contents.hpp>

#include "desktop.hpp"
#include "files.hpp"
#include "process.hpp"
#include "support/https_test_server.hpp"
#include "support/update_fixtures.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* offer_title = "Update available";

// The inode of a file; /proc/<pid>/exe gives the running image's, even once it is deleted.
ino_t inode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::set<fs::path> icon_folders(const fs::path& runtime) {
    std::set<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(runtime, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("tray-")) {
            found.insert(it->path());
        }
    }
    return found;
}

std::size_t pictures_in(const fs::path& folder) {
    std::error_code error;
    std::size_t pictures = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        pictures += it->path().extension() == ".png";
    }
    return pictures;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

// The archive entries of the tree at `root`, under the top folder `top`.
std::vector<TarEntry> entries_of(const fs::path& root, const std::string& top) {
    std::vector<TarEntry> entries{{top + "/", EntryKind::folder, "", 0755}};
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = top + "/" + fs::relative(item.path(), root).string();
        const auto mode = static_cast<unsigned>(item.symlink_status().permissions());
        if (item.is_directory()) {
            entries.push_back({path + "/", EntryKind::folder, "", mode});
        } else {
            entries.push_back({path, EntryKind::file, read_file(item.path()), mode});
        }
    }
    return entries;
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        home = temp.path() / "home";
        runtime = temp.path() / "run";
        log = temp.path() / "bridge.jsonl";
        prefix = temp.path() / "prefix";
        installed = prefix / "lib" / "pilloscope";
        release = temp.path() / "release" / "Pilloscope";
        write_file(home / ".pilloscope" / "hooks-offered", "");
        write_file(home / ".pilloscope" / "config.json",
                   nlohmann::json({{"projects", nlohmann::json::array()},
                                   {"scan", nlohmann::json::array()},
                                   {"sessions", false}})
                       .dump());
        fs::create_directory(runtime);
        auto made_pki = make_test_pki(temp.path() / "pki");
        auto made_keys = make_minisign_keys(temp.path() / "keys");
        ASSERT_TRUE(made_pki && made_keys);
        pki = *made_pki;
        keys = *made_keys;
        server = std::make_unique<HttpsTestServer>(pki.certificate, pki.key);

        // Other programs' files in the prefix, as in ~/.local.
        write_file(prefix / "bin" / "other-tool", "#!/bin/sh\n");
        write_file(prefix / "share" / "other" / "data.txt", "kept\n");
        write_file(prefix / "lib" / "other" / "libother.so", "kept\n");
        // The install step lays out the copy; the test build takes the program's place in it.
        ASSERT_TRUE(run_tool(
            {PILLOSCOPE_CMAKE, "--install", PILLOSCOPE_BUILD_DIR, "--prefix", prefix.string()}));
        fs::copy_file(PILLOSCOPE_UPDATE_TEST_PROGRAM, installed / "bin" / "pilloscope",
                      fs::copy_options::overwrite_existing);
        write_file(installed / "bin" / "update-test.json", settings("0.1.5"));
        others = outside_the_folder();
        installed_before = snapshot(installed);
    }

    // Everything in the prefix but the program's own folder.
    TreeSnapshot outside_the_folder() const {
        TreeSnapshot found = snapshot(prefix);
        std::erase_if(found, [](const auto& entry) {
            return entry.first.starts_with("lib/pilloscope/") || entry.first == "lib/pilloscope";
        });
        return found;
    }

    std::string settings(const std::string& version) const {
        return nlohmann::json({{"version", version},
                               {"endpoint", server->url("/latest.json")},
                               {"pubkey", keys.pubkey},
                               {"ca", pki.ca.string()}})
            .dump();
    }

    // Release 0.2.0: the installed tree as it is, with its own settings file, and the program
    // replaced by `program` when given. Signed, announced with notes and served.
    void serve_release(const std::optional<std::string>& program = std::nullopt) {
        fs::create_directories(release.parent_path());
        fs::copy(installed, release, fs::copy_options::recursive);
        write_file(release / "bin" / "update-test.json", settings("0.2.0"));
        if (program) {
            write_file(release / "bin" / "pilloscope", *program);
        }
        const fs::path archive = temp.path() / "Pilloscope-0.2.0.tar.gz";
        write_file(archive, make_tar_gz(entries_of(release, "Pilloscope")));
        const auto signature = minisign_sign(keys, archive, "timestamp:1\tversion:0.2.0");
        ASSERT_TRUE(signature);
        server->answer("/Pilloscope-0.2.0.tar.gz", {200, "OK", read_file(archive), {}, {}});
        server->answer("/latest.json",
                       {200,
                        "OK",
                        nlohmann::json({{"version", "0.2.0"},
                                        {"notes", notes},
                                        {"platforms",
                                         {{"linux-x86_64",
                                           {{"url", server->url("/Pilloscope-0.2.0.tar.gz")},
                                            {"signature", *signature}}}}}})
                            .dump(),
                        {},
                        {}});
    }

    Child launch() {
        return Child({(prefix / "bin" / "pilloscope").string()},
                     {{"HOME", home.string()},
                      {"XDG_RUNTIME_DIR", runtime.string()},
                      {"PILLOSCOPE_TEST_LOG", log.string()}},
                     output.string());
    }

    // The answers the pages were given for one command, in order.
    std::vector<nlohmann::json> answers(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (auto& line : read_log(log)) {
            if (line["kind"] == "answer" && line["name"] == name) {
                found.push_back(line);
            }
        }
        return found;
    }

    // Checks from the tray and answers the offer with "Install and Restart"; leaves a
    // picture of the offer at `picture` when given.
    void install_from_the_tray(const Child& program, const char* picture = nullptr) {
        ASSERT_TRUE(eventually(
            [&] { return click_tray_item(program.pid(), "Check for Updates\u2026"); }, 30s));
        std::optional<Window> offer;
        ASSERT_TRUE(eventually(
            [&] {
                return (offer = desktop.titled(offer_title)) && !answers("dialog_shown").empty();
            },
            30s))
            << read_file(output);
        const auto spec = answers("dialog_spec");
        ASSERT_FALSE(spec.empty());
        EXPECT_EQ(spec.back()["data"]["message"],
                  "Pilloscope 0.2.0 is available. You have 0.1.5.\n\n" + notes);
        EXPECT_EQ(spec.back()["data"]["ok"], "Install and Restart");
        Desktop::Geometry g{};
        ASSERT_TRUE(eventually(
            [&] {
                g = desktop.geometry(*offer);
                return g.width == 400 && g.height > 150;
            },
            10s));
        if (picture) {
            // The page fades in once it is filled.
            std::this_thread::sleep_for(1s);
            const std::string shot = (temp.path() / "offer.png").string();
            ASSERT_EQ(run({"import", "-window", "root", shot}), 0);
            fs::copy_file(shot, picture, fs::copy_options::overwrite_existing);
        }
        // The main button is the last one, inside the page's 26 and 22 pixel margins.
        desktop.move_pointer(g.x + g.width - 26 - 30, g.y + g.height - 22 - 15);
        ASSERT_EQ(run({"xdotool", "click", "1"}), 0);
        EXPECT_TRUE(eventually([&] { return !desktop.titled(offer_title); }, 10s));
    }

    void quit(Child& program) {
        const pid_t pid = program.pid();
        // Generous: a tray once went 20 s without answering here; should it happen again, the
        // report below says what the program was doing.
        const bool clicked =
            eventually([&] { return click_tray_item(pid, "Quit Pilloscope"); }, 45s);
        if (!clicked) {
            // Say whether the program had ended, and what its menu and its output were.
            const auto ended = program.wait(0s);
            const auto menu = DbusMenu(pid).layout();
            std::string items;
            for (const auto& item : menu ? menu->children : std::vector<DbusMenuNode>{}) {
                items += " [" + item.text + "]";
            }
            FAIL() << "the tray's Quit was not taken; "
                   << (ended ? "the program had ended with " + std::to_string(*ended)
                             : std::string("the program runs"))
                   << "; its menu:" << (menu ? items : std::string(" none")) << "\n"
                   << read_file(output);
        }
        EXPECT_EQ(program.wait(15s), 0);
    }

    Desktop desktop;
    TempFolder temp{"program"};
    fs::path home, runtime, log, prefix, installed, release;
    TreeSnapshot others, installed_before;
    fs::path output = temp.path() / "program.txt";
    TestPki pki;
    MinisignKeys keys;
    std::unique_ptr<HttpsTestServer> server;
    const std::string notes = "Pills fade out when their loop ends.\nFewer wake-ups while idle.";
};

TEST_F(Update, AManualCheckInstallsTheReleaseAndTheSameProcessRunsTheNewVersion) {
    serve_release();
    Child program = launch();
    const pid_t pid = program.pid();
    ASSERT_TRUE(eventually([&] { return !icon_folders(runtime / "pilloscope").empty(); }, 30s));
    const auto old_icons = icon_folders(runtime / "pilloscope");
    install_from_the_tray(program, PILLOSCOPE_UPDATE_SCREENSHOT);

    ASSERT_TRUE(eventually([&] { return snapshot(installed) == snapshot(release); }, 60s))
        << "the installed folder holds the new tree\n"
        << read_file(output);
    ASSERT_TRUE(eventually(
        [&] {
            return inode(fs::path("/proc") / std::to_string(pid) / "exe") ==
                   inode(installed / "bin" / "pilloscope");
        },
        30s))
        << "the process runs the program of the new tree\n"
        << read_file(output);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe"),
              installed / "bin" / "pilloscope");
    EXPECT_EQ(fs::read_symlink(prefix / "bin" / "pilloscope"), "../lib/pilloscope/bin/pilloscope");
    // The new program removed the previous folder once it had started; nothing else moved.
    EXPECT_TRUE(eventually(
        [&] {
            return names_in(prefix / "lib") == std::set<std::string>{"other", "pilloscope"};
        },
        30s))
        << "left beside the folder: " << names_in(prefix / "lib").size();
    EXPECT_EQ(outside_the_folder(), others);
    const auto downloads = server->requests();
    EXPECT_EQ(
        std::count_if(downloads.begin(), downloads.end(),
                      [](const TestRequest& r) { return r.target == "/Pilloscope-0.2.0.tar.gz"; }),
        1);

    // The new version's pages are given its version.
    ASSERT_TRUE(eventually([&] { return click_tray_item(pid, "About Pilloscope"); }, 30s));
    std::optional<Window> about;
    ASSERT_TRUE(eventually(
        [&] {
            return (about = desktop.titled("About Pilloscope")) &&
                   !answers("plugin:app|version").empty();
        },
        30s));
    EXPECT_EQ(answers("plugin:app|version").back()["data"], "0.2.0");
    EXPECT_EQ(answers("plugin:app|version").back()["window"], "about");
    std::this_thread::sleep_for(1s);
    const std::string shot = (temp.path() / "about.png").string();
    ASSERT_EQ(run({"import", "-window", "root", shot}), 0);
    fs::copy_file(shot, PILLOSCOPE_ABOUT_SCREENSHOT, fs::copy_options::overwrite_existing);

    // The replaced image left its tray pictures; the new one cleared them at its start.
    const auto new_icons = icon_folders(runtime / "pilloscope");
    EXPECT_EQ(new_icons.size(), 1u);
    EXPECT_FALSE(new_icons.contains(*old_icons.begin()));
    quit(program);
}

TEST_F(Update, ANewProgramThatCannotStartBringsThePreviousFolderBackAndSaysWhy) {
    // Executable, so the tree passes as an installed one, but no program that execv can run.
    serve_release("not a program\n");
    Child program = launch();
    const pid_t pid = program.pid();
    std::set<fs::path> icons;
    ASSERT_TRUE(eventually(
        [&] {
            icons = icon_folders(runtime / "pilloscope");
            return icons.size() == 1 && pictures_in(*icons.begin()) > 0;
        },
        30s));
    const std::size_t pictures = pictures_in(*icons.begin());
    const ino_t running = inode(fs::path("/proc") / std::to_string(pid) / "exe");
    install_from_the_tray(program);

    const std::string message =
        "Pilloscope 0.2.0 could not start (could not start " +
        (installed / "bin" / "pilloscope").string() +
        ": Exec format error). Pilloscope 0.1.5 stays installed and keeps running.";
    ASSERT_TRUE(eventually(
        [&] {
            const auto specs = answers("dialog_spec");
            return !specs.empty() && specs.back()["data"]["message"] == message;
        },
        60s))
        << read_file(output);
    EXPECT_EQ(answers("dialog_spec").back()["data"]["title"], "The update didn't install");
    EXPECT_TRUE(eventually([&] { return desktop.titled("The update didn't install"); }, 30s));
    // The previous folder is back in place, and nothing of the update is left.
    EXPECT_EQ(snapshot(installed), installed_before);
    EXPECT_EQ(names_in(prefix / "lib"), (std::set<std::string>{"other", "pilloscope"}));
    EXPECT_EQ(outside_the_folder(), others);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(inode(fs::path("/proc") / std::to_string(pid) / "exe"), running);
    EXPECT_EQ(icon_folders(runtime / "pilloscope"), icons);
    EXPECT_GE(pictures_in(*icons.begin()), pictures) << "the tray keeps its pictures";
    // The tray and the main loop still answer.
    quit(program);
}

} // namespace
} // namespace pilloscope::test_support
