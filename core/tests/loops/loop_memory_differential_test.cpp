// A long-lived reading of loop folders against a fresh one, over random sequences of what
// runners, editors and git do to a loop folder: after each step the whole pill of every loop is
// compared. The fresh reading reads each folder under another text of the same path, whose
// memories are forgotten after each reading (they were asked for before the long-lived ones).
// PILLOSCOPE_TEST_SEED repeats one sequence; bench/loop_memory_differential.sh runs thousands.

#include "pilloscope/base/local_time.hpp"
#include "pilloscope/loops/loop_file_memory.hpp"
#include "pilloscope/loops/loop_reading.hpp"
#include "pilloscope/loops/loop_walk_cache.hpp"
#include "pilloscope/loops/unpushed_cache.hpp"

#include "home_fixture.hpp"
#include "loop_project.hpp"

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pilloscope {
namespace {

using namespace std::chrono_literals;
using test_support::run_git;
using test_support::write_file;
using test_support::WriteMode;

constexpr auto test_margin = 15ms;

class Random {
public:
    explicit Random(unsigned seed) : random_(seed) {}
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool chance(int one_in) { return pick(one_in) == 0; }

private:
    std::mt19937 random_;
};

std::string stamp(Random& r) {
    return fmt::format("[{:02}:{:02}:{:02}] ", 20 + r.pick(4), r.pick(60), r.pick(60));
}

std::string start_line(Random& r) {
    return stamp(r) + fmt::format("## Night loop started: until 0{}:00, at most {} steps",
                                  r.pick(10), 1 + r.pick(30));
}

// One line of a runner's log, with its end ("\n", sometimes "\r\n"). `heads` are commits a step
// line may name.
std::string log_line(Random& r, const std::vector<std::string>& heads) {
    const int n = 1 + r.pick(6);
    std::string line;
    switch (r.pick(12)) {
    case 0:
        line = start_line(r);
        break;
    case 1:
    case 2:
        line = stamp(r) +
               fmt::format(
                   "Step {}: starting (HEAD {})", n,
                   heads.empty() || r.chance(2)
                       ? fmt::format("{:07x}", r.pick(0xfffffff))
                       : heads[static_cast<std::size_t>(r.pick(static_cast<int>(heads.size())))]);
        break;
    case 3:
    case 4:
        line = stamp(r) + fmt::format("Step {}: exit {}, {} commits, status {}", n, r.pick(2),
                                      r.pick(4), r.chance(5) ? "DONE with tests" : "ok");
        break;
    case 5:
        line = stamp(r) + (r.chance(2) ? "## Night loop finished" : "Stopping: deadline reached");
        break;
    case 6:
        line = "bad \xFF\xE2\x82 bytes \xC3\xA9";
        break;
    default:
        line = "    the assistant explains at some length " + std::string(r.pick(120), 'x');
        break;
    }
    return line + (r.chance(4) ? "\r\n" : "\n");
}

std::string log_lines(Random& r, int count, const std::vector<std::string>& heads) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += log_line(r, heads);
    }
    return text;
}

const std::string preamble(300, '=');

// The stand-in git: the real one, save that `git rev-list` fails while the flag file is there.
void install_failing_git(const std::filesystem::path& bin, const std::filesystem::path& flag) {
    const char* path = std::getenv("PATH");
    std::string real = "/usr/bin/git";
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (::access((std::string(dir) + "/git").c_str(), X_OK) == 0) {
            real = std::string(dir) + "/git";
            break;
        }
    }
    (void)path;
    write_file(bin / "git", "#!/bin/sh\ncase \"$*\" in *rev-list*) [ -e '" + flag.string() +
                                "' ] && exit 1;;\nesac\nexec '" + real + "' \"$@\"\n");
    ::chmod((bin / "git").c_str(), 0755);
}

class LoopMemoryDifferential : public test_support::HomeFixture,
                               public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        set_loop_files_settle_margin(test_margin);
        set_unpushed_settle_margin(test_margin);
    }
    void TearDown() override {
        set_loop_files_read_hook({});
        set_loop_files_settle_margin(3s);
        set_unpushed_settle_margin(3s);
        HomeFixture::TearDown();
    }
};

