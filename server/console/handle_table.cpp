// Symbol ownership by module: handles, owners, handle types and the
// per-module handle limit.
#include "handle_table.h"

#include <algorithm>

// The process-wide table, tied to the global registry that it prints through and unregisters
// symbols from.
HandleTable gHandleTable(gConsoleRegistry);

// Type numbers 0 and 1 are the built-in types, owned by kBuiltInOwner with no live slots;
// AllocHandleType hands out numbers from 2 upward.
HandleTable::HandleTable(ConsoleRegistry& registry) : registry_(registry) {
    types_.resize(2, HandleType{});  // 0 console variables, 1 console commands
}

SymbolHandle HandleTable::RegisterHandle(ModuleIndex module, std::uint16_t type,
                                         ConsoleSymbol* symbol) {
    // The module must lie in 0..25 and the type must be allocated; a null symbol is refused.
    if (symbol == nullptr || !ValidModule(module) || type >= types_.size() || !types_[type]) {
        return kNoHandle;
    }
    // The built-in types must hold what they say: the table destroys them as such.
    if ((type == kConVarHandleType && symbol->Kind() != SymbolKind::ConVar) ||
        (type == kConCommandHandleType && symbol->Kind() != SymbolKind::ConCommand)) {
        return kNoHandle;
    }

    // A symbol never gets a second slot: a match of the same type adds the module as another
    // owner, and a match of another type fails.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i] || slots_[i]->symbol != symbol) continue;
        if (slots_[i]->type != type) return kNoHandle;
        const auto handle = static_cast<SymbolHandle>(i);
        return AddOwner(handle, module) ? handle : kNoHandle;
    }

    // The first freed slot is reused, so handle numbers recur once their symbol is released; the
    // table grows only to kSlotCapacity, 26 × 16384 = 425984 slots.
    auto empty = std::find_if(slots_.begin(), slots_.end(),
                              [](const auto& slot) { return !slot.has_value(); });
    const auto position = static_cast<std::size_t>(empty - slots_.begin());
    if (position == slots_.size() && slots_.size() >= static_cast<std::size_t>(kSlotCapacity)) {
        return kNoHandle;
    }
    // Counting fails at the module limit, and that failure has already released all of the
    // module's handles.
    if (!CountHandle(module)) return kNoHandle;
    // Counting may have released the module and emptied slots; the chosen
    // position is still free or at the end.
    if (position == slots_.size()) slots_.emplace_back();
    // The registering module becomes the only owner; the type's live count rises here and falls in
    // RemoveOwner.
    slots_[position] = Slot{{module}, type, symbol};
    ++types_[type]->liveCount;
    return static_cast<SymbolHandle>(position);
}

// A module already listed returns true without being counted again, so each owner is counted once
// per slot.
bool HandleTable::AddOwner(SymbolHandle handle, ModuleIndex module) {
    if (handle < 0 || handle >= SlotCount() || !slots_[handle] || !ValidModule(module)) {
        return false;
    }
    auto& owners = slots_[handle]->owners;
    // The count is taken before the owner is added, so a refused module leaves the owner list
    // unchanged.
    if (std::find(owners.begin(), owners.end(), module) != owners.end()) return true;
    // Counted first: at the module limit the count releases the module.
    if (!CountHandle(module)) return false;
    slots_[handle]->owners.push_back(module);
    return true;
}

// Counts grow on demand to module + 1 entries; the first handle sets 1. At 16384 handles the
// module is printed, fully released and refused, leaving its count at zero for later
// registrations.
bool HandleTable::CountHandle(ModuleIndex module) {
    if (!ValidModule(module)) return false;
    if (static_cast<std::size_t>(module) >= moduleCounts_.size()) moduleCounts_.resize(module + 1);
    auto& count = moduleCounts_[module];
    if (!count) {
        count = 1;
        return true;
    }
    if (*count >= kModuleLimit) {
        registry_.Print("MEMORY LEAK IN MODULE %d. Unloading.", module);
        ReleaseModule(module);
        return false;
    }
    ++*count;
    return true;
}

// A module never counted is ignored, and the count never goes below zero.
void HandleTable::UncountHandle(ModuleIndex module) {
    if (!ValidModule(module) || static_cast<std::size_t>(module) >= moduleCounts_.size()) return;
    auto& count = moduleCounts_[module];
    if (count && *count > 0) --*count;
}

