/*
 * Wraps one RakNet peer with the RPC4 plugin as a single game client. Connect starts the peer and
 * a connection attempt, and outgoing calls go through Call to the server reliably and in order.
 * Poll drains received packets: connection-level packets become ReceivedEvent entries in the
 * inbox, while server procedure calls are dispatched by RPC4 during Receive to handlers registered
 * in the constructor, one template instance per identifier, which decode the record and pass it to
 * Deliver. Because those handlers get no client pointer, Poll publishes itself in a thread-local
 * for the duration. Callers read the inbox in arrival order with Next, or remove a matching
 * message with WaitFor.
 */
#include "client/game_client.h"

#include <cstring>
#include <thread>
#include <tuple>
#include <utility>

#include "MessageIdentifiers.h"
#include "RPC4Plugin.h"
#include "RakNetStatistics.h"
#include "RakPeerInterface.h"

namespace {

// Every procedure the server calls on clients, with its record: the eight of its own and
// the relays, which use the identifiers of the reports they pass on.
constexpr const char* kClientIdentifiers[] = {
    protocol::kClientConnectionError,
    protocol::kClientInfo,
    protocol::kPlayerFullUpdate,
    protocol::kVehicleFullUpdate,
    protocol::kClientConnection,
    protocol::kClientDisconnection,
    protocol::kNewVehicle,
    protocol::kPlayerSpawn,
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerChat),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerMove),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerJump),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerDuck),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerEntranceInVehicle),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerCancelEntranceInVehicle),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerExitFromVehicle),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerFire),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerAim),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerWeaponChange),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerHealthAndArmorChange),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerModelChange),
    protocol::IdentifierOf(protocol::ServerProcedure::PlayerComponentsChange),
};
using ClientRecordTypes =
    std::tuple<NetworkPlayerConnectionErrorData, NetworkClientInfoData, NetworkPlayerFullUpdateData,
               NetworkVehicleFullUpdateData, NetworkPlayerFullUpdateData, NetworkPlayerDisconnectionData,
               NetworkVehicleFullUpdateData, NetworkPlayerSpawnData, NetworkPlayerChatData, NetworkPlayerMoveData,
               NetworkPlayerJumpData, NetworkPlayerDuckData, NetworkPlayerEntranceInVehicleData,
               NetworkPlayerCancelEntranceInVehicleData, NetworkPlayerExitFromVehicleData, NetworkPlayerFireData,
               NetworkPlayerAimData, NetworkPlayerWeaponChangeData, NetworkPlayerHealthAndArmorChangeData,
               NetworkPlayerModelChangeData, NetworkPlayerComponentsChangeData>;
constexpr std::size_t kClientProcedureCount = std::size(kClientIdentifiers);
static_assert(std::tuple_size_v<ClientRecordTypes> == kClientProcedureCount);

// RPC4 handlers have no context; they run only inside Receive, called by Poll.
thread_local GameClient* tPolling = nullptr;

// Drops the call when no client is polling on this thread or the payload does not decode as a
// target NetworkID plus the record. The delivered call name is the identifier without
// protocol::kIdentifierPrefix, which is the form compared elsewhere, such as "RecieveClientInfo".
template <std::size_t I>
void OnServerCall(RakNet::BitStream* payload, RakNet::Packet*) {
    using Record = std::tuple_element_t<I, ClientRecordTypes>;
    GameClient* client = GameClient::Polling();
    Record record;
    RakNet::NetworkID target;
    if (client == nullptr || !wire::ReadPayload(*payload, target, record)) return;
    const std::string_view identifier = kClientIdentifiers[I];
    client->Deliver({std::string(identifier.substr(protocol::kIdentifierPrefix.size())), target, record});
}

// The comma fold registers one handler instance per index, so each identifier gets its own
// decoding type.
template <std::size_t... I>
void RegisterAll(RakNet::RPC4& rpc, std::index_sequence<I...>) {
    (rpc.RegisterFunction(kClientIdentifiers[I], &OnServerCall<I>), ...);
}

