// An installed copy of the program updates itself from a local HTTPS release server: a manual
// check from the tray offers the release with its notes, "Install and Restart" puts the signed
// tree in place of the program's own folder P/lib/pilloscope, and the old copy starts the new
// version as a new process, which takes the single-instance guard over, and ends once that one
// has been up for its probation; the new one then removes the previous folder. The prefix holds
// other programs' files, as ~/.local does, and they survive. When the new version cannot start,
// ends before it is up or dies in its probation, the previous folder comes back, the previous
// version runs again in the old copy's process and a notice says what happened.
//
// The copy is the test build of the program, which reads its version, the manifest address,
// the public key, the certificate authority and a shorter probation from update-test.json
// beside it; the authority, the server's certificate and the minisign keys are made here.

#include <gtest/gtest.h>
#include <linux/kcmp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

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
// The new version's probation in this test build; a death a second after up falls well in it.
constexpr int probation_ms = 5000;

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

// The targets of the descriptors above the standard streams of `pid` that are the same open
// file as one of `other`'s.
std::vector<std::string> shared_descriptors(pid_t pid, pid_t other) {
    const auto numbers = [](pid_t of) {
        std::vector<int> found;
        std::error_code error;
        for (fs::directory_iterator it(fs::path("/proc") / std::to_string(of) / "fd", error), end;
             !error && it != end; it.increment(error)) {
            found.push_back(std::stoi(it->path().filename().string()));
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    std::vector<std::string> shared;
    const auto others = numbers(other);
    for (const int fd : numbers(pid)) {
        if (fd <= STDERR_FILENO) {
            continue;
        }
        for (const int theirs : others) {
            if (::syscall(SYS_kcmp, pid, other, KCMP_FILE, fd, theirs) == 0) {
                std::error_code error;
                shared.push_back(fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "fd" /
                                                      std::to_string(fd),
                                                  error)
                                     .string());
                break;
            }
        }
    }
    return shared;
}

// How /proc/<pid>/fd names the socket bound at `path`.
std::string socket_named(const fs::path& path) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        std::vector<std::string> all;
        while (fields >> field) {
            all.push_back(field);
        }
        if (all.size() == 8 && all[7] == path.string()) {
            return "socket:[" + all[6] + "]";
        }
    }
    return "no socket at " + path.string();
}

// Whether a thread of `pid` has the name `name`.
bool has_thread(pid_t pid, const std::string& name) {
    std::error_code error;
    for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "task", error), end;
         !error && it != end; it.increment(error)) {
        if (read_file(it->path() / "comm") == name + "\n") {
            return true;
        }
    }
    return false;
}

