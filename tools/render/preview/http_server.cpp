#include "http_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace varnu::render::preview {

namespace {

// Beyond this much unsent text a stream's client is not reading: it is closed.
constexpr size_t kMostUnsent = 4 << 20;

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string HttpRequest::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
}

std::string HttpRequest::param(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? "" : it->second;
}

HttpResponse HttpResponse::text(int status, const std::string& text, const std::string& type) {
    HttpResponse r;
    r.status = status;
    r.content_type = type;
    r.body = std::make_shared<const std::string>(text);
    return r;
}

struct Reply::Exchange {
    HttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;  // null once the connection is done
    HttpRequest request;
    size_t head_bytes = 0;
    bool dispatched = false;
    std::mutex mutex;
    std::optional<HttpResponse> response;
    std::shared_ptr<EventStream> stream;
    bool queued = false;
    bool suspended = false;
};

Reply::~Reply() {
    if (exchange_) send(HttpResponse::text(503, "the preview could not answer this request\n"));
}

void Reply::send(HttpResponse response) {
    std::lock_guard lock(exchange_->mutex);
    if (exchange_->response || exchange_->stream) return;
    exchange_->response = std::move(response);
    if (exchange_->suspended && exchange_->connection) {
        exchange_->suspended = false;
        exchange_->server->resume(exchange_->connection);
    }
}

std::shared_ptr<EventStream> Reply::stream(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::lock_guard lock(exchange_->mutex);
    if (exchange_->response || exchange_->stream) return nullptr;
    exchange_->stream = std::make_shared<EventStream>();
    exchange_->stream->connection_ = exchange_->connection;
    HttpResponse r;
    r.content_type = "text/event-stream";
    r.headers = headers;
    exchange_->response = std::move(r);  // the head; the body comes from the stream
    if (exchange_->suspended && exchange_->connection) {
        exchange_->suspended = false;
        exchange_->server->resume(exchange_->connection);
    }
    return exchange_->stream;
}

bool EventStream::push(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (pending_.size() + text.size() > kMostUnsent) closed_ = true;
    else pending_ += text;
    if (suspended_ && connection_) {
        suspended_ = false;
        MHD_resume_connection(connection_);
    }
    return !closed_;
}

void EventStream::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (suspended_ && connection_) {
        suspended_ = false;
        MHD_resume_connection(connection_);
    }
}

bool EventStream::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

struct HttpServer::Callbacks {
    static MHD_Result header(void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto* ex = static_cast<Reply::Exchange*>(cls);
        ex->request.headers.emplace(lower(key), value ? value : "");
        ex->head_bytes += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
        return MHD_YES;
    }
    static MHD_Result argument(void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto* ex = static_cast<Reply::Exchange*>(cls);
        ex->request.query.emplace(key, value ? value : "");
        ex->head_bytes += std::strlen(key) + (value ? std::strlen(value) : 0) + 2;
        return MHD_YES;
    }

    static ssize_t read_stream(void* cls, uint64_t, char* buffer, size_t most) {
        auto* stream = static_cast<EventStream*>(cls);
        std::lock_guard lock(stream->mutex_);
        if (!stream->pending_.empty()) {
            size_t n = std::min(most, stream->pending_.size());
            std::memcpy(buffer, stream->pending_.data(), n);
            stream->pending_.erase(0, n);
            return ssize_t(n);
        }
        if (stream->closed_ || !stream->connection_) return MHD_CONTENT_READER_END_OF_STREAM;
        // Nothing to send: the connection waits without a thread until a push.
        stream->suspended_ = true;
        MHD_suspend_connection(stream->connection_);
        return 0;
    }

