// The wire views of a player and a vehicle sent to clients.
#pragma once

#include <cstdint>

#include "server/world/player.h"
#include "server/world/vehicle.h"
#include "shared/records.h"

// A position as records carry it: float[3], x then y then z.
void CopyPosition(const Vector3& from, float (&to)[3]);

NetworkPlayerFullUpdateData MakePlayerFullUpdate(int16_t playerId, const Player& player);
NetworkVehicleFullUpdateData MakeVehicleFullUpdate(int16_t vehicleId, const Vehicle& vehicle);
