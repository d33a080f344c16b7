// Handlers of the eleven plugin_ console commands (registered by the server
// core with its other symbols; they act on gPluginManager).
#pragma once

#include <cstdint>

class ConsoleRegistry;

void PluginListCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginLoadCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginLoadAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginPauseCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginPauseAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginReloadCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginReloadAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginUnloadCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginUnloadAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginUnpauseCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void PluginUnpauseAllCommand(ConsoleRegistry* registry, std::uint8_t argCount);
