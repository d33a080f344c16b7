// Where the master server list lives: the host and TCP port taken from sv_master.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MasterAddress {
    std::string host;
    std::uint16_t port = 80;

    bool operator==(const MasterAddress&) const = default;
};

// Reads "host" or "host:port". The port defaults to 80 and must be 1 to 65535.
// Empty text, an empty host or a malformed port give no address.
std::optional<MasterAddress> ParseMasterAddress(std::string_view text);
