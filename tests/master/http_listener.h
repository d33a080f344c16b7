// A small HTTP/1.0 listener on 127.0.0.1 standing in for the master server
// list: it records every request and answers the way a test tells it to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct RecordedRequest {
    std::string requestLine;                                   // "POST /list.php HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;

    // The value of the first header of that name (case-sensitive), or "".
    std::string Header(std::string_view name) const;
    // The decoded value of a form field of the body ("" when absent).
    std::string FormField(std::string_view name) const;
};

// "HTTP/1.0 <status> <reason>\r\nContent-Type: text/plain\r\n\r\n<body>".
std::string HttpResponse(int status, std::string_view body);

class HttpListener {
public:
    enum class Mode {
        Answer,        // send the response after a complete request, then close
        AnswerInParts, // the same, a few bytes per send with short pauses
        Hold,          // keep the connection open, unanswered, until Release
        CloseAtOnce,   // close every connection as soon as it is accepted
    };

    // Listens on the given port of 127.0.0.1; 0 picks a free one.
    explicit HttpListener(std::uint16_t port = 0);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    void SetMode(Mode mode, std::string response = {});
    // Answers the held connections with the response and closes them.
    void Release(std::string response);

    // Waits (bounded) until at least `count` complete requests have arrived.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout);
    bool WaitForConnections(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<RecordedRequest> Requests() const;
    std::size_t ConnectionCount() const;

private:
    struct Client {
        int socket = -1;
        std::string received;
        bool requestComplete = false;
    };

    void Run();
    void Accept();
    void Serve(Client& client);
    void Answer(Client& client, const std::string& response, bool inParts);

    int listenSocket_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_ = Mode::Answer;
    std::string response_;
    std::string releaseResponse_;
    bool releaseRequested_ = false;
    std::vector<Client> clients_;  // touched by the listener thread only
    std::vector<RecordedRequest> requests_;
    std::size_t connections_ = 0;
    std::thread thread_;
};
