// Start, pump and stop of the game network; the client table and the received calls.
#include "server/network/network_manager.h"

#include <utility>

#include "MessageIdentifiers.h"
#include "NetworkIDManager.h"
#include "RakPeerInterface.h"
#include "server/core/log.h"
#include "server/network/connection_request_watch.h"
#include "server/network/network_calls.h"
#include "server/network/server_info.h"
#include "server/world/full_update.h"
#include "server/world/player_registry.h"
#include "shared/procedures.h"

namespace {

// RPC4 handlers are plain functions without a context. The peer runs them only inside
// Receive, which Pump calls, so the manager pumping on this thread is the one addressed.
thread_local NetworkManager* tPumping = nullptr;

// Saves the previous pumping manager and restores it on exit, so a Pump nested inside another
// leaves tPumping as it found it.
class PumpingScope {
public:
    explicit PumpingScope(NetworkManager* manager) : previous_(std::exchange(tPumping, manager)) {}
    ~PumpingScope() { tPumping = previous_; }
    PumpingScope(const PumpingScope&) = delete;
    PumpingScope& operator=(const PumpingScope&) = delete;

private:
    NetworkManager* previous_;
};

template <protocol::ServerProcedure P>
void OnCall(RakNet::BitStream* payload, RakNet::Packet* packet) {
    NetworkManager* manager = NetworkManager::Pumping();
    // A call delivered outside Pump has no manager to address and is ignored.
    if (manager == nullptr) return;
    protocol::RecordOfT<P> record;
    RakNet::NetworkID target;
    // A record of the wrong length, or a call to an object the server does not have, is dropped.
    if (!wire::ReadPayload(*payload, target, record) || target != protocol::kServerObjectId) return;
    // The connection request is checked by the handshake; every other procedure goes through
    // RecievePlayerAction, which requires an admitted sender.
    if constexpr (P == protocol::ServerProcedure::ClientConnectionRequest) {
        manager->RecieveClientConnectionRequest(record, packet->systemAddress);
    } else {
        manager->RecievePlayerAction(record, packet->systemAddress);
    }
}

template <std::size_t... I>
void RegisterAll(RakNet::RPC4& rpc, std::index_sequence<I...>) {
    (rpc.RegisterFunction(protocol::kServerIdentifiers[I], &OnCall<static_cast<protocol::ServerProcedure>(I)>), ...);
}

}  // namespace

NetworkManager::NetworkManager(PlayerRegistry& players, VehicleRegistry& vehicles, ScriptNotifications& scripts,
                               SettingsReader readSettings)
    : players_(players), vehicles_(vehicles), scripts_(scripts), readSettings_(std::move(readSettings)) {}

NetworkManager::~NetworkManager() { Release(); }

NetworkManager* NetworkManager::Pumping() { return tPumping; }

// A second Start is a no-op. The id manager and the server's network id are set before the
// procedures are registered, and the plugins are attached once the peer exists.
void NetworkManager::Start(uint16_t port, int16_t maxPlayers) {
    if (IsStarted()) return;
    maxPlayers_ = maxPlayers;
    idManager_ = std::make_unique<RakNet::NetworkIDManager>();
    serverObjectId_ = protocol::kServerObjectId;
    pendingObjectId_ = protocol::kPendingObjectId;
    SetNetworkIDManager(idManager_.get());
    SetNetworkID(serverObjectId_);

    rpc_ = std::make_unique<RakNet::RPC4>();
    RegisterProcedures();
    requestWatch_ = std::make_unique<ConnectionRequestWatch>();

    peer_ = RakNet::RakPeerInterface::GetInstance();
    RakNet::SocketDescriptor socket(port, nullptr);
    peer_->SetMaximumIncomingConnections(static_cast<unsigned short>(maxPlayers));
    const std::string password = readSettings_().password;
    // An empty password is passed as nullptr with length 0, which leaves incoming connections
    // without a password.
    peer_->SetIncomingPassword(password.empty() ? nullptr : password.c_str(), static_cast<int>(password.size()));
    // A port that cannot be bound leaves the server running without a network, as before.
    peer_->Startup(static_cast<unsigned int>(maxPlayers), &socket, 1, -99999);
    peer_->AttachPlugin(rpc_.get());
    peer_->AttachPlugin(requestWatch_.get());
    // Lets the vehicle registry call AnnounceVehicle; Stop unhooks it before Release.
    vehicles_.SetAnnouncer(this);
}

void NetworkManager::RegisterProcedures() {
    RegisterAll(*rpc_, std::make_index_sequence<protocol::kServerProcedureCount>());
}

void NetworkManager::Stop() {
    if (IsStarted()) vehicles_.SetAnnouncer(nullptr);
    Release();
}

// At process exit the registries may already be gone, so this touches only what the manager owns.
void NetworkManager::Release() {
    // The peer is shut down and destroyed first, because it still holds pointers to both plugins
    // freed below.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (peer_ != nullptr) {
        peer_->Shutdown(100, 0, LOW_PRIORITY);
        RakNet::RakPeerInterface::DestroyInstance(peer_);
        peer_ = nullptr;
    }
    requestWatch_.reset();
    rpc_.reset();
    if (idManager_) {
        // The object is detached from the id manager before that manager is freed.
        SetNetworkIDManager(nullptr);
        idManager_.reset();
    }
    // Emptying the table and queue lets a later Start begin with no clients and no stale calls.
    clients_.clear();
    events_.clear();
}