// The process other than `old` that runs `program`.
std::optional<pid_t> running(const fs::path& program, pid_t old) {
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code unreadable;
        if (fs::read_symlink(it->path() / "exe", unreadable) == program && std::stoi(name) != old) {
            return std::stoi(name);
        }
    }
    return std::nullopt;
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        // The new version outlives the copy that started it; it becomes this test's child.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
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

    void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    // Everything in the prefix but the program's own folder.
    TreeSnapshot outside_the_folder() const {
        TreeSnapshot found = snapshot(prefix);
        std::erase_if(found, [](const auto& entry) {
            return entry.first.starts_with("lib/pilloscope/") || entry.first == "lib/pilloscope";
        });
        return found;
    }

    // The test build's settings, with `more` added.
    std::string settings(const std::string& version,
                         const nlohmann::json& more = nlohmann::json::object()) const {
        nlohmann::json all = {{"version", version},
                              {"endpoint", server->url("/latest.json")},
                              {"pubkey", keys.pubkey},
                              {"ca", pki.ca.string()},
                              {"probation_ms", probation_ms}};
        all.update(more);
        return all.dump();
    }

    // Release 0.2.0: the installed tree as it is, with its own settings file (`more` added to
    // it), the program replaced by `program` when given, and `small_files` more one-byte files
    // in share/many. Signed, announced with notes and served.
    void serve_release(const std::optional<std::string>& program = std::nullopt,
                       const nlohmann::json& more = nlohmann::json::object(), int small_files = 0) {
        fs::remove_all(release);
        fs::create_directories(release.parent_path());
        fs::copy(installed, release, fs::copy_options::recursive);
        write_file(release / "bin" / "update-test.json", settings("0.2.0", more));
        if (program) {
            write_file(release / "bin" / "pilloscope", *program);
        }
        for (int i = 0; i < small_files; ++i) {
            const fs::path folder = release / "share" / "many" / std::to_string(i / 1000);
            if (i % 1000 == 0) {
                fs::create_directories(folder);
            }
            std::ofstream(folder / std::to_string(i)) << 'x';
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

    Child launch(const std::optional<fs::path>& written_to = std::nullopt) {
        return Child({(prefix / "bin" / "pilloscope").string()},
                     {{"HOME", home.string()},
                      {"XDG_RUNTIME_DIR", runtime.string()},
                      {"PILLOSCOPE_TEST_LOG", log.string()}},
                     written_to.value_or(output).string());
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

    // Presses a dialog's main button, the last one, inside the page's 26 and 22 pixel margins.
    void press_main_button(Window dialog) {
        Desktop::Geometry g{};
        ASSERT_TRUE(eventually(
            [&] {
                g = desktop.geometry(dialog);
                return g.width == 400 && g.height > 150;
            },
            10s));
        desktop.move_pointer(g.x + g.width - 26 - 30, g.y + g.height - 22 - 15);
        ASSERT_EQ(run({"xdotool", "click", "1"}), 0);
    }

    // The new version's process, once `old` has started it.
    std::optional<pid_t> started_by(const Child& old, std::chrono::milliseconds limit) {
        std::optional<pid_t> pid;
        (void)eventually(
            [&] {
                return (pid = running(installed / "bin" / "pilloscope", old.pid())).has_value();
            },
            limit);
        return pid;
    }

    // The notice "The update didn't install" with `message`, once shown.
    bool noticed(const std::string& message) {
        return eventually(
            [&] {
                const auto specs = answers("dialog_spec");
                return std::any_of(specs.begin(), specs.end(), [&](const nlohmann::json& spec) {
                    return spec["data"]["title"] == "The update didn't install" &&
                           spec["data"]["message"] == message;
                });
            },
            60s);
    }

    // The stage the record beside the folder gives, "none" without one.
    std::string recorded_stage() const {
        const std::string text = read_file(prefix / "lib" / ".pilloscope-update.json");
        const auto json = nlohmann::json::parse(text, nullptr, false);
        return json.is_object() && json.contains("stage") ? json["stage"].get<std::string>()
                                                          : "none";
    }

    // Once the process `pid` has ended and, when it was this test's, been reaped.
    static bool ended(pid_t pid, std::chrono::milliseconds limit) {
        return eventually(
            [pid] {
                (void)::waitpid(pid, nullptr, WNOHANG);
                return ::kill(pid, 0) != 0;
            },
            limit);
    }

    bool noticed_a_failed_update() const {
        const auto specs = answers("dialog_spec");
        return std::any_of(specs.begin(), specs.end(), [](const nlohmann::json& spec) {
            return spec["data"]["title"] == "The update didn't install";
        });
    }

    // Once `old` has ended with status 0 after the new version came up: the new version's
    // process, now this test's child.
    Child new_version(Child& old) {
        const pid_t old_pid = old.pid();
        EXPECT_EQ(old.wait(90s), 0) << "the old copy ends once the new one is up\n"
                                    << read_file(output);
        std::optional<pid_t> pid;
        EXPECT_TRUE(eventually(
            [&] { return (pid = running(installed / "bin" / "pilloscope", old_pid)).has_value(); },
            10s));
        return pid ? Child::adopt(*pid) : Child();
    }

    // Installs a release whose program is `release_program` and sees it rolled back: the
    // notice says what happened (`how`: "did not start: ..." or "ended soon after it started:
    // ..."), the previous folder is back with nothing of the update beside it, and the previous
    // version runs again in the same process, the only copy. The notice is closed after.
    void rolled_back(Child& program, const char* release_program, const std::string& how) {
        const pid_t pid = program.pid();
        serve_release(release_program);
        ASSERT_TRUE(eventually(
            [&] {
                const auto icons = icon_folders(runtime / "pilloscope");
                return icons.size() == 1 && pictures_in(*icons.begin()) > 0;
            },
            30s));
        install_from_the_tray(program);

        const std::string message =
            "Pilloscope 0.2.0 " + how + ". Pilloscope 0.1.5 stays installed and runs again.";
        ASSERT_TRUE(eventually(
            [&] {
                const auto specs = answers("dialog_spec");
                return !specs.empty() && specs.back()["data"]["message"] == message;
            },
            90s))
            << read_file(output);
        EXPECT_EQ(answers("dialog_spec").back()["data"]["title"], "The update didn't install");
        std::optional<Window> notice;
        ASSERT_TRUE(eventually(
            [&] { return (notice = desktop.titled("The update didn't install")).has_value(); },
            30s));
        EXPECT_EQ(snapshot(installed), installed_before);
        EXPECT_EQ(names_in(prefix / "lib"), (std::set<std::string>{"other", "pilloscope"}));
        EXPECT_EQ(outside_the_folder(), others);
        EXPECT_TRUE(program.running());
        EXPECT_EQ(inode(fs::path("/proc") / std::to_string(pid) / "exe"),
                  inode(installed / "bin" / "pilloscope"));
        EXPECT_EQ(running(installed / "bin" / "pilloscope", pid), std::nullopt);
        press_main_button(*notice);
        EXPECT_TRUE(eventually([&] { return !desktop.titled("The update didn't install"); }, 10s));
    }

    // Once `program`'s tray is up: installs the release from it and gives the new version's
    // process, nothing when none was started.
    std::optional<pid_t> update_started_by(const Child& program) {
        if (!eventually([&] { return !icon_folders(runtime / "pilloscope").empty(); }, 30s)) {
            return std::nullopt;
        }
        install_from_the_tray(program);
        return started_by(program, 60s);
    }

    // After an update was taken back in `program`: a good release installs, and its new version
    // runs and removes the previous folder.
    void a_later_update_installs(Child& program) {
        serve_release();
        install_from_the_tray(program);
        Child updated = new_version(program);
        ASSERT_GT(updated.pid(), 0) << read_file(output);
        EXPECT_EQ(snapshot(installed), snapshot(release));
        EXPECT_TRUE(eventually(
            [&] {
                return names_in(prefix / "lib") == std::set<std::string>{"other", "pilloscope"};
            },
            30s));
        quit(updated);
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
        if (picture) {
            // The page fades in once it is filled.
            std::this_thread::sleep_for(1s);
            const std::string shot = (temp.path() / "offer.png").string();
            ASSERT_EQ(run({"import", "-window", "root", shot}), 0);
            fs::copy_file(shot, picture, fs::copy_options::overwrite_existing);
        }
        press_main_button(*offer);
        EXPECT_TRUE(eventually([&] { return !desktop.titled(offer_title); }, 10s));
    }

    void quit(Child& program) {
        const pid_t pid = program.pid();
        // Generous: a tray once went 20 s without answering here; should it happen again, the
        // report below says what the program was doing.
        const auto ended = quit_from_tray(program, QuitClicks::again_when_missed, 45s);
        if (!ended) {
            const auto menu = DbusMenu(pid).layout();
            std::string items;
            for (const auto& item : menu ? menu->children : std::vector<DbusMenuNode>{}) {
                items += " [" + item.text + "]";
            }
            FAIL() << "the program did not end on the tray's Quit; its menu:"
                   << (menu ? items : std::string(" none")) << "\n"
                   << read_file(output);
        }
        EXPECT_EQ(ended, 0);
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

TEST_F(Update, AManualCheckInstallsTheReleaseAndANewProcessRunsTheNewVersion) {
    serve_release();
    Child program = launch();
    ASSERT_TRUE(eventually([&] { return !icon_folders(runtime / "pilloscope").empty(); }, 30s));
    const auto old_icons = icon_folders(runtime / "pilloscope");
    install_from_the_tray(program, PILLOSCOPE_UPDATE_SCREENSHOT);

    Child updated = new_version(program);
    ASSERT_GT(updated.pid(), 0) << read_file(output);
    const pid_t pid = updated.pid();
    EXPECT_EQ(snapshot(installed), snapshot(release)) << "the installed folder holds the new tree";
    EXPECT_EQ(inode(fs::path("/proc") / std::to_string(pid) / "exe"),
              inode(installed / "bin" / "pilloscope"));
    EXPECT_EQ(fs::read_symlink(prefix / "bin" / "pilloscope"), "../lib/pilloscope/bin/pilloscope");
    // The new program removed the previous folder once it was up; nothing else moved.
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

    // The old copy's tray pictures went with it; the new one has its own.
    const auto new_icons = icon_folders(runtime / "pilloscope");
    EXPECT_EQ(new_icons.size(), 1u);
    EXPECT_FALSE(new_icons.contains(*old_icons.begin()));
    quit(updated);
}

TEST_F(Update, ANewVersionThatEndsAtOnceIsRolledBackWithANoticeAndALaterUpdateInstalls) {
    Child program = launch();
    // As a program whose libraries are missing ends, in the loader.
    rolled_back(program, "#!/bin/sh\nexit 127\n", "did not start: it ended with exit status 127");

    a_later_update_installs(program);
}

TEST_F(Update, ANewProgramThatCannotStartBringsThePreviousFolderBackAndSaysWhy) {
    Child program = launch();
    // Executable, so the tree passes as an installed one, but nothing execv can run.
    rolled_back(program, "not a program\n",
                "did not start: it could not be started (Exec format error)");
    // The tray and the main loop of the previous version answer.
    quit(program);
}

// Up, as the new version says once its first refresh is shown, and dead a second later, as one
// that crashes on the user's own data in a later refresh would be: still in its probation.
TEST_F(Update, ANewVersionThatDiesSoonAfterItIsUpIsRolledBackWithANoticeAndALaterUpdateInstalls) {
    Child program = launch();
    rolled_back(program,
                "#!/bin/sh\nprintf u >&\"$PILLOSCOPE_READY_FD\"\nsleep 1\nulimit -c 0\n"
                "kill -SEGV $$\n",
                "ended soon after it started: it was ended by signal SIGSEGV");

    a_later_update_installs(program);
}

// The new version, started by the update, waits before it starts, so that a launch comes while
// the guard passes from the old copy to it; the launch waits for the new version and wakes it.
TEST_F(Update, ALaunchDuringTheHandoverReachesTheNewVersionAndTheUpdateStays) {
    serve_release(std::nullopt, {{"handover_delay_ms", 2500}});
    Child program = launch();
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);

    Child later = launch(temp.path() / "later.txt");
    EXPECT_EQ(later.wait(30s), 0) << "the later launch hands over and ends\n"
                                  << read_file(temp.path() / "later.txt");
    Child updated = new_version(program);
    EXPECT_EQ(updated.pid(), *started) << "the copy the update started runs";
    EXPECT_EQ(snapshot(installed), snapshot(release));
    EXPECT_TRUE(eventually(
        [&] {
            return names_in(prefix / "lib") == std::set<std::string>{"other", "pilloscope"};
        },
        30s));
    EXPECT_FALSE(noticed_a_failed_update());
    quit(updated);
}

// Of what the old copy holds, the new version holds the guard and nothing else: none of the
// descriptors the web engine opened without close-on-exec.
TEST_F(Update, TheNewVersionHoldsNoDescriptorOfTheOldCopyButTheGuard) {
    serve_release();
    Child program = launch();
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);
    // Its own tray is up; the old copy waits through the probation.
    ASSERT_TRUE(eventually(
        [&] {
            const auto icons = icon_folders(runtime / "pilloscope");
            return icons.size() == 1 && pictures_in(*icons.begin()) > 0;
        },
        30s));
    const fs::path guard = runtime / "pilloscope";
    const auto shared = shared_descriptors(*started, program.pid());
    ASSERT_TRUE(program.running()) << "compared while the old copy still ran";
    EXPECT_EQ(shared,
              (std::vector<std::string>{(guard / "dev.pilloscope.pilloscope.lock").string(),
                                        socket_named(guard / "dev.pilloscope.pilloscope.sock")}));
    Child updated = new_version(program);
    EXPECT_EQ(updated.pid(), *started);
    quit(updated);
}

// Asked to quit in its probation, the new version ends as usual, the old copy ends with it
// rather than at the probation's end, and nothing is rolled back.
TEST_F(Update, QuittingTheNewVersionInItsProbationEndsBothCopiesAndRollsNothingBack) {
    // The old copy's probation outlasts the test.
    write_file(installed / "bin" / "update-test.json",
               settings("0.1.5", {{"probation_ms", 600000}}));
    serve_release();
    Child program = launch();
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);
    // Up: it has said so, and waits for the old copy to end before it removes the leftovers.
    ASSERT_TRUE(eventually([&] { return has_thread(*started, "update_leftover"); }, 60s))
        << read_file(output);
    // The old copy ends on the new one's Quit: that end also says a click was taken whose answer
    // was lost.
    std::optional<int> old_copy;
    ASSERT_TRUE(eventually(
        [&] {
            return click_tray_item(*started, "Quit Pilloscope") ||
                   (old_copy = program.wait(0s)).has_value();
        },
        45s));
    EXPECT_EQ(old_copy ? old_copy : program.wait(30s), 0) << read_file(output);
    Child updated = Child::adopt(*started);
    EXPECT_EQ(updated.wait(15s), 0);
    EXPECT_EQ(snapshot(installed), snapshot(release));
    EXPECT_FALSE(noticed_a_failed_update());
    EXPECT_EQ(running(installed / "bin" / "pilloscope", -1), std::nullopt);
}

// Asked to end before it is up (a logout, a kill, Ctrl+C), the new version ends as a quit: nothing
// is rolled back, the old copy ends with it, and the next launch runs the new version again and
// watches it through its probation.
TEST_F(Update, SigtermToTheNewVersionBeforeItIsUpRollsNothingBackAndTheNextLaunchRunsIt) {
    serve_release(std::nullopt, {{"handover_delay_ms", 3000}});
    Child program = launch();
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);
    ASSERT_EQ(::kill(*started, SIGTERM), 0);
    EXPECT_EQ(program.wait(30s), 0) << "the old copy ends and starts nothing\n"
                                    << read_file(output);
    EXPECT_TRUE(ended(*started, 15s));
    EXPECT_EQ(snapshot(installed), snapshot(release));
    EXPECT_EQ(recorded_stage(), "quit");
    EXPECT_FALSE(noticed_a_failed_update());

    Child next = launch(temp.path() / "next.txt");
    Child updated = new_version(next);
    ASSERT_GT(updated.pid(), 0) << read_file(temp.path() / "next.txt");
    EXPECT_EQ(snapshot(installed), snapshot(release));
    EXPECT_TRUE(eventually(
        [&] {
            return names_in(prefix / "lib") == std::set<std::string>{"other", "pilloscope"};
        },
        30s))
        << "its probation passed: the record and then the previous folder went";
    EXPECT_FALSE(noticed_a_failed_update());
    quit(updated);
}

