// The wire views of a player and a vehicle sent to clients.
#pragma once

#include <cstdint>

#include "server/world/player.h"
#include "server/world/vehicle.h"
#include "shared/records.h"

NetworkPlayerFullUpdateData MakePlayerFullUpdate(int16_t playerId, const Player& player);
NetworkVehicleFullUpdateData MakeVehicleFullUpdate(int16_t vehicleId, const Vehicle& vehicle);
