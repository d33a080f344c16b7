// The eleven fs_ console commands. Index arguments select a slot by their low 8 bits, while the
// messages show the value as typed.
#include "scripting/script_console_commands.h"

#include "console/console_registry.h"
#include "console/index_argument.h"
#include "scripting/script_manager.h"

void FsListCommand(ConsoleRegistry* registry, std::uint8_t) {
    registry->Print("Loaded filterscripts:\n---------------------");
    for (std::uint8_t index = 0; index < gScriptManager.SlotCount(); ++index) {
        if (const auto info = gScriptManager.GetScriptInfoString(index)) registry->PrintText(*info);
    }
    registry->Print("---------------------");
}

void FsLoadCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    const auto fileName = argCount >= 1 ? registry->ArgString(1) : std::nullopt;
    if (!fileName) {
        registry->Print("Usage: fs_load <filename>");
        return;
    }
    const auto index = gScriptManager.GetFreeFilterScriptSlot();
    if (index && gScriptManager.LoadFilterScript(*index, *fileName))
        registry->Print("Filterscript \"%s\" has been loaded successfully", fileName->c_str());
    else
        registry->Print("Unable to load filterscript \"%s\"", fileName->c_str());
}

void FsLoadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gScriptManager.LoadAllFilterScripts();
    registry->Print("Loaded all filterscripts");
}

void FsPauseCommand(ConsoleRegistry* registry, std::uint8_t) {
    const auto argument = ReadIndexArgument(*registry);
    if (!argument) {
        registry->Print("Usage: fs_pause <index>");
        return;
    }
    ScriptEntry* entry = gScriptManager.Entry(argument->index);
    if (entry && !entry->paused) {
        entry->paused = true;
        registry->Print("Filterscript \"%d\" disabled", argument->value);
    } else {
        registry->Print("Unable to pause filterscript \"%d\"", argument->value);
    }
}

void FsPauseAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gScriptManager.PauseAllScripts();
    registry->Print("Filterscripts disabled");
}

void FsReloadCommand(ConsoleRegistry* registry, std::uint8_t) {
    const auto argument = ReadIndexArgument(*registry);
    if (!argument) {
        registry->Print("Usage: fs_reload <index>");
        return;
    }
    if (argument->value == 0) {
        registry->Print("Can't reload gamemode");
        return;
    }
    if (gScriptManager.ReloadFilterScript(argument->index))
        registry->Print("Filterscript \"%d\" has been reloaded successfully", argument->value);
    else
        registry->Print("Unable to reload filterscript \"%d\"", argument->value);
}

void FsReloadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gScriptManager.ReloadAllFilterScripts();
    registry->Print("Reloaded all filterscripts");
}

void FsUnloadCommand(ConsoleRegistry* registry, std::uint8_t) {
    const auto argument = ReadIndexArgument(*registry);
    if (!argument) {
        registry->Print("Usage: fs_unload <index>");
        return;
    }
    if (argument->value == 0) {
        registry->Print("Can't unload gamemode");
        return;
    }
    if (gScriptManager.UnloadFilterScript(argument->index))
        registry->Print("Filterscript \"%d\" has been unloaded successfully", argument->value);
    else
        registry->Print("Unable to unload filterscript \"%d\", not found", argument->value);
}

void FsUnloadAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gScriptManager.UnloadAllFilterScripts();
    registry->Print("Unloaded all filterscripts");
}

void FsUnpauseCommand(ConsoleRegistry* registry, std::uint8_t) {
    const auto argument = ReadIndexArgument(*registry);
    if (!argument) {
        registry->Print("Usage: fs_unpause <index>");
        return;
    }
    ScriptEntry* entry = gScriptManager.Entry(argument->index);
    if (entry && entry->paused) {
        entry->paused = false;
        registry->Print("Filterscript \"%d\" enabled", argument->value);
    } else {
        registry->Print("Unable to unpause filterscript \"%d\"", argument->value);
    }
}

void FsUnpauseAllCommand(ConsoleRegistry* registry, std::uint8_t) {
    gScriptManager.UnpauseAllScripts();
    registry->Print("Filterscripts enabled");
}