    static MHD_Result queue(HttpServer* server, MHD_Connection* connection, const HttpResponse& r,
                            const std::shared_ptr<EventStream>& stream) {
        MHD_Response* response;
        if (stream) {
            response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 << 10, read_stream, stream.get(), nullptr);
        } else {
            auto* held = new std::shared_ptr<const std::string>(r.body);
            response = MHD_create_response_from_buffer_with_free_callback_cls(
                r.body->size(), const_cast<char*>(r.body->data()),
                [](void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }, held);
        }
        if (!response) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", r.content_type.c_str());
        for (auto& [name, value] : server->every_response_) MHD_add_response_header(response, name.c_str(), value.c_str());
        for (auto& [name, value] : r.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        MHD_Result result = MHD_queue_response(connection, unsigned(r.status), response);
        MHD_destroy_response(response);
        return result;
    }

    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* upload, size_t* upload_size, void** context) {
        auto* server = static_cast<HttpServer*>(cls);
        if (!*context) {
            auto ex = std::make_shared<Reply::Exchange>();
            ex->server = server;
            ex->connection = connection;
            ex->request.method = method;
            ex->request.path = url;
            ex->head_bytes = std::strlen(method) + std::strlen(url) + std::strlen(version) + 4;
            MHD_get_connection_values(connection, MHD_HEADER_KIND, header, ex.get());
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, argument, ex.get());
            *context = new std::shared_ptr<Reply::Exchange>(ex);
            const HttpLimits& limits = server->limits_;
            if (ex->head_bytes > limits.request_head)
                return queue(server, connection, HttpResponse::text(431, "request line and headers too long\n"), nullptr);
            std::string length = ex->request.header("content-length");
            if (!length.empty() && (length.size() > 18 || std::stoull(length) > limits.body))
                return queue(server, connection, HttpResponse::text(413, "request body too large\n"), nullptr);
            {
                std::lock_guard lock(server->mutex_);
                if (server->stopping_)
                    return queue(server, connection, HttpResponse::text(503, "the preview is stopping\n"), nullptr);
            }
            if (auto refused = server->check_(ex->request)) return queue(server, connection, *refused, nullptr);
            return MHD_YES;
        }
        std::shared_ptr<Reply::Exchange> ex = *static_cast<std::shared_ptr<Reply::Exchange>*>(*context);
        if (*upload_size) {
            // Counted after the transfer coding is taken off: chunked bodies too.
            if (ex->request.body.size() + *upload_size > server->limits_.body) return MHD_NO;
            ex->request.body.append(upload, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        if (!ex->dispatched) {
            ex->dispatched = true;
            auto reply = std::make_shared<Reply>();
            reply->exchange_ = ex;
            server->handle_(ex->request, std::move(reply));
        }
        std::lock_guard lock(ex->mutex);
        if (ex->queued) return MHD_YES;
        if (ex->response) {
            ex->queued = true;
            {
                std::lock_guard server_lock(server->mutex_);
                // A stream waits for its events until its connection ends.
                if (ex->stream) server->waiting_.insert(ex);
                else server->waiting_.erase(ex);
            }
            return queue(server, connection, *ex->response, ex->stream);
        }
        ex->suspended = true;
        {
            std::lock_guard server_lock(server->mutex_);
            server->waiting_.insert(ex);
        }
        MHD_suspend_connection(connection);
        return MHD_YES;
    }

    static void completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        if (!*context) return;
        auto* held = static_cast<std::shared_ptr<Reply::Exchange>*>(*context);
        std::shared_ptr<Reply::Exchange> ex = *held;
        delete held;
        *context = nullptr;
        {
            std::lock_guard lock(ex->mutex);
            ex->connection = nullptr;
            ex->suspended = false;
            if (ex->stream) {
                std::lock_guard stream_lock(ex->stream->mutex_);
                ex->stream->closed_ = true;
                ex->stream->connection_ = nullptr;
            }
        }
        auto* server = static_cast<HttpServer*>(cls);
        std::lock_guard lock(server->mutex_);
        server->waiting_.erase(ex);
    }
};

HttpServer::HttpServer(const std::string& address, int port, const HttpLimits& limits, Check check, Handle handle,
                       std::vector<std::pair<std::string, std::string>> every_response_headers)
    : limits_(limits), check_(std::move(check)), handle_(std::move(handle)),
      every_response_(std::move(every_response_headers)) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("not an address here");
    sockaddr_storage where{};
    std::memcpy(&where, found->ai_addr, found->ai_addrlen);
    bool ipv6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | (ipv6 ? MHD_USE_IPv6 : 0);
    // Only the address is reused (the kernel's default for a server), never the port.
    daemon_ = MHD_start_daemon(
        flags, uint16_t(port), nullptr, nullptr, &Callbacks::access, this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&where),
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this,
        MHD_OPTION_CONNECTION_LIMIT, limits_.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.per_client,
        MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_seconds,
        // The memory a connection may hold for its request line and headers,
        // and the buffers around them: a line that never ends fills it and is refused.
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(4 * limits_.request_head),
        MHD_OPTION_THREAD_POOL_SIZE, limits_.threads,
        MHD_OPTION_END);
    if (!daemon_) throw std::runtime_error("in use, or not an address here");
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : port;
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::resume(MHD_Connection* connection) { MHD_resume_connection(connection); }

void HttpServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!daemon_) return;
        stopping_ = true;
    }
    // libmicrohttpd stops only without suspended connections: each is
    // answered or its stream ended, and its end waited for (a little).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        std::set<std::shared_ptr<Reply::Exchange>> waiting;
        {
            std::lock_guard lock(mutex_);
            waiting = waiting_;
        }
        if (waiting.empty() || std::chrono::steady_clock::now() > until) break;
        for (auto& ex : waiting) {
            std::shared_ptr<EventStream> stream;
            {
                std::lock_guard lock(ex->mutex);
                stream = ex->stream;
                if (!stream && !ex->response) ex->response = HttpResponse::text(503, "the preview is stopping\n");
                if (!stream && ex->suspended && ex->connection) {
                    ex->suspended = false;
                    MHD_resume_connection(ex->connection);
                }
            }
            if (stream) stream->close();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    MHD_stop_daemon(daemon_);
    std::lock_guard lock(mutex_);
    daemon_ = nullptr;
    waiting_.clear();
}

}  // namespace varnu::render::preview
