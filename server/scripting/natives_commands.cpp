// Natives 20 to 28: script console commands and their arguments, printing, running console lines;
// and DispatchScriptCommand, which runs the script functions bound to a command.
#include <string>
#include <vector>

#include "console/handle_table.h"
#include "core/log.h"
#include "scripting/native_arguments.h"
#include "scripting/script_manager.h"
#include "scripting/script_natives.h"
#include "scripting/script_print.h"

namespace native {
namespace {

// Argument numbers use their low 8 bits.
std::optional<unsigned> ArgumentNumber(HSQUIRRELVM vm) {
    // Only an integer or float first argument counts, cut to 8 bits: 257 gives 1, -1 gives 255,
    // 2.9 gives 2.
    const auto n = Integer(vm, 1);
    if (!n) return std::nullopt;
    return static_cast<unsigned>(static_cast<std::uint8_t>(*n));
}

}  // namespace

// RegServerCmd(name, function, help, flags): a console command whose execution calls the function.
SQInteger RegServerCmd(HSQUIRRELVM vm) {
    // All five arguments must be present, and the calling script known, or nothing is registered.
    const auto caller = FindNativeCaller(vm);
    const char* name = Text(vm, 1);
    const char* function = Text(vm, 2);
    const char* help = Text(vm, 3);
    const auto flags = Int32(vm, 4);
    if (!caller || !name || !function || !help || !flags) return ReturnNull(vm);
    // Every script command gets the same handler, DispatchScriptCommand, which finds the functions
    // to call by the command's name.
    ConCommand* command = gConsoleRegistry.RegisterConCommand(DispatchScriptCommand, name, help, *flags);
    if (!command) return ReturnNull(vm);
    if (!caller->manager->CommandBindings().Bind(gHandleTable, caller->Module(), command, function)) {
        // Without a handle nothing would ever release the command: take it out again.
        gConsoleRegistry.UnregisterConCommand(command);
    }
    // Returns no value whether or not registration succeeded.
    return ReturnNull(vm);
}

SQInteger GetCmdArgs(HSQUIRRELVM vm) { return ReturnInteger(vm, gConsoleRegistry.ArgCount()); }

SQInteger GetCmdArgsAsString(HSQUIRRELVM vm) {
    const auto text = gConsoleRegistry.ArgsAsString();
    return text ? ReturnText(vm, *text) : ReturnNull(vm);
}

SQInteger GetCmdArgType(HSQUIRRELVM vm) {
    const auto n = ArgumentNumber(vm);
    // A missing or non-numeric argument number gives no value without querying the registry.
    const auto type = n ? gConsoleRegistry.ArgType(*n) : std::nullopt;
    return type ? ReturnInteger(vm, static_cast<SQInteger>(*type)) : ReturnNull(vm);
}

SQInteger GetCmdArgString(HSQUIRRELVM vm) {
    const auto n = ArgumentNumber(vm);
    const auto text = n ? gConsoleRegistry.ArgString(*n) : std::nullopt;
    return text ? ReturnText(vm, *text) : ReturnNull(vm);
}

SQInteger GetCmdArgInt(HSQUIRRELVM vm) {
    const auto n = ArgumentNumber(vm);
    const auto value = n ? gConsoleRegistry.ArgInt(*n) : std::nullopt;
    return value ? ReturnInteger(vm, *value) : ReturnNull(vm);
}

SQInteger GetCmdArgFloat(HSQUIRRELVM vm) {
    const auto n = ArgumentNumber(vm);
    const auto value = n ? gConsoleRegistry.ArgFloat(*n) : std::nullopt;
    return value ? ReturnFloat(vm, *value) : ReturnNull(vm);
}

SQInteger printr(HSQUIRRELVM vm) {
    // The text is logged as a %s argument, never as the format itself.
    if (const char* text = Text(vm, 1)) LogPrint("%s", AnsiToOem(text).c_str());
    return ReturnNull(vm);
}

SQInteger ServerCommand(HSQUIRRELVM vm) {
    if (const char* line = Text(vm, 1)) gConsoleRegistry.ExecuteLine(std::string(line));
    return ReturnNull(vm);
}

}  // namespace native

// The typed name is argument 0; bindings whose command has that name and is still live are copied
// into due first, so functions that register or unload scripts do not change the list being
// walked.
void DispatchScriptCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    const auto typed = registry->ArgString(0);
    if (!typed) return;
    ScriptCommandBindings& bindings = gScriptManager.CommandBindings();
    std::vector<ScriptCommandBinding> due;
    for (const ScriptCommandBinding& binding : bindings.All()) {
        if (ScriptCommandBindings::IsLive(gHandleTable, binding) && binding.command->Name() == *typed)
            due.push_back(binding);
    }
    // A name with no live binding is reported like a missing command.
    if (due.empty()) {
        registry->Print("Unknown command \"%s\"", typed->c_str());
        return;
    }
    for (const ScriptCommandBinding& binding : due) {
        // A function called earlier may have unloaded the script of a later binding.
        if (!bindings.Contains(binding.serial) || !ScriptCommandBindings::IsLive(gHandleTable, binding)) {
            registry->Print("Unknown command \"%s\"", typed->c_str());
            continue;
        }
        // A handle may have several owners; each owner in the script module range runs the
        // function, in the script numbered module - 1.
        for (const ModuleIndex module : gHandleTable.OwnersOf(binding.handle)) {
            if (module >= kFirstScriptModule && module < HandleTable::kScriptModuleEnd)
                gScriptManager.CallScriptCommand(static_cast<std::uint8_t>(module - 1), binding.functionName, argCount);
        }
    }
}
