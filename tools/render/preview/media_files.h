// The images an artist may pick as the input or a layer from the preview
// page: the PNG stills and numbered PNG sequences in the project file's
// folder and the folders below it (three deep), found without following
// links, so that nothing outside that folder is offered or taken.
#pragma once

#include <string>
#include <vector>

namespace varnu::render::preview {

// Paths relative to `folder`, sorted: stills as they are, a sequence (two
// or more files differing only in a run of digits of one width before
// ".png") as its pattern, "shot.%04d.png". At most `most` entries.
std::vector<std::string> list_media(const std::string& folder, size_t most = 2000);

}  // namespace varnu::render::preview
