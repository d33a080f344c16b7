// zublark-bot: drives a server with N scripted players and prints every call they
// receive as one JSON object per line.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/bot/bot_actions.h"
#include "client/game_client.h"
#include "client/server_ping.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sleep between pumps in every waiting loop below.
constexpr auto kPollInterval = 5ms;
// Upper bound for WaitUntilJoined; when it runs out, the actions run anyway.
constexpr auto kJoinTimeout = 10s;

// With request false, no ClientConnectionRequest is sent and a bot counts as joined as soon as it
// connects.
struct BotOptions {
    std::string host;
    uint16_t port = 0;
    std::string password;
    std::string name = "bot";
    int count = 1;
    std::string actions;  // file name, "-" for standard input, empty for none
    bool ping = false;
    bool request = true;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: zublark-bot --server HOST:PORT [--password P] [--name NAME] [--count N]\n"
                 "                   [--actions FILE|-] [--no-request]\n"
                 "       zublark-bot --ping HOST:PORT\n");
}

// Splits at the last colon, so the host part may itself contain colons. A colon at position 0
// means an empty host, and a missing port number makes stoi throw, which is caught as a failure.
bool ParseEndpoint(const std::string& text, BotOptions& options) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    options.host = text.substr(0, colon);
    try {
        const int port = std::stoi(text.substr(colon + 1));
        if (port <= 0 || port > 65535) return false;
        options.port = static_cast<uint16_t>(port);
    } catch (...) {
        return false;
    }
    return true;
}

// Each flag that takes a value consumes the next argument. A flag at the end without its value, or
// an unknown argument, fails. A later --server or --ping replaces an earlier one, and the options
// are valid only if some endpoint was given. --count must be 1..256.
bool ParseOptions(int argc, char** argv, BotOptions& options) {
    bool haveServer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--server" || arg == "--ping") && hasValue) {
            if (!ParseEndpoint(argv[++i], options)) return false;
            options.ping = arg == "--ping";
            haveServer = true;
        } else if (arg == "--password" && hasValue) {
            options.password = argv[++i];
        } else if (arg == "--name" && hasValue) {
            options.name = argv[++i];
        } else if (arg == "--count" && hasValue) {
            try {
                options.count = std::stoi(argv[++i]);
            } catch (...) {
                return false;
            }
            if (options.count < 1 || options.count > 256) return false;
        } else if (arg == "--actions" && hasValue) {
            options.actions = argv[++i];
        } else if (arg == "--no-request") {
            options.request = false;
        } else {
            return false;
        }
    }
    return haveServer;
}

// Owns one GameClient per requested bot; joined_[i] becomes true once bot i has some answer to its
// connection. options_ is a reference, so the options passed in must outlive this object, as
// main's do.
class Bots {
public:
    explicit Bots(const BotOptions& options) : options_(options) {
        for (int i = 0; i < options.count; ++i) clients_.push_back(std::make_unique<GameClient>());
        joined_.assign(clients_.size(), false);
    }

    void ConnectAll() {
        for (auto& client : clients_) client->Connect(options_.host, options_.port, options_.password);
    }

    // Pumps every bot, printing what arrived; sends the connection request on connection.
    void Pump() {
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            GameClient& client = *clients_[i];
            client.Poll();
            while (auto message = client.Next()) {
                if (const auto* event = std::get_if<ReceivedEvent>(&*message)) {
                    Print(ToJson(static_cast<int>(i), *event));
                    if (event->event == ConnectionEvent::Connected && options_.request) {
                        client.RequestConnection(protocol::kProtocolVersion, options_.name, static_cast<int32_t>(i));
                    }
                    if (event->event != ConnectionEvent::Connected || !options_.request) joined_[i] = true;
                } else {
                    const auto& call = std::get<ReceivedCall>(*message);
                    Print(ToJson(static_cast<int>(i), call));
                    if (call.call == "RecieveClientInfo" || call.call == "RecieveClientConnectionError") {
                        joined_[i] = true;
                    }
                }
            }
        }
    }

    // The do-while pumps at least once, so "wait 0" still flushes what has arrived.
    void PumpFor(std::chrono::milliseconds duration) {
        const auto until = Clock::now() + duration;
        do {
            Pump();
            std::this_thread::sleep_for(kPollInterval);
        } while (Clock::now() < until);
    }

    // Waits until every bot has an answer to its connection (or the time runs out).
    void WaitUntilJoined() {
        const auto deadline = Clock::now() + kJoinTimeout;
        while (Clock::now() < deadline) {
            Pump();
            if (std::all_of(joined_.begin(), joined_.end(), [](bool joined) { return joined; })) return;
            std::this_thread::sleep_for(kPollInterval);
        }
    }

    // An onlyBot at or beyond the bot count matches no bot, so nothing is sent. The closing Pump
    // prints any immediate replies.
    void Perform(const BotAction& action) {
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            if (action.onlyBot < 0 || static_cast<std::size_t>(action.onlyBot) == i) action.perform(*clients_[i]);
        }
        Pump();
    }

    void DisconnectAll() {
        for (auto& client : clients_) client->Disconnect();
        // Example: with no further pumping, queued disconnection notices may not reach the server
        // before the process exits.
        PumpFor(200ms);  // lets the disconnection notices leave
    }

