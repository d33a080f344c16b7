// Game protocol constants: procedure identifiers, object ids, error codes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace protocol {

// The only protocol version the server accepts in a connection request.
inline constexpr int16_t kProtocolVersion = 5;

// Object ids carried (as a 64-bit RakNet NetworkID) at the head of every call.
inline constexpr uint64_t kServerObjectId = 0;       // the server's NetworkManager
inline constexpr uint64_t kPendingObjectId = 65534;  // any client that has no slot yet
// A client in slot s is addressed as s + 1.
inline constexpr uint64_t ClientObjectId(int16_t slot) { return static_cast<uint64_t>(slot) + 1; }

// Every identifier starts with this text; the name after it is spelled "Reciev...".
inline constexpr std::string_view kIdentifierPrefix = "&NetworkManager::";

// Procedures the server registers, in registration order. The value is the event type
// under which an incoming call is queued.
enum class ServerProcedure : int32_t {
    ClientConnectionRequest = 0,
    PlayerMove,
    PlayerJump,
    PlayerDuck,
    PlayerEntranceInVehicle,
    PlayerCancelEntranceInVehicle,
    PlayerExitFromVehicle,
    PlayerFire,
    PlayerAim,
    PlayerWeaponChange,
    PlayerHealthAndArmorChange,
    PlayerSpawnRequest,
    PlayerModelChange,
    PlayerComponentsChange,
    PlayerChat,
};
inline constexpr int kServerProcedureCount = 15;

inline constexpr std::array<const char*, kServerProcedureCount> kServerIdentifiers = {
    "&NetworkManager::RecieveClientConnectionRequest",
    "&NetworkManager::RecievePlayerMove",
    "&NetworkManager::RecievePlayerJump",
    "&NetworkManager::RecievePlayerDuck",
    "&NetworkManager::RecievePlayerEntranceInVehicle",
    "&NetworkManager::RecievePlayerCancelEntranceInVehicle",
    "&NetworkManager::RecievePlayerExitFromVehicle",
    "&NetworkManager::RecievePlayerFire",
    "&NetworkManager::RecievePlayerAim",
    "&NetworkManager::RecievePlayerWeaponChange",
    "&NetworkManager::RecievePlayerHealthAndArmorChange",
    "&NetworkManager::RecievePlayerSpawnRequest",
    "&NetworkManager::RecievePlayerModelChange",
    "&NetworkManager::RecievePlayerComponentsChange",
    "&NetworkManager::RecievePlayerChat",
};

inline constexpr const char* IdentifierOf(ServerProcedure procedure) {
    return kServerIdentifiers[static_cast<int>(procedure)];
}

// Procedures the server calls on clients that clients never call on the server.
inline constexpr const char* kClientConnectionError = "&NetworkManager::RecieveClientConnectionError";
inline constexpr const char* kClientInfo = "&NetworkManager::RecieveClientInfo";
inline constexpr const char* kPlayerFullUpdate = "&NetworkManager::RecievePlayerFullUpdate";
inline constexpr const char* kVehicleFullUpdate = "&NetworkManager::RecieveVehicleFullUpdate";
inline constexpr const char* kClientConnection = "&NetworkManager::RecieveClientConnection";
inline constexpr const char* kClientDisconnection = "&NetworkManager::RecieveClientDisconnection";
inline constexpr const char* kNewVehicle = "&NetworkManager::RecieveNewVehicle";
inline constexpr const char* kPlayerSpawn = "&NetworkManager::RecievePlayerSpawn";

// Why a connection request was refused (NetworkPlayerConnectionErrorData::errorCode).
enum ConnectionError : int32_t {
    kErrorServerFull = 0,
    kErrorProtocolVersion = 1,
    kErrorInvalidName = 2,
    kErrorConnectedTwice = 3,
    kErrorCannotRegister = 4,
    kErrorRefusedByScript = 5,
};

// Markers inside records.
inline constexpr uint8_t kNoSeat = 0xFF;
inline constexpr int16_t kNoPlayer = -1;
inline constexpr int16_t kNoVehicle = -1;

}  // namespace protocol
