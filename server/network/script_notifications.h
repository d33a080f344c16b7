// The script callbacks the network raises while it admits clients and relays actions.
// Until the script host routes them, connect and text consent and the others do nothing.
#pragma once

#include <cstdint>

class ScriptNotifications {
public:
    virtual ~ScriptNotifications() = default;
    // False when a script refused the client; the player does not exist yet.
    virtual bool NotifyPlayerConnect(int16_t playerId, const char* name);
    // The player still exists while this runs.
    virtual void NotifyPlayerDisconnect(int16_t playerId);
    virtual void NotifyPlayerSpawn(int16_t playerId, uint8_t classIndex);
    // False when a script suppressed the chat line.
    virtual bool NotifyPlayerText(int16_t playerId, const char* text);
};

// The routing the server's network manager uses.
ScriptNotifications& ServerScriptNotifications();
