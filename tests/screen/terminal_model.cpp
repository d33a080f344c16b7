// In-memory ANSI terminal for the console screen tests.
#include "terminal_model.h"

#include <algorithm>
#include <cstdio>

namespace {

// Formats a byte for fault messages, e.g. 27 becomes "0x1b".
std::string Hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

}  // namespace

TerminalModel::TerminalModel(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(rows, std::vector<Cell>(columns)) {}

// Keeps existing cells where they still fit and clamps the cursor into the new size, so later
// writes index inside `cells_`. For example, a cursor at row 20, column 70 becomes row 9, column
// 39 after a resize to 40 by 10.
void TerminalModel::Resize(int columns, int rows) {
    cells_.resize(rows);
    for (auto& row : cells_) row.resize(columns);
    columns_ = columns;
    rows_ = rows;
    cursorRow_ = std::min(cursorRow_, rows - 1);
    cursorColumn_ = std::min(cursorColumn_, columns - 1);
    pendingWrap_ = false;
}

// Glyphs may be several UTF-8 bytes each. Trailing spaces are cut; for a blank row,
// find_last_not_of gives npos, npos + 1 wraps to 0, and the result is empty.
std::string TerminalModel::RowText(int row) const {
    std::string text;
    for (const Cell& cell : cells_[row]) text += cell.glyph;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The "|" prefix makes leading spaces and blank rows visible in failure output.
std::string TerminalModel::Picture() const {
    std::string picture;
    for (int row = 0; row < rows_; ++row) picture += "|" + RowText(row) + "\n";
    return picture;
}

// The parser state lives in members, so a sequence or character split across two Feed calls
// continues where it stopped. Control bytes other than ESC, CR and LF are recorded as faults and
// never reach the cells.
void TerminalModel::Feed(std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Ground:
                if (byte == 0x1b) {
                    state_ = State::Escape;
                } else if (byte == '\r') {
                    // CR also cancels a pending wrap, so the next glyph lands at column 0 of the
                    // same row.
                    cursorColumn_ = 0;
                    pendingWrap_ = false;
                } else if (byte == '\n') {
                    LineFeed();
                } else if (byte < 0x20 || byte == 0x7f) {
                    Fault("raw control " + Hex(byte));
                } else if (byte < 0x80) {
                    Print(std::string(1, c));
                } else {
                    // The lead byte sets the expected length, e.g. 0xe2 gives 3. Bytes 0x80 to
                    // 0xc1 get 0 and are rejected together with anything above 0xf4.
                    utf8Length_ = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
                    if (utf8Length_ == 0 || byte > 0xf4) {
                        Fault("invalid UTF-8 " + Hex(byte));
                    } else {
                        utf8_.assign(1, c);
                        state_ = State::Utf8;
                    }
                }
                break;
            case State::Escape:
                // Only ESC [ is accepted; any other byte after ESC is a fault and is consumed.
                if (c == '[') {
                    sequence_.clear();
                    state_ = State::Sequence;
                } else {
                    Fault(std::string("escape sequence ESC ") + c);
                    state_ = State::Ground;
                }
                break;
            case State::Sequence:
                // Bytes 0x20 to 0x3f are parameters; a byte from 0x40 to 0x7e ends the sequence.
                // The state returns to Ground before RunSequence, so an early return from it still
                // leaves the parser ready.
                if (byte >= 0x20 && byte <= 0x3f) {
                    sequence_ += c;
                } else if (byte >= 0x40 && byte <= 0x7e) {
                    state_ = State::Ground;
                    RunSequence(c);
                } else {
                    Fault("broken sequence at " + Hex(byte));
                    state_ = State::Ground;
                }
                break;
            case State::Utf8:
                // The byte that broke the character is consumed here and not looked at again in
                // Ground.
                if ((byte & 0xc0) != 0x80) {
                    Fault("cut-off UTF-8 at " + Hex(byte));
                    state_ = State::Ground;
                    break;
                }
                utf8_ += c;
                if (utf8_.size() == utf8Length_) {
                    state_ = State::Ground;
                    // C1 controls encoded in UTF-8 can drive some terminals.
                    if (utf8_.size() == 2 && static_cast<unsigned char>(utf8_[0]) == 0xc2 &&
                        static_cast<unsigned char>(utf8_[1]) < 0xa0) {
                        Fault("C1 control in UTF-8");
                    } else {
                        Print(utf8_);
                    }
                }
                break;
        }
    }
}

// Writing the last column sets `pendingWrap_` instead of moving the cursor. Only the next printed
// glyph wraps, and that counts as a fault. With auto-wrap off, the cursor stays on the last column
// and later glyphs overwrite it.
void TerminalModel::Print(std::string glyph) {
    if (pendingWrap_) {
        Fault("text wrapped past the right edge");  // the screen places every row itself
        pendingWrap_ = false;
        cursorColumn_ = 0;
        LineFeed();
    }
    cells_[cursorRow_][cursorColumn_] = Cell{std::move(glyph), foreground_, background_};
    if (cursorColumn_ + 1 < columns_) {
        ++cursorColumn_;
    } else if (autoWrap_) {
        pendingWrap_ = true;
    }
}

