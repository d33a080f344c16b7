// The HTTP exchange with the master server list.
#include "master_server_manager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GetTime.h"
#include "HTTPConnection.h"
#include "RakNetTypes.h"
#include "RakString.h"
#include "TCPInterface.h"
#include "console/console_frontend.h"
#include "core/server_core.h"

MasterServerManager gMasterServerManager;

namespace {

// TCPInterface::Start: any local port, no listening socket, room for our own
// outgoing connections. A listening socket would accept strangers whose data
// nobody reads between registrations.
constexpr unsigned short kLocalPort = 0;
constexpr unsigned short kMaxIncomingConnections = 0;
constexpr unsigned short kMaxConnections = 64;
constexpr int kDefaultThreadPriority = -99999;

// Values of HTTPConnection::GetState().
constexpr int kHttpIdle = 0;

// The response text comes from a remote host: it goes to the console front end,
// which shows control bytes harmlessly, never raw to a terminal. It is not logged.
void WriteToStandardOutput(std::string_view text)
{
    if (ConsoleFrontEnd* frontEnd = gServerCore.FrontEnd()) {
        frontEnd->Output(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool IsReplyMarker(char c)
{
    return c == '\001' || c == '\002' || c == '\003' || c == '%';
}

// "Error code %d: %s" with the status and the whole response text.
std::string FormatBadResponse(int code, const char* response)
{
    return "Error code " + std::to_string(code) + ": " + response;
}

}  // namespace

MasterServerManager::MasterServerManager(std::chrono::milliseconds replyTimeout,
                                         BadResponseSink badResponseSink)
    : replyTimeout_(replyTimeout),
      badResponseSink_(badResponseSink ? std::move(badResponseSink) : BadResponseSink(WriteToStandardOutput))
{
}

MasterServerManager::~MasterServerManager()
{
    http_.reset();  // closes its connection through the transport, so it goes first
    tcp_.reset();   // stops the transport's threads
}

bool MasterServerManager::InitMasterServer(const MasterAddress& master)
{
    if (started_)
        return false;
    tcp_ = std::make_unique<RakNet::TCPInterface>();
    tcp_->Start(kLocalPort, kMaxIncomingConnections, kMaxConnections, kDefaultThreadPriority);
    master_ = master;
    http_ = std::make_unique<RakNet::HTTPConnection>();
    http_->Init(tcp_.get(), master_.host.c_str(), master_.port);
    replyState_ = ReplyState::IdleOrAccepted;
    started_ = true;
    return true;
}

void MasterServerManager::SetMasterAddress(const MasterAddress& master)
{
    if (master == master_ || IsWaitingForReply())
        return;
    master_ = master;
    if (http_)
        http_->Init(tcp_.get(), master_.host.c_str(), master_.port);
}

bool MasterServerManager::RegisterServer(const ServerListing& listing)
{
    if (!BeginRegistration(listing))
        return false;
    // Deliberately no sleep: start-up waits here for the verdict.
    RegistrationProgress progress = RegistrationProgress::Waiting;
    while (progress == RegistrationProgress::Waiting)
        progress = PollRegistration();
    return progress == RegistrationProgress::Accepted;
}

bool MasterServerManager::BeginRegistration(const ServerListing& listing)
{
    if (!started_ || IsWaitingForReply() || http_->IsBusy())
        return false;

    const std::string body = BuildRegistrationBody(listing);
    const std::string path(kListPath);
    const std::string contentType(kContentType);
    http_->Post(path.c_str(), body.c_str(), contentType.c_str());

    replyState_ = ReplyState::Waiting;
    connectionAttempted_ = false;
    deadline_ = RakNet::GetTime() + static_cast<std::uint64_t>(replyTimeout_.count());
    return true;
}

RegistrationProgress MasterServerManager::PollRegistration()
{
    if (!IsWaitingForReply())
        return RegistrationProgress::Idle;

    if (RakNet::GetTime() < deadline_)
        PollOnce();

    switch (replyState_) {
    case ReplyState::IdleOrAccepted:
        return RegistrationProgress::Accepted;
    case ReplyState::Refused:
        replyState_ = ReplyState::IdleOrAccepted;
        return RegistrationProgress::Refused;
    case ReplyState::Waiting:
        break;
    }
    if (RakNet::GetTime() < deadline_)
        return RegistrationProgress::Waiting;
    AbandonExchange();
    replyState_ = ReplyState::IdleOrAccepted;
    return RegistrationProgress::TimedOut;
}

void MasterServerManager::PollOnce()
{
    if (RakNet::Packet* packet = tcp_->Receive()) {
        // HTTPConnection reads the packet as a C string and reads a few bytes
        // past the start for the status code; hand it a copy that ends at the
        // first NUL and is padded with zeros, so odd replies cannot overrun.
        const std::size_t textLength = strnlen(reinterpret_cast<const char*>(packet->data), packet->length);
        std::vector<unsigned char> text(packet->data, packet->data + textLength);
        text.resize(textLength + 16, 0);
        RakNet::Packet copy = *packet;
        copy.data = text.data();
        copy.length = static_cast<unsigned int>(textLength);
        copy.bitSize = textLength * 8;
        http_->ProcessTCPPacket(&copy);
        tcp_->DeallocatePacket(packet);
    }

    int code = 0;
    RakNet::RakString response;
    if (http_->HasBadResponse(&code, &response)) {
        // A bad response leaves the reply state waiting: the deadline decides.
        badResponseSink_(FormatBadResponse(code, response.C_String()));
    } else if (http_->HasRead()) {
        const RakNet::RakString reply = http_->Read();
        JudgeReply(std::string_view(reply.C_String(), reply.GetLength()));
    }

    // A connection that failed or closed before the request went out is not
    // tried again in the same exchange; the deadline decides.
    if (ConnectionAttemptEnded())
        return;
    http_->Update();
    if (http_->GetState() != kHttpIdle)
        connectionAttempted_ = true;
}

void MasterServerManager::JudgeReply(std::string_view reply)
{
    // Read() hands back the reply from its first marker byte on, or the whole
    // response when there is none; no marker counts as an empty reply.
    const bool marked = !reply.empty() && IsReplyMarker(reply.front());
    const bool accepted = marked && reply.size() >= 2 && reply[1] == 'O';
    replyState_ = accepted ? ReplyState::IdleOrAccepted : ReplyState::Refused;
}

bool MasterServerManager::ConnectionAttemptEnded() const
{
    return connectionAttempted_ && http_->GetState() == kHttpIdle && !http_->outgoingCommand.IsEmpty();
}

void MasterServerManager::AbandonExchange()
{
    // HTTPConnection stays busy forever with a master that never answers, and
    // would post a stale request first next time; start the next exchange clean.
    const RakNet::SystemAddress server = http_->GetServerAddress();
    http_.reset();
    tcp_->CloseConnection(server);
    while (RakNet::Packet* packet = tcp_->Receive())
        tcp_->DeallocatePacket(packet);
    // Connection events of the abandoned exchange must not steer the next one.
    for (auto connected = tcp_->HasCompletedConnectionAttempt(); connected != RakNet::UNASSIGNED_SYSTEM_ADDRESS;
         connected = tcp_->HasCompletedConnectionAttempt())
        tcp_->CloseConnection(connected);
    while (tcp_->HasFailedConnectionAttempt() != RakNet::UNASSIGNED_SYSTEM_ADDRESS)
        continue;
    while (tcp_->HasLostConnection() != RakNet::UNASSIGNED_SYSTEM_ADDRESS)
        continue;
    http_ = std::make_unique<RakNet::HTTPConnection>();
    http_->Init(tcp_.get(), master_.host.c_str(), master_.port);
    connectionAttempted_ = false;
}
