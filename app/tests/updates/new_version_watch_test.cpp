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

#include <pilloscope/platform/single_instance.hpp>

#include "updates/new_version_watch.hpp"

namespace pilloscope {
namespace {

using namespace std::chrono_literals;
using test_support::EnvOverride;
using test_support::TempFolder;

std::expected<WatchEnd, StartFailure> start_script(const std::string& script,
                                                   std::chrono::milliseconds limit = 10s,
                                                   std::chrono::milliseconds probation = 30s) {
    return start_and_watch("/bin/sh", {"sh", "-c", script}, {limit, probation});
}

// The pid a script wrote to `file`, once it is there.
pid_t written_pid(const std::filesystem::path& file) {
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
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(Handover, ANewProgramThatEndsBeforeItIsUpSaysHow) {
    struct Case {
        const char* script;
        StartFailure::Kind kind;
        int code;
        const char* described;
    };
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
    const auto started = start_and_watch(folder.path() / "missing", {"missing"}, {10s, 10s});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, StartFailure::Kind::not_started);
    EXPECT_EQ(describe(started.error()), "it could not be started (No such file or directory)");
}

TEST(Handover, ANewProgramThatIsNotUpInTimeIsEndedAndReaped) {
    TempFolder folder;
    const auto pid_file = folder.path() / "pid";
    for (const std::string& script : {
             "echo $$ > '" + pid_file.string() + "'; exec sleep 30",
             // Deaf to SIGTERM: SIGKILL follows.
             "trap '' TERM; echo $$ > '" + pid_file.string() + "'; exec sleep 30",
         }) {
        SCOPED_TRACE(script);
        std::filesystem::remove(pid_file);
        const auto started = start_script(script, 400ms);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, StartFailure::Kind::timed_out);
        EXPECT_EQ(describe(StartFailure{StartFailure::Kind::timed_out, 0, 60s}),
                  "it was not up within 60 s");
        EXPECT_TRUE(gone(written_pid(pid_file)));
    }
}

// Found at once, not when the limit runs out: only the child holds the write end.
TEST(Handover, ANewProgramThatClosesThePipeWithoutTheByteAndLivesOnIsEnded) {
    TempFolder folder;
    const auto pid_file = folder.path() / "pid";
    const auto started = start_script("eval \"exec $PILLOSCOPE_READY_FD>&-\"; echo $$ > '" +
                                          pid_file.string() + "'; exec sleep 30",
                                      60s);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, StartFailure::Kind::closed);
    EXPECT_EQ(describe(started.error()), "it closed its ready pipe without saying that it was up");
    EXPECT_TRUE(gone(written_pid(pid_file)));
}

// Up, then any end without the word that it ends on purpose, whatever its status.
TEST(Handover, ANewVersionThatDiesInItsProbationFailsAfterUp) {
    struct Case {
        const char* script;
        StartFailure::Kind kind;
        int code;
    };
    for (const Case& c : {
             Case{"printf u >&$PILLOSCOPE_READY_FD; sleep 0.3; ulimit -c 0; kill -SEGV $$",
                  StartFailure::Kind::signalled, SIGSEGV},
             Case{"printf u >&$PILLOSCOPE_READY_FD; exit 0", StartFailure::Kind::exited, 0},
         }) {
        SCOPED_TRACE(c.script);
        const auto started = start_script(c.script);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, c.kind);
        EXPECT_EQ(started.error().code, c.code);
        EXPECT_TRUE(started.error().after_up);
    }
}

TEST(Handover, ANewVersionThatLivesThroughItsProbationOrEndsOnPurposeRunsOn) {
    TempFolder folder;
    const auto pid_file = folder.path() / "pid";
    const EnvOverride notice(std::string(carried_notice_variable), "an old notice");
    // The byte goes through the number in the variable; a carried notice is not passed on.
    const std::string script = "[ -z \"$PILLOSCOPE_UPDATE_NOTICE\" ] || exit 9; echo $$ > '" +
                               pid_file.string() +
                               "'; printf u >&$PILLOSCOPE_READY_FD; exec sleep 30";
    const auto started = start_script(script, 10s, 300ms);
    ASSERT_TRUE(started) << describe(started.error());
    EXPECT_EQ(*started, WatchEnd::passed);
    const pid_t pid = written_pid(pid_file);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "it still runs";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // Quit in its probation, as the user asks for it, or ended by a signal before it was up:
    // the word, then its end; well before the probation is over, written just before the end
    // or long before, whatever the status.
    for (const char* ends : {"printf uq >&$PILLOSCOPE_READY_FD; exit 0",
                             "printf u >&$PILLOSCOPE_READY_FD; sleep 0.3; printf q "
                             ">&$PILLOSCOPE_READY_FD; sleep 0.3; exit 0",
                             "printf q >&$PILLOSCOPE_READY_FD; exit 1",
                             "sleep 0.3; printf q >&$PILLOSCOPE_READY_FD; exit 0"}) {
        SCOPED_TRACE(ends);
        const auto quit = start_script(ends, 10s, 60s);
        ASSERT_TRUE(quit) << describe(quit.error());
        EXPECT_EQ(*quit, WatchEnd::quit);
    }
}