struct Loop {
    std::filesystem::path folder; // read by the long-lived reader
    std::filesystem::path fresh;  // the same folder under another text
};

// The pill of the fresh reading, named as the long-lived one.
LoopStatus fresh_pill(const Loop& loop, LocalDateTime now) {
    LoopStatus pill = read_loop(loop.fresh, 15, now);
    pill.id = loop.folder.string();
    pill.path = loop.folder.string();
    return pill;
}

// One random operation on `loop`; the text says what it was. Some run between the look and
// the reading of the long-lived reader, through its hook.
std::string operate(Random& r, const Loop& loop, const std::vector<std::string>& heads,
                    bool& between) {
    const auto log = loop.folder / ".loop/nohup.out";
    const auto progress = loop.folder / "PROGRESS.md";
    const auto summary = loop.folder / ".loop/summary.md";
    std::error_code ignored;
    const std::string text = test_support::read_file(log);
    switch (r.pick(20)) {
    case 0:
    case 1:
    case 2:
        write_file(log, log_lines(r, 1 + r.pick(4), heads), WriteMode::append);
        return "append lines";
    case 3: {
        std::string part = log_line(r, heads);
        write_file(log,
                   part.substr(0, static_cast<std::size_t>(r.pick(static_cast<int>(part.size())))),
                   WriteMode::append);
        return "append part of a line";
    }
    case 4:
        std::filesystem::resize_file(
            log,
            text.empty() ? 0 : static_cast<std::uintmax_t>(r.pick(static_cast<int>(text.size()))),
            ignored);
        return "truncate";
    case 5:
    case 6: {
        // An editor or sed -i: a digit or letter of a recognised line changed in place.
        if (text.empty()) {
            return "edit nothing";
        }
        // A digit or letter of a recognised line, so that the pill may change.
        std::string edited = text;
        for (int tries = 0; tries < 200; ++tries) {
            const auto at = static_cast<std::size_t>(r.pick(static_cast<int>(edited.size())));
            const auto line = edited.rfind('\n', at);
            const std::size_t begin = line == std::string::npos ? 0 : line + 1;
            const char c = edited[at];
            if (edited[begin] != '[' || at < begin + 11) {
                continue;
            }
            if (c >= '0' && c <= '8') {
                edited[at] = static_cast<char>(c + 1);
                break;
            }
            if (c == 'o' || c == 'k' || c == 'S') {
                edited[at] = c == 'o' ? 'O' : c == 'k' ? 'K' : 's';
                break;
            }
        }
        write_file(log, edited);
        return "same-size edit";
    }
    case 7: {
        std::string rest = text.starts_with(preamble) ? text.substr(preamble.size()) : text;
        const auto end = rest.find('\n');
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        write_file(log, preamble + start_line(r) + "\n" + rest + log_lines(r, r.pick(3), heads));
        return "restart behind the preamble";
    }
    case 8: {
        const auto other = loop.folder / ".loop/nohup.new";
        write_file(other, r.chance(2) ? text : log_lines(r, r.pick(30), heads));
        std::filesystem::rename(other, log, ignored);
        return "rename over";
    }
    case 9:
        // ext4 gives the freed inode number to the next file.
        std::filesystem::remove(log, ignored);
        write_file(
            log, r.chance(2) ? log_lines(r, r.pick(30), heads) : [&] {
                // As long as before, with one recognised line changed: often a new run's log.
                std::string again = text;
                const auto at = again.rfind("exit ");
                if (at != std::string::npos) {
                    again[at + 5] = again[at + 5] == '0' ? '1' : '0';
                }
                return again;
            }());
        return "delete and write again";
    case 10: {
        const LocalDateTime at =
            to_local(std::chrono::system_clock::now() + std::chrono::hours(r.chance(2) ? 24 : -24));
        if (std::filesystem::exists(log)) {
            test_support::set_mtime(log, at);
        }
        return "mtime moved";
    }
    case 11:
        std::filesystem::rename(log, loop.folder / ".loop/nohup.out.1", ignored);
        write_file(log, log_lines(r, r.pick(3), heads));
        return "rotate";
    case 12: {
        std::string bar;
        while (bar.size() < static_cast<std::size_t>(70'000 + r.pick(10'000))) {
            bar += "\r[####    ] 40%";
        }
        write_file(log, bar, WriteMode::append);
        return "a long line without a line end";
    }
    case 13:
    case 14: {
        const bool now_between = r.chance(2);
        auto change = [=]() mutable {
            if (std::filesystem::exists(progress) && now_between) {
                std::error_code e;
                std::filesystem::remove(progress, e);
            } else {
                write_file(progress, "- [x] one\n- [ ] two\n");
            }
        };
        if (now_between) {
            set_loop_files_read_hook([change]() mutable {
                change();
                set_loop_files_read_hook({});
            });
            between = true;
            return "PROGRESS.md comes or goes between the look and the reading";
        }
        if (std::filesystem::exists(progress)) {
            std::filesystem::remove(progress, ignored);
            return "PROGRESS.md goes";
        }
        change();
        return "PROGRESS.md comes";
    }
    case 15: {
        if (r.chance(2)) {
            const auto path = summary;
            set_loop_files_read_hook([path] {
                if (std::filesystem::exists(path)) {
                    std::error_code e;
                    std::filesystem::remove(path, e);
                } else {
                    write_file(path, "STATUS: working\nNEXT: the next thing\n");
                }
                set_loop_files_read_hook({});
            });
            between = true;
            return "summary.md comes or goes between the look and the reading";
        }
        if (std::filesystem::exists(summary)) {
            std::filesystem::remove(summary, ignored);
            return "summary.md goes";
        }
        write_file(summary, "STATUS: working\nNEXT: the next thing\n");
        return "summary.md comes";
    }
    case 16:
        write_file(log, "bad \xC3 \xFF line\r\n", WriteMode::append);
        return "invalid UTF-8 and CRLF";
    default:
        return "nothing";
    }
}

