// Turns the console screen's drawing into ANSI output: rows of text at fixed
// positions, the title colours and the cursor, clipped to the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal_device.h"

// Appends how one byte of a text is drawn: exactly one terminal cell and never
// a control code. Printable ASCII stands for itself; control codes become
// their Unicode control pictures (or '?'), other bytes U+FFFD (or '?').
void AppendGlyph(std::string& out, unsigned char byte, bool unicode);

// The SGR sequence for a console attribute byte: low nibble the foreground,
// high nibble the background, bits 1 blue, 2 green, 4 red, 8 intensity.
std::string AttributeSequence(std::uint8_t attribute);

// Sequences that put a terminal into the screen's mode and back.
inline constexpr std::string_view kEnterScreenMode = "\x1b[?7l";  // no automatic wrap
inline constexpr std::string_view kLeaveScreenMode = "\x1b[0m\x1b[?7h";

// Collects the output of one drawing step; Flush sends it in one write.
class TerminalPainter {
public:
    explicit TerminalPainter(TerminalDevice& device) : device_(device) {}

    // The cells drawn are limited to this size.
    void SetSize(TerminalSize size) { size_ = size; }
    TerminalSize Size() const { return size_; }

    void ClearScreen();
    // Fills the cells of `row` from `column` up to `endColumn` (exclusive) with
    // `text`, one cell per byte, and blanks after it; the rest of the text is
    // cut off. Nothing beyond the terminal is drawn.
    void Text(int row, int column, std::string_view text, int endColumn);
    void SetAttribute(std::uint8_t attribute);
    void ResetAttribute();
    // The cursor is kept on the terminal even when asked for beyond it.
    void PlaceCursor(int row, int column);
    // A line end after `row`, scrolling when it is the terminal's last.
    void NewLineAfter(int row);
    void Flush();

private:
    void MoveTo(int row, int column);

    TerminalDevice& device_;
    TerminalSize size_;
    std::string buffer_;
};
