/*
 * Builds the records sent to clients for a player and for a vehicle by copying fields out of the
 * server's Player and Vehicle objects. Positions are flattened from Vector3 to float[3] by
 * CopyPosition.
 */
#include "server/world/full_update.h"

#include <algorithm>
#include <cstring>

void CopyPosition(const Vector3& from, float (&to)[3]) {
    to[0] = from.x;
    to[1] = from.y;
    to[2] = from.z;
}

NetworkPlayerFullUpdateData MakePlayerFullUpdate(int16_t playerId, const Player& player) {
    NetworkPlayerFullUpdateData record{};
    record.playerId = playerId;
    // Copies sizeof(record.name) bytes straight from the fixed name array; no terminator is added.
    std::memcpy(record.name, player.name, sizeof(record.name));
    record.model = player.model;
    CopyPosition(player.position, record.position);
    record.angle = player.angle;
    record.vehicleId = player.vehicleId;
    record.seat = player.seat;
    record.score = player.score;
    record.health = player.health;
    record.armour = player.armour;
    record.reserved = 0;
    // The weapon, ammo and colour arrays are copied element by element into the record's arrays
    // from index 0. Player holds 8, 8 and 4 entries.
    std::copy(player.weapons.begin(), player.weapons.end(), record.weapons);
    std::copy(player.ammo.begin(), player.ammo.end(), record.ammo);
    std::copy(player.color.begin(), player.color.end(), record.color);
    return record;
}

NetworkVehicleFullUpdateData MakeVehicleFullUpdate(int16_t vehicleId, const Vehicle& vehicle) {
    NetworkVehicleFullUpdateData record{};
    record.vehicleId = vehicleId;
    record.model = vehicle.model;
    CopyPosition(vehicle.position, record.position);
    record.angle = vehicle.angle;
    record.color1 = vehicle.color1;
    record.color2 = vehicle.color2;
    return record;
}
