// The server's record of a vehicle created by a script.
#pragma once

#include <cstdint>

#include "server/world/player.h"

struct Vehicle {
    int32_t model = 0;
    Vector3 position;
    float angle = 0.0f;
    uint8_t color1 = 0;
    uint8_t color2 = 0;
};
