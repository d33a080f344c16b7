// Natives 1 to 19: the calling script's information and the console variables it owns.
// Every operation on a handle passes the caller's module; the handle table refuses handles the
// module does not own.
#include <optional>
#include <string>
#include <string_view>

#include "console/handle_table.h"
#include "scripting/native_arguments.h"
#include "scripting/script_manager.h"
#include "scripting/script_natives.h"

namespace native {
namespace {

using Field = std::string ScriptEntry::*;

// Writes argument 1 into the ScriptEntry member chosen by the pointer-to-member, on the calling
// script's own slot. A missing caller or a non-text argument writes nothing, and the native
// returns null in every case.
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
// Yields nothing unless both the caller and an integer argument 1 exist. The module comes from the
// caller, so the table's ownership check is made against the calling script.
std::optional<HandleCall> ReadHandleCall(HSQUIRRELVM vm) {
    const auto caller = FindNativeCaller(vm);
    const auto handle = Int32(vm, 1);
    if (!caller || !handle) return std::nullopt;
    return HandleCall{*handle, caller->Module()};
}

// These overloads turn an empty optional into a script null, so each getter's result type picks
// the matching push.
SQInteger Return(HSQUIRRELVM vm, const std::optional<std::string>& value) {
    return value ? ReturnText(vm, *value) : ReturnNull(vm);
}
SQInteger Return(HSQUIRRELVM vm, const std::optional<float>& value) {
    return value ? ReturnFloat(vm, *value) : ReturnNull(vm);
}
SQInteger Return(HSQUIRRELVM vm, const std::optional<std::int32_t>& value) {
    return value ? ReturnInteger(vm, *value) : ReturnNull(vm);
}

// Getters: (h) and (h, which); null on any failure.
template <typename Value>
SQInteger ReadVariable(HSQUIRRELVM vm, std::optional<Value> (HandleTable::*get)(SymbolHandle, ModuleIndex) const) {
    const auto call = ReadHandleCall(vm);
    // An argument that does not read and a refusal by the table, such as a handle the module does
    // not own, both arrive here as an empty optional, so the script sees null for either.
    return Return(vm, call ? (gHandleTable.*get)(call->handle, call->module) : std::nullopt);
}
template <typename Value>
SQInteger ReadBound(HSQUIRRELVM vm, std::optional<Value> (HandleTable::*get)(SymbolHandle, ModuleIndex, int) const) {
    const auto call = ReadHandleCall(vm);
    // Argument 2 selects the bound and is passed on as it stands; if it is not an integer, the
    // native returns null without asking the table.
    const auto which = Int32(vm, 2);
    return Return(vm, call && which ? (gHandleTable.*get)(call->handle, call->module, *which) : std::nullopt);
}

// Setters: (h, value) and (h, which, set, value); false on any failure.
template <typename Value, typename Argument>
SQInteger WriteVariable(HSQUIRRELVM vm, const std::optional<Argument>& value,
                        bool (HandleTable::*set)(SymbolHandle, ModuleIndex, Value)) {
    const auto call = ReadHandleCall(vm);
    // The value was read by the native before this runs; the && chain stops at the first missing
    // piece, so the table's setter runs only with a handle, a module and a value.
    return ReturnBool(vm, call && value && (gHandleTable.*set)(call->handle, call->module, *value));
}
template <typename Value>
SQInteger WriteBound(HSQUIRRELVM vm, const std::optional<Value>& value,
                     bool (HandleTable::*set)(SymbolHandle, ModuleIndex, int, bool, Value)) {
    const auto call = ReadHandleCall(vm);
    const auto which = Int32(vm, 2);
    const auto enable = Bool(vm, 3);
    // The arguments are handle (1), which (2), enable (3) and value (4); all four must read, or
    // false comes back without touching the table.
    return ReturnBool(vm, call && which && enable && value &&
                              (gHandleTable.*set)(call->handle, call->module, *which, *enable, *value));
}

}  // namespace

// Each of these stores into the calling script's entry; these fields are the text that
// GetScriptInfoString formats for the filterscript listing.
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
    // Optional arguments are read only when the count reaches them: CreateConVar("x", 5, "h") has
    // a count of 3, so flags stay 0 and both bounds stay off.
    const SQInteger count = ArgumentCount(vm);
    const char* helpArgument = count >= 3 ? Text(vm, 3) : nullptr;
    const std::string help = helpArgument ? helpArgument : "";
    const std::int32_t flags = count >= 4 ? Int32(vm, 4).value_or(0) : 0;
    const bool hasMinimum = count >= 5 && Bool(vm, 5).value_or(false);
    const bool hasMaximum = count >= 7 && Bool(vm, 7).value_or(false);

