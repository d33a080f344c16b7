// Where the network's player events reach the scripts: the server routes them to the
// script host's callbacks (OnPlayerConnect, OnPlayerDisconnect, OnPlayerSpawn, OnPlayerText).
// The base class consents and does nothing, for a network without scripts.
#include "server/network/script_notifications.h"

#include "server/scripting/script_manager.h"

bool ScriptNotifications::NotifyPlayerConnect(int16_t, const char*) { return true; }

void ScriptNotifications::NotifyPlayerDisconnect(int16_t) {}

void ScriptNotifications::NotifyPlayerSpawn(int16_t, uint8_t) {}

bool ScriptNotifications::NotifyPlayerText(int16_t, const char*) { return true; }

namespace {

class ScriptHostNotifications : public ScriptNotifications {
public:
    bool NotifyPlayerConnect(int16_t playerId, const char* name) override {
        return gScriptManager.NotifyPlayerConnect(playerId, name);
    }
    void NotifyPlayerDisconnect(int16_t playerId) override { gScriptManager.NotifyPlayerDisconnect(playerId); }
    void NotifyPlayerSpawn(int16_t playerId, uint8_t classIndex) override {
        gScriptManager.NotifyPlayerSpawn(playerId, classIndex);
    }
    bool NotifyPlayerText(int16_t playerId, const char* text) override {
        return gScriptManager.NotifyPlayerText(playerId, text);
    }
};

}  // namespace

ScriptNotifications& ServerScriptNotifications() {
    static ScriptHostNotifications notifications;
    return notifications;
}
