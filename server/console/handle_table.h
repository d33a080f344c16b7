// Symbol ownership table: scripts and plugins hold handles (slot numbers),
// never symbol pointers. Each slot records which modules own its symbol; the
// symbol is destroyed when its last owner is released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_registry.h"

// Slot number of the table; -1 means no handle.
using SymbolHandle = std::int32_t;
// Owner: 0 the server, 1..17 script slot + 1, 18..25 plugin slot + 18.
using ModuleIndex = std::int16_t;

inline constexpr SymbolHandle kNoHandle = -1;
inline constexpr ModuleIndex kServerModule = 0;
inline constexpr ModuleIndex kFirstScriptModule = 1;
inline constexpr ModuleIndex kFirstPluginModule = 18;

// Handle type numbers of the two built-in types; plugins may reserve more.
inline constexpr std::uint16_t kConVarHandleType = 0;
inline constexpr std::uint16_t kConCommandHandleType = 1;

struct HandleType {
    static constexpr std::uint8_t kBuiltInOwner = 255;
    std::uint8_t owner = kBuiltInOwner;  // plugin slot that reserved it
    std::int32_t liveCount = 0;          // slots of this type
};

class HandleTable {
public:
    static constexpr std::uint16_t kTypeLimit = 65535;
    static constexpr ModuleIndex kModuleBound = 26;
    static constexpr ModuleIndex kModuleLimit = 16384;
    static constexpr ModuleIndex kScriptModuleEnd = 18;
    static constexpr std::int32_t kSlotCapacity = std::int32_t{kModuleBound} * kModuleLimit;

    // Destroys symbols and prints through `registry`; keeps only the reference.
    explicit HandleTable(ConsoleRegistry& registry);
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // --- ownership ---
    // Type 0 needs a ConVar, type 1 a ConCommand. Registering a symbol that
    // already has a slot adds the module as an owner. -1 on failure.
    SymbolHandle RegisterHandle(ModuleIndex module, std::uint16_t type, ConsoleSymbol* symbol);
    // Drops every handle of the module; symbols left without owner are
    // removed from the console.
    void ReleaseModule(ModuleIndex module);

    std::optional<std::uint16_t> AllocHandleType(std::uint8_t plugin);
    bool FreeHandleType(std::uint16_t type, std::uint8_t plugin);
    void FreePluginHandleTypes(std::uint8_t plugin);

    // --- console variables by handle (caller's module must own the handle) ---
    SymbolHandle FindConVar(std::string_view name, ModuleIndex module);
    bool ResetConVar(SymbolHandle handle, ModuleIndex module);
    std::optional<std::string> GetConVarName(SymbolHandle handle, ModuleIndex module) const;
    std::optional<float> GetConVarFloat(SymbolHandle handle, ModuleIndex module) const;
    std::optional<std::int32_t> GetConVarInt(SymbolHandle handle, ModuleIndex module) const;
    std::optional<std::string> GetConVarString(SymbolHandle handle, ModuleIndex module) const;
    std::optional<std::int32_t> GetConVarFlags(SymbolHandle handle, ModuleIndex module) const;
    // which: 0 minimum, anything else maximum.
    std::optional<float> GetConVarBoundFloat(SymbolHandle handle, ModuleIndex module,
                                             int which) const;
    std::optional<std::int32_t> GetConVarBoundInt(SymbolHandle handle, ModuleIndex module,
                                                  int which) const;
    bool SetConVarFloat(SymbolHandle handle, ModuleIndex module, float value);
    bool SetConVarInt(SymbolHandle handle, ModuleIndex module, std::int32_t value);
    bool SetConVarString(SymbolHandle handle, ModuleIndex module, std::string_view value);
    bool SetConVarFlags(SymbolHandle handle, ModuleIndex module, std::int32_t flags);
    // which: 0 minimum, 1 maximum.
    bool SetConVarBoundFloat(SymbolHandle handle, ModuleIndex module, int which, bool enable,
                             float value);
    bool SetConVarBoundInt(SymbolHandle handle, ModuleIndex module, int which, bool enable,
                           std::int32_t value);

    // --- inspection (no ownership check) ---
    ConsoleSymbol* SymbolAt(SymbolHandle handle) const;
    std::optional<std::uint16_t> TypeAt(SymbolHandle handle) const;
    std::vector<ModuleIndex> OwnersOf(SymbolHandle handle) const;
    bool IsOwner(SymbolHandle handle, ModuleIndex module) const;
    // Handles the module owns now.
    std::int16_t ModuleHandleCount(ModuleIndex module) const;
    const HandleType* Type(std::uint16_t type) const;
    std::int32_t SlotCount() const { return static_cast<std::int32_t>(slots_.size()); }

private:
    struct Slot {
        std::vector<ModuleIndex> owners;
        std::uint16_t type = 0;
        ConsoleSymbol* symbol = nullptr;
    };

    static bool ValidModule(ModuleIndex module) { return module >= 0 && module < kModuleBound; }
    ConVar* OwnedConVar(SymbolHandle handle, ModuleIndex module) const;
    bool AddOwner(SymbolHandle handle, ModuleIndex module);
    bool CountHandle(ModuleIndex module);
    void UncountHandle(ModuleIndex module);
    void RemoveOwner(SymbolHandle handle, ModuleIndex module);

    ConsoleRegistry& registry_;
    std::vector<std::optional<HandleType>> types_;
    std::vector<std::optional<Slot>> slots_;
    std::vector<std::optional<std::int16_t>> moduleCounts_;
};

extern HandleTable gHandleTable;
