// A text parameter's value as a host hands it over. frei0r specifies a
// pointer to a `char*`; GStreamer's element passes the `char*` itself when a
// string is set on an element that is playing. Both are told apart by what
// the memory holds, read without ever touching an unmapped page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace varnu::adapter {

// The NUL-terminated text at `at`, at most `limit` bytes before the NUL;
// nullopt when any of it is unreadable or no NUL comes within the limit.
std::optional<std::string> read_text(const void* at, size_t limit);

// The text a host meant by `param`: what the `char*` stored there points to
// when that is readable text, else the text at `param` itself. nullopt when
// neither reading holds text (the value is then refused).
std::optional<std::string> host_text(const void* param);

// The longest text a parameter takes.
inline constexpr size_t kLongestText = 1 << 20;

}  // namespace varnu::adapter
