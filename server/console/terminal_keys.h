// Keyboard input of the console screen: raw terminal bytes decoded into the
// key codes the screen dispatches on, one key at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TerminalDevice;

// An ordinary key by its character code, or an extended key by the scan code
// that follows the 224 prefix of the keyboard's extended keys.
struct ConsoleKey {
    enum class Kind : std::uint8_t { Character, Extended };
    Kind kind = Kind::Character;
    std::uint8_t code = 0;
    bool operator==(const ConsoleKey&) const = default;
};

inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEscape = 27;

inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPageUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPageDown = 81;
inline constexpr std::uint8_t kScanDelete = 83;

constexpr ConsoleKey CharacterKey(std::uint8_t code) {
    return {ConsoleKey::Kind::Character, code};
}
constexpr ConsoleKey ExtendedKey(std::uint8_t scan) { return {ConsoleKey::Kind::Extended, scan}; }

struct KeyDecodeResult {
    enum class Status : std::uint8_t {
        Key,         // `key` was decoded from the first `consumed` bytes
        Ignored,     // the first `consumed` bytes are a key the screen does not use
        Incomplete,  // the bytes start a sequence whose rest has not arrived yet
    };
    Status status = Status::Incomplete;
    ConsoleKey key;
    std::size_t consumed = 0;
};

// Escape sequences longer than this are dropped unread.
inline constexpr std::size_t kLongestKeySequence = 32;

// Decodes the first key of `pending`. `stalled` says that no byte arrived
// since these were last seen incomplete: a lone ESC then is the Escape key and
// a cut-off sequence is dropped.
KeyDecodeResult DecodeKey(std::string_view pending, bool stalled);

// Holds the bytes read from the terminal and hands out one key per call.
class TerminalKeyReader {
public:
    // The next key, or none when no complete key is waiting. Never blocks.
    std::optional<ConsoleKey> Next(TerminalDevice& device);

private:
    std::string pending_;
    // The pending bytes were an incomplete sequence at the previous call.
    bool waiting_ = false;
};
