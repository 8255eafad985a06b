// Feeds arbitrary bytes, as a file, to the renderer's PNG reader. Input
// frames come from anywhere: the reader may refuse a file only with
// PngReadError, and whatever the direct reader decodes, libpng must decode
// to the very same pixels.
#include "png_direct_reader.h"
#include "png_reader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using varnu::render::PngReadError;

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "png reader fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

const std::string& input_path() {
    static const std::string path = "/tmp/varnu_png_fuzz_" + std::to_string(::getpid()) + ".png";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = input_path();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        fault("cannot write the input file", path);
    varnu::host::World direct, reference;
    if (varnu::render::read_png_directly(path, direct)) {
        try {
            varnu::render::read_png_with_libpng(path, reference);
        } catch (const PngReadError& error) {
            fault("the direct reader decoded a file that libpng refuses", error.what());
        }
        std::string difference = direct.difference(reference);
        if (!difference.empty()) fault("the direct reader and libpng disagree", difference);
    } else {
        try {
            varnu::render::read_png_into(path, direct);
        } catch (const PngReadError&) {
        }
    }
    return 0;
}
