// The server's spine: start-up, the main loop, shut-down, and the copies of
// the settings (console variables) that the other subsystems read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/console_frontend.h"
#include "console/console_registry.h"
#include "console/handle_table.h"

class ServerCore {
public:
    static constexpr const char* kProductName = "ZUBLARK";
    static constexpr const char* kConfigDirectory = "cfg/";
    static constexpr std::int16_t kPlayerLimit = 32;

    ServerCore(ConsoleRegistry& registry, HandleTable& handles);
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // Start-up; false when the server cannot run (no gamemode).
    bool Init();
    // One pass of the main loop: console input, network, master list, 100 ms sleep.
    void Tick();
    // Unloads scripts and plugins and stops the network; runs once.
    void Shutdown();

    // The console front end that shows every logged message (owned here).
    void SetFrontEnd(std::unique_ptr<ConsoleFrontEnd> frontEnd) { frontEnd_ = std::move(frontEnd); }
    ConsoleFrontEnd* FrontEnd() const { return frontEnd_.get(); }

    // Test seam, set only by the program entry from ZUBLARK_ALLOW_NO_GAMEMODE=1:
    // start-up goes on without a gamemode instead of failing.
    void AllowRunningWithoutGamemode() { allowNoGamemode_ = true; }

    bool IsRunning() const { return running_; }
    // The exit/quit commands: the loop ends after the current tick.
    void StopRunning() { running_ = false; }
    // Async-signal-safe (SIGINT/SIGTERM): ends the loop like quit at the end
    // of the current (or next) tick.
    void RequestStop() { stopRequested_.store(true); }

    // Settings copies, kept by the change callbacks of their variables.
    std::uint16_t Port() const { return port_; }
    bool IsLan() const { return lan_; }
    bool ComponentSelect() const { return componentSelect_; }
    void SetComponentSelect(bool enabled) { componentSelect_ = enabled; }
    std::optional<std::string> Hostname() const { return hostname_; }
    const std::optional<std::string>& GamemodeSetting() const { return gamemodeSetting_; }
    const std::optional<std::string>& Password() const { return password_; }
    const std::optional<std::string>& RconPassword() const { return rconPassword_; }
    // True exactly when sv_password holds a non-empty text.
    bool IsPasswordSet() const { return password_.has_value() && !password_->empty(); }
    const std::optional<std::string>& GamemodeName() const { return gamemodeName_; }
    std::int16_t MaxPlayers() const { return maxPlayers_; }
    std::uint32_t LastRegistration() const { return lastRegistration_; }
    // sv_componentselect, kept so the enableComponentSelect native can set it.
    ConVar* ComponentSelectConVar() const { return componentSelectVar_; }

    // Change callbacks of the settings variables (registered by Init).
    static void OnHostGamemodeChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                                      const void* newValue);
    static void OnHostnameChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                                  const void* newValue);
    static void OnRconPasswordChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                                      const void* newValue);
    static void OnPasswordChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                                  const void* newValue);
    static void OnLanChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                             const void* newValue);
    static void OnComponentSelectChanged(ConVar* var, ConVarType, const void*,
                                         ConVarType newType, const void* newValue);
    static void OnPortChanged(ConVar* var, ConVarType, const void*, ConVarType newType,
                              const void* newValue);
    // exit and quit.
    static void ExitCommand(ConsoleRegistry* registry, std::uint8_t argCount);

private:
    void RegisterServerSymbols();
    bool LoadGameMode();
    void RefreshServerInformation();

    ConsoleRegistry& registry_;
    HandleTable& handles_;
    std::unique_ptr<ConsoleFrontEnd> frontEnd_;

    bool running_ = false;
    std::atomic<bool> stopRequested_{false};
    bool shutDown_ = false;
    bool allowNoGamemode_ = false;

    std::uint16_t port_ = 7777;
    bool lan_ = true;
    bool componentSelect_ = false;
    std::optional<std::string> hostname_;
    std::optional<std::string> gamemodeSetting_;
    std::optional<std::string> password_;
    std::optional<std::string> rconPassword_;
    std::optional<std::string> gamemodeName_;
    std::int16_t maxPlayers_ = 0;
    std::uint32_t lastRegistration_ = 0;
    ConVar* componentSelectVar_ = nullptr;
};

extern ServerCore gServerCore;
