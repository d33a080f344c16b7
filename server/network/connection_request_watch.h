// Notices connection requests. RakNet 4 answers ID_CONNECTION_REQUEST inside the peer and
// never hands it to Receive, so this plugin watches the peer's reliability layer for it.
// The layer runs on RakNet's update thread; the pump collects the count on the main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "PluginInterface2.h"
#include "RakNetTypes.h"

class ConnectionRequestWatch : public RakNet::PluginInterface2 {
public:
    // Requests seen since the last call.
    int TakeRequestCount();

    bool UsesReliabilityLayer() const override { return true; }
    void OnInternalPacket(RakNet::InternalPacket* internalPacket, unsigned frameNumber,
                          RakNet::SystemAddress remoteSystemAddress, RakNet::TimeMS time, int isSend) override;

private:
    // A request carries the sender's GUID and send time; a resend repeats them exactly.
    static constexpr std::size_t kSignatureBytes = 16;
    struct Signature {
        RakNet::SystemAddress address;
        std::array<unsigned char, kSignatureBytes> bytes{};
    };
    bool SeenBefore(const Signature& signature) const;

    std::mutex mutex_;
    int count_ = 0;
    std::array<Signature, 64> recent_{};  // the latest requests, oldest overwritten first
    std::size_t next_ = 0;
};
