// The module as frame-based hosts drive it: its lifecycle, what a frame
// shows, how failures reach the terminal, and instances on two threads.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "effect_instance.h"
#include "frei0r_module.h"
#include "host_service.h"

using frei0r_test::channel;
using frei0r_test::Module;
using frei0r_test::pattern_frame;

namespace {

bool plugin_loaded() {
    void* handle = dlopen(VARNU_FREI0R_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<uint32_t> solid(unsigned width, unsigned height, uint32_t rgba) {
    return std::vector<uint32_t>(size_t(width) * height, rgba);
}

constexpr uint32_t kGrey = 0xFF808080u, kGreen = 0xFF00FF00u, kBlack = 0xFF000000u;

// What hosts do before any frame (read the description and the parameters,
// make instances to read defaults, set the module down) starts nothing.
TEST(Module, ConstructingAndReadingWithoutAFrameNeverLoadsThePlugin) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    f0r_plugin_info_t info{};
    module.get_plugin_info(&info);  // MLT asks before f0r_init
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    ASSERT_EQ(module.init(), 1);
    f0r_instance_t a = module.construct(32, 16);
    f0r_instance_t b = module.construct(32, 16);
    module.set(a, "script", "example1");
    double value = 0;
    module.get_param_value(b, &value, module.param("float 0"));
    EXPECT_EQ(value, 0.5);
    module.destruct(a);
    module.deinit();
    module.destruct(b);  // after the module was set down
    EXPECT_FALSE(plugin_loaded());
}

TEST(Module, RendersAfterInitDeinitInitAndEndsInstancesAfterDeinit) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    module.init();
    module.deinit();
    module.init();
    const unsigned w = 96, h = 64;
    f0r_instance_t instance = module.construct(w, h);
    module.set(instance, "script", "example1");
    module.quiet(instance);
    std::vector<uint32_t> in = solid(w, h, kGrey), out(in.size());
    module.update(instance, 0.0, in.data(), out.data());
    EXPECT_TRUE(plugin_loaded());
    // Example 1's disc, colour 1 (red) at 80 %, sits at the frame's centre.
    uint32_t centre = out[(h / 2) * w + w / 2];
    EXPECT_GT(channel(centre, 0), 200);
    EXPECT_LT(channel(centre, 1), 60);
    EXPECT_EQ(channel(centre, 3), 255);
    module.deinit();
    module.destruct(instance);
    // The host stays for a later init.
    module.init();
    f0r_instance_t again = module.construct(w, h);
    module.set(again, "script", "example1");
    module.quiet(again);
    std::vector<uint32_t> out_again(in.size());
    module.update(again, 0.0, in.data(), out_again.data());
    EXPECT_EQ(out_again, out);
    module.destruct(again);
}

// ffmpeg unloads the module after probing a graph; once Python runs, the
// module stays mapped and a new load finds the same host.
TEST(Module, StaysLoadedOnceAFrameRanAndServesANewLoad) {
    const unsigned w = 32, h = 24;
    std::vector<uint32_t> in = solid(w, h, kGrey), first(in.size()), second(in.size());
    {
        Module module(VARNU_FREI0R_TEST_MODULE);
        f0r_instance_t instance = module.construct(w, h);
        module.set(instance, "script", "example1");
        module.update(instance, 0.0, in.data(), first.data());
        module.destruct(instance);
        module.deinit();
        dlclose(module.library);
    }
    void* still = dlopen(VARNU_FREI0R_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(still, nullptr) << "unloaded while the plug-in's runtime lives";
    dlclose(still);
    Module again(VARNU_FREI0R_TEST_MODULE);
    again.init();
    f0r_instance_t instance = again.construct(w, h);
    again.set(instance, "script", "example1");
    again.update(instance, 0.0, in.data(), second.data());
    EXPECT_EQ(second, first);
    again.destruct(instance);
}

// Any failure shows the input and says why once on stderr, not per frame.
TEST(Module, FailuresPassTheInputThroughAndAreSaidOnce) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    const unsigned w = 40, h = 30;
    std::vector<uint32_t> in = pattern_frame(w, h);
    struct Case { const char* script; const char* frame_rate; const char* said; };
    for (const Case& c : {Case{"99", "24", nullptr},  // a script that is not there
                          Case{"example", "24", "\"script\""},
                          Case{"example1", "fast", "\"frame rate\""}}) {
        f0r_instance_t instance = module.construct(w, h);
        module.set(instance, "script", c.script);
        module.set(instance, "frame rate", c.frame_rate);
        module.quiet(instance);
        testing::internal::CaptureStderr();
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<uint32_t> out(in.size());
            module.update(instance, frame / 24.0, in.data(), out.data());
            ASSERT_EQ(out, in) << c.script << " frame " << frame;
        }
        std::string said = testing::internal::GetCapturedStderr();
        if (c.said) {
            EXPECT_EQ(count(said, c.said), 1u) << said;
            EXPECT_EQ(count(said, "varnupy: "), 1u) << said;
        }
        module.destruct(instance);
    }
}

