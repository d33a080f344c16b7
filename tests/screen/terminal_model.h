// An in-memory terminal that interprets the ANSI output the console screen
// sends, so tests can read back rows, columns and colours. Anything a screen
// must never send (raw control codes, unknown sequences, positions beyond the
// terminal, text running past the right edge) is recorded as a fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TerminalModel {
public:
    // Colour indices 0-15 as in the ANSI palette (8-15 the bright ones); -1 is
    // the terminal's default colour.
    struct Cell {
        std::string glyph = " ";  // one character, UTF-8
        int foreground = -1;
        int background = -1;
    };

    TerminalModel(int columns, int rows);

    void Feed(std::string_view bytes);
    // Changes the size; the picture is kept where it fits.
    void Resize(int columns, int rows);

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    const Cell& At(int row, int column) const { return cells_[row][column]; }
    // The glyphs of a row without trailing blanks.
    std::string RowText(int row) const;
    // All rows' texts, joined by line breaks, for failure messages.
    std::string Picture() const;
    int CursorRow() const { return cursorRow_; }
    int CursorColumn() const { return cursorColumn_; }
    const std::vector<std::string>& Faults() const { return faults_; }

private:
    enum class State { Ground, Escape, Sequence, Utf8 };

    void Print(std::string glyph);
    void LineFeed();
    void RunSequence(char final);
    void SelectGraphicRendition(const std::vector<int>& parameters);
    void ClearCells(int row, int fromColumn, int toColumn);
    void Fault(std::string what);

    int columns_;
    int rows_;
    std::vector<std::vector<Cell>> cells_;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool pendingWrap_ = false;
    bool autoWrap_ = true;
    int foreground_ = -1;
    int background_ = -1;

    State state_ = State::Ground;
    std::string sequence_;  // parameter and intermediate bytes of the current CSI
    std::string utf8_;
    std::size_t utf8Length_ = 0;
    std::vector<std::string> faults_;
};
