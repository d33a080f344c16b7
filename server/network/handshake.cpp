// Admission of clients (request checks, welcome) and their departure.
#include <cstring>

#include "MessageIdentifiers.h"
#include "RakPeerInterface.h"
#include "server/core/log.h"
#include "server/network/network_calls.h"
#include "server/network/script_notifications.h"
#include "server/world/full_update.h"
#include "server/world/player_registry.h"

// The error is addressed to the pending object id, the same target Welcome uses before the client
// knows its slot; without closeConnection the connection stays open.
void NetworkManager::Refuse(const RakNet::SystemAddress& address, int32_t errorCode, bool closeConnection) {
    SendTo(address, pendingObjectId_, protocol::kClientConnectionError, NetworkPlayerConnectionErrorData{errorCode});
    if (closeConnection) CloseConnection(address);
}

void NetworkManager::RefuseConnectedTwice(int16_t slot, const RakNet::SystemAddress& address) {
    LogPrint("Player %s has tried to connect twice.", players_.CopyPlayerName(slot).value_or("").c_str());
    Refuse(address, protocol::kErrorConnectedTwice, false);  // the existing player stays
}

void NetworkManager::RecieveClientConnectionRequest(NetworkPlayerConnectionRequestData& record,
                                                    const RakNet::SystemAddress& sender) {
    wire::TerminateField(record.name);
    // Full only when the table has grown to maxPlayers slots and every slot holds a player; a
    // freed slot lets the request through, and Admit reuses it.
    if (players_.slotCount() == PlayerRegistry::maxPlayers && players_.playerCount() == PlayerRegistry::maxPlayers) {
        Refuse(sender, protocol::kErrorServerFull, true);
        return;
    }
    if (record.protocolVersion != protocol::kProtocolVersion) {
        LogPrint("%s", "Client has different protocol version.");
        Refuse(sender, protocol::kErrorProtocolVersion, true);
        return;
    }
    if (record.name[0] == '\0') {
        LogPrint("%s", "Client has invalid name.");
        Refuse(sender, protocol::kErrorInvalidName, true);
        return;
    }
    // An address already in the table is refused without closing, so the admitted player keeps its
    // connection.
    if (const int16_t slot = FindClient(sender); slot >= 0) {
        RefuseConnectedTwice(slot, sender);
        return;
    }
    // Nothing is admitted here: the request is queued and Admit handles it after Pump's receive
    // loop, unless AppendEvent drops it because the queue holds eventLimit events.
    PendingConnection pending{sender, {}, record.requestId};
    std::memcpy(pending.name, record.name, sizeof(pending.name));
    AppendEvent(pending);
}

void NetworkManager::Admit(PendingConnection& pending) {
    // The request checks ran when the call arrived; the connection may have changed since.
    if (peer_->GetConnectionState(pending.address) != RakNet::IS_CONNECTED) return;  // gone: leave no trace
    if (const int16_t slot = FindClient(pending.address); slot >= 0) {
        RefuseConnectedTwice(slot, pending.address);  // a second request queued in the same pass
        return;
    }

    // The slot is taken before the script is asked, so the script and the registry see the slot
    // number the client will get.
    const int16_t slot = AddClient(pending.address);
    if (slot < 0) {
        LogPrint("%s", "Unable to register new client.");
        Refuse(pending.address, protocol::kErrorCannotRegister, true);
        return;
    }
    if (!scripts_.NotifyPlayerConnect(slot, pending.name)) {
        LogPrint("%s", "Server script has disabled new client.");
        Refuse(pending.address, protocol::kErrorRefusedByScript, true);
        // The slot is freed after the refusal so that a later request can reuse it; the refusal
        // itself goes by address and needs no slot.
        RemoveClient(slot);
        return;
    }
    if (!players_.AddPlayer(slot, pending.name)) {
        LogPrint("%s", "Unable to register new client.");
        Refuse(pending.address, protocol::kErrorCannotRegister, true);
        RemoveClient(slot);
        return;
    }
    LogPrint("Player %s[%d] connected", pending.name, slot);
    // Welcome runs only after AddPlayer succeeds, so its GetPlayer(slot) lookup for the newcomer
    // finds a player.
    Welcome(slot, pending.requestId);
    UpdateServerInfo();
}

// The newcomer first learns its slot and gets its requestId back, then receives every other
// admitted player and each existing vehicle, and only then its own connection record; after that
// the record goes to every other client.
void NetworkManager::Welcome(int16_t slot, int32_t requestId) {
    const ClientEntry& newcomer = *clients_[static_cast<std::size_t>(slot)];
    NetworkClientInfoData info{};
    info.playerId = slot;
    info.requestId = requestId;
    SendTo(newcomer.address, pendingObjectId_, protocol::kClientInfo, info);

    for (std::size_t other = 0; other < clients_.size(); ++other) {
        const auto otherSlot = static_cast<int16_t>(other);
        const Player* player = players_.GetPlayer(otherSlot);
        // Both checks are needed: a slot can be admitted without a player yet, and a player
        // without a client entry has no one to describe.
        if (otherSlot != slot && clients_[other] && player != nullptr) {
            SendToClient(slot, protocol::kPlayerFullUpdate, MakePlayerFullUpdate(otherSlot, *player));
        }
    }
    for (int16_t vehicleId = 0; vehicleId < vehicles_.slotCount(); ++vehicleId) {
        if (const Vehicle* vehicle = vehicles_.GetVehicle(vehicleId)) {
            SendToClient(slot, protocol::kVehicleFullUpdate, MakeVehicleFullUpdate(vehicleId, *vehicle));
        }
    }
    const NetworkPlayerFullUpdateData own = MakePlayerFullUpdate(slot, *players_.GetPlayer(slot));
    SendToClient(slot, protocol::kClientConnection, own);
    // Passing the newcomer's slot as exceptSlot keeps it from getting its own record twice.
    SendToAll(protocol::kClientConnection, own, slot);
}

// Order matters: the script is told and the name is read while the player still exists, and the
// slot is freed before the broadcast so the departed connection gets nothing. The ping reply is
// then rebuilt with the lower count.
void NetworkManager::Disconnect(const RakNet::SystemAddress& address) {
    const int16_t slot = FindClient(address);
    if (slot < 0) return;  // never admitted, or refused: no trace
    if (players_.GetPlayer(slot) == nullptr) {
        RemoveClient(slot);  // nothing to announce, but the slot must not stay blocked
        return;
    }
    scripts_.NotifyPlayerDisconnect(slot);
    LogPrint("Player %s disconnected", players_.CopyPlayerName(slot).value_or("").c_str());
    players_.RemovePlayer(slot);
    RemoveClient(slot);
    NetworkPlayerDisconnectionData departure{slot};
    SendToAll(protocol::kClientDisconnection, departure);
    UpdateServerInfo();
}
