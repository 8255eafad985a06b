#include "request_guard.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <stdexcept>

namespace varnu::render::preview {

namespace {

bool is_ipv6(const std::string& a) { return a.find(':') != std::string::npos; }

bool numeric_address(const std::string& a) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, a.c_str(), buffer) == 1 || inet_pton(AF_INET6, a.c_str(), buffer) == 1;
}

std::string with_port(const std::string& address, int port) {
    return (is_ipv6(address) ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

RequestGuard::RequestGuard(std::string bind_address, int port, std::string token)
    : bind_(std::move(bind_address)), port_(port), token_(std::move(token)) {}

bool RequestGuard::host_allowed(const std::string& header) const {
    if (header == with_port(bind_, port_)) return true;
    if (bind_ != "0.0.0.0" && bind_ != "::") return false;
    std::string suffix = ":" + std::to_string(port_);
    if (header.size() <= suffix.size() || header.compare(header.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string name = header.substr(0, header.size() - suffix.size());
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    else if (is_ipv6(name)) return false;
    return numeric_address(name);
}

bool RequestGuard::token_matches(const std::string& given) const {
    if (given.size() != token_.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < token_.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token_[i]);
    return difference == 0;
}

std::string RequestGuard::page_url() const {
    std::string shown = bind_ == "0.0.0.0" ? "127.0.0.1" : bind_ == "::" ? "::1" : bind_;
    return "http://" + with_port(shown, port_) + "/?token=" + token_;
}

std::string random_token() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) throw std::runtime_error("no random bytes for the preview's token");
        got += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool is_loopback(const std::string& address) {
    unsigned char v4[4], v6[16];
    if (inet_pton(AF_INET, address.c_str(), v4) == 1) return v4[0] == 127;
    if (inet_pton(AF_INET6, address.c_str(), v6) == 1) return address == "::1" || address == "0:0:0:0:0:0:0:1";
    return address == "localhost";
}

}  // namespace varnu::render::preview
