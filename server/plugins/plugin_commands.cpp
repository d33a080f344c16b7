// The plugin_ console commands: the operator's view of the plugin manager.
#include "plugins/plugin_commands.h"

#include <optional>
#include <string>

#include "console/console_registry.h"
#include "console/index_argument.h"
#include "plugins/plugin_manager.h"

namespace {

// Reads the <index> argument, or prints the usage text and gives none.
std::optional<IndexArgument> IndexOrUsage(ConsoleRegistry& registry, const char* usage) {
    // When ReadIndexArgument gives nothing, the usage line is printed here once, so each caller
    // only has to return.
    std::optional<IndexArgument> argument = ReadIndexArgument(registry);
    if (!argument) registry.PrintText(usage);
    return argument;
}

// plugin_pause and plugin_unpause: only a loaded plugin in the other state changes.
void SetPaused(ConsoleRegistry& registry, bool paused) {
    const auto argument = IndexOrUsage(
        registry, paused ? "Usage: plugin_pause <index>" : "Usage: plugin_unpause <index>");
    if (!argument) return;
    // Entry gives null when the index holds no loaded plugin; that case and a request for the
    // state the plugin is already in share one failure message. Messages show argument->value
    // while lookups use argument->index.
    PluginEntry* entry = gPluginManager.Entry(argument->index);
    if (entry != nullptr && entry->paused != paused) {
        entry->paused = paused;
        registry.Print("Plugin \"%d\" %s", argument->value, paused ? "disabled" : "enabled");
    } else {
        registry.Print("Unable to %s plugin \"%d\"", paused ? "pause" : "unpause", argument->value);
    }
}

}  // namespace

void PluginListCommand(ConsoleRegistry* registry, std::uint8_t) {
    registry->PrintText("Loaded plugins:\n---------------------");
    // Every slot index from 0 to SlotCount() - 1 is asked; a slot that gives no info string prints
    // nothing, so the list has no gaps.
    for (std::uint8_t index = 0; index < gPluginManager.SlotCount(); ++index) {
        if (const std::optional<std::string> info = gPluginManager.GetPluginInfoString(index)) {
            registry->PrintText(*info);  // plugin texts are never formats
        }
    }
    registry->PrintText("---------------------");
}

void PluginLoadCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    // The argument is read before the count is checked; either a count below one or no text at
    // argument 1 prints the usage.
    const std::optional<std::string> fileName = registry->ArgString(1);
    if (argCount < 1 || !fileName) {
        registry->PrintText("Usage: plugin_load <filename>");
        return;
    }
    if (gPluginManager.LoadPluginByName(*fileName)) {
        registry->Print("Plugin \"%s\" has been loaded successfully", fileName->c_str());
    } else {
        registry->Print("Unable to load plugin \"%s\"", fileName->c_str());
        // The manager's last load error goes out as plain text on its own line under the failure
        // message.
        registry->PrintText(gPluginManager.LastLoadError());
    }
}

void PluginLoadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    // LoadAllPlugins's outcome is not examined; the same line prints whether or not any plugin
    // loaded.
    gPluginManager.LoadAllPlugins();
    registry->PrintText("Loaded all plugins");
}

void PluginPauseCommand(ConsoleRegistry* registry, std::uint8_t) {
    SetPaused(*registry, true);
}

void PluginPauseAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gPluginManager.PauseAllPlugins();
    registry->PrintText("Plugins disabled");
}

void PluginReloadCommand(ConsoleRegistry* registry, std::uint8_t) {
    const auto argument = IndexOrUsage(*registry, "Usage: plugin_reload <index>");
    if (!argument) return;
    // Whether the slot held a plugin is taken before the reload, since comparing it with the slot
    // afterwards is the only way to pick out a plugin that was there and did not come back.
    const bool loadable = gPluginManager.Entry(argument->index) != nullptr;
    if (gPluginManager.ReloadPlugin(argument->index)) {
        registry->Print("Plugin \"%d\" has been reloaded successfully", argument->value);
    } else {
        registry->Print("Unable to reload plugin \"%d\"", argument->value);
        // Only a failed second load has a reason worth showing.
        if (loadable && gPluginManager.Entry(argument->index) == nullptr) {
            registry->PrintText(gPluginManager.LastLoadError());
        }
    }
}

void PluginReloadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gPluginManager.ReloadAllPlugins();
    registry->PrintText("Reloaded all plugins");
}

void PluginUnloadCommand(ConsoleRegistry* registry, std::uint8_t) {
    const auto argument = IndexOrUsage(*registry, "Usage: plugin_unload <index>");
    if (!argument) return;
    // Any false from UnloadPlugin is reported as "not found".
    if (gPluginManager.UnloadPlugin(argument->index)) {
        registry->Print("Plugin \"%d\" has been unloaded successfully", argument->value);
    } else {
        registry->Print("Unable to unload plugin \"%d\", not found", argument->value);
    }
}

void PluginUnloadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    // Like the other _all commands, this prints its line without checking any result.
    gPluginManager.UnloadAllPlugins();
    registry->PrintText("Unloaded all plugins");
}

void PluginUnpauseCommand(ConsoleRegistry* registry, std::uint8_t) {
    SetPaused(*registry, false);
}

void PluginUnpauseAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gPluginManager.UnpauseAllPlugins();
    registry->PrintText("Plugins enabled");
}