// On the bottom row the model scrolls: the top row is dropped, a blank row of `columns_` cells is
// appended, and the cursor stays on the last row.
void TerminalModel::LineFeed() {
    pendingWrap_ = false;
    if (cursorRow_ + 1 < rows_) {
        ++cursorRow_;
        return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(columns_);
}

// A ';' ends one parameter, and an empty parameter is kept as -1 so `parameter` substitutes the
// default. For example, "5;;7" gives {5, -1, 7}, and an empty sequence gives {-1}.
void TerminalModel::RunSequence(char final) {
    const bool isPrivate = !sequence_.empty() && sequence_[0] == '?';
    std::vector<int> parameters;
    {
        int value = -1;
        for (char c : std::string_view(sequence_).substr(isPrivate ? 1 : 0)) {
            if (c >= '0' && c <= '9') {
                // std::max turns the -1 marker into 0 before the first digit: "12" gives 0*10+1 =
                // 1, then 1*10+2 = 12.
                value = std::max(value, 0) * 10 + (c - '0');
            } else if (c == ';') {
                parameters.push_back(value);
                value = -1;
            } else {
                Fault("unexpected parameter byte in ESC[" + sequence_ + final);
                return;
            }
        }
        parameters.push_back(value);
    }
    auto parameter = [&](std::size_t i, int fallback) {
        return i < parameters.size() && parameters[i] >= 0 ? parameters[i] : fallback;
    };
    const std::string name = "ESC[" + sequence_ + final;

    // ?7 h/l switches auto-wrap, and ?25 h/l is accepted without any change; every other private
    // mode is a fault.
    if (isPrivate) {
        const int mode = parameter(0, -1);
        if (mode == 7 && (final == 'h' || final == 'l')) {
            autoWrap_ = final == 'h';
        } else if (mode != 25 || (final != 'h' && final != 'l')) {
            Fault("unknown private mode " + name);
        }
        return;
    }
    switch (final) {
        // Row and column are 1-based and default to 1. Out-of-range values are a fault but are
        // still clamped: ESC[30;90H on 80 by 25 puts the cursor at zero-based row 24, column 79.
        case 'H':
        case 'f': {
            const int row = parameter(0, 1);
            const int column = parameter(1, 1);
            if (row < 1 || row > rows_ || column < 1 || column > columns_) {
                Fault("cursor beyond the terminal: " + name);
            }
            cursorRow_ = std::clamp(row, 1, rows_) - 1;
            cursorColumn_ = std::clamp(column, 1, columns_) - 1;
            pendingWrap_ = false;
            break;
        }
        // Mode 2 clears the whole screen, and mode 0 clears from the cursor to the end of the
        // screen; the cursor itself does not move.
        case 'J':
            if (parameter(0, 0) == 2) {
                for (int row = 0; row < rows_; ++row) ClearCells(row, 0, columns_);
            } else if (parameter(0, 0) == 0) {
                ClearCells(cursorRow_, cursorColumn_, columns_);
                for (int row = cursorRow_ + 1; row < rows_; ++row) ClearCells(row, 0, columns_);
            } else {
                Fault("unknown erase " + name);
            }
            break;
        case 'K':
            // Unknown modes are faults, yet the line is still cleared from the cursor to its end.
            if (parameter(0, 0) != 0) Fault("unknown line erase " + name);
            ClearCells(cursorRow_, cursorColumn_, columns_);
            break;
        case 'm': SelectGraphicRendition(parameters); break;
        default: Fault("unknown sequence " + name);
    }
}

// Parameters apply in order, and 0 or an empty value resets both colours to -1. For example, 92
// gives 92-30-60+8 = 10 and 100 gives 8. An empty "ESC[m" parses as {-1} and also resets.
void TerminalModel::SelectGraphicRendition(const std::vector<int>& parameters) {
    // Colours from `base` (30 foreground, 40 background): the eight normal
    // ones, the eight bright ones 60 further, the default at 9.
    auto pick = [](int value, int base, int& colour) {
        if (value >= base && value <= base + 7) {
            colour = value - base;
        } else if (value >= base + 60 && value <= base + 67) {
            colour = value - base - 60 + 8;
        } else if (value == base + 9) {
            colour = -1;
        } else {
            return false;
        }
        return true;
    };
    for (int value : parameters) {
        if (value <= 0) {
            foreground_ = background_ = -1;
        } else if (!pick(value, 30, foreground_) && !pick(value, 40, background_)) {
            Fault("unknown rendition " + std::to_string(value));
        }
    }
}

void TerminalModel::ClearCells(int row, int fromColumn, int toColumn) {
    for (int column = fromColumn; column < toColumn; ++column) {
        // Cleared cells take the default foreground but keep the current background colour.
        cells_[row][column] = Cell{" ", -1, background_};
    }
}

// Faults are collected rather than thrown, so parsing goes on and the tests report every fault at
// the end.
void TerminalModel::Fault(std::string what) { faults_.push_back(std::move(what)); }
