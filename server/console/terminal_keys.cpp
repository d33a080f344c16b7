// Decoding of terminal key bytes: control codes, CSI and SS3 escape sequences.
#include "terminal_keys.h"

#include <algorithm>

#include "terminal_device.h"

namespace {

constexpr char kEscape = '\x1b';
// Bytes read from the terminal at a time; keys beyond them wait in the
// terminal's own input queue.
constexpr std::size_t kReadChunk = 64;
// Ignored sequences skipped within one call, so stray input cannot cost ticks.
constexpr int kIgnoredPerCall = 16;

KeyDecodeResult Key(ConsoleKey key, std::size_t consumed) {
    return {KeyDecodeResult::Status::Key, key, consumed};
}
KeyDecodeResult Ignored(std::size_t consumed) {
    return {KeyDecodeResult::Status::Ignored, {}, consumed};
}
KeyDecodeResult Incomplete() { return {}; }

// The first number of a parameter string such as "5" or "3;2".
int FirstParameter(std::string_view parameters) {
    int value = 0;
    for (char c : parameters) {
        if (c < '0' || c > '9' || value > 9999) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// What a complete sequence ESC [ or ESC O, its parameters and final byte mean.
KeyDecodeResult MapSequence(std::string_view parameters, char final, std::size_t consumed) {
    switch (final) {
        case 'A': return Key(ExtendedKey(kScanUp), consumed);
        case 'B': return Key(ExtendedKey(kScanDown), consumed);
        case 'C': return Key(ExtendedKey(kScanRight), consumed);
        case 'D': return Key(ExtendedKey(kScanLeft), consumed);
        case '~':
            switch (FirstParameter(parameters)) {
                case 3: return Key(ExtendedKey(kScanDelete), consumed);
                case 5: return Key(ExtendedKey(kScanPageUp), consumed);
                case 6: return Key(ExtendedKey(kScanPageDown), consumed);
                default: return Ignored(consumed);  // Home, End, Insert, function keys
            }
        default: return Ignored(consumed);
    }
}

// `pending` starts with ESC followed by '[' or 'O'.
KeyDecodeResult DecodeSequence(std::string_view pending, bool stalled) {
    const std::size_t limit = std::min(pending.size(), kLongestKeySequence);
    for (std::size_t i = 2; i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(pending[i]);
        if (byte >= 0x40 && byte <= 0x7e) {
            return MapSequence(pending.substr(2, i - 2), static_cast<char>(byte), i + 1);
        }
        // Only parameter and intermediate bytes may come before the final one;
        // anything else cuts the sequence off and starts the next key.
        if (byte < 0x20 || byte > 0x3f) return Ignored(i);
    }
    if (limit == kLongestKeySequence) return Ignored(limit);
    return stalled ? Ignored(pending.size()) : Incomplete();
}

}  // namespace

KeyDecodeResult DecodeKey(std::string_view pending, bool stalled) {
    if (pending.empty()) return Incomplete();
    const auto first = static_cast<unsigned char>(pending[0]);
    switch (first) {
        case 0x00:  // Ctrl-@: a NUL has no place in a console line
            return Ignored(1);
        case 0x08:
        case 0x7f:  // terminals send DEL for the Backspace key
            return Key(CharacterKey(kKeyBackspace), 1);
        case '\r':
            // A pasted CR LF is one line end, not an extra empty line.
            return Key(CharacterKey(kKeyEnter), pending.size() > 1 && pending[1] == '\n' ? 2 : 1);
        case '\n':
            return Key(CharacterKey(kKeyEnter), 1);
        case kEscape:
            if (pending.size() == 1) {
                return stalled ? Key(CharacterKey(kKeyEscape), 1) : Incomplete();
            }
            if (pending[1] == '[' || pending[1] == 'O') return DecodeSequence(pending, stalled);
            // ESC before another key (Alt+key): the Escape key, then that key.
            return Key(CharacterKey(kKeyEscape), 1);
        default:
            return Key(CharacterKey(first), 1);
    }
}

std::optional<ConsoleKey> TerminalKeyReader::Next(TerminalDevice& device) {
    for (int ignored = 0; ignored < kIgnoredPerCall;) {
        KeyDecodeResult result = DecodeKey(pending_, false);
        if (result.status == KeyDecodeResult::Status::Incomplete) {
            if (device.ReadAvailable(pending_, kReadChunk) > 0) {
                waiting_ = false;
                continue;
            }
            if (pending_.empty()) return std::nullopt;
            if (!waiting_) {
                waiting_ = true;  // give the rest of the sequence one more tick
                return std::nullopt;
            }
            result = DecodeKey(pending_, true);
        }
        waiting_ = false;
        pending_.erase(0, result.consumed);
        if (result.status == KeyDecodeResult::Status::Key) return result.key;
        ++ignored;
    }
    return std::nullopt;
}
