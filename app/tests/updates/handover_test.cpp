/*
 * Tests start_and_wait_until_up, which starts a program with a ready pipe's write end named in
 * PILLOSCOPE_READY_FD. It waits until the program writes a byte, ends, or runs past the limit.
 * Each failure comes back as a StartFailure whose kind, code and describe text are checked. A
 * program that is not up in time is ended and reaped, with SIGKILL when SIGTERM is ignored. The
 * rest checks ReadySignal as a value type and take_carried_notice.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

#include "updates/handover.hpp"

namespace pilloscope {
namespace {

using namespace std::chrono_literals;
using test_support::EnvOverride;
using test_support::TempFolder;

std::expected<void, StartFailure> start_script(const std::string& script,
                                               std::chrono::milliseconds limit = 10s) {
    // Runs the script through /bin/sh -c, so the started program is the shell itself and $$ is its
    // pid.
    return start_and_wait_until_up("/bin/sh", {"sh", "-c", script}, limit);
}

// The pid a script wrote to `file`, once it is there.
pid_t written_pid(const std::filesystem::path& file) {
    // Polls up to 200 times at 10 ms, about 2 s in all. A trailing newline shows echo has finished
    // writing, and -1 means no pid came.
    for (int tries = 0; tries < 200; ++tries) {
        const std::string text = test_support::read_file(file);
        if (!text.empty() && text.back() == '\n') {
            return static_cast<pid_t>(std::stol(text));
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Neither running nor left unreaped.
bool gone(pid_t pid) {
    // kill with signal 0 still succeeds for a zombie, so ESRCH shows the process both ended and
    // was reaped.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(Handover, ANewProgramThatEndsBeforeItIsUpSaysHow) {
    struct Case {
        const char* script;
        StartFailure::Kind kind;
        int code;
        const char* described;
    };
    // Exits, including status 0, and deaths by signal all count as failures before up. The script
    // that closes its pipe and exits 3 later is reported by that exit.
    for (const Case& c : {
             Case{"exit 127", StartFailure::Kind::exited, 127, "it ended with exit status 127"},
             Case{"exit 0", StartFailure::Kind::exited, 0, "it ended with exit status 0"},
             Case{"kill -KILL $$", StartFailure::Kind::signalled, SIGKILL,
                  "it was ended by signal SIGKILL"},
             Case{"ulimit -c 0; kill -SEGV $$", StartFailure::Kind::signalled, SIGSEGV,
                  "it was ended by signal SIGSEGV"},
             // Closing the pipe is no proof of anything; its end is what counts.
             Case{"eval \"exec $PILLOSCOPE_READY_FD>&-\"; sleep 0.3; exit 3",
                  StartFailure::Kind::exited, 3, "it ended with exit status 3"},
         }) {
        SCOPED_TRACE(c.script);
        const auto started = start_script(c.script);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, c.kind);
        EXPECT_EQ(started.error().code, c.code);
        EXPECT_EQ(describe(started.error()), c.described);
    }
}

TEST(Handover, AProgramThatCannotBeStartedSaysWhy) {
    TempFolder folder;
    // A path that does not exist fails at start, and the text carries the system's error message.
    const auto started = start_and_wait_until_up(folder.path() / "missing", {"missing"}, 10s);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, StartFailure::Kind::not_started);
    EXPECT_EQ(describe(started.error()), "it could not be started (No such file or directory)");
}

TEST(Handover, ANewProgramThatIsNotUpInTimeIsEndedAndReaped) {
    TempFolder folder;
    const auto pid_file = folder.path() / "pid";
    for (const std::string& script : {
             "echo $$ > '" + pid_file.string() + "'; exec sleep 30",
             // Closes the pipe and lives on: still not up.
             "eval \"exec $PILLOSCOPE_READY_FD>&-\"; echo $$ > '" + pid_file.string() +
                 "'; exec sleep 30",
             // Deaf to SIGTERM: SIGKILL follows.
             "trap '' TERM; echo $$ > '" + pid_file.string() + "'; exec sleep 30",
         }) {
        SCOPED_TRACE(script);
        std::filesystem::remove(pid_file);
        // A 400 ms limit ends each sleeping script; describe is checked separately with a 60 s
        // limit to show how it words the limit.
        const auto started = start_script(script, 400ms);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, StartFailure::Kind::timed_out);
        EXPECT_EQ(describe(StartFailure{StartFailure::Kind::timed_out, 0, 60s}),
                  "it was not up within 60 s");
        // The pid file shows the process existed, and gone shows it was killed and reaped.
        EXPECT_TRUE(gone(written_pid(pid_file)));
    }
}

TEST(Handover, ANewProgramThatSaysItIsUpRunsOnWithTheRightEnvironment) {
    TempFolder folder;
    const auto pid_file = folder.path() / "pid";
    // The script exits 9 if it inherits the notice set here, so a successful start also shows the
    // notice was not passed on.
    const EnvOverride notice(std::string(carried_notice_variable), "an old notice");
    // The byte goes through the number in the variable; a carried notice is not passed on.
    const std::string script = "[ -z \"$PILLOSCOPE_UPDATE_NOTICE\" ] || exit 9; echo $$ > '" +
                               pid_file.string() +
                               "'; printf u >&$PILLOSCOPE_READY_FD; exec sleep 30";
    const auto started = start_script(script);
    EXPECT_TRUE(started) << (started ? "" : describe(started.error()));
    const pid_t pid = written_pid(pid_file);
    ASSERT_GT(pid, 0);
    // WNOHANG returning 0 means the pid is still a running child of this process after the start
    // returned.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "it still runs";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(ReadySignal, SendsOneByteOnceThroughThePipeItWasGiven) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd read_end(ends[0]);
    ReadySignal signal;
    {
        const EnvOverride variable(std::string(ready_fd_variable), std::to_string(ends[1]));
        // from_environment's result is assigned while the override is alive, and the variable must
        // already be gone.
        signal = ReadySignal::from_environment();
        EXPECT_EQ(std::getenv(std::string(ready_fd_variable).c_str()), nullptr)
            << "not inherited further";
    }
    ASSERT_TRUE(signal.pending());
    EXPECT_EQ(::fcntl(ends[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    signal.send();
    signal.send();
    EXPECT_FALSE(signal.pending());
    char bytes[4];
    // The two sends give one byte and then end of file, since the signal held the only write end
    // and closed it.
    EXPECT_EQ(::read(read_end.get(), bytes, sizeof bytes), 1);
    EXPECT_EQ(::read(read_end.get(), bytes, sizeof bytes), 0) << "the pipe is closed";
}

TEST(ReadySignal, AWaiterThatIsGoneDoesNotEndTheProgram) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    const EnvOverride variable(std::string(ready_fd_variable), std::to_string(ends[1]));
    ReadySignal signal = ReadySignal::from_environment();
    ASSERT_TRUE(signal.pending());
    // pending turning false shows the failed send still counts as done.
    signal.send(); // would raise SIGPIPE
    EXPECT_FALSE(signal.pending());
}

TEST(ReadySignal, AVariableThatNamesNoPipeWriteEndIsIgnored) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);
    TempFolder folder;
    test_support::write_file(folder.path() / "file", "x");
    const UniqueFd file(::open((folder.path() / "file").c_str(), O_WRONLY | O_CLOEXEC));
    // Each invalid value is refused and still removed from the environment.
    for (const std::string& value :
         {std::string(""), std::string("abc"), std::string("-1"), std::string("1"),
          std::string("99999"), std::string("4294967299"), std::to_string(ends[0]),
          std::to_string(file.get()), std::to_string(ends[1]) + "x"}) {
        SCOPED_TRACE(value);
        const EnvOverride variable(std::string(ready_fd_variable), value);
        EXPECT_FALSE(ReadySignal::from_environment().pending());
        EXPECT_EQ(std::getenv(std::string(ready_fd_variable).c_str()), nullptr);
    }
}

TEST(CarriedNotice, IsTakenOnceAndOnlyWhenItIsASensibleText) {
    const std::string name(carried_notice_variable);
    {
        const EnvOverride variable(name, "Pilloscope 0.2.0 did not start.");
        // The notice is returned once and the variable removed; an empty or 5000-character value
        // yields nothing but is removed too.
        EXPECT_EQ(take_carried_notice(), "Pilloscope 0.2.0 did not start.");
        EXPECT_EQ(std::getenv(name.c_str()), nullptr);
        EXPECT_EQ(take_carried_notice(), std::nullopt);
    }
    for (const std::string& value : {std::string(), std::string(5000, 'x')}) {
        const EnvOverride variable(name, value);
        EXPECT_EQ(take_carried_notice(), std::nullopt);
        EXPECT_EQ(std::getenv(name.c_str()), nullptr);
    }
}

} // namespace
} // namespace pilloscope
