// POSIX terminal: termios raw mode, non-blocking reads, window size.
#include "terminal_posix.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "terminal_painter.h"
#include "terminal_restore.h"

termios ScreenMode(const termios& original) {
    termios mode = original;
    // With ICRNL off, Enter arrives as CR, which DecodeKey treats as Enter; with IXON off, Ctrl-S
    // and Ctrl-Q reach the screen; with ISTRIP off, bytes keep their eighth bit.
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    // ISIG stays set, so Ctrl-C still raises SIGINT instead of arriving as a key byte.
    mode.c_lflag |= ISIG;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
#ifdef VSUSP
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VDSUSP
    mode.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    return mode;
}

bool EnvironmentIsUtf8() {
    const char* value = nullptr;
    // The first variable that is set and not empty decides, in the order LC_ALL, LC_CTYPE, LANG;
    // an empty one is skipped.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        value = std::getenv(name);
        if (value != nullptr && *value != '\0') break;
    }
    if (value == nullptr) return false;
    std::string lower;
    for (const char* c = value; *c != '\0'; ++c) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    // The match ignores case, so both "en_US.UTF-8" and "C.utf8" count as UTF-8.
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::unique_ptr<PosixTerminal> PosixTerminal::Open(int inputFd, int outputFd) {
    if (!isatty(inputFd) || !isatty(outputFd)) return nullptr;
    termios original{};
    if (tcgetattr(inputFd, &original) != 0) return nullptr;
    // Guarded before the change, so that no way out leaves the mode behind.
    if (!GuardTerminal(inputFd, outputFd, original, kLeaveScreenMode)) return nullptr;
    const termios mode = ScreenMode(original);
    // If the mode cannot be set, the guard is released so that the signal handlers go back to what
    // they were.
    if (tcsetattr(inputFd, TCSANOW, &mode) != 0) {
        ReleaseTerminalGuard();
        return nullptr;
    }
    std::unique_ptr<PosixTerminal> terminal(
        new PosixTerminal(inputFd, outputFd, EnvironmentIsUtf8()));
    // Automatic wrap is turned off only once the raw mode is in place; the guard's leave sequence
    // turns it back on.
    terminal->Write(kEnterScreenMode);
    return terminal;
}

PosixTerminal::~PosixTerminal() { ReleaseTerminalGuard(); }

void PosixTerminal::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(outputFd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A partial write is not an error: the loop sends the remainder.
        if (written <= 0) return;  // the terminal went away; the screen never reports errors
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::size_t PosixTerminal::ReadAvailable(std::string& into, std::size_t limit) {
    pollfd waiting{inputFd_, POLLIN, 0};
    // Poll with a zero timeout never waits; a hang-up or error without POLLIN reads nothing and
    // reports zero.
    if (limit == 0 || poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0) return 0;
    std::string chunk(limit, '\0');
    const ssize_t got = read(inputFd_, chunk.data(), limit);
    if (got <= 0) return 0;
    into.append(chunk, 0, static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
}

TerminalSize PosixTerminal::Size() const {
    winsize window{};
    // A size of zero columns or rows counts as unknown and falls back to the default 80 by 25.
    if (ioctl(outputFd_, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
        return TerminalSize{};
    }
    return {window.ws_col, window.ws_row};
}
