// Plugin manager: the 8 plugin slots, loading plugin libraries from plugins/,
// the Load/OnLoaded/Unload sequence, and releasing what a plugin registered.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console_registry.h"
#include "console/handle_table.h"
#include "plugins/shared_library.h"
#include "zublark_plugin.h"

struct PluginEntry {
    bool paused = false;
    std::unique_ptr<SharedLibrary> module;
    IPlugin* plugin = nullptr;  // owned by the library, never deleted here
    std::string path;           // "plugins/<file>"; empty while loading
    bool busy = false;          // inside Load or Unload: not to be unloaded again
};

class PluginManager {
public:
    class PluginHandler;

    static constexpr std::uint8_t kCapacity = 8;
    static constexpr std::uint16_t kModuleIndexBase = 18;  // module of plugin index 0
    static constexpr const char* kDirectory = "plugins";
    static constexpr const char* kLibraryExtension = ".so";

    // Releases symbols through `handles` and prints through `registry`.
    PluginManager(ConsoleRegistry& registry, HandleTable& handles);
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // Loads every plugins/*.so not yet loaded, in byte order of the names,
    // while slots are free. A file that fails is reported and skipped.
    void LoadAllPlugins();
    // `index` is a free slot below the slot count or the slot count itself.
    bool LoadPlugin(std::uint8_t index, const std::string& path);
    bool LoadPluginByName(const std::string& fileName);
    bool UnloadPlugin(std::uint8_t index);
    void UnloadAllPlugins();
    bool ReloadPlugin(std::uint8_t index);
    void ReloadAllPlugins();
    void PauseAllPlugins();
    void UnpauseAllPlugins();

    // "%d \"%s\" (%s) by %s", or with "(Paused)" after the index; none for a
    // free or out-of-range slot.
    std::optional<std::string> GetPluginInfoString(std::uint8_t index);
    bool IsPluginLoaded(const std::string& fileName) const;
    // The first free slot below the slot count, else the slot count when below capacity.
    std::optional<std::uint8_t> GetFreePluginSlot() const;
    // Lowest slot whose entry holds `plugin`.
    std::optional<std::uint8_t> FindPluginIndex(const IPlugin* plugin) const;

    std::uint8_t SlotCount() const { return static_cast<std::uint8_t>(slots_.size()); }
    // The entry of an occupied slot, or null.
    PluginEntry* Entry(std::uint8_t index) const;
    static ModuleIndex ModuleOf(std::uint8_t index) {
        return static_cast<ModuleIndex>(kModuleIndexBase + index);
    }

    // Why the last load failed (the loader's message, or the plugin's refusal).
    const std::string& LastLoadError() const { return lastLoadError_; }

    PluginHandler& Handler() const { return *handler_; }
    ConsoleRegistry& Registry() const { return registry_; }
    HandleTable& Handles() const { return handles_; }

    // Marks a stretch in which plugin code may be on the stack: a call into a
    // plugin, or a console line a plugin runs. A library unloaded meanwhile
    // stays mapped until no plugin code runs any more, so that a plugin that
    // unloads itself from its own command returns into valid code.
    class PluginCodeScope {
    public:
        explicit PluginCodeScope(PluginManager& manager) : manager_(manager) { ++manager_.pluginCodeDepth_; }
        ~PluginCodeScope() { --manager_.pluginCodeDepth_; }
        PluginCodeScope(const PluginCodeScope&) = delete;
        PluginCodeScope& operator=(const PluginCodeScope&) = delete;

    private:
        PluginManager& manager_;
    };

private:
    // Drops the slot's entry and everything its module registered.
    void DiscardEntry(std::uint8_t index);
    void CloseLibrary(std::unique_ptr<SharedLibrary> library);
    void CloseRetiredLibraries();
    std::uint8_t EmptySlotsBelowSlotCount() const;
    static std::string PathOf(const std::string& fileName);

    ConsoleRegistry& registry_;
    HandleTable& handles_;
    std::unique_ptr<PluginHandler> handler_;
    std::vector<std::unique_ptr<PluginEntry>> slots_;  // grows one slot at a time, never shrinks
    std::string lastLoadError_;
    int pluginCodeDepth_ = 0;
    std::vector<std::unique_ptr<SharedLibrary>> retiredLibraries_;
};

extern PluginManager gPluginManager;
