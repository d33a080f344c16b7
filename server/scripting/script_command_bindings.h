// ScriptCommandBinding: which script function answers which script-registered console command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/handle_table.h"

class ConCommand;

struct ScriptCommandBinding {
    SymbolHandle handle = -1;  // of the ConCommand that RegServerCmd created
    const ConCommand* command = nullptr;  // what the handle named when bound; a reused handle differs
    std::string functionName;
    std::uint64_t serial = 0;  // tells a binding apart from a later one that reuses its handle
};

// The process-wide list, in binding order.
class ScriptCommandBindings {
public:
    static constexpr std::size_t kCapacity = 65535;

    // Registers the handle of a freshly created command for the module and appends a binding.
    // Returns false (nothing bound, no handle) when the command or the function name is missing,
    // the module is out of range, the list is full, the command already has a handle, or the
    // handle table refuses.
    bool Bind(HandleTable& handles, ModuleIndex module, ConCommand* command, const char* functionName);

    // Drops every binding whose command handle the module owns; runs before the module is released.
    void RemoveModule(const HandleTable& handles, ModuleIndex module);

    // Whether the binding with this serial is still in the list.
    bool Contains(std::uint64_t serial) const;
    // Whether the binding's handle still names its command (the module limit may have released it).
    static bool IsLive(const HandleTable& handles, const ScriptCommandBinding& binding);

    const std::vector<ScriptCommandBinding>& All() const { return bindings_; }

private:
    std::vector<ScriptCommandBinding> bindings_;
    std::uint64_t nextSerial_ = 1;
};
