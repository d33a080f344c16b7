// The table of natives, in the order scripts receive them.
#include "scripting/script_natives.h"

#include "scripting/script_manager.h"

namespace {

// One row of the table: the global name a script calls and the C function bound to it.
struct NativeFunction {
    const char* name;
    SQFUNCTION function;
};

// Row order is the order RegisterScriptNatives installs the names. The static_assert below pins
// the count, so adding or removing a row also means changing the 39 there.
constexpr NativeFunction kScriptNatives[] = {
    {"SetScriptName", native::SetScriptName},
    {"SetScriptVersion", native::SetScriptVersion},
    {"SetScriptAuthor", native::SetScriptAuthor},
    {"CreateConVar", native::CreateConVar},
    {"FindConVar", native::FindConVar},
    {"ResetConVar", native::ResetConVar},
    {"GetConVarName", native::GetConVarName},
    {"GetConVarFloat", native::GetConVarFloat},
    {"GetConVarInt", native::GetConVarInt},
    {"GetConVarString", native::GetConVarString},
    {"GetConVarFlags", native::GetConVarFlags},
    {"GetConVarBoundFloat", native::GetConVarBoundFloat},
    {"GetConVarBoundInt", native::GetConVarBoundInt},
    {"SetConVarFloat", native::SetConVarFloat},
    {"SetConVarInt", native::SetConVarInt},
    {"SetConVarString", native::SetConVarString},
    {"SetConVarFlags", native::SetConVarFlags},
    {"SetConVarBoundFloat", native::SetConVarBoundFloat},
    {"SetConVarBoundInt", native::SetConVarBoundInt},
    {"RegServerCmd", native::RegServerCmd},
    {"GetCmdArgs", native::GetCmdArgs},
    {"GetCmdArgsAsString", native::GetCmdArgsAsString},
    {"GetCmdArgType", native::GetCmdArgType},
    {"GetCmdArgString", native::GetCmdArgString},
    {"GetCmdArgInt", native::GetCmdArgInt},
    {"GetCmdArgFloat", native::GetCmdArgFloat},
    {"printr", native::printr},
    {"ServerCommand", native::ServerCommand},
    {"GetPlayerName", native::GetPlayerName},
    {"GetPlayerModel", native::GetPlayerModel},
    {"GetPlayerAngle", native::GetPlayerAngle},
    {"GetPlayerScore", native::GetPlayerScore},
    {"GetPlayerHealth", native::GetPlayerHealth},
    {"GetPlayerArmor", native::GetPlayerArmor},
    {"GetPlayerWantedLevel", native::GetPlayerWantedLevel},
    {"GiveWeapon", native::GiveWeapon},
    {"addPlayerClass", native::addPlayerClass},
    {"enableComponentSelect", native::enableComponentSelect},
    {"CreateCar", native::CreateCar},
};
static_assert(std::size(kScriptNatives) == 39);

}  // namespace

// For each row the stack holds root table, name, closure. sq_newslot on the root table at -3 pops
// the name and the closure, and sq_pop then removes the root table, so each iteration leaves the
// stack as it found it. Each closure has no free variables and no parameter check.
void RegisterScriptNatives(HSQUIRRELVM vm) {
    for (const NativeFunction& native : kScriptNatives) {
        sq_pushroottable(vm);
        sq_pushstring(vm, native.name, -1);
        sq_newclosure(vm, native.function, 0);
        sq_newslot(vm, -3, SQFalse);
        sq_pop(vm, 1);
    }
}

// Returns nullopt when the VM has no owning manager, or when that manager has no slot holding it,
// so natives can refuse calls from foreign VMs. The slot found gives the caller's module as index
// + 1.
std::optional<NativeCaller> FindNativeCaller(HSQUIRRELVM vm) {
    ScriptManager* manager = ScriptManager::OwnerOf(vm);
    if (!manager) return std::nullopt;
    const auto index = manager->FindScriptIndex(vm);
    if (!index) return std::nullopt;
    return NativeCaller{manager, *index};
}
