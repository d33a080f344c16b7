// A console registry of its own with the built-in commands, whose printed
// messages are collected for the test to check.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/builtin_commands.h"
#include "console/console_registry.h"

class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() {
        registry.SetPrintHook([this](std::string_view text) { printed.emplace_back(text); });
        registry.RegisterConCommand(AliasCommand, "alias", "Alias a command.", 0);
        registry.RegisterConCommand(CvarlistCommand, "cvarlist",
                                    "Show the list of convars/concommands.", 0);
        registry.RegisterConCommand(EchoCommand, "echo", "Echo text to console.", 0);
        registry.RegisterConCommand(ExecCommand, "exec", "Execute script file.", 0);
        registry.RegisterConCommand(
            FindCommand, "find",
            "Find concommands with the specified string in their name/help text.", 0);
        registry.RegisterConCommand(HelpCommand, "help", "Find help about a convar/concommand.",
                                    0);
    }

    // Runs a line and returns what it printed.
    std::vector<std::string> Run(std::string_view line) {
        printed.clear();
        registry.ExecuteLine(line);
        return printed;
    }

    ConsoleRegistry registry;
    std::vector<std::string> printed;
};
