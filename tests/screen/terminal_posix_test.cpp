// The POSIX terminal layer on a real pseudo-terminal: its mode, reads that
// never wait, and the original mode back on every way out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "console/terminal_posix.h"
#include "pty_helpers.h"

namespace {

using namespace std::chrono_literals;

TEST(PosixTerminal, SetsTheScreenModeAndRestoresItWhenClosed) {
    PtyPair pty;
    ASSERT_GE(pty.master, 0);
    const termios before = AttributesOf(pty.slave);
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    auto terminal = PosixTerminal::Open(pty.slave, pty.slave);
    ASSERT_NE(terminal, nullptr);
    const termios during = AttributesOf(pty.slave);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl-C still stops the server
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(during.c_cc[VMIN], 0);
    EXPECT_EQ(terminal->Size(), (TerminalSize{80, 25}));

    std::string keys;
    EXPECT_EQ(terminal->ReadAvailable(keys, 64), 0u);  // nothing typed: returns at once
    ASSERT_EQ(write(pty.master, "ab\r", 3), 3);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (keys.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        terminal->ReadAvailable(keys, 64);
    }
    EXPECT_EQ(keys, "ab\r");  // unechoed, CR kept

    terminal.reset();
    EXPECT_TRUE(SameAttributes(AttributesOf(pty.slave), before));
    std::string shown;
    ReadUntil(pty.master, shown, [&] { return shown.find("\x1b[?7h") != std::string::npos; }, 5s);
    EXPECT_NE(shown.find("\x1b[?7l"), std::string::npos);
    EXPECT_EQ(shown.find("ab"), std::string::npos);  // nothing was echoed
}

TEST(PosixTerminal, RefusesWhatIsNotATerminal) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(PosixTerminal::Open(pipeFds[0], pipeFds[1]), nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(PosixTerminal, OnlyOneTerminalAtATime) {
    PtyPair first;
    PtyPair second;
    auto terminal = PosixTerminal::Open(first.slave, first.slave);
    ASSERT_NE(terminal, nullptr);
    const termios untouched = AttributesOf(second.slave);
    EXPECT_EQ(PosixTerminal::Open(second.slave, second.slave), nullptr);
    EXPECT_TRUE(SameAttributes(AttributesOf(second.slave), untouched));
    terminal.reset();
    EXPECT_NE(PosixTerminal::Open(second.slave, second.slave), nullptr);
}

// A child enters the screen mode on the pty and then dies in the given way.
class TerminalRestoreTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminalRestoreTest, ModeComesBackWhenTheProcessDies) {
    const int signal = GetParam();
    PtyPair pty;
    ASSERT_GE(pty.master, 0);
    const termios before = AttributesOf(pty.slave);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // A shell may start background jobs with some of these ignored.
        for (int each : {SIGTERM, SIGINT, SIGHUP, SIGSEGV, SIGABRT}) std::signal(each, SIG_DFL);
        auto terminal = PosixTerminal::Open(pty.slave, pty.slave);
        if (!terminal) _exit(90);
        if (signal == 0) std::exit(7);  // exit without running the destructor
        if (signal == SIGSEGV) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        raise(signal);
        _exit(91);
    }
    // The master must be drained so the child's writes never block.
    std::string shown;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        ReadUntil(pty.master, shown, [] { return false; }, 50ms);
    }
    ASSERT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));
    if (signal == 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);  // the signal still ends the process
    }
    EXPECT_TRUE(SameAttributes(AttributesOf(pty.slave), before));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalRestoreTest,
                         ::testing::Values(0, SIGTERM, SIGINT, SIGHUP, SIGSEGV, SIGABRT),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("Exit")
                                                    : std::string(sigabbrev_np(info.param));
                         });

}  // namespace
