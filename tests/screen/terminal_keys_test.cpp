// Decoding of terminal key bytes into the console screen's key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal_keys.h"
#include "model_terminal.h"

namespace {

using Status = KeyDecodeResult::Status;

// Each case hands DecodeKey one byte string and whether input has stalled, then checks the status
// and the byte count consumed. Incomplete cases consume 0, so the bytes stay pending; the same
// lone ESC becomes the Escape key once stalled. "\r\n" is one Enter of 2 bytes, and a run of 40
// parameter digits is dropped after kLongestKeySequence bytes.
TEST(TerminalKeys, DecodesTheFirstKeyOfThePendingBytes) {
    const struct {
        std::string bytes;
        bool stalled;
        Status status;
        ConsoleKey key;
        std::size_t consumed;
    } cases[] = {
        {"a", false, Status::Key, CharacterKey('a'), 1},
        {"\t", false, Status::Key, CharacterKey('\t'), 1},
        {"\xe9", false, Status::Key, CharacterKey(0xe9), 1},
        {"\x7f", false, Status::Key, CharacterKey(kKeyBackspace), 1},
        {"\b", false, Status::Key, CharacterKey(kKeyBackspace), 1},
        {"\r", false, Status::Key, CharacterKey(kKeyEnter), 1},
        {"\r\n", false, Status::Key, CharacterKey(kKeyEnter), 2},
        {"\n", false, Status::Key, CharacterKey(kKeyEnter), 1},
        {std::string(1, '\0'), false, Status::Ignored, {}, 1},
        {"\x1b[A", false, Status::Key, ExtendedKey(kScanUp), 3},
        {"\x1b[B", false, Status::Key, ExtendedKey(kScanDown), 3},
        {"\x1b[C", false, Status::Key, ExtendedKey(kScanRight), 3},
        {"\x1b[D", false, Status::Key, ExtendedKey(kScanLeft), 3},
        {"\x1bOA", false, Status::Key, ExtendedKey(kScanUp), 3},  // application cursor mode
        {"\x1b[1;5D", false, Status::Key, ExtendedKey(kScanLeft), 6},  // with Ctrl
        {"\x1b[5~", false, Status::Key, ExtendedKey(kScanPageUp), 4},
        {"\x1b[6~", false, Status::Key, ExtendedKey(kScanPageDown), 4},
        {"\x1b[3~", false, Status::Key, ExtendedKey(kScanDelete), 4},
        {"\x1b[3;2~x", false, Status::Key, ExtendedKey(kScanDelete), 6},
        {"\x1b[2~", false, Status::Ignored, {}, 4},   // Insert
        {"\x1b[H", false, Status::Ignored, {}, 3},    // Home
        {"\x1b[15~", false, Status::Ignored, {}, 5},  // F5
        {"\x1bOP", false, Status::Ignored, {}, 3},    // F1
        {"\x1b", false, Status::Incomplete, {}, 0},
        {"\x1b", true, Status::Key, CharacterKey(kKeyEscape), 1},
        {"\x1bx", false, Status::Key, CharacterKey(kKeyEscape), 1},  // Alt+x
        {"\x1b[", false, Status::Incomplete, {}, 0},
        {"\x1b[5", false, Status::Incomplete, {}, 0},
        {"\x1b[5", true, Status::Ignored, {}, 3},
        {"\x1b[5\x1b[A", false, Status::Ignored, {}, 3},  // cut off by the next sequence
        {"\x1b[" + std::string(40, '1') + "~", false, Status::Ignored, {}, kLongestKeySequence},
    };
    for (const auto& c : cases) {
        const KeyDecodeResult result = DecodeKey(c.bytes, c.stalled);
        EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.bytes);
        EXPECT_EQ(result.consumed, c.consumed) << testing::PrintToString(c.bytes);
        // Ignored and Incomplete cases leave `key` as {}, so it is compared only when a key is
        // expected.
        if (c.status == Status::Key) {
            EXPECT_EQ(result.key, c.key) << testing::PrintToString(c.bytes);
        }
    }
}

// `device` reads from `state.typed`, so a test models bytes arriving later by refilling `typed`
// between Next calls.
class KeyReaderTest : public ::testing::Test {
protected:
    // Calls Next exactly `calls` times and keeps only the calls that returned a key, so calls that
    // produced nothing leave no trace in the result.
    std::vector<ConsoleKey> Drain(int calls) {
        std::vector<ConsoleKey> keys;
        for (int i = 0; i < calls; ++i) {
            if (auto key = reader.Next(device)) keys.push_back(*key);
        }
        return keys;
    }

    // Declared before `device`, which holds a reference to it, so it is constructed first.
    ModelTerminalState state;
    ModelTerminal device{state};
    TerminalKeyReader reader;
};

// Next returns one key per call even though all six bytes are waiting, and nullopt once they are
// used up.
TEST_F(KeyReaderTest, HandsOutOneKeyPerCall) {
    state.typed = "ab\x1b[Dc";
    EXPECT_EQ(reader.Next(device), CharacterKey('a'));
    EXPECT_EQ(reader.Next(device), CharacterKey('b'));
    EXPECT_EQ(reader.Next(device), ExtendedKey(kScanLeft));
    EXPECT_EQ(reader.Next(device), CharacterKey('c'));
    EXPECT_EQ(reader.Next(device), std::nullopt);
}

// The first call keeps the partial "\x1b[" inside the reader; the second call appends "6~" to it
// and decodes Page Down.
TEST_F(KeyReaderTest, SequenceSplitAcrossReadsIsJoined) {
    state.typed = "\x1b[";
    EXPECT_EQ(reader.Next(device), std::nullopt);
    state.typed = "6~";
    EXPECT_EQ(reader.Next(device), ExtendedKey(kScanPageDown));
}

// The first call sees ESC with nothing after it and holds it back. The second call gets no new
// bytes, so the pending ESC counts as stalled and comes out as Escape.
TEST_F(KeyReaderTest, LoneEscapeBecomesTheEscapeKeyOneCallLater) {
    state.typed = "\x1b";
    EXPECT_EQ(reader.Next(device), std::nullopt);
    EXPECT_EQ(reader.Next(device), CharacterKey(kKeyEscape));
    EXPECT_EQ(reader.Next(device), std::nullopt);
}

// Insert, F5 and the NUL byte are all consumed inside one call, so 'z' comes out of Drain(1).
TEST_F(KeyReaderTest, UnusedKeysAndBrokenSequencesAreSkipped) {
    state.typed = "\x1b[2~\x1b[15~" + std::string(1, '\0') + "z";
    EXPECT_EQ(Drain(1), std::vector<ConsoleKey>{CharacterKey('z')});
    // "\x1b[99" never completes. Three calls give no key, and the following 'y' still decodes, so
    // the broken bytes do not hold up later input.
    state.typed = "\x1b[99";
    EXPECT_EQ(Drain(3), std::vector<ConsoleKey>{});
    state.typed = "y";
    EXPECT_EQ(Drain(1), std::vector<ConsoleKey>{CharacterKey('y')});
}

}  // namespace
