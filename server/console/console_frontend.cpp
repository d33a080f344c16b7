// Choice of the console front end for this process.
#include "console_frontend.h"

#include <unistd.h>

#include "console_screen.h"
#include "line_console.h"
#include "terminal_posix.h"

std::unique_ptr<ConsoleFrontEnd> MakeConsoleFrontEnd() {
    // The screen needs a terminal on both sides; pipes, files and service
    // managers get the line console.
    if (auto terminal = PosixTerminal::Open(STDIN_FILENO, STDOUT_FILENO)) {
        return std::make_unique<ConsoleScreen>(gConsoleRegistry, std::move(terminal));
    }
    return std::make_unique<LineConsole>(gConsoleRegistry, STDIN_FILENO, stdout);
}
