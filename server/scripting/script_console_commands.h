// The eleven fs_ console commands: list, load, pause, reload and unload filterscripts.
// They act on gScriptManager and print through the registry they are called with.
#pragma once

#include <cstdint>

class ConsoleRegistry;

void FsListCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsLoadCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsLoadAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsPauseCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsPauseAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsReloadCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsReloadAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsUnloadCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsUnloadAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsUnpauseCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FsUnpauseAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
