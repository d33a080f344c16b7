// The server's one connection to the game clients: the RakNet peer with its RPC4 plugin,
// the table of admitted clients, the queue of received calls, and the ping reply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "NetworkIDObject.h"
#include "RakNetTypes.h"
#include "server/world/vehicle_registry.h"
#include "shared/protocol.h"
#include "shared/records.h"

namespace RakNet {
class BitStream;
class NetworkIDManager;
class RakPeerInterface;
class RPC4;
struct Packet;
}  // namespace RakNet

class ConnectionRequestWatch;
class PlayerRegistry;
class ScriptNotifications;

struct ClientEntry {
    RakNet::SystemAddress address;
    RakNet::NetworkID objectId;
};

// A connection request that passed the checks, waiting for admission.
struct PendingConnection {
    RakNet::SystemAddress address;
    char name[32];
    int32_t requestId;
};

// One received call; the alternative's index is the event type (the procedure's row).
using NetworkEvent = std::variant<PendingConnection, NetworkPlayerMoveData, NetworkPlayerJumpData,
                                  NetworkPlayerDuckData, NetworkPlayerEntranceInVehicleData,
                                  NetworkPlayerCancelEntranceInVehicleData, NetworkPlayerExitFromVehicleData,
                                  NetworkPlayerFireData, NetworkPlayerAimData, NetworkPlayerWeaponChangeData,
                                  NetworkPlayerHealthAndArmorChangeData, NetworkPlayerSpawnRequestData,
                                  NetworkPlayerModelChangeData, NetworkPlayerComponentsChangeData,
                                  NetworkPlayerChatData>;
static_assert(std::variant_size_v<NetworkEvent> == protocol::kServerProcedureCount);

// The settings the ping reply and the incoming password are built from.
struct NetworkSettings {
    std::string hostname;
    std::string gamemodeName;
    std::string password;
};

class NetworkManager : public RakNet::NetworkIDObject, public VehicleAnnouncer {
public:
    using SettingsReader = std::function<NetworkSettings()>;

    NetworkManager(PlayerRegistry& players, VehicleRegistry& vehicles, ScriptNotifications& scripts,
                   SettingsReader readSettings);
    ~NetworkManager() override;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Listens on `port` (0: any free port) for up to maxPlayers connections.
    void Start(uint16_t port, int16_t maxPlayers);
    // Receives everything the peer holds, then handles the calls that came with it.
    void Pump();
    void Stop();
    // Rebuilds the ping reply and the incoming password from the settings.
    void UpdateServerInfo();
    // Sends the vehicle to every client; false, sending nothing, for a missing vehicle.
    bool AnnounceVehicle(int16_t vehicleId) override;

    // The slot given to a connection, or -1 when the table is full.
    int16_t AddClient(const RakNet::SystemAddress& address);
    // The slot of a connection (same IPv4 address and port), or -1.
    int16_t FindClient(const RakNet::SystemAddress& address) const;
    void RemoveClient(int16_t slot);

    bool IsStarted() const { return peer_ != nullptr; }
    // The UDP port the peer is bound to, 0 when not started.
    uint16_t BoundPort() const;
    const std::string& ServerInfo() const { return serverInfo_; }

    // Called by the RPC4 plugin during Pump (public for the call trampolines only).
    void RecieveClientConnectionRequest(NetworkPlayerConnectionRequestData& record,
                                        const RakNet::SystemAddress& sender);
    template <typename Record>
    void RecievePlayerAction(Record& record, const RakNet::SystemAddress& sender);
    // The manager whose Pump is running on this thread, if any.
    static NetworkManager* Pumping();

private:
    void RegisterProcedures();
    void Release();
    void AppendEvent(NetworkEvent event);
    void ProcessEvent(NetworkEvent& event);

    // Connection handshake and departure.
    void Refuse(const RakNet::SystemAddress& address, int32_t errorCode, bool closeConnection);
    void RefuseConnectedTwice(int16_t slot, const RakNet::SystemAddress& address);
    void Admit(PendingConnection& pending);
    void Welcome(int16_t slot, int32_t requestId);
    void Disconnect(const RakNet::SystemAddress& address);

    // Player state relay.
    void ProcessAction(NetworkPlayerMoveData& record);
    void ProcessAction(NetworkPlayerJumpData& record);
    void ProcessAction(NetworkPlayerDuckData& record);
    void ProcessAction(NetworkPlayerEntranceInVehicleData& record);
    void ProcessAction(NetworkPlayerCancelEntranceInVehicleData& record);
    void ProcessAction(NetworkPlayerExitFromVehicleData& record);
    void ProcessAction(NetworkPlayerFireData& record);
    void ProcessAction(NetworkPlayerAimData& record);
    void ProcessAction(NetworkPlayerWeaponChangeData& record);
    void ProcessAction(NetworkPlayerHealthAndArmorChangeData& record);
    void ProcessAction(NetworkPlayerSpawnRequestData& record);
    void ProcessAction(NetworkPlayerModelChangeData& record);
    void ProcessAction(NetworkPlayerComponentsChangeData& record);
    void ProcessAction(NetworkPlayerChatData& record);

    // Sending. Every call goes only to the connection it is meant for.
    template <typename Record>
    void SendTo(const RakNet::SystemAddress& address, RakNet::NetworkID target, const char* identifier,
                const Record& record);
    template <typename Record>
    void SendToClient(int16_t slot, const char* identifier, const Record& record);
    template <typename Record>
    void SendToAll(const char* identifier, const Record& record, int16_t exceptSlot = -1);
    void CloseConnection(const RakNet::SystemAddress& address);

    PlayerRegistry& players_;
    VehicleRegistry& vehicles_;
    ScriptNotifications& scripts_;
    SettingsReader readSettings_;

    std::unique_ptr<RakNet::NetworkIDManager> idManager_;
    RakNet::NetworkID serverObjectId_ = RakNet::UNASSIGNED_NETWORK_ID;
    RakNet::NetworkID pendingObjectId_ = RakNet::UNASSIGNED_NETWORK_ID;
    std::unique_ptr<RakNet::RPC4> rpc_;
    std::unique_ptr<ConnectionRequestWatch> requestWatch_;
    RakNet::RakPeerInterface* peer_ = nullptr;  // RakNet's factory owns its memory
    int16_t maxPlayers_ = 0;

    std::vector<std::optional<ClientEntry>> clients_;
    static constexpr int32_t eventLimit = 2147483647;
    std::vector<NetworkEvent> events_;
    std::recursive_mutex lock_;  // guards events_; each handler takes it again inside Pump
    std::string serverInfo_;
};

extern NetworkManager gNetworkManager;
