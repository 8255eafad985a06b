// Files that appear under their final name only once complete: written to a
// temporary name in the same folder, then renamed over the final one. An
// interrupted write leaves at most a hidden temporary file, never a frame
// that looks finished.
#pragma once

#include <functional>
#include <string>

namespace varnu::render {

// Reads the umask the process started with; files are then made 0644 under
// it, whatever umask a script sets later. Call once, first thing.
void remember_start_umask();

// The hidden temporary name beside `path`, unique to this process:
// ".NAME.PID.partial", with NAME cut (and a hash added) when it would not fit
// in one file name.
std::string temporary_name_for(const std::string& path);
// Whether a file name is such a temporary name, and of which process.
bool is_temporary_name(const std::string& name, long* pid = nullptr);

// Calls write(temporary), gives it the renderer's mode and renames it to
// `path`. When write throws or the rename fails, the temporary file is
// removed and the error passes on (RenderError(output) for the rename).
void write_atomically(const std::string& path, const std::function<void(const std::string&)>& write);

// Removes the temporary files being written right now (by any thread);
// async-signal-safe, for the interrupt handler before the process dies of a
// second Ctrl-C.
void remove_temporaries_in_progress();

}  // namespace varnu::render
