#include <cstdio>
#include <cstdlib>
#include <functional>

#include "host_impl.h"

namespace varnu::host {

ExclusiveUse::ExclusiveUse(Host::Impl& impl) : impl_(impl) {
    std::thread::id me = std::this_thread::get_id();
    std::thread::id user{};
    if (!impl.user.compare_exchange_strong(user, me) && user != me) {
        // Two threads inside one host corrupt it silently; stop loudly instead.
        std::fprintf(stderr,
                     "varnu_host: a Host was called from thread %zu while thread %zu was in a call "
                     "to it; a Host takes one call at a time (see host/README.md)\n",
                     std::hash<std::thread::id>{}(me), std::hash<std::thread::id>{}(user));
        std::abort();
    }
    ++impl.use_depth;
}

ExclusiveUse::~ExclusiveUse() {
    if (--impl_.use_depth == 0) impl_.user.store(std::thread::id{});
}

}  // namespace varnu::host
