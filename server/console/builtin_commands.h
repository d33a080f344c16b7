// The console's built-in commands (alias, cvarlist, echo, exec, find, help);
// the server core registers them at start-up. Each is a ConCommandHandler.
#pragma once

#include <cstdint>

#include "console_registry.h"

void AliasCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void CvarlistCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void EchoCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void ExecCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void FindCommand(ConsoleRegistry* registry, std::uint8_t argCount);
void HelpCommand(ConsoleRegistry* registry, std::uint8_t argCount);
