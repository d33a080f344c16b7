// The server's own 38 console symbols, as one table that start-up walks in
// order; they get handles 0 to 37, all owned by the server (module 0).
#include <array>

#include "console/builtin_commands.h"
#include "log.h"
#include "plugins/plugin_commands.h"
#include "scripting/script_console_commands.h"
#include "server_core.h"

namespace {

// Picks which registry call a row goes through in RegisterServerSymbols: commands get
// kConCommandHandleType handles, and both variable kinds get kConVarHandleType handles.
enum class RowKind { Command, IntVariable, TextVariable };

// One row of the symbol table. Only the fields that fit the row's kind are read; the rest keep
// their zero or null defaults.
struct ServerSymbolRow {
    const char* name;
    RowKind kind;
    const char* help;
    ConCommandHandler handler = nullptr;      // commands
    ConVarChangeCallback callback = nullptr;  // variables, may be none
    std::int32_t defaultValue = 0;            // integer variables; text ones default to ""
    std::int32_t minimum = 0;                 // integer variables are all bounded
    std::int32_t maximum = 0;
    bool secret = false;  // value never shown on the console
};

// Builds a command row from the first four members, leaving callback null, the three integers zero
// and secret false.
constexpr ServerSymbolRow Command(const char* name, const char* help, ConCommandHandler handler) {
    return {name, RowKind::Command, help, handler};
}

// The parameters come in table order (name, default, bounds, help, callback) but are placed in
// member order, so sv_port's 7777, 0, 65535 land in defaultValue, minimum and maximum.
constexpr ServerSymbolRow IntVariable(const char* name, std::int32_t defaultValue,
                                      std::int32_t minimum, std::int32_t maximum,
                                      const char* help, ConVarChangeCallback callback) {
    return {name, RowKind::IntVariable, help, nullptr, callback, defaultValue, minimum, maximum};
}

// Secret defaults to false; only the password rows pass kSecret, and their variables are then
// hidden on the console through MarkSecret.
constexpr ServerSymbolRow TextVariable(const char* name, const char* help,
                                       ConVarChangeCallback callback, bool secret = false) {
    return {name, RowKind::TextVariable, help, nullptr, callback, 0, 0, 0, secret};
}

// Names the last TextVariable argument so that the password rows read as a word rather than a bare
// true.
constexpr bool kSecret = true;

// Start-up walks the rows in this order and asks for a handle for each in turn, so moving or
// inserting a row changes the order of those requests.
const std::array kServerSymbols = {
    Command("alias", "Alias a command.", AliasCommand),
    Command("cvarlist", "Show the list of convars/concommands.", CvarlistCommand),
    IntVariable("developer", 0, 0, 2, "Show developer messages.", nullptr),
    Command("echo", "Echo text to console.", EchoCommand),
    Command("exec", "Execute script file.", ExecCommand),
    Command("find", "Find concommands with the specified string in their name/help text.",
            FindCommand),
    Command("help", "Find help about a convar/concommand.", HelpCommand),
    Command("exit", "Exit the engine.", ServerCore::ExitCommand),
    // Script host: gamemode and filterscripts.
    Command("fs_list", "Prints details about loaded gamemode/filterscripts.", FsListCommand),
    Command("fs_load", "fs_load <filename> : loads a filterscript", FsLoadCommand),
    Command("fs_load_all", "Loads all filterscripts", FsLoadAllCommand),
    Command("fs_pause", "fs_pause <index> : pauses a loaded filterscript", FsPauseCommand),
    Command("fs_pause_all", "Pauses all loaded filterscripts", FsPauseAllCommand),
    Command("fs_reload", "fs_reload <index> : reloads a filterscript", FsReloadCommand),
    Command("fs_reload_all", "Reloads all filterscripts", FsReloadAllCommand),
    Command("fs_unload", "fs_unload <index> : unloads a filterscript", FsUnloadCommand),
    Command("fs_unload_all", "Unloads all filterscripts", FsUnloadAllCommand),
    Command("fs_unpause", "fs_unpause <index> : unpauses a loaded filterscript",
            FsUnpauseCommand),
    Command("fs_unpause_all", "Unpauses all disabled filterscripts", FsUnpauseAllCommand),
    TextVariable("host_gamemode", "Current gamemode name.", ServerCore::OnHostGamemodeChanged),
    TextVariable("hostname", "Hostname for server.", ServerCore::OnHostnameChanged),
    // Plugin host. The fs_ in three help texts is how the server has always shown them.
    Command("plugin_list", "Prints details about loaded plugins.", PluginListCommand),
    Command("plugin_load", "plugin_load <filename> : loads a plugin", PluginLoadCommand),
    Command("plugin_load_all", "Loads all plugins", PluginLoadAllCommand),
    Command("plugin_pause", "plugin_pause <index> : pauses a loaded plugin", PluginPauseCommand),
    Command("plugin_pause_all", "Pauses all loaded plugins", PluginPauseAllCommand),
    Command("plugin_reload", "fs_reload <index> : reloads a plugin", PluginReloadCommand),
    Command("plugin_reload_all", "Reloads all plugins", PluginReloadAllCommand),
    Command("plugin_unload", "fs_unload <index> : unloads a plugin", PluginUnloadCommand),
    Command("plugin_unload_all", "Unloads all plugins", PluginUnloadAllCommand),
    Command("plugin_unpause", "fs_unpause <index> : unpauses a loaded plugin", PluginUnpauseCommand),
    Command("plugin_unpause_all", "Unpauses all disabled plugins", PluginUnpauseAllCommand),
    Command("quit", "Exit the engine.", ServerCore::ExitCommand),
    TextVariable("rcon_password", "Remote console password.", ServerCore::OnRconPasswordChanged,
                 kSecret),
    IntVariable("sv_componentselect", 0, 0, 1, "Enables component select",
                ServerCore::OnComponentSelectChanged),
    IntVariable("sv_lan", 1, 0, 1,
                "Server is a lan server (no heartbeat, no authentication, no non-class C "
                "addresses).",
                ServerCore::OnLanChanged),
    TextVariable("sv_password", "Server password for entry into multiplayer games",
                 ServerCore::OnPasswordChanged, kSecret),
    IntVariable("sv_port", 7777, 0, 65535, "Server port.", ServerCore::OnPortChanged),
};
// Pins the count at 38, so adding or dropping a row fails to compile instead of moving the
// server's handle range past 37. This is also why sv_master is registered outside this table.
static_assert(kServerSymbols.size() == 38);

}  // namespace

