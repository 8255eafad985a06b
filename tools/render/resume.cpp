#include "resume.h"

#include "png_reader.h"

#include <filesystem>
#include <system_error>

namespace varnu::render {

ResumeScan scan_frames(const std::string& folder, const FramePattern& names, const FrameRange& range, int width,
                       int height) {
    ResumeScan scan;
    host::World image;  // reused from frame to frame
    for (int f = range.first; f <= range.last; ++f) {
        std::string name = names.format(f);
        std::string path = (std::filesystem::path(folder) / name).string();
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            scan.missing.push_back(f);
            continue;
        }
        std::string why;
        try {
            read_png_into(path, image);
            if (image.width() != width || image.height() != height)
                why = "is " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + ", not " +
                      std::to_string(width) + "x" + std::to_string(height);
        } catch (const PngReadError& e) {
            why = std::string("cannot be read as a PNG (") + e.what() + ")";
        }
        if (why.empty()) {
            scan.whole.push_back(f);
        } else {
            scan.missing.push_back(f);
            scan.notes.push_back("'" + path + "' " + why + "; it is rendered again");
        }
    }
    return scan;
}

std::vector<FrameRange> resume_chunks(const std::vector<int>& missing, int jobs) {
    std::vector<FrameRange> chunks;
    size_t total = missing.size(), n = size_t(jobs), start = 0;
    for (size_t i = 0; i < n && start < total; ++i) {
        size_t size = total / n + (i < total % n ? 1 : 0);
        if (size == 0) continue;
        chunks.push_back({missing[start], missing[start + size - 1]});
        start += size;
    }
    return chunks;
}

}  // namespace varnu::render