// A logout signals both copies before the new one is up: both end, and nothing starts again.
TEST_F(Update, SigtermToBothCopiesBeforeTheNewOneIsUpEndsBothAndStartsNothing) {
    serve_release(std::nullopt, {{"handover_delay_ms", 3000}});
    Child program = launch();
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);
    ASSERT_EQ(::kill(*started, SIGTERM), 0);
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.wait(30s), 0) << read_file(output);
    EXPECT_TRUE(ended(*started, 15s));
    EXPECT_EQ(running(installed / "bin" / "pilloscope", -1), std::nullopt);
    EXPECT_FALSE(noticed_a_failed_update());
}

// The copy that watches is killed after the exchange, and the new version cannot start: the
// next launch finds the record, puts the previous version back and runs it with the notice.
TEST_F(Update, AKilledOldCopyAndANewVersionThatCannotStartLeaveTheNextLaunchThePreviousVersion) {
    Child program = launch();
    // Its start fails once it has read the record, as one that finds no display or cannot
    // make its windows does.
    serve_release(std::nullopt, {{"fails_after_claim_ms", 2000}});
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);
    ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
    EXPECT_TRUE(program.wait(10s));
    EXPECT_TRUE(ended(*started, 15s));

    Child next = launch(temp.path() / "next.txt");
    EXPECT_TRUE(noticed("Pilloscope 0.2.0 did not start: it was not up when the copy that "
                        "installed it ended. Pilloscope 0.1.5 stays installed and runs again."))
        << read_file(temp.path() / "next.txt");
    EXPECT_EQ(snapshot(installed), installed_before);
    EXPECT_TRUE(eventually(
        [&] {
            return names_in(prefix / "lib") == std::set<std::string>{"other", "pilloscope"};
        },
        30s));
    EXPECT_TRUE(next.running());
    quit(next);
}

