// The text the peer answers unconnected pings with.
#pragma once

#include <string>

struct ServerInfoFields {
    std::string hostname;
    std::string gamemode;
    int players = 0;
    int capacity = 0;
    bool password = false;
};

// Seven fields, each followed by the byte 0x01: host name, gamemode, "World", players,
// capacity, password flag, and an empty field. RakNet refuses ping replies of 400 bytes
// or more, so an overlong host name is cut to 200 bytes and a gamemode name to 150.
std::string BuildServerInfo(const ServerInfoFields& fields);
