// The 39 native functions every script VM receives, and the handler of script console commands.
#pragma once

#include <cstdint>
#include <optional>

#include <squirrel.h>

#include "console/console_registry.h"

class ScriptManager;

// Places the natives in the VM's root table, in table order, without parameter checks.
void RegisterScriptNatives(HSQUIRRELVM vm);

// The ConCommandHandler of every command registered by a script: runs the bound script functions.
void DispatchScriptCommand(ConsoleRegistry* registry, std::uint8_t argCount);

// The caller of a native: its manager and slot, when the VM is a ready script's own.
struct NativeCaller {
    ScriptManager* manager;
    std::uint8_t index;
    std::int16_t Module() const { return static_cast<std::int16_t>(index + 1); }
};
std::optional<NativeCaller> FindNativeCaller(HSQUIRRELVM vm);

// Natives, grouped by what they act on. Each returns 1 after pushing its result, or 0 for null.
namespace native {
// script information and console variables (natives_convars.cpp)
SQInteger SetScriptName(HSQUIRRELVM vm);
SQInteger SetScriptVersion(HSQUIRRELVM vm);
SQInteger SetScriptAuthor(HSQUIRRELVM vm);
SQInteger CreateConVar(HSQUIRRELVM vm);
SQInteger FindConVar(HSQUIRRELVM vm);
SQInteger ResetConVar(HSQUIRRELVM vm);
SQInteger GetConVarName(HSQUIRRELVM vm);
SQInteger GetConVarFloat(HSQUIRRELVM vm);
SQInteger GetConVarInt(HSQUIRRELVM vm);
SQInteger GetConVarString(HSQUIRRELVM vm);
SQInteger GetConVarFlags(HSQUIRRELVM vm);
SQInteger GetConVarBoundFloat(HSQUIRRELVM vm);
SQInteger GetConVarBoundInt(HSQUIRRELVM vm);
SQInteger SetConVarFloat(HSQUIRRELVM vm);
SQInteger SetConVarInt(HSQUIRRELVM vm);
SQInteger SetConVarString(HSQUIRRELVM vm);
SQInteger SetConVarFlags(HSQUIRRELVM vm);
SQInteger SetConVarBoundFloat(HSQUIRRELVM vm);
SQInteger SetConVarBoundInt(HSQUIRRELVM vm);
// console commands, output and command execution (natives_commands.cpp)
SQInteger RegServerCmd(HSQUIRRELVM vm);
SQInteger GetCmdArgs(HSQUIRRELVM vm);
SQInteger GetCmdArgsAsString(HSQUIRRELVM vm);
SQInteger GetCmdArgType(HSQUIRRELVM vm);
SQInteger GetCmdArgString(HSQUIRRELVM vm);
SQInteger GetCmdArgInt(HSQUIRRELVM vm);
SQInteger GetCmdArgFloat(HSQUIRRELVM vm);
SQInteger printr(HSQUIRRELVM vm);
SQInteger ServerCommand(HSQUIRRELVM vm);
// players, classes and vehicles (natives_world.cpp)
SQInteger GetPlayerName(HSQUIRRELVM vm);
SQInteger GetPlayerModel(HSQUIRRELVM vm);
SQInteger GetPlayerAngle(HSQUIRRELVM vm);
SQInteger GetPlayerScore(HSQUIRRELVM vm);
SQInteger GetPlayerHealth(HSQUIRRELVM vm);
SQInteger GetPlayerArmor(HSQUIRRELVM vm);
SQInteger GetPlayerWantedLevel(HSQUIRRELVM vm);
SQInteger GiveWeapon(HSQUIRRELVM vm);
SQInteger addPlayerClass(HSQUIRRELVM vm);
SQInteger enableComponentSelect(HSQUIRRELVM vm);
SQInteger CreateCar(HSQUIRRELVM vm);
}  // namespace native
