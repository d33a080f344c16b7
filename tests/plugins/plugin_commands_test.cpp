// The plugin_ console commands: messages, the <index> argument rules, pausing
// and the plugin list; and the example plugin as an operator meets it.
#include <gtest/gtest.h>

#include "server_run.h"

namespace {

// These are rows of plugin_list: the index, an optional "(Paused)" marker, the quoted name, the
// version in parentheses and the author.
const std::string kAlpha = "0 \"Alpha\" (0.1) by tests";
const std::string kBeta = "1 \"Beta\" (0.1) by tests";
const std::string kAlphaPaused = "0 (Paused) \"Alpha\" (0.1) by tests";
const std::string kBetaPaused = "1 (Paused) \"Beta\" (0.1) by tests";

// The steps share one server and run in order, so each step sees the state the previous steps
// left. The test passes only when RunSteps returns an empty string.
TEST(PluginCommands, MessagesAndIndexRules) {
    ServerDirectory server;
    // Alpha is added first and lists at index 0, and Beta at 1, matching kAlpha and kBeta.
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    server.AddPlugin(PROBE_BETA_PATH, "beta.so");
    // Malformed indices print the usage line: missing, non-numeric, fractional or with a leading
    // letter. Well-formed numbers that match no loaded plugin print an "Unable to ..." message
    // instead.
    const std::string pauseUsage = "Usage: plugin_pause <index>";
    const std::string unpauseUsage = "Usage: plugin_unpause <index>";
    const std::string reloadUsage = "Usage: plugin_reload <index>";
    const std::string unloadUsage = "Usage: plugin_unload <index>";
    // Pausing 256 pauses Alpha, as the next list shows, so pausing 0 afterwards fails. The lone
    // "-" then unpauses Alpha. By the same low-8-bit rule, reload 257 reaches index 1 (257 = 256 +
    // 1) and reloads Beta, while the message keeps the typed "257". After Beta is unloaded, its
    // own "beta" command is unknown. plugin_load_all brings both back at indices 0 and 1.
    EXPECT_EQ(server.RunSteps({
                  {"plugin_pause", {pauseUsage}},
                  {"plugin_pause abc", {pauseUsage}},
                  {"plugin_pause 1.5", {pauseUsage}},
                  {"plugin_pause 256", {"Plugin \"256\" disabled"}},  // low 8 bits: index 0
                  {"plugin_pause 0", {"Unable to pause plugin \"0\""}},
                  {"plugin_list", {kListHead, kListRule, kAlphaPaused, kBeta, kListRule}},
                  {"plugin_unpause -", {"Plugin \"0\" enabled"}},  // a lone "-" reads as 0
                  {"plugin_unpause 0", {"Unable to unpause plugin \"0\""}},
                  {"plugin_unpause -1", {"Unable to unpause plugin \"-1\""}},  // index 255
                  {"plugin_unpause", {unpauseUsage}},
                  {"plugin_unpause x1", {unpauseUsage}},
                  {"plugin_pause 7", {"Unable to pause plugin \"7\""}},
                  {"plugin_pause_all", {"Plugins disabled"}},
                  {"plugin_list", {kListHead, kListRule, kAlphaPaused, kBetaPaused, kListRule}},
                  {"plugin_unpause_all", {"Plugins enabled"}},
                  {"plugin_pause 1 extra", {"Plugin \"1\" disabled"}},  // further arguments ignored
                  {"plugin_list", {kListHead, kListRule, kAlpha, kBetaPaused, kListRule}},
                  {"plugin_load", {"Usage: plugin_load <filename>"}},
                  {"plugin_load nosuch.so",
                   {"Unable to load plugin \"nosuch.so\"",
                    "plugins/nosuch.so: cannot open shared object file: No such file or directory"}},
                  {"plugin_reload", {reloadUsage}},
                  {"plugin_reload x", {reloadUsage}},
                  {"plugin_reload 5", {"Unable to reload plugin \"5\""}},
                  {"plugin_reload 257",
                   {"beta: Unload", "beta: Load args=1", "beta: OnLoaded",
                    "Plugin \"257\" has been reloaded successfully"}},
                  // a reload is a fresh load: no longer paused
                  {"plugin_list", {kListHead, kListRule, kAlpha, kBeta, kListRule}},
                  {"plugin_reload_all",
                   {"alpha: Unload", "alpha: Load args=0", "alpha: OnLoaded", "beta: Unload",
                    "beta: Load args=0", "beta: OnLoaded", "Reloaded all plugins"}},
                  {"plugin_unload", {unloadUsage}},
                  {"plugin_unload abc", {unloadUsage}},
                  {"plugin_unload 1.5", {unloadUsage}},
                  {"plugin_unload 7", {"Unable to unload plugin \"7\", not found"}},
                  {"plugin_unload 1", {"beta: Unload", "Plugin \"1\" has been unloaded successfully"}},
                  {"plugin_unload 1", {"Unable to unload plugin \"1\", not found"}},
                  {"plugin_pause 1", {"Unable to pause plugin \"1\""}},
                  {"beta usage", {"Unknown command \"beta\""}},
                  {"plugin_unload_all", {"alpha: Unload", "Unloaded all plugins"}},
                  {"plugin_list", {kListHead, kListRule, kListRule}},
                  {"plugin_load_all",
                   {"alpha: Load args=0", "alpha: OnLoaded", "beta: Load args=0", "beta: OnLoaded",
                    "Loaded all plugins"}},
                  {"plugin_list", {kListHead, kListRule, kAlpha, kBeta, kListRule}},
                  // Three help texts name the fs_ commands, as the server always showed them.
                  {"help plugin_reload",
                   {"\"plugin_reload\"", " - fs_reload <index> : reloads a plugin"}},
                  {"help plugin_unload",
                   {"\"plugin_unload\"", " - fs_unload <index> : unloads a plugin"}},
                  {"help plugin_unpause",
                   {"\"plugin_unpause\"", " - fs_unpause <index> : unpauses a loaded plugin"}},
              }),
              "");
}

// This test drives the hello example plugin through its command, its console variable and its
// removal.
TEST(PluginCommands, ExamplePluginGreetsWithItsVariable) {
    ServerDirectory server;
    // Only one plugin is added, so it takes index 0, which the later plugin_unload 0 relies on.
    server.AddPlugin(HELLO_PLUGIN_PATH, "hello.so");
    // "Hello plugin ready" appears only with the first step. Setting hello_greeting replaces
    // "Hello" in later greetings. "Carol%s" comes back unchanged, so the name is not used as a
    // format. After the unload, both the command and its variable are unknown.
    EXPECT_EQ(server.RunSteps({
                  {"hello Alice Bob", {"Hello plugin ready", "Hello, Alice!", "Hello, Bob!"}},
                  {"hello_greeting \"Good day\"", {}},
                  {"hello Carol%s", {"Good day, Carol%s!"}},
                  {"hello", {"Usage: hello <name> [name...]"}},
                  {"plugin_list", {"0 \"Hello\" (1.0) by ZUBLARK developers"}},
                  {"plugin_unload 0", {"Plugin \"0\" has been unloaded successfully"}},
                  {"hello x", {"Unknown command \"hello\""}},
                  {"hello_greeting", {"Unknown command \"hello_greeting\""}},
              }),
              "");
}

}  // namespace
