// Line console: the console front end when input is not a terminal (a pipe,
// a file, a service manager). Reads lines without blocking the tick, echoes
// each as "> %s" and runs it; writes every logged message to the output.
#pragma once

#include <cstdio>
#include <string>

#include "console_frontend.h"
#include "console_registry.h"

class LineConsole : public ConsoleFrontEnd {
public:
    // Longest line kept; a longer one is run as soon as this much has arrived.
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

    LineConsole(ConsoleRegistry& registry, int inputFd, std::FILE* output);

    void SetTitle(std::string_view title) override;
    // The text as one or more lines, flushed at once.
    void Output(std::string_view text) override;
    // Runs at most one complete line; never waits for input.
    void Poll() override;

    // End of input was reached (not an error: the server runs on).
    bool AtEndOfInput() const { return endOfInput_; }

private:
    void ReadAvailable();
    bool TakeLine(std::string& line);

    ConsoleRegistry& registry_;
    int inputFd_;
    std::FILE* output_;
    std::string pending_;
    bool endOfInput_ = false;
};
