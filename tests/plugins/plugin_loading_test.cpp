// Loading, refusing, reloading and unloading real plugin libraries in the
// real server; slots, their reuse and the order of the plugin list.
#include <gtest/gtest.h>

#include "server_run.h"

namespace {


// Five files go into plugins/, but only the four ending in .so are tried. Alpha must load before
// beta although it was copied second, so loading follows file name order. The text file and the
// library without GetPlugin each fail with a logged reason, and the server still starts.
TEST(PluginLoading, StartUpLoadsSharedLibrariesInNameOrderAndReportsFailures) {
    ServerDirectory server;
    server.AddPlugin(PROBE_BETA_PATH, "b_beta.so");
    server.AddPlugin(PROBE_ALPHA_PATH, "a_alpha.so");
    server.WriteFile("plugins/c_broken.so", "not a shared library\n");
    server.AddPlugin(NO_GET_PLUGIN_PATH, "d_noget.so");
    server.AddPlugin(PROBE_PERCENT_PATH, "e_percent.txt");  // not a .so: not scanned
    // "alpha usage" gives the probe's command one argument, "usage", which its operation switch
    // answers as unknown, so the line proves that the command is registered.
    const ServerRunResult run = server.Run({"plugin_list", "alpha usage", "beta usage"});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(MissingInOrder(run.log, {"alpha: Load args=0", "alpha: OnLoaded",
                                        "beta: Load args=0", "beta: OnLoaded",
                                        "Unable to load plugin \"c_broken.so\""}),
              "")
        << run.output;
    // The loader's reason follows each failure.
    const int broken = FindLine(run.log, "Unable to load plugin \"c_broken.so\"");
    // FindLine gives a negative index for a missing line; the ASSERT keeps at(broken + 1) from
    // checking whatever line happens to come first.
    ASSERT_GE(broken, 0) << run.output;
    // The line after the failure carries the loader's own message, which names the file by its
    // path under plugins/.
    EXPECT_NE(run.log.at(broken + 1).find("plugins/c_broken.so"), std::string::npos);
    const int noGet = FindLine(run.log, "Unable to load plugin \"d_noget.so\"");
    ASSERT_GE(noGet, 0) << run.output;
    // For a library that loads but exports no GetPlugin, the reason names the missing symbol.
    EXPECT_NE(run.log.at(noGet + 1).find("GetPlugin"), std::string::npos) << run.log.at(noGet + 1);
    // The .txt copy of the percent probe never ran Load, so the scan skipped it by its extension.
    EXPECT_EQ(CountLines(run.log, "pct: Load args=0"), 0);

    // The server ran on and lists the two good plugins by index.
    EXPECT_EQ(MissingInOrder(run.log, {"Started", kListHead, kListRule,
                                        "0 \"Alpha\" (0.1) by tests", "1 \"Beta\" (0.1) by tests",
                                        kListRule, "alpha usage: unknown", "beta usage: unknown",
                                        "alpha: Unload", "beta: Unload"}),
              "")
        << run.output;
}

// Both a plugins/ directory with no files and no directory at all must give an empty list and no
// load errors.
TEST(PluginLoading, NoPluginsDirectoryOrAnEmptyOneLoadsNothingSilently) {
    for (const bool withDirectory : {true, false}) {
        SCOPED_TRACE(withDirectory ? "empty plugins/" : "no plugins/");
        ServerDirectory server;
        // The ServerDirectory constructor always creates plugins/, so this case removes it before
        // the run.
        if (!withDirectory) std::filesystem::remove(server.Path() / "plugins");
        const ServerRunResult run = server.Run({"plugin_list"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // An empty plugin list is the head followed directly by the two rules.
        EXPECT_EQ(MissingInOrder(run.log, {"Started", kListHead, kListRule, kListRule}), "");
        EXPECT_EQ(run.output.find("Unable to load plugin"), std::string::npos) << run.output;
    }
}

// The probe's Load registers its two commands before it checks for the marker file. A refusal must
// take those commands back without calling Unload or OnLoaded. Load deletes the marker, so the
// later plugin_load succeeds, and it logs args=1 because it runs inside a command that has the
// file name as its argument.
TEST(PluginLoading, RefusedLoadIsUnloadedWithoutUnloadAndLeavesNoCommand) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    // The server's working directory is the ServerDirectory root, so the marker goes there and not
    // into plugins/.
    server.WriteFile("alpha.refuse", "");  // Load registers its commands, then refuses
    const ServerRunResult run = server.Run(
        {"plugin_list", "alpha usage", "alpha_args x", "plugin_load alpha.so", "alpha usage"});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(MissingInOrder(run.log,
                             {"alpha: Load args=0", "alpha: refusing",
                              "Unable to load plugin \"alpha.so\"",
                              "plugins/alpha.so: the plugin refused to load", "Started", kListHead,
                              kListRule, kListRule, "Unknown command \"alpha\"",
                              "Unknown command \"alpha_args\"", "alpha: Load args=1",
                              "alpha: OnLoaded", "Plugin \"alpha.so\" has been loaded successfully",
                              "alpha usage: unknown"}),
              "")
        << run.output;
    // Unload only for the one successful load, at shut-down.
    EXPECT_EQ(CountLines(run.log, "alpha: Unload"), 1);
    // OnLoaded follows only a Load that returned true.
    EXPECT_EQ(CountLines(run.log, "alpha: OnLoaded"), 1);
}

// "alpha refuse_next" creates the marker, so plugin_reload 0 calls Unload and then gets a refusal
// from the fresh Load. The slot stays empty: the list has no lines, the alpha command is gone and
// a second reload of index 0 finds nothing to reload.
TEST(PluginLoading, ReloadWhoseSecondLoadRefusesLeavesTheSlotEmpty) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    const ServerRunResult run = server.Run(
        {"alpha refuse_next", "plugin_reload 0", "plugin_list", "alpha usage", "plugin_reload 0"});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(MissingInOrder(run.log,
                             {"alpha refuse_next: armed", "alpha: Unload", "alpha: Load args=1",
                              "alpha: refusing", "Unable to reload plugin \"0\"",
                              "plugins/alpha.so: the plugin refused to load", kListHead,
                              kListRule, kListRule, "Unknown command \"alpha\"",
                              "Unable to reload plugin \"0\""}),
              "")
        << run.output;
    // The only Unload is the first half of the reload; the refused load and shut-down add none.
    EXPECT_EQ(CountLines(run.log, "alpha: Unload"), 1);
}

// beta.so is the only scanned file, so it takes slot 0 at start-up and is unloaded first. Then
// nine loads of alpha.lib fill slots 0 to 7, and the ninth fails with the slots-in-use message.
// plugin_load_all meets the same limit and does not bring beta back.
TEST(PluginLoading, EightSlotsThenNoMore) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.lib");  // not scanned: loaded by name only
    server.AddPlugin(PROBE_BETA_PATH, "beta.so");
    std::vector<std::string> lines{"plugin_unload 0"};  // beta, loaded at start-up
    for (int load = 0; load < 9; ++load) lines.push_back("plugin_load alpha.lib");
    lines.push_back("plugin_load_all");
    lines.push_back("plugin_list");
    const ServerRunResult run = server.Run(lines);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Eight of the nine loads succeed, one for each slot.
    EXPECT_EQ(CountLines(run.log, "Plugin \"alpha.lib\" has been loaded successfully"), 8);
    EXPECT_EQ(MissingInOrder(run.log, {"Unable to load plugin \"alpha.lib\"",
                                        "All 8 plugin slots are in use", "Loaded all plugins"}),
              "")
        << run.output;
    // One Load with no arguments and none from a command: beta ran only at start-up.
    EXPECT_EQ(CountLines(run.log, "beta: Load args=0"), 1);  // only at start-up
    EXPECT_EQ(CountLines(run.log, "beta: Load args=1"), 0);
    // The list runs from index 0 to index 7 and then ends with the rule.
    EXPECT_EQ(MissingInOrder(run.log, {"0 \"Alpha\" (0.1) by tests", "7 \"Alpha\" (0.1) by tests",
                                        kListRule}),
              "");
}