// Up, then no sign of life when asked, as a frozen or deadlocked program: ended and taken back,
// even when the probation would have passed meanwhile; one that answers passes.
TEST(Handover, ANewVersionThatStopsAnsweringInItsProbationIsEndedAsHung) {
    TempFolder folder;
    const auto pid_file = folder.path() / "pid";
    const std::string silent =
        "echo $$ > '" + pid_file.string() + "'; printf u >&$PILLOSCOPE_READY_FD; exec sleep 30";
    WatchLimits limits{10s, 300ms, 100ms, 500ms};
    const auto hung = start_and_watch("/bin/sh", {"sh", "-c", silent}, limits);
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().kind, StartFailure::Kind::hung);
    EXPECT_TRUE(hung.error().after_up);
    EXPECT_EQ(describe({StartFailure::Kind::hung, 0, 5s, true}),
              "it stopped answering (none within 5 s)");
    EXPECT_TRUE(gone(written_pid(pid_file)));

    // Answers every question, as the event loop does.
    const std::string answering =
        "printf u >&$PILLOSCOPE_READY_FD; while :; do dd bs=1 count=1 <&$PILLOSCOPE_READY_FD "
        "2>/dev/null >/dev/null || exit 0; printf a >&$PILLOSCOPE_READY_FD; done";
    const auto passed =
        start_and_watch("/bin/sh", {"sh", "-c", answering}, {10s, 600ms, 100ms, 2s});
    ASSERT_TRUE(passed) << describe(passed.error());
    EXPECT_EQ(*passed, WatchEnd::passed);
}

// SIGTERM to the watching copy (a logout, a kill) is passed on to the new version, which ends;
// the watch ends with it and takes nothing back.
TEST(Handover, AnEndingSignalToTheWatcherIsPassedOnAndEndsTheWatch) {
    TempFolder folder;
    const auto pid_file = folder.path() / "pid";
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up);
        std::filesystem::remove(pid_file);
        const std::string script =
            std::string(up ? "printf u >&$PILLOSCOPE_READY_FD; " : "") +
            "trap 'printf q >&$PILLOSCOPE_READY_FD; exit 0' TERM; echo $$ > '" + pid_file.string() +
            "'; while :; do sleep 0.05; done";
        std::thread signaller([&] {
            if (written_pid(pid_file) > 0) {
                ::kill(::getpid(), SIGTERM);
            }
        });
        const auto watched = start_script(script, 60s, 60s);
        signaller.join();
        ASSERT_TRUE(watched) << describe(watched.error());
        EXPECT_EQ(*watched, WatchEnd::told_to_end);
        EXPECT_TRUE(gone(written_pid(pid_file)));
    }
}

// The standard streams, the pipe and the guard at the numbers the variables name, and none
// of the descriptors this process opened without close-on-exec, as the web engine does.
TEST(Handover, TheNewProgramGetsOnlyTheStandardStreamsThePipeAndTheGuard) {
    TempFolder folder;
    auto claimed =
        platform::claim_single_instance("dev.pilloscope.test", folder.path() / "run", {}, "/");
    ASSERT_TRUE(claimed);
    auto& guard = std::get<std::unique_ptr<platform::InstanceGuard>>(*claimed);
    const platform::InstanceHandles handles = guard->pass_on();
    const UniqueFd leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked);
    const auto listing = folder.path() / "fds";
    // Its output goes to the listing for good, so that the shell keeps no copy of it aside.
    const std::string script = "exec > '" + listing.string() +
                               "'; ls /proc/$$/fd; echo \"$PILLOSCOPE_READY_FD "
                               "$PILLOSCOPE_INSTANCE_FDS\"; readlink /proc/$$/fd/4 "
                               "/proc/$$/fd/5; printf uq >&$PILLOSCOPE_READY_FD";
    const auto started = start_and_watch("/bin/sh", {"sh", "-c", script}, {10s, 10s}, handles);
    ASSERT_TRUE(started) << describe(started.error());
    const auto link = [](int fd) {
        return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    };
    EXPECT_EQ(test_support::read_file(listing), "0\n1\n2\n3\n4\n5\n3 4,5\n" +
                                                    link(handles.lock.get()) + "\n" +
                                                    link(handles.listener.get()) + "\n");
}

} // namespace
} // namespace pilloscope