private:
    // Flushes after every line so a reader on a pipe sees each call as soon as it is printed.
    static void Print(const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    const BotOptions& options_;
    std::vector<std::unique_ptr<GameClient>> clients_;
    std::vector<bool> joined_;
};

// Lines typed or piped on standard input. Reads the descriptor directly so that
// poll() sees every byte not yet handed out: a buffered stream could hold a
// whole line that poll() no longer reports, and the bot would sit on it.
class StandardInputLines {
public:
    // Next complete line (or the unterminated tail at end of input), pumping
    // the bots while nothing has arrived. False at end of input.
    bool Next(Bots& bots, std::string& line) {
        // Order per pass: hand out a complete line first, then the unterminated tail once input
        // has ended, then check stdin without blocking. Returned lines exclude the newline; a '\r'
        // before it stays in the line.
        for (;;) {
            const auto newline = pending_.find('\n');
            if (newline != std::string::npos) {
                line.assign(pending_, 0, newline);
                pending_.erase(0, newline + 1);
                return true;
            }
            if (atEnd_) {
                if (pending_.empty()) return false;
                line = std::move(pending_);
                pending_.clear();
                return true;
            }
            pollfd input{STDIN_FILENO, POLLIN, 0};
            // A zero timeout makes poll a readiness check; the bots are pumped between checks
            // instead of blocking on input.
            if (poll(&input, 1, 0) > 0) {
                char chunk[4096];
                const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
                if (got > 0) {
                    pending_.append(chunk, static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    atEnd_ = true;
                }
                continue;
            }
            bots.Pump();
            std::this_thread::sleep_for(kPollInterval);
        }
    }

private:
    std::string pending_;
    bool atEnd_ = false;
};

// "-" reads interactively from stdin while pumping; otherwise a file is read with getline, and the
// bots are pumped only through Perform and Wait. An unreadable file returns 2.
int RunActions(const BotOptions& options, Bots& bots) {
    std::ifstream file;
    StandardInputLines standardInput;
    const bool interactive = options.actions == "-";
    if (!interactive) {
        file.open(options.actions);
        if (!file) {
            std::fprintf(stderr, "zublark-bot: cannot read %s\n", options.actions.c_str());
            return 2;
        }
    }
    auto nextLine = [&](std::string& line) {
        return interactive ? standardInput.Next(bots, line) : static_cast<bool>(std::getline(file, line));
    };
    std::string line;
    for (int number = 1; nextLine(line); ++number) {
        std::string error;
        const auto action = ParseBotAction(line, error);
        if (!action) {
            // Malformed lines are reported with their 1-based line number and skipped; the script
            // continues.
            std::fprintf(stderr, "zublark-bot: line %d: %s\n", number, error.c_str());
            continue;
        }
        // quit stops reading further lines; the bots are then disconnected by main.
        if (action->kind == BotAction::Kind::Quit) break;
        if (action->kind == BotAction::Kind::Wait) {
            bots.PumpFor(std::chrono::milliseconds(action->waitMs));
        } else {
            bots.Perform(*action);
        }
    }
    return 0;
}

}  // namespace

// Exit codes: 2 for bad options or an unreadable actions file, 1 for no ping reply within 3 s,
// otherwise 0. Without --actions the bots only connect, wait for their join answers, and
// disconnect.
int main(int argc, char** argv) {
    BotOptions options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    if (options.ping) {
        const auto reply = PingServer(options.host, options.port, 3s);
        if (!reply) {
            std::fprintf(stderr, "zublark-bot: no reply from %s:%u\n", options.host.c_str(), options.port);
            return 1;
        }
        std::puts(ToJson(*reply).c_str());
        return 0;
    }
    Bots bots(options);
    bots.ConnectAll();
    bots.WaitUntilJoined();
    const int status = options.actions.empty() ? 0 : RunActions(options, bots);
    bots.DisconnectAll();
    return status;
}
