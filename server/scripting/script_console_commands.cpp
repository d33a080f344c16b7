// The eleven fs_ console commands. Index arguments select a slot by their low 8 bits, while the
// messages show the value as typed.
#include "scripting/script_console_commands.h"

#include "console/console_registry.h"
#include "console/index_argument.h"
#include "scripting/script_manager.h"

namespace {

// fs_pause and fs_unpause: only a script that is not yet in the wanted state changes.
void SetPaused(ConsoleRegistry* registry, bool paused, const char* usage, const char* done, const char* failed) {
    // Index and value differ for out-of-range input: typing 257 selects slot 1, while the messages
    // print 257.
    const auto argument = ReadIndexArgument(*registry);
    if (!argument) {
        registry->Print("%s", usage);
        return;
    }
    ScriptEntry* entry = gScriptManager.Entry(argument->index);
    // The failure message covers both an empty slot and a script already in the wanted state. Slot
    // 0, the gamemode, can be paused too.
    if (entry && entry->paused != paused) {
        entry->paused = paused;
        registry->Print(done, argument->value);
    } else {
        registry->Print(failed, argument->value);
    }
}

// fs_reload and fs_unload: never the gamemode, judged by the full value as typed.
void RunOnFilterScript(ConsoleRegistry* registry, bool (ScriptManager::*operation)(std::uint8_t), const char* usage,
                       const char* gamemode, const char* done, const char* failed) {
    const auto argument = ReadIndexArgument(*registry);
    if (!argument) {
        registry->Print("%s", usage);
    } else if (argument->value == 0) {
        registry->Print("%s", gamemode);
    } else if ((gScriptManager.*operation)(argument->index)) {
        registry->Print(done, argument->value);
    } else {
        registry->Print(failed, argument->value);
    }
}

}  // namespace

void FsListCommand(ConsoleRegistry* registry, std::uint8_t) {
    registry->Print("Loaded filterscripts:\n---------------------");
    // Every occupied slot is listed, the gamemode at 0 included; empty slots print nothing.
    for (std::uint8_t index = 0; index < gScriptManager.SlotCount(); ++index) {
        if (const auto info = gScriptManager.GetScriptInfoString(index)) registry->PrintText(*info);
    }
    registry->Print("---------------------");
}

void FsLoadCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    // The count is checked first, so a missing argument is never read and the usage is printed
    // instead.
    const auto fileName = argCount >= 1 ? registry->ArgString(1) : std::nullopt;
    if (!fileName) {
        registry->Print("Usage: fs_load <filename>");
        return;
    }
    const auto index = gScriptManager.GetFreeFilterScriptSlot();
    // A full slot list and a failed load print the same message.
    if (index && gScriptManager.LoadFilterScript(*index, *fileName))
        registry->Print("Filterscript \"%s\" has been loaded successfully", fileName->c_str());
    else
        registry->Print("Unable to load filterscript \"%s\"", fileName->c_str());
}

void FsLoadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gScriptManager.LoadAllFilterScripts();
    // This message is printed however many scripts actually loaded.
    registry->Print("Loaded all filterscripts");
}

void FsPauseCommand(ConsoleRegistry* registry, std::uint8_t) {
    SetPaused(registry, true, "Usage: fs_pause <index>", "Filterscript \"%d\" disabled",
              "Unable to pause filterscript \"%d\"");
}

void FsPauseAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    // Unlike the unload and reload variants, which start at slot 1, this pauses the gamemode as
    // well.
    gScriptManager.PauseAllScripts();
    registry->Print("Filterscripts disabled");
}

void FsReloadCommand(ConsoleRegistry* registry, std::uint8_t) {
    RunOnFilterScript(registry, &ScriptManager::ReloadFilterScript, "Usage: fs_reload <index>",
                      "Can't reload gamemode", "Filterscript \"%d\" has been reloaded successfully",
                      "Unable to reload filterscript \"%d\"");
}

void FsReloadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    // Each occupied filterscript slot is unloaded and loaded again from its stored file name; a
    // slot whose load fails stays empty.
    gScriptManager.ReloadAllFilterScripts();
    registry->Print("Reloaded all filterscripts");
}

void FsUnloadCommand(ConsoleRegistry* registry, std::uint8_t) {
    RunOnFilterScript(registry, &ScriptManager::UnloadFilterScript, "Usage: fs_unload <index>",
                      "Can't unload gamemode", "Filterscript \"%d\" has been unloaded successfully",
                      "Unable to unload filterscript \"%d\", not found");
}

void FsUnloadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    // The gamemode in slot 0 stays loaded.
    gScriptManager.UnloadAllFilterScripts();
    registry->Print("Unloaded all filterscripts");
}

void FsUnpauseCommand(ConsoleRegistry* registry, std::uint8_t) {
    SetPaused(registry, false, "Usage: fs_unpause <index>", "Filterscript \"%d\" enabled",
              "Unable to unpause filterscript \"%d\"");
}

void FsUnpauseAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gScriptManager.UnpauseAllScripts();
    registry->Print("Filterscripts enabled");
}
