// Files that appear under their final name only once complete: written to a
// temporary name in the same folder, then renamed over the final one. An
// interrupted write leaves at most a hidden temporary file, never a frame
// that looks finished.
#pragma once

#include <functional>
#include <string>

namespace varnu::render {

// The hidden temporary name beside `path`, unique to this process.
std::string temporary_name_for(const std::string& path);

// Calls write(temporary) and renames the result to `path`. When write throws
// or the rename fails, the temporary file is removed and the error passes on
// (RenderError(output) for the rename).
void write_atomically(const std::string& path, const std::function<void(const std::string&)>& write);

// The temporary file being written right now, or null: read by the interrupt
// handler to remove it before the process dies of a second Ctrl-C.
const char* temporary_in_progress();

}  // namespace varnu::render
