// ANSI output of the console screen, with every byte of text made harmless.
#include "terminal_painter.h"

#include <algorithm>

namespace {

// UTF-8 of a code point below U+10000.
void AppendUtf8(std::string& out, unsigned codePoint) {
    // Picks the encoding length from the size of the code point: one byte below 0x80, two below
    // 0x800, otherwise three; for example U+241B gives 0xe2 0x90 0x9b.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xc0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
}

// Console colour bits (1 blue, 2 green, 4 red) in ANSI order (1 red, 2 green, 4 blue).
int AnsiColour(unsigned bits) { return ((bits & 1) << 2) | (bits & 2) | ((bits & 4) >> 2); }

}  // namespace

// Every branch appends exactly one glyph, so one input byte always fills one terminal cell and the
// column counting in Text stays right.
void AppendGlyph(std::string& out, unsigned char byte, bool unicode) {
    if (byte >= 0x20 && byte < 0x7f) {
        out += static_cast<char>(byte);
    } else if (!unicode) {
        out += '?';
    } else if (byte < 0x20) {
        AppendUtf8(out, 0x2400 + byte);  // control pictures: U+241B for ESC
    } else if (byte == 0x7f) {
        // DEL lies outside the 0x2400 + byte range of the other control codes, so its control
        // picture is picked by hand.
        AppendUtf8(out, 0x2421);
    } else {
        AppendUtf8(out, 0xfffd);
    }
}

// For example, attribute 0x1F has foreground 0xF, so base 90 plus AnsiColour(7) = 97, and
// background 1, so base 40 plus AnsiColour(1) = 44, giving "\x1b[0;97;44m"; the leading 0 clears
// earlier attributes first.
std::string AttributeSequence(std::uint8_t attribute) {
    const unsigned foreground = attribute & 0x0f;
    const unsigned background = attribute >> 4;
    const int foregroundBase = (foreground & 8) ? 90 : 30;
    const int backgroundBase = (background & 8) ? 100 : 40;
    return "\x1b[0;" + std::to_string(foregroundBase + AnsiColour(foreground)) + ';' +
           std::to_string(backgroundBase + AnsiColour(background)) + 'm';
}

void TerminalPainter::ClearScreen() { buffer_ += "\x1b[0m\x1b[H\x1b[2J"; }

void TerminalPainter::Text(int row, int column, std::string_view text, int endColumn) {
    // A start outside the terminal drops the whole call rather than clipping, so negative columns
    // are never drawn.
    if (row < 0 || row >= size_.rows || column < 0 || column >= size_.columns) return;
    endColumn = std::min(endColumn, size_.columns);
    MoveTo(row, column);
    const bool unicode = device_.Unicode();
    for (unsigned char byte : text) {
        if (column >= endColumn) return;
        AppendGlyph(buffer_, byte, unicode);
        ++column;
    }
    // The padding uses the current attribute and overwrites what an earlier frame left in these
    // cells.
    if (column < endColumn) buffer_.append(static_cast<std::size_t>(endColumn - column), ' ');
}

void TerminalPainter::SetAttribute(std::uint8_t attribute) {
    buffer_ += AttributeSequence(attribute);
}

void TerminalPainter::ResetAttribute() { buffer_ += "\x1b[0m"; }

void TerminalPainter::PlaceCursor(int row, int column) {
    // The max with zero keeps the clamp bounds ordered when the size has no rows or columns.
    MoveTo(std::clamp(row, 0, std::max(size_.rows - 1, 0)),
           std::clamp(column, 0, std::max(size_.columns - 1, 0)));
}

void TerminalPainter::NewLineAfter(int row) {
    if (row + 1 < size_.rows) {
        MoveTo(row + 1, 0);
    } else {
        MoveTo(std::max(size_.rows - 1, 0), 0);
        // On the last row a CR LF scrolls the terminal up one line.
        buffer_ += "\r\n";
    }
}

void TerminalPainter::Flush() {
    if (buffer_.empty()) return;
    device_.Write(buffer_);
    buffer_.clear();
}

void TerminalPainter::MoveTo(int row, int column) {
    // ANSI cursor positions count from 1, so row 0, column 0 becomes "\x1b[1;1H".
    buffer_ += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}
