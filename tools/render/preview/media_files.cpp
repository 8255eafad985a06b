#include "media_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

namespace varnu::render::preview {

namespace fs = std::filesystem;

namespace {

constexpr int kDeepest = 3;

void walk(const fs::path& root, const fs::path& relative, int depth, std::set<std::string>& stills,
          std::map<std::string, int>& sequences, size_t most) {
    std::error_code ec;
    for (fs::directory_iterator it(root / relative, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (stills.size() + sequences.size() >= most) return;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // hidden files, and temporary ones
        fs::file_status status = it->symlink_status(ec);
        if (ec || fs::is_symlink(status)) continue;    // a link may lead anywhere
        fs::path here = relative / name;
        if (fs::is_directory(status)) {
            if (depth < kDeepest) walk(root, here, depth + 1, stills, sequences, most);
            continue;
        }
        if (!fs::is_regular_file(status) || name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        stills.insert(here.string());
        // The last run of digits before ".png" numbers a frame.
        size_t end_digits = name.size() - 4, start = end_digits;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
        if (start == end_digits) continue;
        std::string pattern = name.substr(0, start) + "%0" + std::to_string(end_digits - start) + "d.png";
        ++sequences[(relative / pattern).string()];
    }
}

}  // namespace

std::vector<std::string> list_media(const std::string& folder, size_t most) {
    std::set<std::string> stills;
    std::map<std::string, int> sequences;
    walk(folder, "", 0, stills, sequences, most);
    std::vector<std::string> out(stills.begin(), stills.end());
    for (auto& [pattern, count] : sequences)
        if (count >= 2) out.push_back(pattern);
    std::sort(out.begin(), out.end());
    if (out.size() > most) out.resize(most);
    return out;
}

}  // namespace varnu::render::preview
