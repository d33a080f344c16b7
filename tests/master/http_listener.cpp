// The stand-in master server: one thread, poll() over loopback sockets.
#include "http_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

// Each "%" followed by two more characters is read as a hex byte with strtol, e.g. "a%20b" becomes
// "a b"; a "%" too close to the end is kept literally.
std::string PercentDecode(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string digits(text.substr(i + 1, 2));
            decoded += static_cast<char>(std::strtol(digits.c_str(), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Reason phrase for the status line; any other code gets "Status".
const char* ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// send may write only part of the data, so it loops on the rest; MSG_NOSIGNAL turns a closed peer
// into an error instead of SIGPIPE, and any error ends the loop quietly.
void SendAll(int socket, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// A complete request: headers, and as many body bytes as Content-Length says.
bool ParseRequest(const std::string& received, RecordedRequest& request)
{
    const std::size_t headerEnd = received.find("\r\n\r\n");
    // No blank line yet: the headers are incomplete and the caller waits for more bytes.
    if (headerEnd == std::string::npos)
        return false;
    RecordedRequest parsed;
    std::size_t lineStart = 0;
    bool first = true;
    std::size_t contentLength = 0;
    // The first line is the request line; each later line splits at its first ":", losing one
    // leading space from the value.
    while (lineStart < headerEnd) {
        std::size_t lineEnd = received.find("\r\n", lineStart);
        const std::string line = received.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            parsed.requestLine = line;
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        // Exact, case-sensitive name match; without this header the body length is 0.
        if (name == "Content-Length")
            contentLength = std::strtoul(value.c_str(), nullptr, 10);
        parsed.headers.emplace_back(std::move(name), std::move(value));
    }
    const std::size_t bodyStart = headerEnd + 4;
    // The body is not all there yet; bytes beyond Content-Length are ignored.
    if (received.size() < bodyStart + contentLength)
        return false;
    parsed.body = received.substr(bodyStart, contentLength);
    // `request` is only replaced once the request is complete.
    request = std::move(parsed);
    return true;
}

}  // namespace

// Value of the first header with exactly this name, or empty if there is none.
std::string RecordedRequest::Header(std::string_view name) const
{
    for (const auto& [headerName, value] : headers)
        if (headerName == name)
            return value;
    return {};
}

// Reads the body as "&"-separated pairs and returns the percent-decoded value of the first pair
// with this name, e.g. body "a=1&b=x%21" gives "x!" for "b"; a pair without "=" gives an empty
// value.
std::string RecordedRequest::FormField(std::string_view name) const
{
    std::string_view rest(body);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name)
            return equals == std::string_view::npos ? std::string() : PercentDecode(pair.substr(equals + 1));
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

std::string HttpResponse(int status, std::string_view body)
{
    // HTTP/1.0 with no Content-Length: the end of the body is marked by closing the connection,
    // which Answer does.
    std::string response = "HTTP/1.0 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    response += "Content-Type: text/plain\r\n\r\n";
    response += body;
    return response;
}

HttpListener::HttpListener(std::uint16_t port)
{
    // Listens on loopback only; port 0 lets the system pick a free port, which getsockname reads
    // back into port_.
    listenSocket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenSocket_ < 0)
        throw std::runtime_error("socket");
    const int reuse = 1;
    ::setsockopt(listenSocket_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenSocket_, 16) != 0) {
        ::close(listenSocket_);
        throw std::runtime_error("bind/listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts last, once the socket and port_ are ready.
    thread_ = std::thread([this] { Run(); });
}

HttpListener::~HttpListener()
{
    // Run notices stop_ within one poll timeout and returns; after the join the sockets can be
    // closed without the lock.
    stop_ = true;
    thread_.join();
    for (Client& client : clients_)
        ::close(client.socket);
    ::close(listenSocket_);
}

// Applies to connections and requests that arrive later; the listener thread reads both under the
// mutex.
void HttpListener::SetMode(Mode mode, std::string response)
{
    std::lock_guard lock(mutex_);
    mode_ = mode;
    response_ = std::move(response);
}

// The listener thread picks this up once, after its next poll, and sends the response to each held
// client whose request is complete.
void HttpListener::Release(std::string response)
{
    std::lock_guard lock(mutex_);
    releaseResponse_ = std::move(response);
    releaseRequested_ = true;
}

bool HttpListener::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Returns the predicate's value, false on timeout; Accept and Serve notify `changed_`.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool HttpListener::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

std::vector<RecordedRequest> HttpListener::Requests() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller never shares the thread's vector.
    return requests_;
}

std::size_t HttpListener::ConnectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void HttpListener::Run()
{
    while (!stop_) {
        // The poll list is rebuilt each pass because clients_ changes; entry i maps to clients_[i
        // - 1].
        std::vector<pollfd> watched;
        watched.push_back({listenSocket_, POLLIN, 0});
        for (const Client& client : clients_)
            watched.push_back({client.socket, POLLIN, 0});
        ::poll(watched.data(), watched.size(), 20);

        // Accept only appends to clients_, so the indices of the clients already polled still
        // match.
        if (watched[0].revents & POLLIN)
            Accept();
        for (std::size_t i = 1; i < watched.size(); ++i)
            if (watched[i].revents & (POLLIN | POLLHUP | POLLERR))
                Serve(clients_[i - 1]);

        // The response is copied under the lock and sent outside it, so slow sends do not block
        // the test thread.
        std::string release;
        bool releasing = false;
        {
            std::lock_guard lock(mutex_);
            if (releaseRequested_) {
                releasing = true;
                releaseRequested_ = false;
                release = releaseResponse_;
            }
        }
        if (releasing)
            for (Client& client : clients_)
                if (client.requestComplete)
                    Answer(client, release, false);

        // Closed clients (socket -1) are removed only here, at the end of the pass, keeping
        // indices aligned during serving.
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                      [](const Client& client) { return client.socket < 0; }),
                       clients_.end());
    }
}

