// Terminal restoration from signal handlers and exit handlers.
#include "terminal_restore.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// Signals that end the process by default; SIGPIPE is left out because the
// server keeps running without its terminal.
constexpr std::array kGuardedSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGILL,
                                        SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV, SIGSYS,
                                        SIGXCPU, SIGXFSZ, SIGTRAP};

// A signal handler can only reach static state, so the guard keeps what it
// restores here; nothing else in the server uses it.
struct Guard {
    volatile std::sig_atomic_t armed = 0;
    int inputFd = -1;
    int outputFd = -1;
    termios original{};
    char leave[64] = {};
    std::size_t leaveLength = 0;
    std::array<struct sigaction, kGuardedSignals.size()> previous{};
    std::array<bool, kGuardedSignals.size()> installed{};
    bool exitHandlerRegistered = false;
};

Guard& TheGuard() {
    static Guard guard;
    return guard;
}

extern "C" void RestoreAndReraise(int signal) {
    RestoreGuardedTerminal();
    Guard& guard = TheGuard();
    for (std::size_t i = 0; i < kGuardedSignals.size(); ++i) {
        if (kGuardedSignals[i] != signal) continue;
        sigaction(signal, &guard.previous[i], nullptr);
        guard.installed[i] = false;
    }
    // Delivered again once this handler returns, now with the previous
    // disposition; a fault re-faults on return and is reported as usual.
    raise(signal);
}

void PutPreviousHandlers() {
    Guard& guard = TheGuard();
    for (std::size_t i = 0; i < kGuardedSignals.size(); ++i) {
        if (!guard.installed[i]) continue;
        guard.installed[i] = false;
        // A handler installed after ours stays.
        struct sigaction current{};
        if (sigaction(kGuardedSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == RestoreAndReraise) {
            sigaction(kGuardedSignals[i], &guard.previous[i], nullptr);
        }
    }
}

extern "C" void RestoreAtExit() { RestoreGuardedTerminal(); }

}  // namespace

bool GuardTerminal(int inputFd, int outputFd, const termios& original,
                   std::string_view leaveSequence) {
    Guard& guard = TheGuard();
    if (guard.armed) return false;
    guard.inputFd = inputFd;
    guard.outputFd = outputFd;
    guard.original = original;
    guard.leaveLength = std::min(leaveSequence.size(), sizeof guard.leave);
    std::memcpy(guard.leave, leaveSequence.data(), guard.leaveLength);
    guard.armed = 1;

    if (!guard.exitHandlerRegistered) {
        guard.exitHandlerRegistered = std::atexit(RestoreAtExit) == 0;
    }
    for (std::size_t i = 0; i < kGuardedSignals.size(); ++i) {
        if (guard.installed[i]) continue;
        struct sigaction current{};
        if (sigaction(kGuardedSignals[i], nullptr, &current) != 0) continue;
        const bool hasHandler = (current.sa_flags & SA_SIGINFO) != 0 ||
                                current.sa_handler != SIG_DFL;
        if (hasHandler) continue;  // someone else handles or ignores it
        struct sigaction action{};
        action.sa_handler = RestoreAndReraise;
        sigemptyset(&action.sa_mask);
        if (sigaction(kGuardedSignals[i], &action, &guard.previous[i]) == 0) {
            guard.installed[i] = true;
        }
    }
    return true;
}

void RestoreGuardedTerminal() {
    Guard& guard = TheGuard();
    if (!guard.armed) return;
    guard.armed = 0;
    // Best effort: a terminal that went away cannot be restored.
    const char* bytes = guard.leave;
    std::size_t left = guard.leaveLength;
    while (left > 0) {
        const ssize_t written = write(guard.outputFd, bytes, left);
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    tcsetattr(guard.inputFd, TCSANOW, &guard.original);
}

void ReleaseTerminalGuard() {
    RestoreGuardedTerminal();
    PutPreviousHandlers();
}
