// Natives 1 to 19: the calling script's information and the console variables it owns.
// Every operation on a handle passes the caller's module; the handle table refuses handles the
// module does not own.
#include <string>

#include "console/handle_table.h"
#include "scripting/native_arguments.h"
#include "scripting/script_manager.h"
#include "scripting/script_natives.h"

namespace native {
namespace {

using Field = std::string ScriptEntry::*;

SQInteger SetScriptField(HSQUIRRELVM vm, Field field) {
    const auto caller = FindNativeCaller(vm);
    const char* text = Text(vm, 1);
    if (caller && text) caller->manager->Entry(caller->index)->*field = text;
    return ReturnNull(vm);
}

// The handle argument and the caller's module, for the natives that act on a variable.
struct HandleCall {
    SymbolHandle handle;
    ModuleIndex module;
};
std::optional<HandleCall> ReadHandleCall(HSQUIRRELVM vm) {
    const auto caller = FindNativeCaller(vm);
    const auto handle = Int32(vm, 1);
    if (!caller || !handle) return std::nullopt;
    return HandleCall{*handle, caller->Module()};
}

}  // namespace

SQInteger SetScriptName(HSQUIRRELVM vm) { return SetScriptField(vm, &ScriptEntry::name); }
SQInteger SetScriptVersion(HSQUIRRELVM vm) { return SetScriptField(vm, &ScriptEntry::version); }
SQInteger SetScriptAuthor(HSQUIRRELVM vm) { return SetScriptField(vm, &ScriptEntry::author); }

// CreateConVar(name, default [, help, flags, hasMinimum, minimum, hasMaximum, maximum]).
// The variable's type is the type of the default; optional arguments of another kind keep their
// defaults (empty help, flags 0, no bounds).
SQInteger CreateConVar(HSQUIRRELVM vm) {
    const auto caller = FindNativeCaller(vm);
    if (!caller) return ReturnInteger(vm, -1);
    const char* name = Text(vm, 1);
    if (!name) return ReturnInteger(vm, -1);
    const SQInteger count = ArgumentCount(vm);
    const char* helpArgument = count >= 3 ? Text(vm, 3) : nullptr;
    const std::string help = helpArgument ? helpArgument : "";
    const std::int32_t flags = count >= 4 ? Int32(vm, 4).value_or(0) : 0;
    const bool hasMinimum = count >= 5 && Bool(vm, 5).value_or(false);
    const bool hasMaximum = count >= 7 && Bool(vm, 7).value_or(false);

    ConVar* variable = nullptr;
    switch (Has(vm, 2) ? sq_gettype(vm, 3) : OT_NULL) {
    case OT_INTEGER:
        variable = gConsoleRegistry.RegisterIntConVar(
            name, *Int32(vm, 2), help, flags, hasMinimum, count >= 6 ? Int32(vm, 6).value_or(0) : 0, hasMaximum,
            count >= 8 ? Int32(vm, 8).value_or(0) : 0);
        break;
    case OT_FLOAT:
        variable = gConsoleRegistry.RegisterFloatConVar(
            name, *Float(vm, 2), help, flags, hasMinimum, count >= 6 ? Float(vm, 6).value_or(0.0f) : 0.0f,
            hasMaximum, count >= 8 ? Float(vm, 8).value_or(0.0f) : 0.0f);
        break;
    case OT_STRING:
        variable = gConsoleRegistry.RegisterStringConVar(name, Text(vm, 2), help, flags);
        break;
    default:
        return ReturnNull(vm);
    }
    if (!variable) return ReturnInteger(vm, -1);
    const SymbolHandle handle = gHandleTable.RegisterHandle(caller->Module(), kConVarHandleType, variable);
    if (handle == kNoHandle) {
        // A variable nobody owns could never be released: take it out of the console again.
        if (gConsoleRegistry.FindConVarByName(name) == variable) gConsoleRegistry.UnregisterConVar(variable);
        return ReturnInteger(vm, -1);
    }
    return ReturnInteger(vm, handle);
}

SQInteger FindConVar(HSQUIRRELVM vm) {
    const auto caller = FindNativeCaller(vm);
    const char* name = Text(vm, 1);
    if (!caller || !name) return ReturnInteger(vm, -1);
    return ReturnInteger(vm, gHandleTable.FindConVar(name, caller->Module()));
}

SQInteger ResetConVar(HSQUIRRELVM vm) {
    if (!FindNativeCaller(vm)) return ReturnInteger(vm, -1);
    const auto call = ReadHandleCall(vm);
    return ReturnBool(vm, call && gHandleTable.ResetConVar(call->handle, call->module));
}

SQInteger GetConVarName(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto name = call ? gHandleTable.GetConVarName(call->handle, call->module) : std::nullopt;
    return name ? ReturnText(vm, *name) : ReturnNull(vm);
}

SQInteger GetConVarFloat(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto value = call ? gHandleTable.GetConVarFloat(call->handle, call->module) : std::nullopt;
    return value ? ReturnFloat(vm, *value) : ReturnNull(vm);
}

SQInteger GetConVarInt(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto value = call ? gHandleTable.GetConVarInt(call->handle, call->module) : std::nullopt;
    return value ? ReturnInteger(vm, *value) : ReturnNull(vm);
}

SQInteger GetConVarString(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto value = call ? gHandleTable.GetConVarString(call->handle, call->module) : std::nullopt;
    return value ? ReturnText(vm, *value) : ReturnNull(vm);
}

SQInteger GetConVarFlags(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto value = call ? gHandleTable.GetConVarFlags(call->handle, call->module) : std::nullopt;
    return value ? ReturnInteger(vm, *value) : ReturnNull(vm);
}

SQInteger GetConVarBoundFloat(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto which = Int32(vm, 2);
    const auto value =
        call && which ? gHandleTable.GetConVarBoundFloat(call->handle, call->module, *which) : std::nullopt;
    return value ? ReturnFloat(vm, *value) : ReturnNull(vm);
}

SQInteger GetConVarBoundInt(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto which = Int32(vm, 2);
    const auto value =
        call && which ? gHandleTable.GetConVarBoundInt(call->handle, call->module, *which) : std::nullopt;
    return value ? ReturnInteger(vm, *value) : ReturnNull(vm);
}

SQInteger SetConVarFloat(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto value = Float(vm, 2);
    return ReturnBool(vm, call && value && gHandleTable.SetConVarFloat(call->handle, call->module, *value));
}

SQInteger SetConVarInt(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto value = Int32(vm, 2);
    return ReturnBool(vm, call && value && gHandleTable.SetConVarInt(call->handle, call->module, *value));
}

SQInteger SetConVarString(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const char* value = Text(vm, 2);
    return ReturnBool(vm, call && value && gHandleTable.SetConVarString(call->handle, call->module, value));
}

SQInteger SetConVarFlags(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto flags = Int32(vm, 2);
    return ReturnBool(vm, call && flags && gHandleTable.SetConVarFlags(call->handle, call->module, *flags));
}

SQInteger SetConVarBoundFloat(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto which = Int32(vm, 2);
    const auto enable = Bool(vm, 3);
    const auto value = Float(vm, 4);
    return ReturnBool(vm, call && which && enable && value &&
                              gHandleTable.SetConVarBoundFloat(call->handle, call->module, *which, *enable, *value));
}

SQInteger SetConVarBoundInt(HSQUIRRELVM vm) {
    const auto call = ReadHandleCall(vm);
    const auto which = Int32(vm, 2);
    const auto enable = Bool(vm, 3);
    const auto value = Int32(vm, 4);
    return ReturnBool(vm, call && which && enable && value &&
                              gHandleTable.SetConVarBoundInt(call->handle, call->module, *which, *enable, *value));
}

}  // namespace native
