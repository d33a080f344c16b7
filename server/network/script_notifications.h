// The script callbacks the network raises while it admits clients and relays actions.
// This base consents and does nothing; the server's routing forwards to the script host.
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

// The routing the server's network manager uses: the script host's callbacks.
ScriptNotifications& ServerScriptNotifications();
