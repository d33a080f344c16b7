// Puts a terminal's attributes back on every way out of the process: normal
// exit, fatal signals and crashes. One terminal at a time can be guarded.
#pragma once

#include <termios.h>

#include <string_view>

// Remembers the attributes to restore on `inputFd` and the bytes that take the
// terminal out of the screen's mode, and installs the handlers. Signals the
// process already handles or ignores keep their handlers. False while another
// terminal is guarded.
bool GuardTerminal(int inputFd, int outputFd, const termios& original,
                   std::string_view leaveSequence);

// Restores now if still guarded; async-signal-safe, later calls do nothing.
void RestoreGuardedTerminal();

// Restores, then gives the signals their previous handlers back.
void ReleaseTerminalGuard();
