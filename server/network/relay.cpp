// What the server does with each reported player action: store it, then pass it on.
#include <algorithm>

#include "server/network/network_calls.h"
#include "server/network/script_notifications.h"
#include "server/world/full_update.h"
#include "server/world/player_registry.h"

namespace {

// Copies the wire record's three floats into a Vector3 in index order 0, 1, 2; the array reference
// means an argument of any other length does not compile.
Vector3 ToVector(const float (&position)[3]) { return {position[0], position[1], position[2]}; }

}  // namespace

// Stores the reported position and angle, then relays the record unchanged; a record whose
// playerId the registry does not know is dropped here with nothing stored or sent.
void NetworkManager::ProcessAction(NetworkPlayerMoveData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    player->position = ToVector(record.position);
    player->angle = record.angle;
    if (player->inVehicle) return;  // stored, but withheld from the others while in a vehicle
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerMove), record, record.playerId);
}

// With no registry lookup, a record naming an unknown player id is still broadcast, unlike every
// other handler in this file.
void NetworkManager::ProcessAction(NetworkPlayerJumpData& record) {
    // Relayed without looking at the player.
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerJump), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerDuckData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    player->ducking = record.ducking;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerDuck), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerEntranceInVehicleData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    // A record with kNoSeat only clears the flag: vehicleId and seat keep their values and no
    // client is told.
    if (record.seat == protocol::kNoSeat) {
        player->inVehicle = false;
        return;
    }
    // Only inVehicle and seat change here; vehicleId keeps its value, and from now on this
    // player's move records are stored but not relayed.
    player->inVehicle = true;
    player->seat = record.seat;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerEntranceInVehicle), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerCancelEntranceInVehicleData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    // Clearing both fields lets this player's later move records be relayed again, since the move
    // handler stops at inVehicle; the exit handler below does the same.
    player->vehicleId = protocol::kNoVehicle;
    player->inVehicle = false;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerCancelEntranceInVehicle), record,
              record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerExitFromVehicleData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    player->vehicleId = protocol::kNoVehicle;
    player->inVehicle = false;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerExitFromVehicle), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerFireData& record) {
    Player* shooter = players_.GetPlayer(record.playerId);
    if (shooter == nullptr) return;
    shooter->weapon = record.weapon;
    // The target's health and armour are overwritten with values taken from the shooter's record.
    // An unknown target id returns before the broadcast, though the shooter's weapon is already
    // stored.
    if (record.targetPlayerId != protocol::kNoPlayer) {
        Player* target = players_.GetPlayer(record.targetPlayerId);
        if (target == nullptr) return;
        target->health = record.targetHealth;
        target->armour = record.targetArmour;
    }
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerFire), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerAimData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    // Aiming updates the same weapon field as a weapon change does.
    player->weapon = record.weapon;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerAim), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerWeaponChangeData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    player->weapon = record.weapon;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerWeaponChange), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerHealthAndArmorChangeData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    player->health = record.health;
    player->armour = record.armour;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerHealthAndArmorChange), record,
              record.playerId);
}

// Answers a request with a new spawn record built from the class and the player's stored
// components, not with the request itself; an unknown class index ends it silently.
void NetworkManager::ProcessAction(NetworkPlayerSpawnRequestData& record) {
    const Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    const PlayerClass* playerClass = players_.GetClass(record.classIndex);
    if (playerClass == nullptr) return;

    // Value-initialising with {} zeroes every field, so anything not assigned below goes out as
    // zero.
    NetworkPlayerSpawnData spawn{};
    spawn.playerId = record.playerId;
    spawn.model = playerClass->model;
    CopyPosition(playerClass->position, spawn.position);
    spawn.angle = playerClass->angle;
    spawn.reserved = 0;
    std::copy(player->componentsB.begin(), player->componentsB.end(), spawn.componentsB);
    std::copy(player->componentsA.begin(), player->componentsA.end(), spawn.componentsA);
    // Every spawn goes out with kDefaultPlayerHealth and no armour, whatever the stored player
    // had; the stored player is not changed.
    spawn.health = kDefaultPlayerHealth;
    spawn.armour = 0;

    // Scripts hear of the spawn before any client does; unlike the chat hook, this one cannot stop
    // the broadcast.
    scripts_.NotifyPlayerSpawn(record.playerId, record.classIndex);
    SendToAll(protocol::kPlayerSpawn, spawn);
}

void NetworkManager::ProcessAction(NetworkPlayerModelChangeData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    player->model = record.model;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerModelChange), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerComponentsChangeData& record) {
    Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    // Each std::copy writes as many elements as the record's array holds into the start of the
    // player's array.
    std::copy(std::begin(record.componentsA), std::end(record.componentsA), player->componentsA.begin());
    std::copy(std::begin(record.componentsB), std::end(record.componentsB), player->componentsB.begin());
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerComponentsChange), record, record.playerId);
}

void NetworkManager::ProcessAction(NetworkPlayerChatData& record) {
    const Player* player = players_.GetPlayer(record.playerId);
    if (player == nullptr) return;
    // The sender's stored colour replaces whatever colour the client put in the record, so the
    // broadcast carries the server's colour for that player.
    std::copy(player->color.begin(), player->color.end(), record.color);
    // A script returning false drops the line and nothing is broadcast; the record then goes to
    // SendToAll without the sender's id.
    if (!scripts_.NotifyPlayerText(record.playerId, record.text)) return;
    SendToAll(protocol::IdentifierOf(protocol::ServerProcedure::PlayerChat), record);
}
