// The operator's console as the server core sees it: a title, the output of
// every logged message, and a poll for input once per tick.
#pragma once

#include <memory>
#include <string_view>

class ConsoleFrontEnd {
public:
    virtual ~ConsoleFrontEnd() = default;
    virtual void SetTitle(std::string_view title) = 0;  // Init step 3
    virtual void Output(std::string_view text) = 0;     // every logged message (may hold '\n')
    virtual void Poll() = 0;  // Tick step 1: at most one key / one line; runs ExecuteLine
};

// The console screen when stdin and stdout are terminals, the line console
// otherwise. Both execute lines on gConsoleRegistry.
std::unique_ptr<ConsoleFrontEnd> MakeConsoleFrontEnd();
