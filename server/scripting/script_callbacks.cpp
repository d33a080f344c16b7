// Callbacks into scripts: which scripts are called, in which order, and how their answers count.
#include <algorithm>
#include <cmath>

#include "scripting/script_manager.h"

struct ScriptManager::CallArgument {
    const char* text = nullptr;  // pushed as a string when set, else `integer` is pushed
    SQInteger integer = 0;
};

namespace {

using CallArgument = ScriptManager::CallArgument;

CallArgument Integer(SQInteger value) { return CallArgument{nullptr, value}; }
// A null text becomes an empty string, so the argument still reaches the script as a string and
// not as the integer 0.
CallArgument Text(const char* value) { return CallArgument{value ? value : "", 0}; }

// Only a numeric 0 (a float truncated toward zero) refuses; every other answer consents.
bool IsRefusal(HSQUIRRELVM vm) {
    switch (sq_gettype(vm, -1)) {
    case OT_INTEGER: {
        // Starts at 1, so a failed read counts as consent.
        SQInteger value = 1;
        return SQ_SUCCEEDED(sq_getinteger(vm, -1, &value)) && value == 0;
    }
    case OT_FLOAT: {
        SQFloat value = 1;
        // Worked values: 0.5 and -0.9 refuse; 1.0 and -1.0 consent.
        return SQ_SUCCEEDED(sq_getfloat(vm, -1, &value)) && std::fabs(value) < 1.0f;
    }
    default:
        return false;
    }
}

}  // namespace

// Returns true only when an answer was wanted and it was a refusal. An empty or not-ready slot, a
// missing function and a failed call all return false.
bool ScriptManager::CallScriptFunction(std::uint8_t index, const char* function,
                                       const std::vector<CallArgument>& arguments, bool wantAnswer) {
    const ScriptEntry* entry = Entry(index);
    if (!entry || !entry->ready) return false;
    HSQUIRRELVM vm = entry->vm;
    // The saved top lets every path drop the root table, closure, arguments and return value
    // together.
    const SQInteger top = sq_gettop(vm);
    // The depth per VM, counting nested calls, lets CloseVm defer closing a VM whose function is
    // still running.
    ++callDepth_[vm];
    bool refused = false;
    sq_pushroottable(vm);
    sq_pushstring(vm, function, -1);
    if (SQ_SUCCEEDED(sq_get(vm, -2))) {
        sq_pushroottable(vm);
        for (const CallArgument& argument : arguments) {
            if (argument.text)
                sq_pushstring(vm, argument.text, -1);
            else
                sq_pushinteger(vm, argument.integer);
        }
        // Errors go to the standard error handler, so script authors see message and call stack.
        const SQInteger count = static_cast<SQInteger>(arguments.size()) + 1;
        // The count includes the root table pushed as this; the return value stays on the stack
        // only when an answer is wanted.
        if (SQ_SUCCEEDED(sq_call(vm, count, wantAnswer ? SQTrue : SQFalse, SQTrue)) && wantAnswer)
            refused = IsRefusal(vm);
    }
    sq_settop(vm, top);
    // When the outermost call ends, a VM that CloseVm queued during the call is closed here, after
    // its stack is restored; nothing may use it afterwards.
    if (--callDepth_[vm] == 0) {
        callDepth_.erase(vm);
        const auto pending = std::find(closeWhenIdle_.begin(), closeWhenIdle_.end(), vm);
        if (pending != closeWhenIdle_.end()) {
            closeWhenIdle_.erase(pending);
            sq_close(vm);
        }
    }
    return refused;
}

// Paused scripts miss only player callbacks; gamemode and filterscript init and exit, and command
// callbacks, still reach them.
bool ScriptManager::IsCallable(std::uint8_t index, bool playerCallback) const {
    const ScriptEntry* entry = Entry(index);
    return entry && entry->ready && !(playerCallback && entry->paused);
}

// Slots are asked in index order, gamemode first. The first refusal stops the loop, so later
// scripts are never asked. True means nobody refused, and that includes the case where no script
// is loaded.
bool ScriptManager::AskScripts(const char* function, const std::vector<CallArgument>& arguments) {
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        if (IsCallable(index, true) && CallScriptFunction(index, function, arguments, true)) return false;
    }
    return true;
}

void ScriptManager::TellScripts(const char* function, const std::vector<CallArgument>& arguments,
                                bool playerCallback) {
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        if (IsCallable(index, playerCallback)) CallScriptFunction(index, function, arguments, false);
    }
}

// Gamemode init and exit reach every ready script, paused or not.
void ScriptManager::NotifyGameModeInit() { TellScripts("OnGameModeInit", {}, false); }

void ScriptManager::NotifyGameModeExit() { TellScripts("OnGameModeExit", {}, false); }

void ScriptManager::NotifyFilterScriptInit(std::uint8_t index) {
    if (IsCallable(index, false)) CallScriptFunction(index, "OnFilterScriptInit", {}, false);
}

void ScriptManager::NotifyFilterScriptExit(std::uint8_t index) {
    if (IsCallable(index, false)) CallScriptFunction(index, "OnFilterScriptExit", {}, false);
}

bool ScriptManager::NotifyPlayerConnect(std::int16_t playerId, const char* name) {
    return AskScripts("OnPlayerConnect", {Integer(playerId), Text(name)});
}

void ScriptManager::NotifyPlayerDisconnect(std::int16_t playerId) {
    TellScripts("OnPlayerDisconnect", {Integer(playerId)}, true);
}

void ScriptManager::NotifyPlayerSpawn(std::int16_t playerId, std::uint8_t classIndex) {
    TellScripts("OnPlayerSpawn", {Integer(playerId), Integer(classIndex)}, true);
}

bool ScriptManager::NotifyPlayerText(std::int16_t playerId, const char* text) {
    return AskScripts("OnPlayerText", {Integer(playerId), Text(text)});
}

void ScriptManager::CallScriptCommand(std::uint8_t index, const std::string& functionName,
                                      std::uint8_t argumentCount) {
    // The command's argument count is the only argument the script function receives.
    if (IsCallable(index, false)) CallScriptFunction(index, functionName.c_str(), {Integer(argumentCount)}, false);
}