// Skips the scan when the module holds nothing; each RemoveOwner lowers the module's count by one.
void HandleTable::ReleaseModule(ModuleIndex module) {
    if (ModuleHandleCount(module) <= 0) return;
    for (SymbolHandle handle = 0; handle < SlotCount(); ++handle) {
        if (IsOwner(handle, module)) RemoveOwner(handle, module);
    }
}

// Callers must have checked that the slot exists, as IsOwner does. ConVar and ConCommand slots are
// unregistered from the console when emptied; slots of plugin types are only cleared from the
// table.
void HandleTable::RemoveOwner(SymbolHandle handle, ModuleIndex module) {
    Slot& slot = *slots_[handle];
    std::erase(slot.owners, module);
    if (slot.owners.empty()) {
        // Last owner gone: the symbol leaves the console.
        if (slot.type == kConVarHandleType) {
            registry_.UnregisterConVar(static_cast<ConVar*>(slot.symbol));
        } else if (slot.type == kConCommandHandleType) {
            registry_.UnregisterConCommand(static_cast<ConCommand*>(slot.symbol));
        }
        if (slot.type < types_.size() && types_[slot.type]) --types_[slot.type]->liveCount;
        slots_[handle].reset();
    }
    UncountHandle(module);
}

// Reuses the first freed type number, otherwise appends up to 65535 entries and returns none when
// full; the new type belongs to `plugin` with no live slots.
std::optional<std::uint16_t> HandleTable::AllocHandleType(std::uint8_t plugin) {
    auto empty = std::find_if(types_.begin(), types_.end(),
                              [](const auto& type) { return !type.has_value(); });
    if (empty == types_.end()) {
        if (types_.size() >= kTypeLimit) return std::nullopt;
        empty = types_.emplace(types_.end());
    }
    *empty = HandleType{plugin, 0};
    return static_cast<std::uint16_t>(empty - types_.begin());
}

// Types 0 and 1 can never be freed; a type is freed only by the plugin that reserved it and only
// when no slot uses it.
bool HandleTable::FreeHandleType(std::uint16_t type, std::uint8_t plugin) {
    if (type <= kConCommandHandleType || type >= types_.size() || !types_[type]) return false;
    if (types_[type]->owner != plugin || types_[type]->liveCount != 0) return false;
    types_[type].reset();
    return true;
}

// Types that still have live slots are kept, so this may leave some of the plugin's types
// reserved.
void HandleTable::FreePluginHandleTypes(std::uint8_t plugin) {
    for (std::size_t type = kConCommandHandleType + 1; type < types_.size(); ++type) {
        if (types_[type] && types_[type]->owner == plugin && types_[type]->liveCount == 0) {
            types_[type].reset();
        }
    }
}

// Every by-handle accessor goes through here: the handle must be in range, owned by `module`, and
// of the ConVar type, otherwise null.
ConVar* HandleTable::OwnedConVar(SymbolHandle handle, ModuleIndex module) const {
    if (!ValidModule(module) || !IsOwner(handle, module)) return nullptr;
    if (slots_[handle]->type != kConVarHandleType) return nullptr;
    return static_cast<ConVar*>(slots_[handle]->symbol);
}

// Linear search by name over ConVar slots; a match makes the caller an owner, counted against its
// limit, so ReleaseModule later drops it. Returns -1 when the name is absent or the count is
// refused.
SymbolHandle HandleTable::FindConVar(std::string_view name, ModuleIndex module) {
    if (!ValidModule(module)) return kNoHandle;
    for (SymbolHandle handle = 0; handle < SlotCount(); ++handle) {
        const auto& slot = slots_[handle];
        if (!slot || slot->type != kConVarHandleType || slot->symbol->Name() != name) continue;
        return AddOwner(handle, module) ? handle : kNoHandle;
    }
    return kNoHandle;
}

// Resets without callbacks and without checking bounds.
bool HandleTable::ResetConVar(SymbolHandle handle, ModuleIndex module) {
    ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr) return false;
    var->Reset();
    return true;
}

std::optional<std::string> HandleTable::GetConVarName(SymbolHandle handle,
                                                      ModuleIndex module) const {
    const ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr) return std::nullopt;
    return var->Name();
}

// A variable holding another type gives none, e.g. reading an integer variable as float.
std::optional<float> HandleTable::GetConVarFloat(SymbolHandle handle, ModuleIndex module) const {
    const ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr || var->ValueType() != ConVarType::Float) return std::nullopt;
    return std::get<float>(var->Value());
}

std::optional<std::int32_t> HandleTable::GetConVarInt(SymbolHandle handle,
                                                      ModuleIndex module) const {
    const ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr || var->ValueType() != ConVarType::Int) return std::nullopt;
    return std::get<std::int32_t>(var->Value());
}

