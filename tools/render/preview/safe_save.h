// Writes a file the user owns in place of its old content without ever
// leaving it half-written or letting someone else's link redirect the write:
// the new text goes to a temporary file made fresh (O_CREAT | O_EXCL |
// O_NOFOLLOW, a random name) beside the file a symlink points at, takes the
// old file's mode (and owner where allowed), is synced, and is renamed over
// it. A symlinked file stays a symlink to the file saved.
#pragma once

#include <string>

namespace varnu::render::preview {

// Throws RenderError(output) saying what and where; the old file is then as it was.
void save_over(const std::string& path, const std::string& text);

}  // namespace varnu::render::preview
