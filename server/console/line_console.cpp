// Line console over a file descriptor and a stdio stream.
#include "line_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

LineConsole::LineConsole(ConsoleRegistry& registry, int inputFd, std::FILE* output)
    : registry_(registry), inputFd_(inputFd), output_(output) {}

void LineConsole::SetTitle(std::string_view) {
    // A plain stream has no title row.
}

void LineConsole::Output(std::string_view text) {
    // Write errors (a closed pipe) are ignored: the server runs on.
    std::fwrite(text.data(), 1, text.size(), output_);
    std::fputc('\n', output_);
    std::fflush(output_);
}

void LineConsole::ReadAvailable() {
    if (endOfInput_) return;
    pollfd request{inputFd_, POLLIN, 0};
    const int ready = ::poll(&request, 1, 0);
    if (ready < 0) {
        if (errno != EINTR) endOfInput_ = true;
        return;
    }
    if (ready == 0) return;
    if ((request.revents & POLLNVAL) != 0) {
        endOfInput_ = true;
        return;
    }
    char buffer[4096];
    const ssize_t count = ::read(inputFd_, buffer, sizeof buffer);
    if (count > 0) {
        pending_.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        endOfInput_ = true;
    }
}

bool LineConsole::TakeLine(std::string& line) {
    const std::size_t newline = pending_.find('\n');
    std::size_t length = newline;
    if (newline == std::string::npos) {
        // A last line without a line break, or an overlong one, runs as is.
        if (pending_.empty() || (!endOfInput_ && pending_.size() < kMaxLineLength)) return false;
        length = std::min(pending_.size(), kMaxLineLength);
    }
    line = pending_.substr(0, length);
    pending_.erase(0, newline == std::string::npos ? length : length + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void LineConsole::Poll() {
    std::string line;
    if (!TakeLine(line)) {
        ReadAvailable();
        if (!TakeLine(line)) return;
    }
    Output("> " + registry_.MaskSecretArguments(line));
    registry_.ExecuteLine(line);
}