// Works for every value type: an integer 3 reads "3", a float 0.5 reads "0.500000".
std::optional<std::string> HandleTable::GetConVarString(SymbolHandle handle,
                                                        ModuleIndex module) const {
    const ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr) return std::nullopt;
    return var->ValueAsText();
}

std::optional<std::int32_t> HandleTable::GetConVarFlags(SymbolHandle handle,
                                                        ModuleIndex module) const {
    const ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr) return std::nullopt;
    return var->Flags();
}

// Any `which` other than 0 reads the maximum; a disabled bound or one of the other type gives
// none.
std::optional<float> HandleTable::GetConVarBoundFloat(SymbolHandle handle, ModuleIndex module,
                                                      int which) const {
    const ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr) return std::nullopt;
    const ConVarBound& bound = which == 0 ? var->Minimum() : var->Maximum();
    if (!bound.enabled || bound.type != ConVarType::Float) return std::nullopt;
    return bound.floatValue;
}

std::optional<std::int32_t> HandleTable::GetConVarBoundInt(SymbolHandle handle,
                                                           ModuleIndex module, int which) const {
    const ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr) return std::nullopt;
    const ConVarBound& bound = which == 0 ? var->Minimum() : var->Maximum();
    if (!bound.enabled || bound.type != ConVarType::Int) return std::nullopt;
    return bound.intValue;
}

// False means either not owned or refused by the bounds; setting an equal value is true.
bool HandleTable::SetConVarFloat(SymbolHandle handle, ModuleIndex module, float value) {
    ConVar* var = OwnedConVar(handle, module);
    return var != nullptr && var->SetFloat(value);
}

bool HandleTable::SetConVarInt(SymbolHandle handle, ModuleIndex module, std::int32_t value) {
    ConVar* var = OwnedConVar(handle, module);
    return var != nullptr && var->SetInt(value);
}

bool HandleTable::SetConVarString(SymbolHandle handle, ModuleIndex module,
                                  std::string_view value) {
    ConVar* var = OwnedConVar(handle, module);
    return var != nullptr && var->SetString(value);
}

// Flags are stored as given, with no check of their bits.
bool HandleTable::SetConVarFlags(SymbolHandle handle, ModuleIndex module, std::int32_t flags) {
    ConVar* var = OwnedConVar(handle, module);
    if (var == nullptr) return false;
    var->SetFlags(flags);
    return true;
}

bool HandleTable::SetConVarBoundFloat(SymbolHandle handle, ModuleIndex module, int which,
                                      bool enable, float value) {
    ConVar* var = OwnedConVar(handle, module);
    return var != nullptr && var->SetBoundFloat(which, enable, value);
}

bool HandleTable::SetConVarBoundInt(SymbolHandle handle, ModuleIndex module, int which,
                                    bool enable, std::int32_t value) {
    ConVar* var = OwnedConVar(handle, module);
    return var != nullptr && var->SetBoundInt(which, enable, value);
}

// No ownership check: any caller can read any live slot.
ConsoleSymbol* HandleTable::SymbolAt(SymbolHandle handle) const {
    if (handle < 0 || handle >= SlotCount() || !slots_[handle]) return nullptr;
    return slots_[handle]->symbol;
}

std::optional<std::uint16_t> HandleTable::TypeAt(SymbolHandle handle) const {
    if (handle < 0 || handle >= SlotCount() || !slots_[handle]) return std::nullopt;
    return slots_[handle]->type;
}

std::vector<ModuleIndex> HandleTable::OwnersOf(SymbolHandle handle) const {
    if (handle < 0 || handle >= SlotCount() || !slots_[handle]) return {};
    return slots_[handle]->owners;
}

bool HandleTable::IsOwner(SymbolHandle handle, ModuleIndex module) const {
    if (handle < 0 || handle >= SlotCount() || !slots_[handle]) return false;
    const auto& owners = slots_[handle]->owners;
    return std::find(owners.begin(), owners.end(), module) != owners.end();
}

// A module never counted reads 0.
std::int16_t HandleTable::ModuleHandleCount(ModuleIndex module) const {
    if (!ValidModule(module) || static_cast<std::size_t>(module) >= moduleCounts_.size()) return 0;
    return moduleCounts_[module].value_or(0);
}

// The pointer addresses an element of `types_`, so it is invalidated when AllocHandleType appends
// a type.
const HandleType* HandleTable::Type(std::uint16_t type) const {
    if (type >= types_.size() || !types_[type]) return nullptr;
    return &*types_[type];
}
