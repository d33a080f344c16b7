// The argument records of the game protocol, byte for byte as the game client lays
// them out: little-endian, natural alignment, padding spelled out as fields so that
// the compiler adds none of its own (the checks below prove it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Laid out as protocolVersion in bytes 0–1, the 32-byte name at 2–33, two padding bytes, then
// requestId at 36, so the record is 40 bytes as the checks below require.
struct NetworkPlayerConnectionRequestData {
    int16_t protocolVersion;
    char name[32];
    uint8_t padding34[2];
    int32_t requestId;
};

struct NetworkPlayerConnectionErrorData {
    int32_t errorCode;
};

// playerId takes bytes 0–1 and padding2 fills 2–3, so requestId lands on its 4-byte boundary at
// offset 4; 8 bytes in all.
struct NetworkClientInfoData {
    int16_t playerId;
    uint8_t padding2[2];
    int32_t requestId;
};

// Worked layout: playerId 0, name 2–33, padding34 up to 36, model 36, position 40–51, angle 52,
// vehicleId 56, seat 58, padding59 up to 60, then four int32s at 60, 64, 68 and 72, weapons 76–83,
// ammo 84–99 (8 × 2 bytes) and color 100–103, for 104 bytes.
struct NetworkPlayerFullUpdateData {
    int16_t playerId;
    char name[32];
    uint8_t padding34[2];
    int32_t model;
    float position[3];
    float angle;
    int16_t vehicleId;
    uint8_t seat;
    uint8_t padding59;
    int32_t score;
    int32_t health;
    int32_t armour;
    int32_t reserved;
    uint8_t weapons[8];
    int16_t ammo[8];
    uint8_t color[4];
};

// vehicleId at 0 is padded to 4 for model. position runs 8–19 and angle sits at 20. The two color
// bytes are at 24 and 25, and padding26 rounds the record to 28, a multiple of its 4-byte
// alignment.
struct NetworkVehicleFullUpdateData {
    int16_t vehicleId;
    uint8_t padding2[2];
    int32_t model;
    float position[3];
    float angle;
    uint8_t color1;
    uint8_t color2;
    uint8_t padding26[2];
};

// Holds only the 2-byte playerId, so it is 2 bytes with 2-byte alignment and no tail padding; the
// jump, cancel-entrance and exit records have the same shape.
struct NetworkPlayerDisconnectionData {
    int16_t playerId;
};

// position starts at 4 after the padding, angle sits at 16 and the four opaque20 bytes fill 20–23,
// giving 24 bytes.
struct NetworkPlayerMoveData {
    int16_t playerId;
    uint8_t padding2[2];
    float position[3];
    float angle;
    uint8_t opaque20[4];  // the game client's own; relayed unchanged
};

struct NetworkPlayerJumpData {
    int16_t playerId;
};

// ducking is one byte at offset 2, and padding3 brings the record to 4 bytes.
struct NetworkPlayerDuckData {
    int16_t playerId;
    uint8_t ducking;
    uint8_t padding3;
};

// Six bytes with 2-byte alignment: playerId at 0–1, opaque2 at 2–3, seat at 4 and padding5 at 5.
struct NetworkPlayerEntranceInVehicleData {
    int16_t playerId;
    uint8_t opaque2[2];
    uint8_t seat;  // 0xFF: not entering
    uint8_t padding5;
};

struct NetworkPlayerCancelEntranceInVehicleData {
    int16_t playerId;
};

struct NetworkPlayerExitFromVehicleData {
    int16_t playerId;
};

// The first 24 bytes have the same shape as NetworkPlayerAimData: playerId, padding, opaque4 at
// 4–15, weapon at 16 and opaque17 at 17–23. targetPlayerId follows at 24, padding26 realigns to 28
// for targetHealth, and targetArmour ends the 36 bytes.
struct NetworkPlayerFireData {
    int16_t playerId;
    uint8_t padding2[2];
    uint8_t opaque4[12];
    uint8_t weapon;
    uint8_t opaque17[7];
    int16_t targetPlayerId;  // -1: nobody hit
    uint8_t padding26[2];
    int32_t targetHealth;
    int32_t targetArmour;
};

