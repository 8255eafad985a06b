// A stand-in host driving a plug-in built on the framework through global
// set-up, registration and one instance's set-up, with helpers to read the
// plug-in's own records out of the host's handles.
#ifndef TESTS_EFFECT_EFFECT_FIXTURE_H
#define TESTS_EFFECT_EFFECT_FIXTURE_H

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "font_decode.h"
#include "varnu_ae_effect_framework.h"
#include "varnu_host/host.h"

namespace effect_test {

using varnu::host::Host;
using varnu::host::Instance;
using varnu::host::ParamRef;
using varnu::host::PointValue;
using varnu::host::RenderResult;
using varnu::host::World;

constexpr PF_Pixel kGrey = {255, 128, 128, 128};
constexpr PF_Pixel kOverlayColour = {255, 255, 240, 255};  // the diagnostics' default

// True for what "%8.2fms" prints: spaces, digits, a point, two digits, "ms".
inline bool isMillisecondStamp(const std::string& s) {
    size_t i = s.find_first_not_of(' ');
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    return digits > 0 && s.size() >= 10 && i + 5 == s.size() && s[i] == '.' &&
           isdigit((unsigned char)s[i + 1]) && isdigit((unsigned char)s[i + 2]) &&
           s.compare(i + 3, 2, "ms") == 0;
}

class EffectTest : public ::testing::Test {
protected:
    explicit EffectTest(const char* plugin) : plugin_(plugin) {}

    // Loads the plug-in; with `set_up` also global set-up, registration and
    // one instance over a 320 x 280 grey input.
    void start(bool set_up = true) {
        host = std::make_unique<Host>(plugin_);
        if (!set_up) return;
        ASSERT_EQ(host->global_setup().err, PF_Err_NONE);
        ASSERT_EQ(host->params_setup().err, PF_Err_NONE);
        instance = &host->add_instance();
        instance->set_input(World(320, 280, kGrey));
        ASSERT_EQ(host->sequence_setup(*instance).err, PF_Err_NONE);
    }

    const varnu_ae_filter_context_global& global() const {
        return *static_cast<const varnu_ae_filter_context_global*>(*host->global_data());
    }
    const varnu_ae_filter_context& record() const {
        return *static_cast<const varnu_ae_filter_context*>(*instance->sequence_data());
    }
    int indexOf(int id) const { return host->resolve(ParamRef::id(id)); }

    std::string line(const World& w, int x, int y, int cells = 40,
                     PF_Pixel colour = kOverlayColour) const {
        return font_decode::decodeLine(w.def(), x, y, cells, colour);
    }

    std::string plugin_;
    std::unique_ptr<Host> host;
    Instance* instance = nullptr;
};

}  // namespace effect_test

#endif  // TESTS_EFFECT_EFFECT_FIXTURE_H
