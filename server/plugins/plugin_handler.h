// The server's side of the plugin contract: the one handler object plugins
// reach through the exported GetPluginHandler().
#pragma once

#include <optional>

#include "plugins/plugin_manager.h"
#include "zublark_plugin.h"

// Every operation that takes an IPlugin pointer identifies the caller as the
// lowest slot holding that pointer and acts for the module 18 + slot; a
// pointer of no loaded plugin gets the failure result and changes nothing.
class PluginManager::PluginHandler final : public IPluginHandlerInterface {
public:
    explicit PluginHandler(PluginManager& manager) : manager_(manager) {}
    PluginHandler(const PluginHandler&) = delete;
    PluginHandler& operator=(const PluginHandler&) = delete;
    ~PluginHandler() = default;

    void FreePluginHandleTypes(IPlugin* plugin) override;
    bool AllocHandleType(IPlugin* plugin, std::uint16_t* type) override;
    bool FreeHandleType(IPlugin* plugin, const std::uint16_t* type) override;
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    SymbolHandle CreateConVarString(IPlugin* plugin, const char* name, const char* defaultValue,
                                    const char* help, std::int32_t flags) override;
    SymbolHandle CreateConVarInt(IPlugin* plugin, const char* name, std::int32_t defaultValue,
                                 const char* help, std::int32_t flags, bool hasMinimum,
                                 std::int32_t minimum, bool hasMaximum,
                                 std::int32_t maximum) override;
    SymbolHandle CreateConVarFloat(IPlugin* plugin, const char* name, float defaultValue,
                                   const char* help, std::int32_t flags, bool hasMinimum,
                                   float minimum, bool hasMaximum, float maximum) override;
    SymbolHandle FindConVar(IPlugin* plugin, const char* name) override;
    bool ResetConVar(IPlugin* plugin, SymbolHandle handle) override;
    char* GetConVarName(IPlugin* plugin, SymbolHandle handle) override;
    bool GetConVarString(IPlugin* plugin, SymbolHandle handle, char** value) override;
    bool GetConVarInt(IPlugin* plugin, SymbolHandle handle, std::int32_t* value) override;
    bool GetConVarFloat(IPlugin* plugin, SymbolHandle handle, float* value) override;
    bool GetConVarFlags(IPlugin* plugin, SymbolHandle handle, std::int32_t* flags) override;
    bool GetConVarBoundInt(IPlugin* plugin, SymbolHandle handle, std::int32_t bound,
                           std::int32_t* value) override;
    bool GetConVarBoundFloat(IPlugin* plugin, SymbolHandle handle, std::int32_t bound,
                             float* value) override;
    bool SetConVarString(IPlugin* plugin, SymbolHandle handle, const char* value) override;
    bool SetConVarInt(IPlugin* plugin, SymbolHandle handle, std::int32_t value) override;
    bool SetConVarFloat(IPlugin* plugin, SymbolHandle handle, float value) override;
    bool SetConVarFlags(IPlugin* plugin, SymbolHandle handle, std::int32_t flags) override;
    bool SetConVarBoundInt(IPlugin* plugin, SymbolHandle handle, std::int32_t bound, bool set,
                           std::int32_t value) override;
    bool SetConVarBoundFloat(IPlugin* plugin, SymbolHandle handle, std::int32_t bound, bool set,
                             float value) override;
    SymbolHandle RegServerCmd(IPlugin* plugin, const char* name, ConCommandHandler handler,
                              const char* help, std::int32_t flags) override;
    std::uint8_t GetCmdArgs() override;
    char* GetCmdArgsAsString() override;
    bool GetCmdArgType(std::uint8_t index, std::int32_t* type) override;
    bool GetCmdArgFloat(std::uint8_t index, float* value) override;
    bool GetCmdArgInt(std::uint8_t index, std::int32_t* value) override;
    bool GetCmdArgString(std::uint8_t index, char** value) override;
    void ServerCommand(const char* command) override;
    void FreeText(char* text) override;

private:
    // The caller's module, or none when the pointer is no loaded plugin.
    std::optional<ModuleIndex> ModuleOf(const IPlugin* plugin) const;
    std::optional<std::uint8_t> IndexOf(const IPlugin* plugin) const;
    // Enters a freshly created symbol for the module; on refusal the symbol
    // leaves the console again, so nothing is left that no module owns.
    SymbolHandle Adopt(ModuleIndex module, std::uint16_t type, ConsoleSymbol* symbol);

    PluginManager& manager_;
};