// These 24 bytes match the start of NetworkPlayerFireData, with weapon at offset 16 in both.
struct NetworkPlayerAimData {
    int16_t playerId;
    uint8_t padding2[2];
    uint8_t opaque4[12];
    uint8_t weapon;
    uint8_t opaque17[7];
};

struct NetworkPlayerWeaponChangeData {
    int16_t playerId;
    uint8_t weapon;
    uint8_t padding3;
};

// health sits at 4 and armour at 8 after two padding bytes, for 12 bytes.
struct NetworkPlayerHealthAndArmorChangeData {
    int16_t playerId;
    uint8_t padding2[2];
    int32_t health;
    int32_t armour;
};

// classIndex is a single byte at 2, padded out to 4 bytes.
struct NetworkPlayerSpawnRequestData {
    int16_t playerId;
    uint8_t classIndex;
    uint8_t padding3;
};

struct NetworkPlayerModelChangeData {
    int16_t playerId;
    uint8_t padding2[2];
    int32_t model;
};

// Each components array is 11 × 4 = 44 bytes, so componentsA runs 4–47 and componentsB 48–91, for
// 92 bytes.
struct NetworkPlayerComponentsChangeData {
    int16_t playerId;
    uint8_t padding2[2];
    int32_t componentsA[11];
    int32_t componentsB[11];
};

// model sits at 4, position at 8–19, angle at 20 and reserved at 24. componentsB follows at 28–71,
// then componentsA at 72–115, health at 116 and armour at 120, for 124 bytes. When copying between
// this record and NetworkPlayerComponentsChangeData, match the arrays by name, not by position.
struct NetworkPlayerSpawnData {
    int16_t playerId;
    uint8_t padding2[2];
    int32_t model;
    float position[3];
    float angle;
    int32_t reserved;
    int32_t componentsB[11];  // B before A here, unlike the components change
    int32_t componentsA[11];
    int32_t health;
    int32_t armour;
};

// The size is 2 + 128 + 4 = 134 bytes: text starts at 2 and color at 130. With only 2-byte
// alignment, no tail padding is added.
struct NetworkPlayerChatData {
    int16_t playerId;
    char text[128];
    uint8_t color[4];
};

// Exact sizes and offsets shared with the game client.
#define ZUBLARK_CHECK_FIELD(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "::" #field " moved")

// The sizeof checks catch any tail padding and the offset checks catch inner padding; a failure
// here means a struct no longer matches the bytes the game client sends.
static_assert(sizeof(NetworkPlayerConnectionRequestData) == 40);
ZUBLARK_CHECK_FIELD(NetworkPlayerConnectionRequestData, protocolVersion, 0);
ZUBLARK_CHECK_FIELD(NetworkPlayerConnectionRequestData, name, 2);
ZUBLARK_CHECK_FIELD(NetworkPlayerConnectionRequestData, padding34, 34);
ZUBLARK_CHECK_FIELD(NetworkPlayerConnectionRequestData, requestId, 36);

static_assert(sizeof(NetworkPlayerConnectionErrorData) == 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerConnectionErrorData, errorCode, 0);

static_assert(sizeof(NetworkClientInfoData) == 8);
ZUBLARK_CHECK_FIELD(NetworkClientInfoData, playerId, 0);
ZUBLARK_CHECK_FIELD(NetworkClientInfoData, requestId, 4);

static_assert(sizeof(NetworkPlayerFullUpdateData) == 104);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, playerId, 0);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, name, 2);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, model, 36);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, position, 40);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, angle, 52);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, vehicleId, 56);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, seat, 58);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, padding59, 59);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, score, 60);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, health, 64);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, armour, 68);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, reserved, 72);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, weapons, 76);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, ammo, 84);
ZUBLARK_CHECK_FIELD(NetworkPlayerFullUpdateData, color, 100);

static_assert(sizeof(NetworkVehicleFullUpdateData) == 28);
ZUBLARK_CHECK_FIELD(NetworkVehicleFullUpdateData, vehicleId, 0);
ZUBLARK_CHECK_FIELD(NetworkVehicleFullUpdateData, model, 4);
ZUBLARK_CHECK_FIELD(NetworkVehicleFullUpdateData, position, 8);
ZUBLARK_CHECK_FIELD(NetworkVehicleFullUpdateData, angle, 20);
ZUBLARK_CHECK_FIELD(NetworkVehicleFullUpdateData, color1, 24);
ZUBLARK_CHECK_FIELD(NetworkVehicleFullUpdateData, color2, 25);
ZUBLARK_CHECK_FIELD(NetworkVehicleFullUpdateData, padding26, 26);

