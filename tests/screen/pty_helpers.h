// Pseudo-terminal helpers for the terminal tests: a pty pair, attribute
// comparison, and reading the master side with a deadline.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

struct PtyPair {
    int master = -1;
    int slave = -1;

    PtyPair() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) master = slave = -1;
    }
    ~PtyPair() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
};

inline termios AttributesOf(int fd) {
    termios attributes{};
    tcgetattr(fd, &attributes);
    return attributes;
}

inline bool SameAttributes(const termios& a, const termios& b) {
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
        a.c_lflag != b.c_lflag) {
        return false;
    }
    for (int i = 0; i < NCCS; ++i) {
        if (a.c_cc[i] != b.c_cc[i]) return false;
    }
    return true;
}

// Reads what is there on `fd` into `into` until `done` holds or the time is up.
inline bool ReadUntil(int fd, std::string& into, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(std::min<long>(left.count(), 200))) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return done();  // the other side is gone
        into.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}
