// A game client without the game: one RakNet connection to a server, speaking the same
// records. It reports actions and collects the calls the server makes on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "BitStream.h"
#include "RakNetTypes.h"
#include "client/received_call.h"
#include "shared/procedures.h"
#include "shared/wire.h"

namespace RakNet {
class RakPeerInterface;
class RPC4;
}  // namespace RakNet

using ClientMessage = std::variant<ReceivedEvent, ReceivedCall>;

class GameClient {
public:
    GameClient();
    ~GameClient();
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    // Starts connecting; the outcome arrives as a Connected or Refused event.
    bool Connect(const std::string& host, uint16_t port, const std::string& password = "");
    void Disconnect();
    bool IsConnected() const { return connected_; }
    // True once RakNet has finished closing the connection (the server has acknowledged it).
    bool IsClosed() const;
    // Message bytes handed to RakNet's reliability layer so far, and whether any of them
    // still wait to be sent or acknowledged: together they tell when the server has them.
    uint64_t BytesPushed() const;
    bool SendsPending() const;

    // Asks the server for a player slot ("RecieveClientConnectionRequest").
    void RequestConnection(int16_t protocolVersion, const std::string& name, int32_t requestId);

    // Reports an action to the server.
    template <protocol::ServerProcedure P>
    void Send(const protocol::RecordOfT<P>& record) {
        RakNet::BitStream payload;
        wire::WritePayload(payload, protocol::kServerObjectId, record);
        Call(protocol::IdentifierOf(P), payload);
    }
    // Sends any payload bytes under any identifier (for testing the server's checks).
    void SendRaw(const char* identifier, const void* payload, std::size_t bytes);

    // Receives what has arrived; messages queue up in arrival order.
    void Poll();
    std::optional<ClientMessage> Next();
    std::deque<ClientMessage>& Inbox() { return inbox_; }

    // Polls until `wanted` accepts a message (which is then removed and returned) or the
    // deadline passes; other messages stay queued.
    std::optional<ClientMessage> WaitFor(const std::function<bool(const ClientMessage&)>& wanted,
                                         std::chrono::milliseconds timeout);
    std::optional<ReceivedCall> WaitForCall(const std::string& call, std::chrono::milliseconds timeout);

    // The slot the server gave this client, -1 before RecieveClientInfo.
    int16_t PlayerId() const { return playerId_; }

    // Called by the RPC4 trampolines while this client polls.
    void Deliver(ReceivedCall call);
    static GameClient* Polling();

private:
    void Call(const char* identifier, RakNet::BitStream& payload);

    RakNet::RakPeerInterface* peer_ = nullptr;
    std::unique_ptr<RakNet::RPC4> rpc_;
    RakNet::SystemAddress server_;
    bool connected_ = false;
    int16_t playerId_ = -1;
    std::deque<ClientMessage> inbox_;
};

// Actions as records; the player id is filled in by the server.
NetworkPlayerMoveData MakeMove(float x, float y, float z, float angle, uint32_t opaque = 0);
NetworkPlayerChatData MakeChat(const std::string& text);
