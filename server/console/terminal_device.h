// The terminal as the console screen sees it: bytes out, bytes in, a size.
// The POSIX terminal implements it for real; tests implement it in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TerminalSize {
    int columns = 80;
    int rows = 25;
    bool operator==(const TerminalSize&) const = default;
};

class TerminalDevice {
public:
    virtual ~TerminalDevice() = default;
    // Sends bytes (text and ANSI sequences) to the terminal.
    virtual void Write(std::string_view bytes) = 0;
    // Appends up to `limit` bytes that are waiting in the input and returns
    // how many; never waits for input.
    virtual std::size_t ReadAvailable(std::string& into, std::size_t limit) = 0;
    virtual TerminalSize Size() const = 0;
    // True when the terminal shows UTF-8, so symbols beyond ASCII may be drawn.
    virtual bool Unicode() const = 0;
};
