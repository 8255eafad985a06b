// What one command answered, and the counters of the callbacks made.
#include <cstring>

#include "varnu_host/host.h"

namespace varnu::host {

std::string CommandResult::message() const {
    if (std::memcmp(out.return_msg, before.return_msg, sizeof out.return_msg) == 0) return "";
    return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

bool CommandResult::shows_message() const { return (out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0; }

bool CommandResult::out_untouched() const { return std::memcmp(&out, &before, sizeof out) == 0; }

int CallCounters::acquired(const std::string& name) const {
    auto it = suites_acquired.find(name);
    return it == suites_acquired.end() ? 0 : it->second;
}

int CallCounters::released(const std::string& name) const {
    auto it = suites_released.find(name);
    return it == suites_released.end() ? 0 : it->second;
}

}  // namespace varnu::host
