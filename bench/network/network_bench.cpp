// Load benchmark of the game network: the real server, 32 players each reporting a move
// 20 times a second. Every move carries its send time in its opaque bytes, which the
// server relays unchanged, so each receiver measures the relay latency itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "client/game_client.h"
#include "server_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using protocol::ServerProcedure;

// Each move is relayed to every other player, so one sent move should produce kPlayers - 1
// received calls; this drives the expected count and the latency reserve.
constexpr int kPlayers = 32;
// The literal 20 used in the reserve and in the printed rate equals 1000 ms / 50 ms and must
// change with this interval.
constexpr auto kMoveInterval = 50ms;  // 20 moves a second
constexpr auto kJoinTimeout = 30s;
constexpr auto kDrainTimeout = 10s;

// cpuSeconds is user plus system CPU time; rssKiB and peakRssKiB come from the VmRSS and VmHWM
// lines of /proc/PID/status, in KiB.
struct ProcessUsage {
    double cpuSeconds = 0;
    long rssKiB = 0;
    long peakRssKiB = 0;
};

// The counter starts at 3 because the first token after ") " is the state, which is field 3 of
// /proc/PID/stat; utime and stime are fields 14 and 15, in clock ticks. For example, 250 ticks at
// 100 ticks per second gives 2.5 s.
ProcessUsage ReadUsage(pid_t pid) {
    ProcessUsage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start after the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    usage.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // substr(6) leaves text such as " 5120 kB"; stol skips the leading spaces and stops before
        // " kB".
        if (line.rfind("VmRSS:", 0) == 0) usage.rssKiB = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) usage.peakRssKiB = std::stol(line.substr(6));
    }
    return usage;
}

// Truncated to 32 bits so the value fits the four bytes that MakeMove copies into the move's
// opaque field; send and receive use the same start point.
uint32_t MicrosSince(Clock::time_point start) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// Index is floor(fraction * (n - 1)) into an ascending vector, and the result is converted from
// microseconds to ms. With 101 samples, 0.99 picks index 99 and 1.0 picks the maximum. An empty
// vector reports 0.
double Percentile(std::vector<uint32_t>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[index] / 1000.0;
}

}  // namespace

