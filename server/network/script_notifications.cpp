// Where the network's player events reach the scripts. The script host routes these
// to its callbacks (OnPlayerConnect, OnPlayerDisconnect, OnPlayerSpawn, OnPlayerText).
#include "server/network/script_notifications.h"

bool ScriptNotifications::NotifyPlayerConnect(int16_t, const char*) { return true; }

void ScriptNotifications::NotifyPlayerDisconnect(int16_t) {}

void ScriptNotifications::NotifyPlayerSpawn(int16_t, uint8_t) {}

bool ScriptNotifications::NotifyPlayerText(int16_t, const char*) { return true; }

ScriptNotifications& ServerScriptNotifications() {
    static ScriptNotifications notifications;
    return notifications;
}