    ConVar* variable = nullptr;
    // The type of the default picks the kind of variable. A missing default, or one that is
    // neither integer, float nor string, returns null rather than -1 and registers nothing.
    switch (Has(vm, 2) ? sq_gettype(vm, 3) : OT_NULL) {
    case OT_INTEGER:
        // The bounds use the same reader as the default and fall back to 0 when they do not read.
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
        // String variables take no bounds, so any bound arguments are ignored.
        variable = gConsoleRegistry.RegisterStringConVar(name, Text(vm, 2), help, flags);
        break;
    default:
        return ReturnNull(vm);
    }
    if (!variable) return ReturnInteger(vm, -1);
    // The caller's module owns the handle, so only this script can pass it to the handle natives.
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
    // The table looks the name up within the caller's module; a missing caller or name answers -1.
    return ReturnInteger(vm, gHandleTable.FindConVar(name, caller->Module()));
}

SQInteger ResetConVar(HSQUIRRELVM vm) {
    // Without a caller this answers the integer -1; any other failure answers false.
    if (!FindNativeCaller(vm)) return ReturnInteger(vm, -1);
    const auto call = ReadHandleCall(vm);
    return ReturnBool(vm, call && gHandleTable.ResetConVar(call->handle, call->module));
}

SQInteger GetConVarName(HSQUIRRELVM vm) { return ReadVariable(vm, &HandleTable::GetConVarName); }
SQInteger GetConVarFloat(HSQUIRRELVM vm) { return ReadVariable(vm, &HandleTable::GetConVarFloat); }
SQInteger GetConVarInt(HSQUIRRELVM vm) { return ReadVariable(vm, &HandleTable::GetConVarInt); }
SQInteger GetConVarString(HSQUIRRELVM vm) { return ReadVariable(vm, &HandleTable::GetConVarString); }
SQInteger GetConVarFlags(HSQUIRRELVM vm) { return ReadVariable(vm, &HandleTable::GetConVarFlags); }
SQInteger GetConVarBoundFloat(HSQUIRRELVM vm) { return ReadBound(vm, &HandleTable::GetConVarBoundFloat); }
SQInteger GetConVarBoundInt(HSQUIRRELVM vm) { return ReadBound(vm, &HandleTable::GetConVarBoundInt); }

// Each setter reads its own value argument and hands it over as an optional, which is empty when
// argument 2 does not read.
SQInteger SetConVarFloat(HSQUIRRELVM vm) { return WriteVariable(vm, Float(vm, 2), &HandleTable::SetConVarFloat); }
SQInteger SetConVarInt(HSQUIRRELVM vm) { return WriteVariable(vm, Int32(vm, 2), &HandleTable::SetConVarInt); }
SQInteger SetConVarFlags(HSQUIRRELVM vm) { return WriteVariable(vm, Int32(vm, 2), &HandleTable::SetConVarFlags); }
SQInteger SetConVarString(HSQUIRRELVM vm) {
    // A non-text value becomes an empty optional, so the native answers false.
    const char* value = Text(vm, 2);
    return WriteVariable(vm, value ? std::optional<std::string_view>(value) : std::nullopt,
                         &HandleTable::SetConVarString);
}
SQInteger SetConVarBoundFloat(HSQUIRRELVM vm) { return WriteBound(vm, Float(vm, 4), &HandleTable::SetConVarBoundFloat); }
SQInteger SetConVarBoundInt(HSQUIRRELVM vm) { return WriteBound(vm, Int32(vm, 4), &HandleTable::SetConVarBoundInt); }

}  // namespace native
