// The checks every request to the preview passes before any handler sees
// it: the Host header names the address the server is bound to (a page on
// another site that points its own name at 127.0.0.1 sends its own name),
// and the request carries the token printed at start.
#pragma once

#include <string>

namespace varnu::render::preview {

class RequestGuard {
public:
    RequestGuard(std::string bind_address, int port, std::string token);

    // A Host header ("127.0.0.1:8123", "[::1]:8123") this server answers.
    // Bound to a wildcard address, any numeric address with the port is
    // accepted (a name never is).
    bool host_allowed(const std::string& host_header) const;
    // Compared in time independent of where the first difference lies.
    bool token_matches(const std::string& given) const;

    const std::string& token() const { return token_; }
    // "http://127.0.0.1:8123/?token=..."
    std::string page_url() const;

private:
    std::string bind_;
    int port_;
    std::string token_;
};

// 32 random bytes from the kernel, as 64 hex digits.
std::string random_token();

// True for the loopback addresses that only this machine reaches.
bool is_loopback(const std::string& address);

}  // namespace varnu::render::preview
