// The console's built-in commands. Every text they print is passed as a
// finished text, never as a format.
#include "builtin_commands.h"

#include <filesystem>
#include <fstream>

void AliasCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    if (argCount == 0) {
        registry->Print("Current alias commands:");
        for (std::size_t i = 0; i < registry->EntryCount(); ++i) {
            const RegistryEntry& entry = registry->Entry(i);
            if (entry.kind != SymbolKind::Alias) continue;
            // The first symbol of an alias entry is its ConAlias, and secret convar values in its
            // text are masked before printing.
            const auto& alias = static_cast<const ConAlias&>(*entry.symbols.front());
            registry->PrintText(entry.name + " : " + registry->MaskSecretArguments(alias.Text()));
        }
        return;
    }
    // Further arguments are ignored: a text of several words must be quoted.
    const std::string name = registry->ArgString(1).value_or(std::string());
    // A missing name or text is passed on as an empty string, leaving DefineAlias to decide what
    // that means.
    const std::string text = registry->ArgString(2).value_or(std::string());
    registry->DefineAlias(name, text);
}

void CvarlistCommand(ConsoleRegistry* registry, std::uint8_t) {
    registry->Print("cvar list\n--------------");
    for (std::size_t i = 0; i < registry->EntryCount(); ++i) {
        const RegistryEntry& entry = registry->Entry(i);
        if (entry.kind == SymbolKind::ConVar) {
            const auto& var = static_cast<const ConVar&>(*entry.symbols.front());
            const std::string value =
                var.IsSecret() ? std::string(kSecretMask) : var.ValueAsText();
            registry->PrintText(entry.name + "\t: " + value + "\t:\t: " + var.Help());
        } else if (entry.kind == SymbolKind::ConCommand) {
            // One command name can hold several registered commands, and each is listed with its
            // own help.
            for (const auto& command : entry.symbols) {
                registry->PrintText(entry.name + "\t: cmd\t:\t: " + command->Help());
            }
        }
    }
    // The total counts every entry, aliases included.
    registry->Print("--------------\n%zu total convars/concommands", registry->EntryCount());
}

void EchoCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    if (argCount == 0) return;
    // Prints the raw argument text from the first argument to the end of the piece, quotes and
    // spacing as typed.
    if (const auto text = registry->ArgsAsString()) registry->PrintText(*text);
}

void ExecCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    const auto typed = registry->ArgsAsString();
    if (argCount == 0 || !typed) {
        registry->Print("Usage: exec <filename>: execute a script file");
        return;
    }
    // The whole argument text is the file name, so a name with spaces needs no quotes.
    std::string fileName = *typed;
    // A name without a dot gets ".cfg", so "exec server" reads server.cfg and "exec a.txt" is left
    // as is.
    if (fileName.find('.') == std::string::npos) fileName += ".cfg";
    // ConfigDirectory is prefixed with no separator added, so it must already end in one.
    const std::string path = registry->ConfigDirectory() + fileName;

    // Only regular files: a directory reads as nothing, and a device or a
    // pipe (exec ../../dev/zero) would never end.
    std::error_code error;
    std::ifstream file;
    // The error_code overload does not throw, so a failed check just leaves the file closed and
    // reports that it couldn't exec.
    if (std::filesystem::is_regular_file(path, error)) file.open(path);
    if (!file.is_open()) {
        registry->Print("Couldn't exec %s", typed->c_str());
        return;
    }
    std::string line;
    while (std::getline(file, line)) {
        // A file written with CRLF line ends runs the same as on Windows.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each line goes through ExecuteLine, whose nesting limit stops a cfg file that execs
        // itself.
        registry->ExecuteLine(line);
    }
}

void FindCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    const auto search = registry->ArgsAsString();
    // Exactly one argument is required; the match is a case-sensitive substring of each entry's
    // description, and alias entries are skipped.
    if (argCount != 1 || !search) {
        registry->Print("Usage: find <string>");
        return;
    }
    for (std::size_t i = 0; i < registry->EntryCount(); ++i) {
        if (registry->Entry(i).kind == SymbolKind::Alias) continue;
        const std::string description = registry->Describe(i);
        if (description.find(*search) != std::string::npos) registry->PrintText(description);
    }
}

void HelpCommand(ConsoleRegistry* registry, std::uint8_t argCount) {
    if (argCount != 1) {
        registry->Print("Usage: help <cvarname>");
        return;
    }
    // Exactly one argument is required, and it is looked up by the same FindEntry that dispatch
    // uses.
    const std::string name = registry->ArgString(1).value_or(std::string());
    const auto index = registry->FindEntry(name);
    if (!index) {
        registry->Print("help: no cvar or command named %s", name.c_str());
        return;
    }
    registry->PrintText(registry->Describe(*index));
}
