/*
 * Counts incoming ID_CONNECTION_REQUEST packets as the reliability layer receives them. It skips
 * sends and split fragments, and keeps a 64-entry ring of sender address plus signature bytes so
 * that a resend is counted once. OnInternalPacket runs on RakNet's update thread and
 * TakeRequestCount on the pump's, and both hold the mutex.
 */
#include "server/network/connection_request_watch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "InternalPacket.h"
#include "MessageIdentifiers.h"

int ConnectionRequestWatch::TakeRequestCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::exchange(count_, 0);
}

bool ConnectionRequestWatch::SeenBefore(const Signature& signature) const {
    return std::any_of(recent_.begin(), recent_.end(), [&](const Signature& seen) {
        return seen.address == signature.address && seen.bytes == signature.bytes;
    });
}

void ConnectionRequestWatch::OnInternalPacket(RakNet::InternalPacket* internalPacket, unsigned, RakNet::SystemAddress
                                              remoteSystemAddress, RakNet::TimeMS, int isSend) {
    if (isSend || internalPacket == nullptr || internalPacket->splitPacketCount != 0) return;
    const std::size_t length = BITS_TO_BYTES(internalPacket->dataBitLength);
    // The identifier byte plus a full signature must be present, or the copy below would read past
    // the packet data.
    if (length < 1 + kSignatureBytes || internalPacket->data[0] != ID_CONNECTION_REQUEST) return;

    Signature signature;
    signature.address = remoteSystemAddress;
    std::memcpy(signature.bytes.data(), internalPacket->data + 1, kSignatureBytes);

    std::lock_guard<std::mutex> guard(mutex_);
    if (SeenBefore(signature)) return;  // a resend of a request already counted
    recent_[next_] = signature;
    // The ring wraps at 64, so a resend that arrives after 64 newer distinct requests is counted
    // again.
    next_ = (next_ + 1) % recent_.size();
    ++count_;
}
