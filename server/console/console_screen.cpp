// Console screen: output wrapping and scroll-back, line editing, history,
// paging, and the confirmation of a line.
#include "console_screen.h"

#include <algorithm>
#include <utility>

#include "console_registry.h"

namespace {

// Tab stops every 8 columns, measured from the start of the wrapped output line.
constexpr int kTabStop = 8;
// The prompt takes two cells of the input row, which DrawInputRow subtracts from the columns left
// for the edit line.
constexpr std::string_view kPrompt = "> ";

}  // namespace

ConsoleScreen::ConsoleScreen(ConsoleRegistry& registry, std::unique_ptr<TerminalDevice> terminal)
    : registry_(registry), terminal_(std::move(terminal)), painter_(*terminal_) {
    // The layout is computed before the first draw, so columns_ and areaHeight_ already match the
    // terminal.
    UpdateLayout();
    DrawAll();
    painter_.Flush();
}

ConsoleScreen::~ConsoleScreen() {
    painter_.ResetAttribute();
    painter_.NewLineAfter(InputRow());
    painter_.Flush();
}

// Row 0 is the title, output fills rows from 1 on, and input sits just below the last shown output
// line. With 3 stored lines and an area of 20 rows it is row 4; with 100 lines it is row 21.
int ConsoleScreen::InputRow() const {
    return static_cast<int>(std::min<std::size_t>(outputLines_.size(), areaHeight_)) + 1;
}

void ConsoleScreen::SetTitle(std::string_view title) {
    // A resize redraws the whole screen with the old title first; DrawTitle then overwrites that
    // row with the new title.
    if (UpdateLayout()) DrawAll();
    title_ = title;
    DrawTitle();
    PlaceInputCursor();
    painter_.Flush();
}

void ConsoleScreen::Output(std::string_view text) {
    const bool resized = UpdateLayout();
    // The text is stored before drawing, so a full redraw after a resize already includes it.
    AddText(text);
    if (resized) {
        DrawAll();
    } else {
        DrawOutputArea();
        DrawInputRow();
    }
    painter_.Flush();
}

void ConsoleScreen::Poll() {
    if (UpdateLayout()) {
        DrawAll();
        painter_.Flush();
    }
    // At most one key is handled per call, so a pasted line arrives over several ticks.
    if (const auto key = keys_.Next(*terminal_)) ProcessKey(*key);
}

void ConsoleScreen::ProcessKey(ConsoleKey key) {
    if (key.kind == ConsoleKey::Kind::Character) {
        switch (key.code) {
            case 0: break;  // no character
            case kKeyBackspace: Backspace(); break;
            case kKeyEnter: ConfirmLine(); break;
            default: InsertCharacter(static_cast<char>(key.code)); break;
        }
    } else {
        switch (key.code) {
            case kScanUp: BrowseHistory(true); break;
            case kScanDown: BrowseHistory(false); break;
            case kScanLeft: MoveCursor(-1); break;
            case kScanRight: MoveCursor(1); break;
            case kScanPageUp: PageUp(); break;
            case kScanPageDown: PageDown(); break;
            case kScanDelete: Delete(); break;
            default: break;  // Home, End, Insert and the rest
        }
    }
    painter_.Flush();
}

// --- layout and drawing ---

bool ConsoleScreen::UpdateLayout() {
    TerminalSize size = terminal_->Size();
    // A non-positive size from the terminal falls back to a default-constructed TerminalSize.
    if (size.columns <= 0 || size.rows <= 0) size = TerminalSize{};
    const bool changed = size != painter_.Size();
    painter_.SetSize(size);
    columns_ = std::min(size.columns, kWidth);
    const int oldHeight = areaHeight_;
    // Two rows go to the title and the input row; the rest, capped at kAreaHeight, shows output.
    areaHeight_ = std::clamp(size.rows - 2, 0, kAreaHeight);
    if (areaHeight_ != oldHeight) {
        // Keep a view that showed the newest lines on the newest lines.
        const auto count = static_cast<long>(outputLines_.size());
        const auto view = static_cast<long>(viewStart_);
        const long lastStart = std::max(count - areaHeight_, 0L);
        // For example, with 100 lines, an old height of 20 and a view at 80, the view was at the
        // end; a new height of 30 moves it to 70. A view at 10 stays at 10.
        viewStart_ = static_cast<std::size_t>(view >= count - oldHeight ? lastStart
                                                                        : std::min(view, lastStart));
    }
    return changed;
}

