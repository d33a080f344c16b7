// Asks a server for its information reply without connecting.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ServerPingReply {
    std::string hostname;
    std::string gamemode;
    std::string location;
    int players = 0;
    int maxPlayers = 0;
    bool password = false;
    std::string raw;  // the reply bytes exactly as sent
};

// Splits the reply text into its fields at each 0x01; none when it is malformed.
std::optional<ServerPingReply> ParseServerInfo(const std::string& reply);
// Sends an unconnected ping and waits for the answer.
std::optional<ServerPingReply> PingServer(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);
std::string ToJson(const ServerPingReply& reply);
