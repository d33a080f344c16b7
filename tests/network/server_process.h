// The real zublark-server in a temporary directory of its own, on a free UDP port,
// with its console input on a pipe and its log readable.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "free_port.h"
#include "temp_directory.h"

class ServerProcess {
public:
    // cfgLines go into cfg/server.cfg after "sv_port <port>"; files maps relative paths
    // (e.g. "gamemodes/test.nut") to their contents.
    ServerProcess(const std::string& cfgLines, const std::map<std::string, std::string>& files = {},
                  bool allowNoGamemode = true);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server and waits for "Started" in its log; false when it did not start.
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Types a console line.
    void Type(const std::string& line);
    // Types "quit" and waits for the exit code (killing the server after the timeout).
    std::optional<int> Quit(std::chrono::milliseconds timeout = std::chrono::seconds(15));

    uint16_t Port() const { return port_; }
    pid_t Pid() const { return process_ ? process_->Pid() : -1; }
    std::string Log() const;
    // Waits until the log holds `text` at least `count` times.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout, int count = 1) const;
    int CountInLog(const std::string& text) const;
    const std::filesystem::path& Directory() const { return directory_.Path(); }

private:
    TempDirectory directory_{"zublark-net"};
    uint16_t port_ = 0;
    bool allowNoGamemode_;
    std::unique_ptr<ChildProcess> process_;
};