void ConsoleScreen::DrawAll() {
    painter_.ClearScreen();
    DrawTitle();
    DrawOutputArea();
    DrawInputRow();
}

void ConsoleScreen::DrawTitle() {
    painter_.SetAttribute(kTitleAttribute);
    painter_.Text(0, 0, title_, columns_);
    painter_.ResetAttribute();
}

// Every shown row is written whole; rows below the last output line are left alone.
void ConsoleScreen::DrawOutputArea() {
    for (int i = 0; i < areaHeight_ && viewStart_ + i < outputLines_.size(); ++i) {
        painter_.Text(1 + i, 0, outputLines_[viewStart_ + i], columns_);
    }
}

// The whole input row is redrawn: the prompt, the part of the edit line that
// fits, blanks to the end. A line wider than the row scrolls with the cursor.
void ConsoleScreen::DrawInputRow() {
    const std::string& edit = EditLine();
    // With 10 columns, cells is 8 and lastCursorCell is 7. For a 12-character line with the cursor
    // at 12, inputScroll_ becomes 5, characters 5 to 11 are shown, and the cursor lands at column
    // 9.
    const std::size_t cells = static_cast<std::size_t>(std::max(columns_ - 2, 1));
    const std::size_t lastCursorCell = cells - 1;
    inputScroll_ = std::min(inputScroll_, cursor_);
    if (cursor_ - inputScroll_ > lastCursorCell) inputScroll_ = cursor_ - lastCursorCell;
    // When the line has shrunk, this pulls the scroll back so the row never starts past what can
    // be filled.
    inputScroll_ =
        std::min(inputScroll_, edit.size() > lastCursorCell ? edit.size() - lastCursorCell : 0);

    std::string row(kPrompt);
    row.append(edit, inputScroll_, cells);
    painter_.Text(InputRow(), 0, row, columns_);
    PlaceInputCursor();
}

void ConsoleScreen::PlaceInputCursor() {
    painter_.PlaceCursor(InputRow(), static_cast<int>(kPrompt.size() + cursor_ - inputScroll_));
}

// --- output ---

void ConsoleScreen::AddText(std::string_view text) {
    std::string line;
    // Wrapping is at kWidth, not at the current columns_; narrower terminals cut rows off in Text.
    // Each '\n' stores a line, even an empty one.
    auto storeLine = [&] { StoreOutputLine(std::exchange(line, std::string())); };
    for (char c : text) {
        if (c == '\n') {
            storeLine();
            continue;
        }
        if (c == '\t') {
            const int column = static_cast<int>(line.size());
            // The next tab stop at least two columns further.
            const int spaces = column % kTabStop == kTabStop - 1 ? kTabStop + 1
                                                                  : kTabStop - column % kTabStop;
            for (int i = 0; i < spaces; ++i) {
                line += ' ';
                if (line.size() == static_cast<std::size_t>(kWidth)) storeLine();
            }
            continue;
        }
        line += c;
        if (line.size() == static_cast<std::size_t>(kWidth)) storeLine();
    }
    // A trailing "\n" therefore adds no extra empty line.
    if (!line.empty()) storeLine();
}

void ConsoleScreen::StoreOutputLine(std::string line) {
    // Below capacity, every line beyond the area height advances viewStart_ by one, whether or not
    // the view was at the end.
    if (outputLines_.size() < kOutputCapacity) {
        outputLines_.push_back(std::move(line));
        if (outputLines_.size() > static_cast<std::size_t>(areaHeight_)) ++viewStart_;
    } else {
        // Full: the oldest line goes; a view at the end keeps showing the newest.
        outputLines_.pop_front();
        outputLines_.push_back(std::move(line));
    }
}

// --- line editing ---

