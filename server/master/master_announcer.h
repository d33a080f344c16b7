// The server's use of the master server list: the sv_master setting, the
// registration at start-up and the re-registration driven by the tick.
#pragma once

class ConsoleRegistry;
class MasterServerManager;
class ServerCore;
struct ServerListing;

// Name of the setting that holds the master host as "host" or "host:port".
inline constexpr const char* kMasterAddressVariable = "sv_master";

// Registers sv_master (empty by default) in the console only: it gets no
// handle, so the server's own handles stay 0 to 37.
void RegisterMasterServerVariables(ConsoleRegistry& registry);

// The entry posted for the server: its port, host name, gamemode name, player
// limit and password flag as the server core holds them now.
ServerListing ListingOf(const ServerCore& core);

// Start-up: sets up the announcer and registers, waiting for the verdict
// (at most the reply time-out). Logs "Unable to register server." on failure,
// or why nothing was registered when sv_master names no master.
void AnnounceAtStartup(MasterServerManager& manager, const ConsoleRegistry& registry,
                       const ServerListing& listing);

// Tick, when the re-registration is due: sets the announcer up if it never
// was (sv_lan turned off while running) and posts without waiting.
void BeginReRegistration(MasterServerManager& manager, const ConsoleRegistry& registry,
                         const ServerListing& listing);

// Tick, every pass: looks once for the reply of a pending re-registration and
// logs "Unable to register server." when it is refused or times out.
void PollReRegistration(MasterServerManager& manager);
