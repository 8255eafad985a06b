// The preview's HTTP layer, over libmicrohttpd: a library built for clients
// that cannot be trusted, which bounds the connections, those of each
// client, their idle time and the memory each may use for its request line
// and headers by option, reads requests on a few threads without giving one
// to each connection, and lets a connection wait (for a reply, or an event
// stream for its next event) without holding a thread.
//
// Every request is looked at twice: `check` when its request line and
// headers are in (before any body is read: a refusal there never reads
// one), then `handle` with the body. Bodies are bounded whatever their
// encoding (chunked too). A handler replies at once or later from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace varnu::render::preview {

struct HttpRequest {
    std::string method, path;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::map<std::string, std::string> query;
    std::string body;

    // The header's value, "" when absent; `count` how many times it came.
    std::string header(const std::string& lower_name) const;
    size_t count(const std::string& lower_name) const { return headers.count(lower_name); }
    std::string param(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/plain";
    std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
    std::vector<std::pair<std::string, std::string>> headers;

    static HttpResponse text(int status, const std::string& text, const std::string& type = "text/plain");
};

// Server-Sent Events to one connection: text pushed goes out as the
// connection takes it. A stream whose client is gone or fell far behind
// is closed.
class EventStream {
public:
    bool push(const std::string& text);  // false once closed
    void close();
    bool closed() const;

private:
    friend class HttpServer;
    friend class Reply;
    mutable std::mutex mutex_;
    std::string pending_;
    bool closed_ = false;
    bool suspended_ = false;
    MHD_Connection* connection_ = nullptr;
};

// One request's answer, given once (a second is ignored). Dropped without
// one, it answers 503.
class Reply {
public:
    ~Reply();
    void send(HttpResponse response);
    // Answers with an event stream of this content type instead.
    std::shared_ptr<EventStream> stream(const std::vector<std::pair<std::string, std::string>>& headers);

private:
    friend class HttpServer;
    struct Exchange;
    std::shared_ptr<Exchange> exchange_;
};

struct HttpLimits {
    size_t request_head = 8 << 10;  // request line and headers, bytes
    size_t body = 8 << 20;          // bytes, after any transfer coding
    unsigned connections = 256;
    unsigned per_client = 64;       // a browser opens six per host; a few browsers and tools beside it
    unsigned idle_seconds = 30;
    unsigned threads = 4;
};

class HttpServer {
public:
    using Check = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    using Handle = std::function<void(const HttpRequest&, std::shared_ptr<Reply>)>;

    // Listens on `address` (numeric, or a name of this machine) and `port`
    // (0: a free one). Throws std::runtime_error when it cannot.
    HttpServer(const std::string& address, int port, const HttpLimits& limits, Check check, Handle handle,
               std::vector<std::pair<std::string, std::string>> every_response_headers);
    ~HttpServer();  // stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // Answers what is waiting with 503, closes the streams, and stops.
    void stop();

private:
    struct Callbacks;
    friend struct Callbacks;
    friend class Reply;
    void resume(MHD_Connection* connection);

    HttpLimits limits_;
    Check check_;
    Handle handle_;
    std::vector<std::pair<std::string, std::string>> every_response_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::set<std::shared_ptr<Reply::Exchange>> waiting_;  // suspended for a reply or a stream
};

}  // namespace varnu::render::preview
