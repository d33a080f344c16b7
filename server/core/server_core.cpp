// Start-up, main loop and shut-down of the server, and the change callbacks
// that keep the settings copies. Steps of subsystems that plug in later are
// marked where they go.
#include "server_core.h"

#include <chrono>
#include <thread>

#include "log.h"
#include "master/master_announcer.h"
#include "master/master_server_manager.h"
#include "master/registration_schedule.h"
#include "network/network_manager.h"
#include "plugins/plugin_manager.h"
#include "scripting/script_manager.h"

ServerCore gServerCore(gConsoleRegistry, gHandleTable);

namespace {

constexpr const char* kBanner = "ZUBLARK dedicated server";
constexpr auto kTickSleep = std::chrono::milliseconds(100);

// A text setting stores the new text, or the variable's value as text when it
// was given a number.
std::string NewText(ConVar* var, ConVarType newType, const void* newValue) {
    if (newType == ConVarType::String) return static_cast<const char*>(newValue);
    return var->ValueAsText();
}

std::optional<bool> NewFlag(ConVarType newType, const void* newValue) {
    if (newType != ConVarType::Int) return std::nullopt;
    return *static_cast<const std::int32_t*>(newValue) != 0;
}

}  // namespace

ServerCore::ServerCore(ConsoleRegistry& registry, HandleTable& handles)
    : registry_(registry), handles_(handles) {}

bool ServerCore::Init() {
    // 1. Console messages go to the log.
    registry_.SetPrintHook([](std::string_view text) { LogText(LogStamp::Square, text); });
    // 2.
    registry_.SetConfigDirectory(kConfigDirectory);
    // 3.
    if (frontEnd_) frontEnd_->SetTitle(kProductName);
    // 4. Handles 0 to 37, owned by the server.
    RegisterServerSymbols();
    // The master list's address: a console variable without a handle.
    RegisterMasterServerVariables(registry_);
    // 5.
    LogPrint("%s", kBanner);
    // 6. Settings arrive through the change callbacks.
    registry_.ExecuteLine("exec server.cfg");
    // 7. Network: start on port_ for kPlayerLimit connections (result ignored).
    gNetworkManager.Start(port_, kPlayerLimit);
    // 8.
    maxPlayers_ = kPlayerLimit;
    // 9. Plugins: load all.
    gPluginManager.LoadAllPlugins();
    // 10. Script host: load all filterscripts.
    gScriptManager.LoadAllFilterScripts();
    // 11.
    if (!LoadGameMode()) {
        LogPrint("Can't load gamemode.");
        return false;
    }
    // 12. Script host: gamemodeName_ from the loaded gamemode.
    gamemodeName_ = gScriptManager.GetGameModeName();
    // 13. Master list: unless lan_, set up and register, waiting for the verdict.
    if (!lan_) {
        AnnounceAtStartup(gMasterServerManager, registry_, ListingOf(*this));
        lastRegistration_ = static_cast<std::uint32_t>(WallClockSeconds());
    }
    // 14.
    RefreshServerInformation();
    // 15.-17.
    running_ = true;
    LogPrintEvent("Started");
    return true;
}

bool ServerCore::LoadGameMode() {
    const bool loaded = gScriptManager.LoadGameMode(gamemodeSetting_);
    if (!loaded && allowNoGamemode_) {
        LogPrint("No gamemode loaded; running without one (ZUBLARK_ALLOW_NO_GAMEMODE=1).");
        return true;
    }
    return loaded;
}

void ServerCore::RefreshServerInformation() {
    // Network: rebuild the ping reply from Hostname(), GamemodeName(),
    // the player count, MaxPlayers() and IsPasswordSet().
    gNetworkManager.UpdateServerInfo();
}

void ServerCore::Tick() {
    // 1. At most one key or line; a completed line runs at once.
    if (frontEnd_) frontEnd_->Poll();
    // 2. Network: pump once.
    gNetworkManager.Pump();
    // 3. Master list: re-register when the interval has passed (unless lan_).
    // The reply is looked for once per tick, so the game never waits for it.
    if (const std::int64_t now = WallClockSeconds();
        !lan_ && IsReRegistrationDue(now, lastRegistration_, ReRegistrationInterval())) {
        lastRegistration_ = static_cast<std::uint32_t>(now);
        BeginReRegistration(gMasterServerManager, registry_, ListingOf(*this));
    }
    PollReRegistration(gMasterServerManager);
    // 4.
    std::this_thread::sleep_for(kTickSleep);
    // A stop signal ends the loop like quit, with this tick complete.
    if (stopRequested_.exchange(false)) running_ = false;
}

void ServerCore::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // 1. Script host: unload the gamemode (OnGameModeExit to every script).
    gScriptManager.UnloadGameMode();
    // 2. Script host: unload all filterscripts.
    gScriptManager.UnloadAllFilterScripts();
    // 3. Plugins: unload all.
    gPluginManager.UnloadAllPlugins();
    // 4. Network: shut down.
    gNetworkManager.Stop();
}

void ServerCore::ExitCommand(ConsoleRegistry*, std::uint8_t) { gServerCore.StopRunning(); }

void ServerCore::OnHostGamemodeChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                                       const void* newValue) {
    gServerCore.gamemodeSetting_ = NewText(var, newType, newValue);
}

void ServerCore::OnHostnameChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                                   const void* newValue) {
    gServerCore.hostname_ = NewText(var, newType, newValue);
    if (gServerCore.running_) gServerCore.RefreshServerInformation();
}

void ServerCore::OnRconPasswordChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                                       const void* newValue) {
    gServerCore.rconPassword_ = NewText(var, newType, newValue);
}

void ServerCore::OnPasswordChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                                   const void* newValue) {
    gServerCore.password_ = NewText(var, newType, newValue);
    if (gServerCore.running_) gServerCore.RefreshServerInformation();
}

void ServerCore::OnLanChanged(ConVar*, ConVarType, const void*, ConVarType newType,
                              const void* newValue) {
    if (const auto flag = NewFlag(newType, newValue)) gServerCore.lan_ = *flag;
}

void ServerCore::OnComponentSelectChanged(ConVar*, ConVarType, const void*, ConVarType newType,
                                          const void* newValue) {
    if (const auto flag = NewFlag(newType, newValue)) gServerCore.componentSelect_ = *flag;
}

void ServerCore::OnPortChanged(ConVar*, ConVarType, const void*, ConVarType newType,
                               const void* newValue) {
    if (newType != ConVarType::Int) return;
    gServerCore.port_ = static_cast<std::uint16_t>(*static_cast<const std::int32_t*>(newValue));
}