// The copy that watches is killed in the probation, and the new version dies a little later,
// still within it: the next launch takes the update back.
TEST_F(Update,
       AKilledOldCopyInTheProbationAndALaterDeathOfTheNewVersionAreRolledBackAtTheNextLaunch) {
    Child program = launch();
    serve_release(std::nullopt, {{"dies_after_up_ms", 2000}});
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);
    ASSERT_TRUE(eventually([&] { return recorded_stage() == "up"; }, 30s));
    ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
    EXPECT_TRUE(program.wait(10s));
    EXPECT_TRUE(ended(*started, 15s));
    EXPECT_TRUE(fs::exists(prefix / "lib" / ".pilloscope-update.json"))
        << "the previous folder stays until the probation is over";

    Child next = launch(temp.path() / "next.txt");
    EXPECT_TRUE(noticed("Pilloscope 0.2.0 ended soon after it started: it ended in its probation "
                        "after the copy that installed it had ended. Pilloscope 0.1.5 stays "
                        "installed and runs again."))
        << read_file(temp.path() / "next.txt");
    EXPECT_EQ(snapshot(installed), installed_before);
    EXPECT_TRUE(eventually(
        [&] {
            return names_in(prefix / "lib") == std::set<std::string>{"other", "pilloscope"};
        },
        30s));
    quit(next);
}