// A git operation in a repository loop.
std::string operate_git(Random& r, const Loop& loop, std::vector<std::string>& heads,
                        const std::filesystem::path& flag, bool& between) {
    switch (r.pick(5)) {
    case 0:
        write_file(loop.folder / "PROGRESS.md",
                   fmt::format("- [x] a\n- [{}] b\n", r.chance(2) ? "x" : " "));
        run_git(loop.folder, {"add", "PROGRESS.md"});
        run_git(loop.folder, {"commit", "-q", "--allow-empty", "-m", "tick"});
        heads.push_back(run_git(loop.folder, {"rev-parse", "--short", "HEAD"}));
        return "commit";
    case 1:
        // Not past the first commit: git refuses, which is no operation.
        (void)run_program({"git", "-C", loop.folder.string(), "reset", "-q", "--soft", "HEAD~1"});
        return "reset";
    case 2:
        run_git(loop.folder, {"checkout", "-q", "-B", r.chance(2) ? "main" : "side"});
        return "switch branch";
    case 3:
        run_git(loop.folder, {"push", "-q", "origin", "HEAD:main", "--force"});
        return "push";
    default:
        // A ref moves, so the long-lived reader asks git too; the pills are compared at the
        // next step, the fresh reading's failure being its own.
        run_git(loop.folder, {"commit", "-q", "--allow-empty", "-m", "more"});
        write_file(flag, "");
        between = true;
        return "commit, and git rev-list fails";
    }
}