// An empty result means the packet is not a refusal, which Poll uses to ignore it.
std::string RefusalReason(unsigned char id) {
    switch (id) {
        case ID_CONNECTION_ATTEMPT_FAILED: return "ID_CONNECTION_ATTEMPT_FAILED";
        case ID_INVALID_PASSWORD: return "ID_INVALID_PASSWORD";
        case ID_NO_FREE_INCOMING_CONNECTIONS: return "ID_NO_FREE_INCOMING_CONNECTIONS";
        case ID_CONNECTION_BANNED: return "ID_CONNECTION_BANNED";
        case ID_ALREADY_CONNECTED: return "ID_ALREADY_CONNECTED";
        case ID_IP_RECENTLY_CONNECTED: return "ID_IP_RECENTLY_CONNECTED";
        case ID_INCOMPATIBLE_PROTOCOL_VERSION: return "ID_INCOMPATIBLE_PROTOCOL_VERSION";
        default: return "";
    }
}

}  // namespace

// Handlers are registered before any peer exists; the plugin is attached to the peer in Connect.
GameClient::GameClient() : rpc_(std::make_unique<RakNet::RPC4>()) {
    RegisterAll(*rpc_, std::make_index_sequence<kClientProcedureCount>());
}

// The peer exists only if Connect created it; Shutdown blocks up to 100 ms so a disconnection
// notice can be sent.
GameClient::~GameClient() {
    if (peer_ != nullptr) {
        peer_->Shutdown(100, 0, LOW_PRIORITY);
        RakNet::RakPeerInterface::DestroyInstance(peer_);
    }
}

GameClient* GameClient::Polling() { return tPolling; }

// The peer is created once and reused by later calls. It is started with one connection slot on
// port 0, which lets the system choose the port. server_ is replaced by the accepted address in
// Poll. True only means the attempt started; the outcome arrives later as a Connected or Refused
// event. An empty password is passed as null with length 0.
bool GameClient::Connect(const std::string& host, uint16_t port, const std::string& password) {
    if (peer_ == nullptr) {
        peer_ = RakNet::RakPeerInterface::GetInstance();
        RakNet::SocketDescriptor socket(0, nullptr);
        if (peer_->Startup(1, &socket, 1) != RakNet::RAKNET_STARTED) return false;
        peer_->AttachPlugin(rpc_.get());
    }
    server_ = RakNet::SystemAddress(host.c_str(), port);
    return peer_->Connect(host.c_str(), port, password.empty() ? nullptr : password.c_str(),
                          static_cast<int>(password.size())) == RakNet::CONNECTION_ATTEMPT_STARTED;
}

void GameClient::Disconnect() {
    // The true argument sends a disconnection notice. connected_ is cleared even when no
    // connection was open.
    if (peer_ != nullptr && connected_) peer_->CloseConnection(server_, true, 0, LOW_PRIORITY);
    connected_ = false;
}

// Counts a client that never called Connect as closed.
bool GameClient::IsClosed() const {
    if (peer_ == nullptr) return true;
    const RakNet::ConnectionState state = peer_->GetConnectionState(server_);
    return state == RakNet::IS_NOT_CONNECTED || state == RakNet::IS_DISCONNECTED;
}

// Reports 0 when there is no peer or no statistics exist for the server address.
uint64_t GameClient::BytesPushed() const {
    RakNet::RakNetStatistics statistics;
    if (peer_ == nullptr || peer_->GetStatistics(server_, &statistics) == nullptr) return 0;
    return statistics.runningTotal[RakNet::USER_MESSAGE_BYTES_PUSHED];
}

bool GameClient::SendsPending() const {
    RakNet::RakNetStatistics statistics;
    if (peer_ == nullptr || peer_->GetStatistics(server_, &statistics) == nullptr) return false;
    // Messages awaiting acknowledgement plus those queued at every priority level; any nonzero
    // total counts as pending.
    unsigned int waiting = statistics.messagesInResendBuffer;
    for (unsigned int queued : statistics.messageInSendBuffer) waiting += queued;
    return waiting > 0;
}

void GameClient::RequestConnection(int16_t protocolVersion, const std::string& name, int32_t requestId) {
    NetworkPlayerConnectionRequestData request{};
    request.protocolVersion = protocolVersion;
    // SetFieldText stores the name in the record's fixed-size field.
    wire::SetFieldText(request.name, name);
    request.requestId = requestId;
    Send<protocol::ServerProcedure::ClientConnectionRequest>(request);
}