TEST(Module, AScriptsErrorsReachStderrOncePerDistinctText) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    const unsigned w = 64, h = 48;
    f0r_instance_t instance = module.construct(w, h);
    module.set(instance, "script", "example7");  // raises on every frame
    std::vector<uint32_t> in = solid(w, h, kGrey), out(in.size());
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) module.update(instance, frame / 24.0, in.data(), out.data());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "ZeroDivisionError"), 1u) << said;
    module.destruct(instance);
}

// A mixer's second input is the effect's layer 1; a filter's layer 1 is its input.
TEST(Module, AMixersSecondInputIsLayerOne) {
    const unsigned w = 80, h = 60;
    std::vector<uint32_t> background = solid(w, h, kBlack), second = solid(w, h, kGreen);
    auto centre_of = [&](const char* path) {
        Module module(path);
        f0r_instance_t instance = module.construct(w, h);
        module.set(instance, "script", "example5");  // draws layer 1 at the centre
        module.quiet(instance);
        std::vector<uint32_t> out(background.size());
        module.update2(instance, 0.0, background.data(), second.data(), second.data(), out.data());
        module.destruct(instance);
        return out[(h / 2) * w + w / 2];
    };
    EXPECT_EQ(centre_of(VARNU_FREI0R_TEST_MIX2), kGreen);
    EXPECT_EQ(centre_of(VARNU_FREI0R_TEST_MIX3), kGreen);
    EXPECT_EQ(centre_of(VARNU_FREI0R_TEST_MODULE), kBlack);
}

// Editors make and destroy instances all the time: an ended one leaves
// nothing behind in the process's host.
TEST(Module, EndedInstancesLeaveNoHandlesBehind) {
    using varnu::adapter::EffectInstance;
    using varnu::adapter::HostService;
    auto lock = HostService::lock();
    std::vector<uint32_t> in = solid(32, 24, kGrey), out(in.size());
    const uint32_t* inputs[] = {in.data()};
    auto one_instance = [&] {
        EffectInstance instance(32, 24, 1);
        instance.set(0, std::string("example1"));
        instance.update(0.0, inputs, out.data());
        EXPECT_NE(out, in);
    };
    one_instance();
    varnu::host::Host* host = HostService::get().host();
    ASSERT_NE(host, nullptr);
    int live = host->live_handles();
    for (int n = 0; n < 3; ++n) one_instance();
    EXPECT_EQ(host->live_handles(), live);
}

long resident_kilobytes() {
    long total = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    int read = std::fscanf(statm, "%ld %ld", &total, &resident);
    std::fclose(statm);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// An editor that rebuilds a filter, or previews at several sizes, makes and
// ends instances for as long as it runs: the module's memory stays that of
// the instances alive at once.
TEST(Module, MakingAndEndingInstancesDoesNotGrowTheProcess) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    std::vector<uint32_t> in = pattern_frame(64, 48, 1), out(in.size());
    auto cycles = [&](int count) {
        for (int n = 0; n < count; ++n) {
            f0r_instance_t instance = module.construct(64, 48);
            module.set(instance, "script", "example1");
            std::fill(out.begin(), out.end(), 0u);
            module.update(instance, 0.0, in.data(), out.data());
            ASSERT_NE(out, in) << "instance " << n << " drew nothing";
            module.destruct(instance);
        }
    };
    cycles(10);
    long after_10 = resident_kilobytes();
    ASSERT_GT(after_10, 0);
    cycles(190);
#if !defined(__SANITIZE_ADDRESS__)  // whose quarantine holds freed memory back
    long after_200 = resident_kilobytes();
    EXPECT_LT(after_200, 2 * after_10) << "resident KiB after 10 instances " << after_10
                                       << ", after 200 " << after_200;
#endif
}

// Parallel renderers update one instance per thread at once: every frame is
// the frame one thread alone renders.
TEST(Module, TwoThreadsRenderTwoInstancesAsOneAfterTheOther) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    const unsigned w = 64, h = 48;
    const int frames = 6;
    const char* scripts[2] = {"example2", "example3"};  // animation; state kept across frames
    std::vector<uint32_t> in = pattern_frame(w, h, 3);
    auto render_all = [&](f0r_instance_t instance, std::vector<std::vector<uint32_t>>& out) {
        for (int frame = 0; frame < frames; ++frame) {
            out[size_t(frame)].resize(in.size());
            module.update(instance, frame / 24.0, in.data(), out[size_t(frame)].data());
        }
    };
    auto make = [&](int n) {
        f0r_instance_t instance = module.construct(w, h);
        module.set(instance, "script", scripts[n]);
        return instance;
    };
    std::vector<std::vector<uint32_t>> alone[2], together[2];
    for (int n = 0; n < 2; ++n) {
        alone[n].resize(frames);
        f0r_instance_t instance = make(n);
        render_all(instance, alone[n]);
        module.destruct(instance);
    }
    f0r_instance_t instances[2] = {make(0), make(1)};
    for (auto& t : together) t.resize(frames);
    std::thread first([&] { render_all(instances[0], together[0]); });
    std::thread second([&] { render_all(instances[1], together[1]); });
    first.join();
    second.join();
    for (int n = 0; n < 2; ++n) {
        for (int frame = 0; frame < frames; ++frame)
            EXPECT_TRUE(together[n][size_t(frame)] == alone[n][size_t(frame)]) << scripts[n] << " frame " << frame;
        EXPECT_NE(alone[n][0], alone[n][frames - 1]) << scripts[n] << " should change over time";
        module.destruct(instances[n]);
    }
}

}  // namespace