void wait_past_margin() {
    const auto until = std::chrono::system_clock::now() + test_margin + 3ms;
    while (std::chrono::system_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
}

// Runs one sequence; false (with the failure reported) at the first step whose pills differ.
bool run_sequence(const std::filesystem::path& home, unsigned seed, int steps, bool with_git) {
    Random r(seed);
    const auto flag = home / "git-fails";
    std::vector<Loop> loops;
    std::vector<std::vector<std::string>> heads(3);
    for (int i = 0; i < 3; ++i) {
        const auto parent = home / fmt::format("s{}", seed);
        const auto name = fmt::format("loop{}", i);
        Loop loop{parent / name, parent / "." / name};
        if (with_git && i < 2) {
            heads[i].push_back(
                test_support::make_repository(loop.folder, "- [ ] a\n", "- [x] a\n").substr(0, 7));
        }
        std::filesystem::create_directories(loop.folder / ".loop");
        write_file(loop.folder / ".loop/nohup.out", (r.chance(2) ? preamble : "") + start_line(r) +
                                                        "\n" +
                                                        log_lines(r, 20 + r.pick(40), heads[i]));
        loops.push_back(loop);
    }
    const LocalDateTime now = local_now();
    std::string history;
    bool compare = true;
    for (int step = 0; step < steps; ++step) {
        const auto i = static_cast<std::size_t>(r.pick(3));
        bool between = false;
        std::string what;
        if (with_git && i < 2 && r.chance(3)) {
            what = operate_git(r, loops[i], heads[i], flag, between);
        } else {
            what = operate(r, loops[i], heads[i], between);
        }
        const bool settled = r.chance(5);
        if (settled) {
            wait_past_margin();
        }
        history += fmt::format(" {}:{}{};", i, what, settled ? " (settled)" : "");
        // The fresh readings first, so that their memories are the older ones and can be
        // forgotten alone; a gap, so that the long-lived ones are asked for clearly after it.
        std::vector<LoopStatus> fresh;
        for (const Loop& loop : loops) {
            fresh.push_back(fresh_pill(loop, now));
        }
        const auto fresh_done = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < fresh_done + 2ms) {
            std::this_thread::yield();
        }
        std::vector<LoopStatus> kept;
        for (const Loop& loop : loops) {
            kept.push_back(read_loop(loop.folder, 15, now));
        }
        const auto idle = std::chrono::steady_clock::now() - fresh_done - 1ms;
        forget_idle_loop_files(idle);
        forget_idle_unpushed(idle);
        forget_idle_activity(idle);
        for (std::size_t k = 0; k < loops.size(); ++k) {
            // A change made by the hook, or git failing, came after the fresh reading or hit it
            // alone: compared at the next step.
            if (compare && !between && kept[k] != fresh[k]) {
                ADD_FAILURE() << "seed " << seed << " (PILLOSCOPE_TEST_SEED repeats it), loop "
                              << loops[k].folder.filename() << ", after" << history
                              << "\n long-lived: " << to_json(kept[k])
                              << "\n fresh:      " << to_json(fresh[k]);
                return false;
            }
        }
        compare = !between;
        std::error_code ignored;
        std::filesystem::remove(flag, ignored);
    }
    return true;
}

// Shards of sequences over the three files only (git absent from PATH, so that both readings
// take no time in it), and fewer with two of the loops in git repositories.
TEST_P(LoopMemoryDifferential, FileSequencesAgreeWithAFreshReading) {
    const test_support::EnvOverride path("PATH", (home_dir() / "nowhere").string());
    unsigned first = 1000u * static_cast<unsigned>(GetParam());
    int count = 40;
    if (const char* set = std::getenv("PILLOSCOPE_TEST_SEED")) {
        first = static_cast<unsigned>(std::strtoul(set, nullptr, 10));
        count = 1;
    }
    for (unsigned seed = first; seed < first + static_cast<unsigned>(count); ++seed) {
        if (!run_sequence(home_dir(), seed, 30, false)) {
            return;
        }
    }
}

TEST_P(LoopMemoryDifferential, GitSequencesAgreeWithAFreshReading) {
    const auto bin = home_dir() / "bin";
    install_failing_git(bin, home_dir() / "git-fails");
    const char* current = std::getenv("PATH");
    const test_support::EnvOverride path("PATH", bin.string() + ":" +
                                                     (current ? current : "/usr/bin:/bin"));
    write_file(
        home_dir() / ".gitconfig",
        "[user]\n\tname = Loop Test\n\temail = loop@example.invalid\n[init]\n\t"
        "defaultBranch = main\n[commit]\n\tgpgsign = false\n[maintenance]\n\tauto = false\n");
    unsigned first = 500'000u + 1000u * static_cast<unsigned>(GetParam());
    int count = 4;
    if (const char* set = std::getenv("PILLOSCOPE_TEST_SEED")) {
        first = static_cast<unsigned>(std::strtoul(set, nullptr, 10));
        count = 1;
    }
    for (unsigned seed = first; seed < first + static_cast<unsigned>(count); ++seed) {
        if (!run_sequence(home_dir(), seed, 24, true)) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, LoopMemoryDifferential, ::testing::Range(0, 8));

} // namespace
} // namespace pilloscope