// The optional first argument is the run length in seconds; a non-number makes atoi return 0,
// which is clamped to 1.
int main(int argc, char** argv) {
    int seconds = 30;
    if (argc > 1) seconds = std::max(1, std::atoi(argv[1]));

    ServerProcess server("hostname \"network bench\"");
    if (!server.Start()) {
        std::fprintf(stderr, "network_bench: the server did not start\n%s", server.Log().c_str());
        return 1;
    }

    // Every connection attempt is started before the join loop, so all handshakes proceed
    // together.
    std::vector<std::unique_ptr<GameClient>> players;
    for (int i = 0; i < kPlayers; ++i) {
        auto client = std::make_unique<GameClient>();
        client->Connect("127.0.0.1", server.Port());
        players.push_back(std::move(client));
    }
    // Each pass recounts joined from zero. A client sends its connection request once, after it
    // reports connected, with its index as requestId. It counts as joined once PlayerId() is set
    // by the RecieveClientInfo reply.
    const auto joinDeadline = Clock::now() + kJoinTimeout;
    std::vector<bool> requested(kPlayers, false);
    int joined = 0;
    while (joined < kPlayers && Clock::now() < joinDeadline) {
        joined = 0;
        for (int i = 0; i < kPlayers; ++i) {
            GameClient& client = *players[i];
            client.Poll();
            if (client.IsConnected() && !requested[i]) {
                client.RequestConnection(protocol::kProtocolVersion, "bench" + std::to_string(i), i);
                requested[i] = true;
            }
            if (client.PlayerId() >= 0) ++joined;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (joined < kPlayers) {
        std::fprintf(stderr, "network_bench: only %d of %d players joined\n", joined, kPlayers);
        return 1;
    }
    std::this_thread::sleep_for(1s);  // let the welcome traffic settle
    for (auto& client : players) {
        client->Poll();
        // Discards the welcome calls so that only relayed moves from the timed phase are counted.
        client->Inbox().clear();
    }

    const Clock::time_point start = Clock::now();
    // CPU time is read at the start so only the server's work during the timed phase and drain is
    // reported.
    const ProcessUsage before = ReadUsage(server.Pid());
    const auto sendUntil = start + std::chrono::seconds(seconds);
    std::vector<Clock::time_point> nextMove(kPlayers);
    // Staggers the first sends across one interval: 50ms * i / 32, so player 16 starts at 25 ms
    // and player 1 at 1 ms after integer truncation.
    for (int i = 0; i < kPlayers; ++i) nextMove[i] = start + kMoveInterval * i / kPlayers;  // spread out

    long long movesSent = 0;
    long long movesReceived = 0;
    std::vector<uint32_t> latencies;
    // Room for every expected latency sample: for 30 s that is 30 * 20 * 32 * 31 = 595,200
    // entries.
    latencies.reserve(static_cast<std::size_t>(seconds) * 20 * kPlayers * (kPlayers - 1));
    // Drains every inbox and counts only relayed move calls. The first four bytes of opaque20 hold
    // the sender's MicrosSince value, and the latency is now minus that value in microseconds.
    // Both ends share one clock because all players run in this process.
    auto receive = [&] {
        for (auto& client : players) {
            client->Poll();
            while (auto message = client->Next()) {
                const auto* call = std::get_if<ReceivedCall>(&*message);
                if (call == nullptr || call->call != "RecievePlayerMove") continue;
                uint32_t sentAt = 0;
                std::memcpy(&sentAt, std::get<NetworkPlayerMoveData>(call->record).opaque20, sizeof(sentAt));
                latencies.push_back(MicrosSince(start) - sentAt);
                ++movesReceived;
            }
        }
    };

    while (Clock::now() < sendUntil) {
        for (int i = 0; i < kPlayers; ++i) {
            if (Clock::now() < nextMove[i]) continue;
            // The x coordinate cycles through 0..999 with the running count of sent moves.
            const float step = static_cast<float>(movesSent % 1000);
            players[i]->Send<ServerProcedure::PlayerMove>(MakeMove(step, 1.0f, 2.0f, 0.0f, MicrosSince(start)));
            ++movesSent;
            // The schedule advances by a fixed step rather than from now, so a late pass is
            // followed by catch-up sends and the average stays at 20 moves a second per player.
            nextMove[i] += kMoveInterval;
        }
        receive();
        std::this_thread::sleep_for(1ms);
    }
    // Example: 32 players * 20 moves * 30 s = 19,200 moves, so 19,200 * 31 = 595,200 relayed calls
    // are expected.
    const long long expected = movesSent * (kPlayers - 1);
    const auto drainUntil = Clock::now() + kDrainTimeout;
    // After sending stops, waits up to kDrainTimeout for relays still in flight.
    while (movesReceived < expected && Clock::now() < drainUntil) {
        receive();
        std::this_thread::sleep_for(1ms);
    }
    // elapsed includes the drain, so the calls-per-second figure covers the whole measured span.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Read before Quit, while the server's /proc entries still exist.
    const ProcessUsage after = ReadUsage(server.Pid());
    server.Quit();

    std::sort(latencies.begin(), latencies.end());
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    std::printf("players                 %d, %d moves/s each, %d s\n", kPlayers, 20, seconds);
    std::printf("moves sent              %lld\n", movesSent);
    std::printf("relayed calls expected  %lld\n", expected);
    std::printf("relayed calls received  %lld\n", movesReceived);
    std::printf("calls lost              %lld\n", expected - movesReceived);
    std::printf("relayed calls/s         %.0f\n", static_cast<double>(movesReceived) / elapsed);
    std::printf("latency ms  p50 %.1f  p90 %.1f  p99 %.1f  max %.1f\n", Percentile(latencies, 0.50),
                Percentile(latencies, 0.90), Percentile(latencies, 0.99), Percentile(latencies, 1.0));
    std::printf("server CPU              %.2f s, %.2f us per relayed call\n", cpu,
                movesReceived ? cpu * 1e6 / static_cast<double>(movesReceived) : 0.0);
    std::printf("server memory           %ld KiB resident, %ld KiB peak\n", after.rssKiB, after.peakRssKiB);
    // 0 when every relay arrived, 2 when any were missing; startup and join failures exit with 1
    // above.
    return expected == movesReceived ? 0 : 2;
}