void HttpListener::Accept()
{
    const int socket = ::accept(listenSocket_, nullptr, nullptr);
    if (socket < 0)
        return;
    Mode mode;
    {
        std::lock_guard lock(mutex_);
        // Every accepted connection is counted, including those closed at once.
        ++connections_;
        mode = mode_;
    }
    changed_.notify_all();
    if (mode == Mode::CloseAtOnce) {
        ::close(socket);
        return;
    }
    // A new client starts with an empty buffer and no complete request.
    clients_.push_back(Client{socket, {}, false});
}

void HttpListener::Serve(Client& client)
{
    char buffer[4096];
    const ssize_t received = ::recv(client.socket, buffer, sizeof buffer, 0);
    // 0 means the peer closed and negative is an error; either way the socket is closed and marked
    // for removal.
    if (received <= 0) {
        ::close(client.socket);
        client.socket = -1;
        return;
    }
    // After a complete request, later data is read and discarded; the recv only serves to notice
    // closure.
    if (client.requestComplete)
        return;
    client.received.append(buffer, static_cast<std::size_t>(received));
    RecordedRequest request;
    // Bytes accumulate across calls until ParseRequest sees a whole request.
    if (!ParseRequest(client.received, request))
        return;
    client.requestComplete = true;

    Mode mode;
    std::string response;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        mode = mode_;
        response = response_;
    }
    changed_.notify_all();
    // Any other mode keeps the connection open until Release or until the peer closes.
    if (mode == Mode::Answer || mode == Mode::AnswerInParts)
        Answer(client, response, mode == Mode::AnswerInParts);
}

void HttpListener::Answer(Client& client, const std::string& response, bool inParts)
{
    if (inParts) {
        // Small pieces with pauses, so the reader sees several packets.
        for (std::size_t offset = 0; offset < response.size(); offset += 5) {
            SendAll(client.socket, std::string_view(response).substr(offset, 5));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    } else {
        SendAll(client.socket, response);
    }
    ::close(client.socket);
    // Marks the client for removal at the end of the current Run pass.
    client.socket = -1;
}