// A handover that takes longer than a launch's usual 5 s wait: the launch says on standard error
// that an update is being installed, waits for the new version and reaches it.
TEST_F(Update, ALaunchDuringAHandoverLongerThanFiveSecondsWaitsAndReachesTheNewVersion) {
    serve_release(std::nullopt, {{"handover_delay_ms", 8000}});
    Child program = launch();
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);

    const fs::path later_output = temp.path() / "later.txt";
    Child later = launch(later_output);
    EXPECT_EQ(later.wait(60s), 0) << read_file(later_output);
    EXPECT_NE(read_file(later_output).find("An update of Pilloscope is being installed"),
              std::string::npos)
        << read_file(later_output);
    Child updated = new_version(program);
    EXPECT_EQ(updated.pid(), *started);
    EXPECT_FALSE(noticed_a_failed_update());
    quit(updated);
}

// Frozen in its probation (SIGSTOP), the new version gives no sign of life when asked: it is
// ended and rolled back with a notice that says it stopped answering.
TEST_F(Update, ANewVersionStoppedInItsProbationIsEndedAndRolledBackWithANotice) {
    serve_release();
    Child program = launch();
    const auto started = update_started_by(program);
    ASSERT_TRUE(started) << read_file(output);
    ASSERT_TRUE(eventually([&] { return recorded_stage() == "up"; }, 60s)) << read_file(output);
    ASSERT_EQ(::kill(*started, SIGSTOP), 0);
    EXPECT_TRUE(noticed("Pilloscope 0.2.0 ended soon after it started: it stopped answering (none "
                        "within 5 s). Pilloscope 0.1.5 stays installed and runs again."))
        << read_file(output);
    EXPECT_TRUE(ended(*started, 15s));
    EXPECT_EQ(snapshot(installed), installed_before);
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(eventually(
        [&] {
            return names_in(prefix / "lib") == std::set<std::string>{"other", "pilloscope"};
        },
        30s));
    quit(program);
}