// For each row, registers the symbol with owner 0, attaches the callback and secrecy to variables,
// then asks for a handle in the server module. A failure at either step is logged by name, and the
// walk goes on, so later rows still register.
void ServerCore::RegisterServerSymbols() {
    for (const ServerSymbolRow& row : kServerSymbols) {
        ConsoleSymbol* symbol = nullptr;
        std::uint16_t handleType = kConVarHandleType;
        if (row.kind == RowKind::Command) {
            symbol = registry_.RegisterConCommand(row.handler, row.name, row.help, 0);
            handleType = kConCommandHandleType;
        } else {
            // Integer variables are bounded on both ends by the row's minimum and maximum. Text
            // variables start empty; for example, hostname stays "" until server.cfg sets it.
            ConVar* var =
                row.kind == RowKind::IntVariable
                    ? registry_.RegisterIntConVar(row.name, row.defaultValue, row.help, 0, true,
                                                  row.minimum, true, row.maximum)
                    : registry_.RegisterStringConVar(row.name, "", row.help, 0);
            // A null variable skips the callback and secrecy setup; the check below then reports
            // it as unregistered.
            if (var != nullptr) {
                if (row.callback != nullptr) var->AddChangeCallback(row.callback);
                if (row.secret) var->MarkSecret();
                // Matched by name, so renaming this row leaves componentSelectVar_ null for the
                // enableComponentSelect native.
                if (std::string_view(row.name) == "sv_componentselect") componentSelectVar_ = var;
            }
            symbol = var;
        }
        // A null symbol is never handed to RegisterHandle, and a negative handle also counts as a
        // failure.
        if (symbol == nullptr || handles_.RegisterHandle(kServerModule, handleType, symbol) < 0) {
            LogPrint("Unable to register console symbol %s", row.name);
        }
    }
}
