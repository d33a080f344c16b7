// A terminal device backed by the in-memory terminal model and a queue of
// typed bytes, for driving the console screen in tests.
#pragma once

#include <algorithm>
#include <string>

#include "console/terminal_device.h"
#include "terminal_model.h"

struct ModelTerminalState {
    TerminalModel model{80, 25};
    std::string typed;  // bytes waiting in the keyboard input
    bool unicode = true;
};

class ModelTerminal final : public TerminalDevice {
public:
    explicit ModelTerminal(ModelTerminalState& state) : state_(state) {}

    void Write(std::string_view bytes) override { state_.model.Feed(bytes); }
    std::size_t ReadAvailable(std::string& into, std::size_t limit) override {
        const std::size_t count = std::min(limit, state_.typed.size());
        into.append(state_.typed, 0, count);
        state_.typed.erase(0, count);
        return count;
    }
    TerminalSize Size() const override { return {state_.model.Columns(), state_.model.Rows()}; }
    bool Unicode() const override { return state_.unicode; }

private:
    ModelTerminalState& state_;
};

// Key bytes as a terminal sends them.
namespace keys {
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kEnter = "\r";
}  // namespace keys