void ConsoleScreen::InsertCharacter(char c) {
    if (EditLine().size() >= kEditLineLimit) return;
    // Any edit makes the line being edited the browse position again.
    browseIndex_ = EditIndex();
    Edit().insert(cursor_, 1, c);
    ++cursor_;
    DrawInputRow();
}

void ConsoleScreen::Backspace() {
    if (cursor_ == 0) return;
    browseIndex_ = EditIndex();
    --cursor_;
    Edit().erase(cursor_, 1);
    DrawInputRow();
}

void ConsoleScreen::Delete() {
    if (cursor_ >= EditLine().size()) return;
    browseIndex_ = EditIndex();
    Edit().erase(cursor_, 1);
    DrawInputRow();
}

void ConsoleScreen::MoveCursor(int step) {
    if (step < 0 && cursor_ > 0) {
        --cursor_;
    } else if (step > 0 && cursor_ < EditLine().size()) {
        ++cursor_;
    } else {
        return;
    }
    DrawInputRow();
}

// The recalled line replaces what was typed; the typed text is not kept.
void ConsoleScreen::BrowseHistory(bool back) {
    const std::size_t count = inputLines_.size();
    // With four entries (three recalled lines and the edit line), newest is index 2. Up goes 2, 1,
    // 0 and wraps back to 2; Down goes 0, 1, 2 and wraps to 0.
    const std::size_t newest = count >= 2 ? count - 2 : 0;
    if (back) {
        browseIndex_ = browseIndex_ > 0 ? browseIndex_ - 1 : newest;
    } else {
        browseIndex_ = count >= 2 && browseIndex_ < newest ? browseIndex_ + 1 : 0;
    }
    if (browseIndex_ != EditIndex()) Edit() = inputLines_[browseIndex_];
    cursor_ = EditLine().size();
    DrawInputRow();
}

// --- paging ---

void ConsoleScreen::PageUp() {
    if (viewStart_ == 0) return;
    const auto height = static_cast<std::size_t>(areaHeight_);
    // Moves one area height back and stops at the first line.
    viewStart_ = viewStart_ < height ? 0 : viewStart_ - height;
    DrawOutputArea();
    PlaceInputCursor();
}

void ConsoleScreen::PageDown() {
    const auto count = static_cast<long>(outputLines_.size());
    // This goes negative when fewer lines than the area exist, so the early return leaves the view
    // alone.
    const long lastStart = count - areaHeight_;
    if (static_cast<long>(viewStart_) >= lastStart) return;
    viewStart_ = static_cast<std::size_t>(
        std::min(static_cast<long>(viewStart_) + areaHeight_, lastStart));
    DrawOutputArea();
    PlaceInputCursor();
}

// --- Enter ---

void ConsoleScreen::ConfirmLine() {
    // This is measured before the echo is stored, to decide whether the echo can simply be drawn
    // into the area.
    const bool areaFull = outputLines_.size() >= static_cast<std::size_t>(areaHeight_);
    std::string line = EditLine();
    // Everything from the first '\b' byte on is dropped, both from the executed line and from
    // history.
    if (const auto backspace = line.find('\b'); backspace != std::string::npos) {
        line.resize(backspace);
    }
    // The current slot keeps the cut line as history, and a fresh empty slot becomes the edit
    // line. At kInputCapacity the oldest entry goes first.
    Edit() = line;
    if (inputLines_.size() >= kInputCapacity) inputLines_.erase(inputLines_.begin());
    inputLines_.emplace_back();
    browseIndex_ = EditIndex();
    cursor_ = 0;
    inputScroll_ = 0;

    AddText(std::string(kPrompt) + registry_.MaskSecretArguments(line));
    // While the area is not full the echo takes the row the typed line was on;
    // otherwise it shows with the next redraw of the area.
    if (!areaFull) DrawOutputArea();
    DrawInputRow();
    painter_.Flush();

    // The screen is flushed before execution so the echo precedes the command's own output. The
    // input row is redrawn afterwards because new output lines may have moved it down.
    registry_.ExecuteLine(line);

    DrawInputRow();
    painter_.Flush();
}