// Records holding a single int16_t need only the size check, because the first member of a
// standard-layout struct is always at offset 0.
static_assert(sizeof(NetworkPlayerDisconnectionData) == 2);

static_assert(sizeof(NetworkPlayerMoveData) == 24);
ZUBLARK_CHECK_FIELD(NetworkPlayerMoveData, position, 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerMoveData, angle, 16);
ZUBLARK_CHECK_FIELD(NetworkPlayerMoveData, opaque20, 20);

static_assert(sizeof(NetworkPlayerJumpData) == 2);
static_assert(sizeof(NetworkPlayerCancelEntranceInVehicleData) == 2);
static_assert(sizeof(NetworkPlayerExitFromVehicleData) == 2);

static_assert(sizeof(NetworkPlayerDuckData) == 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerDuckData, ducking, 2);
ZUBLARK_CHECK_FIELD(NetworkPlayerDuckData, padding3, 3);

static_assert(sizeof(NetworkPlayerEntranceInVehicleData) == 6);
ZUBLARK_CHECK_FIELD(NetworkPlayerEntranceInVehicleData, opaque2, 2);
ZUBLARK_CHECK_FIELD(NetworkPlayerEntranceInVehicleData, seat, 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerEntranceInVehicleData, padding5, 5);

static_assert(sizeof(NetworkPlayerFireData) == 36);
ZUBLARK_CHECK_FIELD(NetworkPlayerFireData, opaque4, 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerFireData, weapon, 16);
ZUBLARK_CHECK_FIELD(NetworkPlayerFireData, opaque17, 17);
ZUBLARK_CHECK_FIELD(NetworkPlayerFireData, targetPlayerId, 24);
ZUBLARK_CHECK_FIELD(NetworkPlayerFireData, padding26, 26);
ZUBLARK_CHECK_FIELD(NetworkPlayerFireData, targetHealth, 28);
ZUBLARK_CHECK_FIELD(NetworkPlayerFireData, targetArmour, 32);

static_assert(sizeof(NetworkPlayerAimData) == 24);
ZUBLARK_CHECK_FIELD(NetworkPlayerAimData, opaque4, 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerAimData, weapon, 16);
ZUBLARK_CHECK_FIELD(NetworkPlayerAimData, opaque17, 17);

static_assert(sizeof(NetworkPlayerWeaponChangeData) == 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerWeaponChangeData, weapon, 2);

static_assert(sizeof(NetworkPlayerHealthAndArmorChangeData) == 12);
ZUBLARK_CHECK_FIELD(NetworkPlayerHealthAndArmorChangeData, health, 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerHealthAndArmorChangeData, armour, 8);

static_assert(sizeof(NetworkPlayerSpawnRequestData) == 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnRequestData, classIndex, 2);

static_assert(sizeof(NetworkPlayerModelChangeData) == 8);
ZUBLARK_CHECK_FIELD(NetworkPlayerModelChangeData, model, 4);

static_assert(sizeof(NetworkPlayerComponentsChangeData) == 92);
ZUBLARK_CHECK_FIELD(NetworkPlayerComponentsChangeData, componentsA, 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerComponentsChangeData, componentsB, 48);

static_assert(sizeof(NetworkPlayerSpawnData) == 124);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnData, model, 4);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnData, position, 8);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnData, angle, 20);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnData, reserved, 24);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnData, componentsB, 28);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnData, componentsA, 72);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnData, health, 116);
ZUBLARK_CHECK_FIELD(NetworkPlayerSpawnData, armour, 120);

static_assert(sizeof(NetworkPlayerChatData) == 134);
ZUBLARK_CHECK_FIELD(NetworkPlayerChatData, text, 2);
ZUBLARK_CHECK_FIELD(NetworkPlayerChatData, color, 130);

#undef ZUBLARK_CHECK_FIELD

// A record travels as its raw bytes, so it must be a plain block of memory.
template <typename Record>
inline constexpr bool kIsWireRecord = std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>;
