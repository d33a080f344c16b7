// Choice of the console front end for this process.
#include "console_frontend.h"

#include <unistd.h>

#include "line_console.h"

std::unique_ptr<ConsoleFrontEnd> MakeConsoleFrontEnd() {
    return std::make_unique<LineConsole>(gConsoleRegistry, STDIN_FILENO, stdout);
}
