// Glue between the server core and MasterServerManager.
#include "master_announcer.h"

#include <optional>
#include <string>

#include "console/console_registry.h"
#include "core/log.h"
#include "core/server_core.h"
#include "master_server_manager.h"

namespace {

// One message shared by every failed registration: at start-up, on a due re-registration, and on a
// refused or timed-out reply.
constexpr const char* kRegistrationFailed = "Unable to register server.";

// The master named by sv_master, or none (after logging why).
std::optional<MasterAddress> ConfiguredMaster(const ConsoleRegistry& registry)
{
    // A missing sv_master variable reads as empty text and is treated like an empty setting.
    const ConVar* variable = registry.FindConVarByName(kMasterAddressVariable);
    const std::string text = variable ? variable->ValueAsText() : std::string();
    if (text.empty()) {
        LogPrint("Not registering with the master server list: %s is empty.", kMasterAddressVariable);
        return std::nullopt;
    }
    // For example, "abc:0" yields no address, because port 0 is refused, and the log shows the
    // text as it stands.
    std::optional<MasterAddress> master = ParseMasterAddress(text);
    if (!master)
        LogPrint("Not registering with the master server list: %s \"%s\" is not host or host:port.",
                 kMasterAddressVariable, text.c_str());
    return master;
}

// Starts the announcer on first use, or aims it at the current setting.
bool PrepareAnnouncer(MasterServerManager& manager, const ConsoleRegistry& registry)
{
    const std::optional<MasterAddress> master = ConfiguredMaster(registry);
    if (!master)
        return false;
    // InitMasterServer returns false once the announcer has started. The address is then re-aimed
    // instead, which SetMasterAddress skips when the address is unchanged or while a reply is
    // awaited.
    if (!manager.InitMasterServer(*master))
        manager.SetMasterAddress(*master);
    return true;
}

}  // namespace

void RegisterMasterServerVariables(ConsoleRegistry& registry)
{
    // With the empty default, ConfiguredMaster declines to register until a configuration sets
    // sv_master.
    registry.RegisterStringConVar(kMasterAddressVariable, "",
                                  "Master server list: host or host:port (port 80 when absent); empty for none.",
                                  0);
}

ServerListing ListingOf(const ServerCore& core)
{
    ServerListing listing;
    listing.port = core.Port();
    // An unset hostname or gamemode name is posted as empty text rather than left out.
    listing.name = core.Hostname().value_or(std::string());
    listing.gamemodeName = core.GamemodeName().value_or(std::string());
    listing.maxPlayers = core.MaxPlayers();
    listing.passwordRequired = core.IsPasswordSet();
    return listing;
}

void AnnounceAtStartup(MasterServerManager& manager, const ConsoleRegistry& registry,
                       const ServerListing& listing)
{
    if (!PrepareAnnouncer(manager, registry))
        return;
    // RegisterServer blocks until the reply is accepted, refused or timed out; the last two give
    // false.
    if (!manager.RegisterServer(listing))
        LogPrint("%s", kRegistrationFailed);
}

void BeginReRegistration(MasterServerManager& manager, const ConsoleRegistry& registry,
                         const ServerListing& listing)
{
    if (!PrepareAnnouncer(manager, registry))
        return;
    // Also false when the announcer has not started, when a reply is still awaited, or when the
    // connection is busy, so an overlapping due time is logged as a failure.
    if (!manager.BeginRegistration(listing))
        LogPrint("%s", kRegistrationFailed);
}

void PollReRegistration(MasterServerManager& manager)
{
    // Idle, Waiting and Accepted pass silently. After returning Refused or TimedOut,
    // PollRegistration resets to idle, so each failed exchange is logged once.
    switch (manager.PollRegistration()) {
    case RegistrationProgress::Refused:
    case RegistrationProgress::TimedOut:
        LogPrint("%s", kRegistrationFailed);
        break;
    case RegistrationProgress::Idle:
    case RegistrationProgress::Waiting:
    case RegistrationProgress::Accepted:
        break;
    }
}
