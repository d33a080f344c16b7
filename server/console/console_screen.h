// The console screen: a coloured title row, a scrolling output area with
// scroll-back, and an input line with editing and a history, drawn on a
// terminal. A confirmed line is echoed and run with the registry's ExecuteLine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_frontend.h"
#include "terminal_device.h"
#include "terminal_keys.h"
#include "terminal_painter.h"

class ConsoleRegistry;

class ConsoleScreen final : public ConsoleFrontEnd {
public:
    static constexpr int kWidth = 80;
    static constexpr int kAreaHeight = 23;
    static constexpr std::size_t kOutputCapacity = 1024;
    static constexpr std::size_t kInputCapacity = 255;
    // The edit line stops growing here; the cursor arithmetic is 8-bit.
    static constexpr std::size_t kEditLineLimit = 255;
    // Bright green characters on a dark grey background.
    static constexpr std::uint8_t kTitleAttribute = 0x8a;

    // Draws the empty frame at once: the coloured title row and the prompt.
    ConsoleScreen(ConsoleRegistry& registry, std::unique_ptr<TerminalDevice> terminal);
    // Leaves the last picture on the terminal with the cursor below it.
    ~ConsoleScreen() override;
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    void SetTitle(std::string_view title) override;
    // Adds a finished text to the output (wrapped, tabs expanded) and redraws.
    void Output(std::string_view text) override;
    // Handles at most one key; never waits for one.
    void Poll() override;
    void ProcessKey(ConsoleKey key);

    const std::deque<std::string>& OutputLines() const { return outputLines_; }
    const std::string& EditLine() const { return inputLines_.back(); }
    // The older input lines, oldest first, then the edit line.
    const std::vector<std::string>& InputLines() const { return inputLines_; }
    std::size_t Cursor() const { return cursor_; }
    std::size_t ViewStart() const { return viewStart_; }
    int AreaHeight() const { return areaHeight_; }
    int InputRow() const;

private:
    std::size_t EditIndex() const { return inputLines_.size() - 1; }
    std::string& Edit() { return inputLines_.back(); }

    // Layout from the terminal size; true when it changed.
    bool UpdateLayout();
    void DrawAll();
    void DrawTitle();
    void DrawOutputArea();
    void DrawInputRow();
    void PlaceInputCursor();

    void AddText(std::string_view text);
    void StoreOutputLine(std::string line);

    void InsertCharacter(char c);
    void Backspace();
    void Delete();
    void MoveCursor(int step);
    void BrowseHistory(bool back);
    void PageUp();
    void PageDown();
    void ConfirmLine();

    ConsoleRegistry& registry_;
    std::unique_ptr<TerminalDevice> terminal_;
    TerminalPainter painter_;
    TerminalKeyReader keys_;

    std::string title_;
    std::deque<std::string> outputLines_;
    std::vector<std::string> inputLines_{std::string()};
    std::size_t browseIndex_ = 0;
    std::size_t cursor_ = 0;
    std::size_t viewStart_ = 0;

    // Layout on the actual terminal: at most 80 columns, an output area of at
    // most 23 rows that shrinks on a terminal below 25 rows (none below 3).
    int columns_ = kWidth;
    int areaHeight_ = kAreaHeight;
    // First character of the edit line shown when it is wider than the row.
    std::size_t inputScroll_ = 0;
};
