// A call the server made on this client, decoded.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "RakNetTypes.h"
#include "shared/records.h"

using ClientRecord =
    std::variant<NetworkPlayerConnectionErrorData, NetworkClientInfoData, NetworkPlayerFullUpdateData,
                 NetworkVehicleFullUpdateData, NetworkPlayerDisconnectionData, NetworkPlayerSpawnData,
                 NetworkPlayerChatData, NetworkPlayerMoveData, NetworkPlayerJumpData, NetworkPlayerDuckData,
                 NetworkPlayerEntranceInVehicleData, NetworkPlayerCancelEntranceInVehicleData,
                 NetworkPlayerExitFromVehicleData, NetworkPlayerFireData, NetworkPlayerAimData,
                 NetworkPlayerWeaponChangeData, NetworkPlayerHealthAndArmorChangeData, NetworkPlayerModelChangeData,
                 NetworkPlayerComponentsChangeData>;

struct ReceivedCall {
    std::string call;             // the identifier without "&NetworkManager::"
    RakNet::NetworkID objectId;   // the object the server addressed
    ClientRecord record;
};

// Connection outcomes of the client's own RakNet connection.
enum class ConnectionEvent { Connected, Disconnected, Refused };

struct ReceivedEvent {
    ConnectionEvent event;
    std::string reason;  // RakNet's name of the message that caused it
};

// One JSON object on one line: {"bot":N,"call":...,fields...} or {"bot":N,"event":...}.
std::string ToJson(int bot, const ReceivedCall& call);
std::string ToJson(int bot, const ReceivedEvent& event);
