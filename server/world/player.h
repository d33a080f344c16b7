// The server's record of a connected player and of a spawn class.
#pragma once

#include <array>
#include <cstdint>

#include "shared/protocol.h"

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The model a new Player starts with; the unsigned literal is reinterpreted as a signed 32-bit
// value.
inline constexpr int32_t kDefaultPlayerModel = static_cast<int32_t>(0x98E29920u);
inline constexpr int32_t kDefaultPlayerHealth = 200;
inline constexpr std::array<uint8_t, 4> kDefaultPlayerColor = {255, 255, 0, 0};

struct Player {
    // Fixed 32-byte name. PlayerRegistry compares at most 32 bytes and measures it with strnlen,
    // so a full-length name need not be terminated.
    char name[32] = {};
    int32_t model = kDefaultPlayerModel;
    Vector3 position;
    float angle = 0.0f;
    uint8_t weapon = 0;
    std::array<uint8_t, 8> weapons = {};
    std::array<int16_t, 8> ammo = {};
    // vehicleId and seat start at the protocol's no-vehicle (-1) and no-seat (0xFF) markers, so a
    // fresh player is on foot.
    int16_t vehicleId = protocol::kNoVehicle;
    uint8_t seat = protocol::kNoSeat;
    int32_t score = 0;
    int32_t health = kDefaultPlayerHealth;
    int32_t armour = 0;
    uint8_t wantedLevel = 0;
    uint8_t ducking = 0;
    bool inVehicle = false;
    std::array<uint8_t, 4> color = kDefaultPlayerColor;
    std::array<int32_t, 11> componentsB = {};
    std::array<int32_t, 11> componentsA = {};
};

// A spawn template stored by PlayerRegistry::AddClass, with the same eight-entry weapons and ammo
// shape as Player.
struct PlayerClass {
    int32_t model = 0;
    Vector3 position;
    float angle = 0.0f;
    std::array<uint8_t, 8> weapons = {};
    std::array<int16_t, 8> ammo = {};
};
