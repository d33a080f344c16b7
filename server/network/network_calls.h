// Sending calls to clients (used by the manager, the handshake and the relay).
#pragma once

#include "BitStream.h"
#include "PacketPriority.h"
#include "RPC4Plugin.h"
#include "server/network/network_manager.h"
#include "shared/wire.h"

// Writes the target object id and the record into one payload, then calls the procedure on the
// single address with HIGH_PRIORITY and RELIABLE_ORDERED on channel 0, with broadcast off.
template <typename Record>
void NetworkManager::SendTo(const RakNet::SystemAddress& address, RakNet::NetworkID target,
                            const char* identifier, const Record& record) {
    RakNet::BitStream payload;
    wire::WritePayload(payload, target, record);
    rpc_->Call(identifier, &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, address, false);
}

// An empty or freed slot sends nothing; an admitted one is addressed by its slot's object id.
template <typename Record>
void NetworkManager::SendToClient(int16_t slot, const char* identifier, const Record& record) {
    const auto& client = clients_[static_cast<std::size_t>(slot)];
    if (client) SendTo(client->address, client->objectId, identifier, record);
}

// The default exceptSlot of -1 matches no slot, so every admitted client receives the record.
template <typename Record>
void NetworkManager::SendToAll(const char* identifier, const Record& record, int16_t exceptSlot) {
    for (std::size_t slot = 0; slot < clients_.size(); ++slot) {
        if (static_cast<int16_t>(slot) != exceptSlot) SendToClient(static_cast<int16_t>(slot), identifier, record);
    }
}
