// The built frei0r module, loaded as a host loads it, with its entry points.
#pragma once

#include <dlfcn.h>
extern "C" {
#include <frei0r.h>
}
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace frei0r_test {

struct Module {
    void* library = nullptr;
    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) get_plugin_info = nullptr;
    decltype(&f0r_get_param_info) get_param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set_param_value = nullptr;
    decltype(&f0r_get_param_value) get_param_value = nullptr;
    decltype(&f0r_update) update = nullptr;
    decltype(&f0r_update2) update2 = nullptr;

    explicit Module(const char* path) {
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw std::runtime_error(dlerror());
        auto find = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
            if (slot == nullptr) throw std::runtime_error(std::string("no ") + name);
        };
        find(init, "f0r_init");
        find(deinit, "f0r_deinit");
        find(get_plugin_info, "f0r_get_plugin_info");
        find(get_param_info, "f0r_get_param_info");
        find(construct, "f0r_construct");
        find(destruct, "f0r_destruct");
        find(set_param_value, "f0r_set_param_value");
        find(get_param_value, "f0r_get_param_value");
        find(update, "f0r_update");
        find(update2, "f0r_update2");
    }

    int param(const std::string& name) const {
        f0r_plugin_info_t info{};
        get_plugin_info(&info);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            get_param_info(&p, i);
            if (name == p.name) return i;
        }
        throw std::runtime_error("no parameter " + name);
    }
    void set(f0r_instance_t instance, const std::string& name, double value) const {
        set_param_value(instance, &value, param(name));
    }
    void set(f0r_instance_t instance, const std::string& name, const char* text) const {
        f0r_param_string value = const_cast<char*>(text);
        set_param_value(instance, &value, param(name));
    }
    // Consoles off, so that frames can be compared.
    void quiet(f0r_instance_t instance) const {
        set(instance, "stdout", 0.0);
        set(instance, "stderr", 0.0);
    }
};

// Straight RGBA, opaque, every pixel different.
inline std::vector<uint32_t> pattern_frame(unsigned width, unsigned height, unsigned seed = 0) {
    std::vector<uint32_t> frame(size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            frame[y * width + x] = 0xFF000000u | ((x * 7 + seed) & 0xFF) | (((y * 5 + x) & 0xFF) << 8) |
                                   (((x ^ y) & 0xFF) << 16);
    return frame;
}

inline uint8_t channel(uint32_t rgba, int n) { return uint8_t(rgba >> (8 * n)); }

}  // namespace frei0r_test