// Three loads take slots 0 to 2. Unloading 1 frees beta's slot, and the next load takes that
// lowest free index, so the list shows percent at 1, between alpha and hello. The list is sorted
// by index, not by load order, and beta's command is gone with it.
TEST(PluginLoading, FreedSlotIsReusedAndTheListFollowsIndexOrder) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.lib");
    server.AddPlugin(PROBE_BETA_PATH, "beta.lib");
    server.AddPlugin(HELLO_PLUGIN_PATH, "hello.lib");
    server.AddPlugin(PROBE_PERCENT_PATH, "percent.lib");
    const ServerRunResult run = server.Run(
        {"plugin_load alpha.lib", "plugin_load beta.lib", "plugin_load hello.lib",
         "plugin_unload 1", "plugin_load percent.lib", "plugin_list", "beta usage"});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The percent probe's name is printed with its percent signs as they are, not read as format
    // directives.
    EXPECT_EQ(MissingInOrder(run.log, {"Plugin \"1\" has been unloaded successfully",
                                        "Plugin \"percent.lib\" has been loaded successfully",
                                        kListHead, kListRule, "0 \"Alpha\" (0.1) by tests",
                                        "1 \"100%s%d%%\" (0.1) by tests",
                                        "2 \"Hello\" (1.0) by ZUBLARK developers", kListRule,
                                        "Unknown command \"beta\""}),
              "")
        << run.output;
}

