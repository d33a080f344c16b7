// The server's network manager, reading its settings from the server core.
#include "server/core/server_core.h"
#include "server/network/network_manager.h"
#include "server/network/script_notifications.h"
#include "server/world/player_registry.h"
#include "server/world/vehicle_registry.h"

namespace {

NetworkSettings ReadServerCoreSettings() {
    return {gServerCore.Hostname().value_or(""), gServerCore.GamemodeName().value_or(""),
            gServerCore.Password().value_or("")};
}

}  // namespace

NetworkManager gNetworkManager(gPlayerRegistry, gVehicleRegistry, ServerScriptNotifications(),
                               ReadServerCoreSettings);
