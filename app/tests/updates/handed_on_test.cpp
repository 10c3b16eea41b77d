/*
 * Tests the side of a started copy: ReadySignal, built from the descriptor number in
 * ready_fd_variable, and the notice carried in carried_notice_variable. The signal removes the
 * variable, marks its descriptor close-on-exec, writes u once when sent, writes q when ending and
 * then closes. It refuses values that name no usable write end, and it lives on when the reader or
 * the waiter is already gone. The notice is taken once, and only when it is non-empty and not
 * overlong.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

#include "updates/handed_on.hpp"
#include "updates/handover_wire.hpp"

namespace pilloscope {
namespace {

using test_support::EnvOverride;
using test_support::TempFolder;

// What the waiting copy reads from the signal's pipe, up to its end.
std::string read_to_end(int fd) {
    std::string text;
    // Reads until read returns anything but one byte, which is end of file once every write end is
    // closed.
    char byte = 0;
    while (::read(fd, &byte, 1) == 1) {
        text += byte;
    }
    return text;
}

std::shared_ptr<ReadySignal> signal_on(int write_end) {
    // from_environment must remove the variable while the override still sets it, so later
    // children never see it.
    const EnvOverride variable(std::string(ready_fd_variable), std::to_string(write_end));
    auto signal = ReadySignal::from_environment();
    EXPECT_EQ(std::getenv(std::string(ready_fd_variable).c_str()), nullptr)
        << "not inherited further";
    return signal;
}

TEST(ReadySignal, SaysUpOnceThenThatItEndsOnPurposeAndClosesThePipe) {
    for (bool up : {true, false}) {
        SCOPED_TRACE(up);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const UniqueFd read_end(ends[0]);
        auto signal = signal_on(ends[1]);
        ASSERT_TRUE(signal->pending());
        EXPECT_EQ(::fcntl(ends[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        if (up) {
            signal->send();
            signal->send();
            EXPECT_FALSE(signal->pending());
        }
        // Ending writes q and closes the write end, so the send after it adds nothing. The read
        // below then reaches end of file with uq when up was sent and q alone otherwise.
        signal->ending();
        signal->send();
        // Before up too, its end is said to be on purpose.
        EXPECT_EQ(read_to_end(read_end.get()), up ? "uq" : "q");
    }
}

TEST(ReadySignal, AWaiterThatIsGoneDoesNotEndTheProgram) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    // The read end is already closed, so no reader is left on this pipe.
    auto signal = signal_on(ends[1]);
    ASSERT_TRUE(signal->pending());
    signal->send(); // would raise SIGPIPE
    EXPECT_FALSE(signal->pending());
    signal->ending();
}

TEST(ReadySignal, AVariableThatNamesNoPipeWriteEndIsIgnored) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);
    TempFolder folder;
    test_support::write_file(folder.path() / "file", "x");
    const UniqueFd file(::open((folder.path() / "file").c_str(), O_WRONLY | O_CLOEXEC));
    // Empty, non-numeric, negative, out-of-range and trailing-junk values are all refused, and so
    // are a pipe's read end and a file opened for writing. The variable is removed each time.
    for (const std::string& value :
         {std::string(""), std::string("abc"), std::string("-1"), std::string("1"),
          std::string("99999"), std::string("4294967299"), std::to_string(ends[0]),
          std::to_string(file.get()), std::to_string(ends[1]) + "x"}) {
        SCOPED_TRACE(value);
        const EnvOverride variable(std::string(ready_fd_variable), value);
        EXPECT_FALSE(ReadySignal::from_environment()->pending());
        EXPECT_EQ(std::getenv(std::string(ready_fd_variable).c_str()), nullptr);
    }
}

// One byte with room for one descriptor passed along.
struct FdMessage {
    FdMessage() {
        // Points the header at the one data byte and at a control buffer sized and aligned for one
        // SCM_RIGHTS descriptor.
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = room;
        message.msg_controllen = sizeof(room);
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;
    char byte = 'c';
    iovec data{&byte, 1};
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
};

// The copy that waits made the socket pair; when it ended before this one took its end, there
// is nothing to wait for (its parent is then another process, a subreaper or init).
TEST(ReadySignal, AWaiterThatEndedBeforeTheChannelWasTakenIsNotWaitedFor) {
    int carrier[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, carrier), 0);
    const UniqueFd here(carrier[0]);
    const pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    // The child makes its own socket pair, hands one end over as SCM_RIGHTS and exits. Its other
    // end closes with it, so the peer is gone before this process takes the descriptor.
    if (waiter == 0) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            ::_exit(1);
        }
        FdMessage sent;
        cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &ends[1], sizeof(int));
        ::_exit(::sendmsg(carrier[1], &sent.message, 0) == 1 ? 0 : 1);
    }
    ::close(carrier[1]);
    FdMessage got;
    // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec as it arrives.
    ASSERT_EQ(::recvmsg(here.get(), &got.message, MSG_CMSG_CLOEXEC), 1);
    int received = -1;
    std::memcpy(&received, CMSG_DATA(CMSG_FIRSTHDR(&got.message)), sizeof(int));
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
    ASSERT_EQ(status, 0);

    auto signal = signal_on(received); // it owns the descriptor now
    ASSERT_TRUE(signal->pending());
    const auto start = std::chrono::steady_clock::now();
    // Since the peer is closed, wait_for_waiter must return long before its 60 s limit.
    signal->wait_for_waiter(std::chrono::seconds(60));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << "waited on this test's parent, which lives on";
    signal->ending();
}

TEST(CarriedNotice, IsTakenOnceAndOnlyWhenItIsASensibleText) {
    const std::string name(carried_notice_variable);
    {
        // A first take returns the text and removes the variable, so a second take finds nothing.
        const EnvOverride variable(name, "Pilloscope 0.2.0 did not start.");
        EXPECT_EQ(take_handed_on().notice, "Pilloscope 0.2.0 did not start.");
        EXPECT_EQ(std::getenv(name.c_str()), nullptr);
        EXPECT_EQ(take_handed_on().notice, std::nullopt);
    }
    for (const std::string& value : {std::string(), std::string(5000, 'x')}) {
        const EnvOverride variable(name, value);
        EXPECT_EQ(take_handed_on().notice, std::nullopt);
        EXPECT_EQ(std::getenv(name.c_str()), nullptr);
    }
}

} // namespace
} // namespace pilloscope
