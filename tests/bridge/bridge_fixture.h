// The real plug-in (a variant over this folder's scripts) in the stand-in
// host, with the console text of every frame caught through the host's
// console suite.
#ifndef VARNU_TESTS_BRIDGE_FIXTURE_H
#define VARNU_TESTS_BRIDGE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "varnu_ae_effect_framework.h"
#include "varnu_host/host.h"
#include "varnu_python_ids.h"

namespace bridge_test {

using namespace varnu::host;

inline PF_Pixel argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return PF_Pixel{a, r, g, b}; }

// A world whose every pixel differs, so that any misplaced byte shows.
inline World patternWorld(int32_t width, int32_t height, int32_t rowbytes = 0) {
    World world(width, height, rowbytes);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            world.at(x, y) = argb(255, uint8_t(x * 7 + y), uint8_t(y * 5 + 3 * x), uint8_t(x ^ y));
        }
    }
    return world;
}

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() : host_(VARNU_BRIDGE_TEST_PLUGIN) {
        host_.global_setup();
        host_.params_setup();
        host_.offer_console_suite([this](const std::string& out, const std::string& err) {
            stdout_ = out;
            stderr_ = err;
            ++console_calls_;
        });
    }

    Instance& newInstance() {
        Instance& instance = host_.add_instance();
        host_.sequence_setup(instance);
        // Consoles off unless a test wants them, so outputs can be compared.
        instance.set(ParamRef::id(kIdStdoutShow), 0.0);
        instance.set(ParamRef::id(kIdStderrShow), 0.0);
        return instance;
    }

    RenderResult render(Instance& instance, int script, RenderSettings settings = {}) {
        instance.set(ParamRef::id(kIdFile), double(script));
        return host_.render(instance, settings);
    }

    Host host_;
    std::string stdout_;
    std::string stderr_;
    int console_calls_ = 0;
};

// A folder of the test's own, removed again.
struct TempFolder {
    TempFolder() {
        std::string name =
            (std::filesystem::temp_directory_path() / "varnu-bridge-folder.XXXXXX").string();
        path = mkdtemp(name.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name) << text;
    }
    std::filesystem::path path;
};

// The bytes of a text as hex digits, as Python's bytes.hex() gives them.
inline std::string hexOf(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The text after the script's "executing:" line.
inline std::string scriptOutput(const std::string& stdout_text) {
    size_t at = stdout_text.find("executing: ");
    if (at == std::string::npos) return "";
    size_t line_end = stdout_text.find('\n', at);
    return line_end == std::string::npos ? "" : stdout_text.substr(line_end + 1);
}

}  // namespace bridge_test

#endif  // VARNU_TESTS_BRIDGE_FIXTURE_H
