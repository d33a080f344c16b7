// A POSIX terminal in the console screen's mode: raw, unechoed keys read
// without waiting, output in ANSI. The original mode comes back when the
// object goes, and on signals, crashes and exit (terminal_restore.h).
#pragma once

#include <termios.h>

#include <memory>

#include "terminal_device.h"

class PosixTerminal final : public TerminalDevice {
public:
    // Null when `inputFd` or `outputFd` is not a terminal, its mode cannot be
    // set, or another PosixTerminal is open.
    static std::unique_ptr<PosixTerminal> Open(int inputFd, int outputFd);
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    void Write(std::string_view bytes) override;
    std::size_t ReadAvailable(std::string& into, std::size_t limit) override;
    TerminalSize Size() const override;
    bool Unicode() const override { return unicode_; }

private:
    PosixTerminal(int inputFd, int outputFd, bool unicode)
        : inputFd_(inputFd), outputFd_(outputFd), unicode_(unicode) {}

    int inputFd_;
    int outputFd_;
    bool unicode_;
};

// The terminal's mode for the screen: keys arrive one by one, unechoed, Enter
// as CR, flow-control and suspend keys as ordinary keys; Ctrl-C still signals.
// Reads return at once (VMIN 0, VTIME 0) without O_NONBLOCK, which would
// also change standard output when it shares the open terminal.
termios ScreenMode(const termios& original);

// True when the locale settings of the environment name UTF-8.
bool EnvironmentIsUtf8();
