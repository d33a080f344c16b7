// MasterServerManager: announces the server to the master server list with an
// HTTP form post over RakNet's TCPInterface and HTTPConnection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "master_address.h"
#include "server_listing.h"

namespace RakNet {
class TCPInterface;
class HTTPConnection;
}

// Outcome of looking for the master's reply once.
enum class RegistrationProgress {
    Idle,      // no registration is waiting
    Waiting,   // posted, no verdict yet
    Accepted,  // the master took the entry
    Refused,   // the master answered without accepting
    TimedOut,  // no acceptable reply before the deadline
};

class MasterServerManager {
public:
    static constexpr std::chrono::milliseconds kReplyTimeout{10000};
    static constexpr std::string_view kListPath = "/list.php";
    static constexpr std::string_view kContentType = "application/x-www-form-urlencoded";

    // Receives "Error code %d: %s" for a response with an HTTP status above 299.
    using BadResponseSink = std::function<void(std::string_view)>;

    // The defaults are the server's: a 10 second deadline and the standard output.
    explicit MasterServerManager(std::chrono::milliseconds replyTimeout = kReplyTimeout,
                                 BadResponseSink badResponseSink = nullptr);
    ~MasterServerManager();
    MasterServerManager(const MasterServerManager&) = delete;
    MasterServerManager& operator=(const MasterServerManager&) = delete;

    // Creates and starts the TCP transport and the HTTP client aimed at the
    // master. False when already started.
    bool InitMasterServer(const MasterAddress& master);
    bool IsStarted() const { return started_; }

    // Aims later posts at another master; ignored while a reply is awaited.
    void SetMasterAddress(const MasterAddress& master);
    const MasterAddress& GetMasterAddress() const { return master_; }

    // Posts the entry and waits for the verdict, at most the reply time-out.
    // True only when the master accepted the entry.
    bool RegisterServer(const ServerListing& listing);

    // Posts the entry without waiting. False when not started or when an
    // earlier exchange is still in progress; PollRegistration then reports the verdict.
    bool BeginRegistration(const ServerListing& listing);

    // Looks for the reply once; reports Waiting until a verdict or the deadline.
    RegistrationProgress PollRegistration();

    bool IsWaitingForReply() const { return replyState_ == ReplyState::Waiting; }

private:
    enum class ReplyState { IdleOrAccepted, Refused, Waiting };

    void PollOnce();
    void JudgeReply(std::string_view reply);
    void AbandonExchange();
    bool ConnectionAttemptEnded() const;

    std::chrono::milliseconds replyTimeout_;
    BadResponseSink badResponseSink_;
    bool started_ = false;
    MasterAddress master_;
    std::unique_ptr<RakNet::TCPInterface> tcp_;
    std::unique_ptr<RakNet::HTTPConnection> http_;
    ReplyState replyState_ = ReplyState::IdleOrAccepted;
    std::uint64_t deadline_ = 0;  // RakNet time in milliseconds
    bool connectionAttempted_ = false;
};

extern MasterServerManager gMasterServerManager;