uint16_t NetworkManager::BoundPort() const {
    return peer_ != nullptr ? peer_->GetMyBoundAddress().GetPort() : 0;
}

// The lock stays held across receiving and processing; it is recursive because the handlers and
// AppendEvent take it again on the same thread.
void NetworkManager::Pump() {
    if (!IsStarted()) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    {
        PumpingScope scope(this);
        auto logRequests = [this] {
            // Drains the watch's count into one log line per request. It runs before each packet
            // and once at the end, so request lines come before the matching new-connection line.
            for (int n = requestWatch_->TakeRequestCount(); n > 0; --n) LogPrintEvent("%s", "New connection request");
        };
        for (RakNet::Packet* packet = peer_->Receive(); packet != nullptr; packet = peer_->Receive()) {
            logRequests();
            // A zero-length packet is treated as id 0 and only deallocated.
            const unsigned char id = packet->length > 0 ? packet->data[0] : 0;
            if (id == ID_NEW_INCOMING_CONNECTION) {
                LogPrintEvent("New connection from %s:%d", packet->systemAddress.ToString(false),
                              packet->systemAddress.GetPort());
            } else if (id == ID_DISCONNECTION_NOTIFICATION || id == ID_CONNECTION_LOST) {
                Disconnect(packet->systemAddress);
            }
            peer_->DeallocatePacket(packet);
        }
        logRequests();
    }
    // The queue is moved out and cleared before processing, so anything appended meanwhile waits
    // in a fresh queue for the next Pump; the pumping scope has already ended at this point.
    std::vector<NetworkEvent> events = std::move(events_);
    events_.clear();
    for (NetworkEvent& event : events) ProcessEvent(event);
}

void NetworkManager::AppendEvent(NetworkEvent event) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Once the queue holds eventLimit events, further calls are dropped.
    if (events_.size() >= static_cast<std::size_t>(eventLimit)) return;
    events_.push_back(std::move(event));
}

void NetworkManager::ProcessEvent(NetworkEvent& event) {
    std::visit(
        [this](auto& record) {
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, PendingConnection>) {
                Admit(record);
            } else {
                ProcessAction(record);
            }
        },
        event);
}

template <typename Record>
void NetworkManager::RecievePlayerAction(Record& record, const RakNet::SystemAddress& sender) {
    const int16_t slot = FindClient(sender);
    if (slot < 0) return;  // not admitted: dropped without a word
    // Whatever the client wrote in playerId, it is replaced by the sender's own slot.
    record.playerId = slot;
    if constexpr (std::is_same_v<Record, NetworkPlayerChatData>) wire::TerminateField(record.text);
    AppendEvent(record);
}

// Reuses the first empty slot, otherwise appends. Slots [A, empty, C] give 1; [A, B, C] with
// maxPlayers 3 gives -1. The slot's object id comes from its slot number.
int16_t NetworkManager::AddClient(const RakNet::SystemAddress& address) {
    std::size_t slot = 0;
    while (slot < clients_.size() && clients_[slot]) ++slot;
    if (slot == clients_.size()) {
        if (clients_.size() >= static_cast<std::size_t>(PlayerRegistry::maxPlayers)) return -1;
        clients_.emplace_back();
    }
    clients_[slot] = ClientEntry{address, protocol::ClientObjectId(static_cast<int16_t>(slot))};
    return static_cast<int16_t>(slot);
}

int16_t NetworkManager::FindClient(const RakNet::SystemAddress& address) const {
    for (std::size_t slot = 0; slot < clients_.size(); ++slot) {
        if (clients_[slot] && clients_[slot]->address == address) return static_cast<int16_t>(slot);
    }
    return -1;
}

// A slot that is out of range or already empty leaves the table unchanged.
void NetworkManager::RemoveClient(int16_t slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < clients_.size()) clients_[static_cast<std::size_t>(slot)].reset();
}

void NetworkManager::CloseConnection(const RakNet::SystemAddress& address) {
    // The true argument sends the client a disconnection notification before the connection is
    // dropped.
    peer_->CloseConnection(address, true, 0, LOW_PRIORITY);
}

void NetworkManager::UpdateServerInfo() {
    if (!IsStarted()) return;
    // Settings are read fresh on each call, so the ping reply carries the current player count and
    // a changed password applies to new connections.
    const NetworkSettings settings = readSettings_();
    serverInfo_ = BuildServerInfo({settings.hostname, settings.gamemodeName, players_.playerCount(),
                                   PlayerRegistry::maxPlayers, !settings.password.empty()});
    peer_->SetOfflinePingResponse(serverInfo_.data(), static_cast<unsigned int>(serverInfo_.size()));
    peer_->SetIncomingPassword(settings.password.empty() ? nullptr : settings.password.c_str(),
                               static_cast<int>(settings.password.size()));
}

// An existing vehicle returns true even before Start, when nothing is sent.
bool NetworkManager::AnnounceVehicle(int16_t vehicleId) {
    const Vehicle* vehicle = vehicles_.GetVehicle(vehicleId);
    if (vehicle == nullptr) return false;
    if (IsStarted()) SendToAll(protocol::kNewVehicle, MakeVehicleFullUpdate(vehicleId, *vehicle));
    return true;
}
