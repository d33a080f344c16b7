// Natives 29 to 39: reading players, adding player classes and vehicles, component selection.
#include <array>

#include "core/server_core.h"
#include "scripting/native_arguments.h"
#include "scripting/script_natives.h"
#include "server/world/player_registry.h"
#include "server/world/vehicle_registry.h"

namespace native {
namespace {

// The player named by argument 1 (its low 16 bits as the signed player id), or null.
const Player* ReadPlayer(HSQUIRRELVM vm) {
    const auto id = Integer(vm, 1);
    if (!id) return nullptr;
    return gPlayerRegistry.GetPlayer(static_cast<std::int16_t>(static_cast<std::uint16_t>(*id)));
}

// Arguments 1 to 5 of addPlayerClass and CreateCar: model, x, y, z, angle.
struct Placement {
    std::int32_t model;
    Vector3 position;
    float angle;
};
std::optional<Placement> ReadPlacement(HSQUIRRELVM vm) {
    const auto model = Int32(vm, 1);
    const auto x = Float(vm, 2);
    const auto y = Float(vm, 3);
    const auto z = Float(vm, 4);
    const auto angle = Float(vm, 5);
    if (!model || !x || !y || !z || !angle) return std::nullopt;
    return Placement{*model, Vector3{*x, *y, *z}, *angle};
}

// A 32-bit field of the player, or null when the id names no player.
SQInteger ReturnPlayerInteger(HSQUIRRELVM vm, std::int32_t Player::*field) {
    const Player* player = ReadPlayer(vm);
    return player ? ReturnInteger(vm, player->*field) : ReturnNull(vm);
}

}  // namespace

SQInteger GetPlayerName(HSQUIRRELVM vm) {
    const auto id = Integer(vm, 1);
    const auto name =
        id ? gPlayerRegistry.CopyPlayerName(static_cast<std::int16_t>(static_cast<std::uint16_t>(*id))) : std::nullopt;
    return name ? ReturnText(vm, *name) : ReturnNull(vm);
}

SQInteger GetPlayerModel(HSQUIRRELVM vm) {
    const Player* player = ReadPlayer(vm);
    return ReturnInteger(vm, player ? player->model : 0);
}

SQInteger GetPlayerAngle(HSQUIRRELVM vm) {
    const Player* player = ReadPlayer(vm);
    return player ? ReturnFloat(vm, player->angle) : ReturnNull(vm);
}

SQInteger GetPlayerScore(HSQUIRRELVM vm) { return ReturnPlayerInteger(vm, &Player::score); }
SQInteger GetPlayerHealth(HSQUIRRELVM vm) { return ReturnPlayerInteger(vm, &Player::health); }
SQInteger GetPlayerArmor(HSQUIRRELVM vm) { return ReturnPlayerInteger(vm, &Player::armour); }

SQInteger GetPlayerWantedLevel(HSQUIRRELVM vm) {
    const Player* player = ReadPlayer(vm);
    return ReturnInteger(vm, player ? static_cast<std::int8_t>(player->wantedLevel) : -1);
}

// Weapons are the client's business; the server neither stores nor sends them.
SQInteger GiveWeapon(HSQUIRRELVM vm) { return ReturnNull(vm); }

// addPlayerClass(model, x, y, z, angle, weapon1, ammo1, weapon2, ammo2, weapon3, ammo3).
SQInteger addPlayerClass(HSQUIRRELVM vm) {
    const auto placement = ReadPlacement(vm);
    if (!placement) return ReturnInteger(vm, -1);
    std::array<std::uint8_t, 8> weapons{};
    std::array<std::int16_t, 8> ammo{};
    for (int pair = 0; pair < 3; ++pair) {
        const auto weapon = Integer(vm, 6 + 2 * pair);
        const auto rounds = Integer(vm, 7 + 2 * pair);
        if (!weapon || !rounds) return ReturnInteger(vm, -1);
        weapons[pair] = static_cast<std::uint8_t>(*weapon);
        ammo[pair] = static_cast<std::int16_t>(static_cast<std::uint16_t>(*rounds));
    }
    const auto index =
        gPlayerRegistry.AddClass(placement->model, placement->position, placement->angle, weapons, ammo);
    return ReturnInteger(vm, index ? SQInteger{*index} : SQInteger{-1});
}

SQInteger enableComponentSelect(HSQUIRRELVM vm) {
    const auto enable = Bool(vm, 1);
    if (!enable) return ReturnNull(vm);
    gServerCore.SetComponentSelect(*enable);
    if (ConVar* variable = gServerCore.ComponentSelectConVar()) variable->SetInt(*enable ? 1 : 0);
    return ReturnNull(vm);
}

// CreateCar(model, x, y, z, angle, colour1, colour2): the new vehicle is announced to every player.
SQInteger CreateCar(HSQUIRRELVM vm) {
    const auto placement = ReadPlacement(vm);
    const auto color1 = Integer(vm, 6);
    const auto color2 = Integer(vm, 7);
    if (!placement || !color1 || !color2) return ReturnNull(vm);
    const std::int16_t id = gVehicleRegistry.AddVehicle(placement->model, placement->position, placement->angle,
                                                        static_cast<std::uint8_t>(*color1),
                                                        static_cast<std::uint8_t>(*color2));
    return id < 0 ? ReturnNull(vm) : ReturnInteger(vm, id);
}

}  // namespace native