void GameClient::Call(const char* identifier, RakNet::BitStream& payload) {
    if (peer_ == nullptr) return;
    // Sent to server_ only (broadcast false), high priority, reliable and ordered on channel 0;
    // calls made before Connect are dropped.
    rpc_->Call(identifier, &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server_, false);
}

void GameClient::SendRaw(const char* identifier, const void* bytes, std::size_t size) {
    RakNet::BitStream payload;
    // The bytes are written verbatim as the payload, with no record encoding.
    payload.WriteAlignedBytes(static_cast<const unsigned char*>(bytes), static_cast<unsigned int>(size));
    Call(identifier, payload);
}

void GameClient::Deliver(ReceivedCall call) {
    // Records the assigned player id, so PlayerId() becomes non-negative once the server answers
    // the connection request.
    if (call.call == "RecieveClientInfo") playerId_ = std::get<NetworkClientInfoData>(call.record).playerId;
    inbox_.emplace_back(std::move(call));
}

void GameClient::Poll() {
    if (peer_ == nullptr) return;
    // Saves and restores the previous value, so a Poll nested inside another client's Poll leaves
    // the outer client's context intact.
    GameClient* previous = std::exchange(tPolling, this);
    for (RakNet::Packet* packet = peer_->Receive(); packet != nullptr; packet = peer_->Receive()) {
        // An empty packet is treated as id 0, matches none of the cases and is only freed; other
        // unhandled packets are freed without an inbox entry.
        const unsigned char id = packet->length > 0 ? packet->data[0] : 0;
        if (id == ID_CONNECTION_REQUEST_ACCEPTED) {
            connected_ = true;
            server_ = packet->systemAddress;
            inbox_.emplace_back(ReceivedEvent{ConnectionEvent::Connected, ""});
        } else if (id == ID_DISCONNECTION_NOTIFICATION || id == ID_CONNECTION_LOST) {
            connected_ = false;
            inbox_.emplace_back(ReceivedEvent{ConnectionEvent::Disconnected,
                                              id == ID_CONNECTION_LOST ? "ID_CONNECTION_LOST"
                                                                       : "ID_DISCONNECTION_NOTIFICATION"});
        } else if (std::string reason = RefusalReason(id); !reason.empty()) {
            inbox_.emplace_back(ReceivedEvent{ConnectionEvent::Refused, reason});
        }
        peer_->DeallocatePacket(packet);
    }
    tPolling = previous;
}

// First in, first out; none when the inbox is empty.
std::optional<ClientMessage> GameClient::Next() {
    if (inbox_.empty()) return std::nullopt;
    ClientMessage message = std::move(inbox_.front());
    inbox_.pop_front();
    return message;
}

// Polls at least once even with a zero timeout, then rechecks every 5 ms. The first matching
// message is removed wherever it sits; the others stay queued in their order for Next.
std::optional<ClientMessage> GameClient::WaitFor(const std::function<bool(const ClientMessage&)>& wanted,
                                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        Poll();
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            if (wanted(*it)) {
                ClientMessage message = std::move(*it);
                inbox_.erase(it);
                return message;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Matches only received calls with exactly this name; events are left in the inbox.
std::optional<ReceivedCall> GameClient::WaitForCall(const std::string& call, std::chrono::milliseconds timeout) {
    auto message = WaitFor(
        [&](const ClientMessage& m) {
            const auto* received = std::get_if<ReceivedCall>(&m);
            return received != nullptr && received->call == call;
        },
        timeout);
    if (!message) return std::nullopt;
    return std::get<ReceivedCall>(std::move(*message));
}

// The record is value-initialised, so unset fields are zero. The four opaque bytes go to the start
// of opaque20 in host byte order, and the rest of that field stays zero.
NetworkPlayerMoveData MakeMove(float x, float y, float z, float angle, uint32_t opaque) {
    NetworkPlayerMoveData move{};
    move.position[0] = x;
    move.position[1] = y;
    move.position[2] = z;
    move.angle = angle;
    std::memcpy(move.opaque20, &opaque, sizeof(opaque));
    return move;
}

// The text is stored through SetFieldText into the record's fixed-size field; all other fields
// stay zero.
NetworkPlayerChatData MakeChat(const std::string& text) {
    NetworkPlayerChatData chat{};
    wire::SetFieldText(chat.text, text);
    return chat;
}
