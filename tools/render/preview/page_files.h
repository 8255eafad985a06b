// The page's files, built into the renderer from tools/preview_page/ so that
// the server reads no file by name when it serves them.
#pragma once

#include <string_view>

namespace varnu::render::preview {

struct PageFile {
    std::string_view name;          // "index.html", "preview.js", ...
    std::string_view content_type;
    std::string_view content;
};

// The file of that name, or null.
const PageFile* page_file(std::string_view name);

}  // namespace varnu::render::preview
