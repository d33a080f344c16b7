// ScriptCommandBinding list: script console commands and the functions that answer them.
#include "scripting/script_command_bindings.h"

#include <algorithm>

bool ScriptCommandBindings::Bind(HandleTable& handles, ModuleIndex module, ConCommand* command,
                                 const char* functionName) {
    if (!command || !functionName) return false;
    if (module < 0 || module >= HandleTable::kModuleBound) return false;
    if (bindings_.size() >= kCapacity) return false;
    // A handle already naming this command, under any module, refuses the bind, so a command is
    // bound at most once while its handle lives.
    for (SymbolHandle handle = 0; handle < handles.SlotCount(); ++handle) {
        if (handles.SymbolAt(handle) == command) return false;
    }
    const SymbolHandle handle = handles.RegisterHandle(module, kConCommandHandleType, command);
    if (handle == kNoHandle) return false;
    // The serial is taken only after the handle is registered, starting at 1, so serials grow in
    // binding order and none repeats.
    bindings_.push_back(ScriptCommandBinding{handle, command, functionName, nextSerial_++});
    return true;
}

void ScriptCommandBindings::RemoveModule(const HandleTable& handles, ModuleIndex module) {
    // Bindings whose handle the module limit released can never answer again; they go as well.
    std::erase_if(bindings_, [&](const ScriptCommandBinding& binding) {
        return !IsLive(handles, binding) || handles.IsOwner(binding.handle, module);
    });
}

bool ScriptCommandBindings::Contains(std::uint64_t serial) const {
    return std::any_of(bindings_.begin(), bindings_.end(),
                       [serial](const ScriptCommandBinding& binding) { return binding.serial == serial; });
}

bool ScriptCommandBindings::IsLive(const HandleTable& handles, const ScriptCommandBinding& binding) {
    // Both type and symbol must match, so a released handle slot reused for another symbol or
    // another command fails one of the two tests.
    return handles.TypeAt(binding.handle) == kConCommandHandleType && handles.SymbolAt(binding.handle) == binding.command;
}