namespace {

// With preroll, frames asked for in any order (parallel workers, an editor
// going back) are the frames of one render in order of a stateful script.
TEST(ModulePreroll, FramesInAnyOrderAreTheFramesOfARenderInOrder) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    const unsigned w = 64, h = 48;
    std::vector<uint32_t> in = pattern_frame(w, h, 5);
    auto make = [&](bool preroll) {
        f0r_instance_t instance = module.construct(w, h);
        module.set(instance, "script", "example3");  // counts the frames it rendered
        module.set(instance, "preroll", preroll ? 1.0 : 0.0);
        return instance;
    };
    auto frame_of = [&](f0r_instance_t instance, int frame) {
        std::vector<uint32_t> out(in.size());
        module.update(instance, frame / 24.0, in.data(), out.data());
        return out;
    };
    f0r_instance_t in_order = make(false);
    std::vector<std::vector<uint32_t>> expected;
    for (int frame = 0; frame <= 6; ++frame) expected.push_back(frame_of(in_order, frame));
    module.destruct(in_order);

    f0r_instance_t prerolled = make(true);
    for (int frame : {3, 4, 6, 2, 2, 0, 5})  // ahead, in order, a gap, back, again, the first
        EXPECT_TRUE(frame_of(prerolled, frame) == expected[size_t(frame)]) << "frame " << frame;
    module.destruct(prerolled);

    f0r_instance_t plain = make(false);
    EXPECT_FALSE(frame_of(plain, 3) == expected[3]) << "without preroll frame 3 starts the state afresh";
    module.destruct(plain);
}

}  // namespace

namespace {

// The frame time limit set as a parameter is the process's, taken at the
// first frame; the environment is left as it was, and a later, different
// limit is said once.
TEST(ModuleFrameTimeLimit, TheFirstFramesLimitStopsAStuckScript) {
    std::string folder = testing::TempDir() + "frei0r_time_limit/";
    std::filesystem::create_directories(folder);
    {
        std::ofstream script(folder + "vrpy01.py");
        script << "def vrpy_main(x):\n    while True:\n        pass\n";
    }
    setenv("VARNU_SCRIPT_FOLDER", folder.c_str(), 1);
    unsetenv("VARNU_FRAME_TIME_LIMIT");
    Module module(VARNU_FREI0R_TEST_MODULE);
    const unsigned w = 32, h = 24;
    std::vector<uint32_t> in = solid(w, h, kGrey), out(in.size());
    auto run = [&](const char* limit) {
        f0r_instance_t instance = module.construct(w, h);
        module.set(instance, "script", "1");
        module.set(instance, "frame time limit", limit);
        module.quiet(instance);
        testing::internal::CaptureStderr();
        module.update(instance, 0.0, in.data(), out.data());
        module.destruct(instance);
        return testing::internal::GetCapturedStderr();
    };
    std::string first = run("0.2");
    EXPECT_NE(first.find("frame time limit of 0.2 s passed"), std::string::npos) << first;
    EXPECT_EQ(getenv("VARNU_FRAME_TIME_LIMIT"), nullptr);
    std::string later = run("0.3");
    EXPECT_NE(later.find("it stays 0.2 s"), std::string::npos) << later;
    EXPECT_NE(later.find("frame time limit of 0.2 s passed"), std::string::npos) << later;
}

}  // namespace

namespace {

// `script` may name a file of any name; a module beside it imports.
TEST(ModuleScriptFile, RunsTheNamedFileWithTheModulesBesideIt) {
    std::string folder = testing::TempDir() + "frei0r_script_file/shot one/";
    std::filesystem::create_directories(folder);
    {
        std::ofstream helper(folder + "shade.py");
        helper << "GREEN = (0.0, 1.0, 0.0)\n";
        std::ofstream script(folder + "fill green.py");
        script << "import shade\n\ndef vrpy_main(x):\n    ctx = x.layer_out_context\n"
                  "    ctx.set_source_rgb(*shade.GREEN)\n    ctx.paint()\n";
    }
    Module module(VARNU_FREI0R_TEST_MODULE);
    const unsigned w = 32, h = 24;
    std::vector<uint32_t> in = solid(w, h, kGrey), out(in.size());
    f0r_instance_t instance = module.construct(w, h);
    module.quiet(instance);
    module.set(instance, "script", (folder + "fill green.py").c_str());
    module.update(instance, 0.0, in.data(), out.data());
    EXPECT_EQ(out[(h / 2) * w + w / 2], kGreen);
    // Back to a numbered script: the file is no longer run.
    module.set(instance, "script", "example1");
    module.update(instance, 1 / 24.0, in.data(), out.data());
    EXPECT_NE(out[(h / 2) * w + w / 2], kGreen);
    module.destruct(instance);
}

}  // namespace