// A second plugin_load of the same file takes slot 1 with the same plugin object, and
// plugin_load_all skips the already loaded file. The "alpha" command is registered twice, so
// alloc_type runs twice and prints types 2 and 3. Both are owned by index 0, because the shared
// object is identified as its lower index. Unloading 0 calls Unload once and removes both
// commands, while slot 1 stays in the list.
TEST(PluginLoading, SameFileTwiceTakesTwoSlotsAndIsIdentifiedAsTheLowerIndex) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    const ServerRunResult run = server.Run({
        "plugin_load alpha.so",  // second slot, same library and IPlugin object
        "plugin_load_all",       // does not load it a third time
        "plugin_list",
        "alpha alloc_type",      // owned by index 0
        "plugin_unload 0",       // takes everything both loads registered
        "alpha usage",
        "plugin_list",
    });

    EXPECT_EQ(run.exitCode, 0) << run.output;
    // One Load outside any command at start-up, and one inside plugin_load with its single
    // argument.
    EXPECT_EQ(CountLines(run.log, "alpha: Load args=0"), 1);
    EXPECT_EQ(CountLines(run.log, "alpha: Load args=1"), 1);
    EXPECT_EQ(MissingInOrder(run.log, {"Plugin \"alpha.so\" has been loaded successfully",
                                        "Loaded all plugins", "0 \"Alpha\" (0.1) by tests",
                                        "1 \"Alpha\" (0.1) by tests", kListRule,
                                        // two commands under one name: both run
                                        "alpha alloc_type: 2", "alpha alloc_type: 3",
                                        "alpha: Unload",
                                        "Plugin \"0\" has been unloaded successfully",
                                        "Unknown command \"alpha\"", kListHead, kListRule,
                                        "1 \"Alpha\" (0.1) by tests", kListRule}),
              "")
        << run.output;
}

// Passing true leaves the no-gamemode environment entry unset, so start-up fails with exit code 1.
// Plugins loaded before that failure must still get their Unload.
TEST(PluginLoading, FailedStartUpStillUnloadsPluginsAtExit) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    const ServerRunResult run = server.Run({}, /*gamemodeRequired=*/true);

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(MissingInOrder(run.log, {"alpha: OnLoaded", "Can't load gamemode.", "alpha: Unload"}),
              "")
        << run.output;
}

// The probe's "command" operation runs the rest of its line as a console line from inside its own
// command handler. The plugin reloads, unloads and unloads everything while its handler is still
// running. Each time the handler must return normally and the server must go on reading lines.
TEST(PluginLoading, PluginMayUnloadOrReloadItselfFromItsOwnCommand) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    const ServerRunResult run = server.Run({
        "alpha command plugin_reload 0",
        "alpha command plugin_unload 0",
        "echo still running",
        "plugin_load alpha.so",
        "alpha command plugin_unload_all",
        "echo still running",
    });

    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Each "returned" follows the matching unload or reload, so the handler keeps running after
    // its own slot was emptied or refilled.
    EXPECT_EQ(MissingInOrder(run.log, {"alpha: Unload", "alpha: Load args=1", "alpha: OnLoaded",
                                        "Plugin \"0\" has been reloaded successfully",
                                        "alpha command: returned", "alpha: Unload",
                                        "Plugin \"0\" has been unloaded successfully",
                                        "alpha command: returned", "still running",
                                        "Plugin \"alpha.so\" has been loaded successfully",
                                        "alpha: Unload", "Unloaded all plugins",
                                        "alpha command: returned", "still running"}),
              "")
        << run.output;
}

}  // namespace