// A release with many files (60,000, within the unpack's bounds; removing them takes this disk
// several seconds) whose program ends a second after it is started: the previous version runs
// again at once, so a launch made as soon as the previous folder is back is answered within the
// usual wait, and the failed tree is removed afterwards.
TEST_F(Update, ALaunchDuringTheRollbackOfAReleaseWithManyFilesIsAnsweredAtOnce) {
    const ino_t previous = inode(installed);
    Child program = launch();
    ASSERT_TRUE(eventually([&] { return !icon_folders(runtime / "pilloscope").empty(); }, 30s));
    serve_release("#!/bin/sh\nsleep 1\nexit 127\n", nlohmann::json::object(), 60'000);
    install_from_the_tray(program);
    // Unpacking and removing that many files is disk work, which a busy machine slows most.
    ASSERT_TRUE(eventually([&] { return inode(installed) != previous; }, 150s))
        << read_file(output);
    ASSERT_TRUE(eventually([&] { return inode(installed) == previous; }, 30s)) << read_file(output);

    const fs::path later_output = temp.path() / "later.txt";
    Child later = launch(later_output);
    EXPECT_EQ(later.wait(30s), 0) << read_file(later_output);
    EXPECT_EQ(read_file(later_output).find("did not answer"), std::string::npos)
        << read_file(later_output);
    EXPECT_TRUE(noticed("Pilloscope 0.2.0 did not start: it ended with exit status 127. "
                        "Pilloscope 0.1.5 stays installed and runs again."))
        << read_file(output);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(snapshot(installed), installed_before);
    EXPECT_TRUE(eventually(
        [&] {
            return names_in(prefix / "lib") == std::set<std::string>{"other", "pilloscope"};
        },
        150s))
        << "the failed tree is removed after the start";
    quit(program);
}

} // namespace
} // namespace pilloscope::test_support
