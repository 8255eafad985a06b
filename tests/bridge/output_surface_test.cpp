// The output surface made by the host writing straight into its buffer,
// against the route through the output world (fill, copy, read back),
// with the stand-in host's own fill and copy, and the paths that fall back
// to that route.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/layer_surfaces.h"
#include "bridge/pixel_buffers.h"
#include "varnu_ae_graphics_utils.h"
#include "varnu_host/host.h"

namespace {

using varnu::host::Host;
using varnu::host::World;

// Every pixel differs and alpha varies, straight and premultiplied alike:
// the routes must move bytes, never reinterpret them.
World variedWorld(int32_t width, int32_t height, int32_t rowbytes) {
    World world(width, height, rowbytes);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            world.at(x, y) = PF_Pixel{uint8_t(x * 37 + y * 11), uint8_t(x * 7 + y),
                                      uint8_t(y * 5 + 3 * x), uint8_t(x ^ (y * 3))};
        }
    }
    return world;
}

// What a script sees, and what the output world holds at the end.
struct RouteResult {
    bool has_surface = false;
    std::vector<uint8_t> surface_bytes;  // stride * height, padding included
    std::vector<uint8_t> input_layer_bytes;  // a layer slot that stands for the input
    World output;
};

std::vector<uint8_t> surfaceBytes(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    size_t size = size_t(cairo_image_surface_get_stride(surface)) *
                  size_t(cairo_image_surface_get_height(surface));
    return std::vector<uint8_t>(data, data + size);
}

// Gives the surface back with its pixels spoilt: the pool hands its buffer
// to the next surface, which must not pass by showing these bytes.
void spoilAndDestroy(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    std::memset(cairo_image_surface_get_data(surface), 0xA5,
                size_t(cairo_image_surface_get_stride(surface)) *
                    size_t(cairo_image_surface_get_height(surface)));
    cairo_surface_destroy(surface);
}

// A translucent stroke and fill, so that the end copy carries a drawing.
void drawSomething(cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.9, 0.2, 0.4, 0.6);
    cairo_rectangle(cr, 1.5, 0.5, 3.25, 2.5);
    cairo_fill(cr);
    cairo_destroy(cr);
}

// The output world as black + input, read back into a surface, drawn on,
// written back: the route the plug-in took before it had the host write
// into the surface's buffer.
RouteResult throughTheWorld(Host& host, World& input, World& output) {
    static const PF_Pixel kOpaqueBlack = {255, 0, 0, 0};
    PF_InData* in_data = &host.in_data();
    PF_LRect whole = {0, 0, output.width(), output.height()};
    r_fill_rect(in_data, &kOpaqueBlack, &whole, &output.def());
    in_data->utils->copy(in_data->effect_ref, &input.def(), &output.def(), nullptr, nullptr);
    RouteResult result;
    cairo_surface_t* surface = newSurfaceFromWorld(&output.def());
    if (surface != nullptr) {
        result.has_surface = true;
        result.surface_bytes = surfaceBytes(surface);
        drawSomething(surface);
        copySurfaceToWorld(surface, &output.def());
        spoilAndDestroy(surface);
    }
    cairo_surface_t* input_layer = newSurfaceFromWorld(&input.def());
    if (input_layer != nullptr) {
        result.input_layer_bytes = surfaceBytes(input_layer);
        spoilAndDestroy(input_layer);
    }
    result.output = output;
    return result;
}

RouteResult throughTheBridge(Host& host, World& input, World& output,
                             bool* world_written_early = nullptr) {
    World untouched = output;
    FrameSurfaces surfaces;
    clearFrameSurfaces(&surfaces);
    prepareOutputSurface(&surfaces, &host.in_data(), &input.def(), &output.def());
    if (world_written_early != nullptr) *world_written_early = output.bytes() != untouched.bytes();
    RouteResult result;
    // Made, where the geometry allows, from the output surface's buffer.
    cairo_surface_t* input_layer = newInputLayerSurface(&surfaces, &input.def());
    settleOutputSurface(&surfaces);
    if (input_layer != nullptr) {
        result.input_layer_bytes = surfaceBytes(input_layer);
        spoilAndDestroy(input_layer);
    }
    if (surfaces.output != nullptr) {
        result.has_surface = true;
        result.surface_bytes = surfaceBytes(surfaces.output);
        drawSomething(surfaces.output);
    }
    finishFrameSurfaces(&surfaces, &output.def(), &host.in_data());
    result.output = output;
    return result;
}

void expectSameRoutes(const RouteResult& bridge, const RouteResult& world) {
    EXPECT_EQ(bridge.has_surface, world.has_surface);
    EXPECT_TRUE(bridge.surface_bytes == world.surface_bytes) << "surface pixels differ";
    EXPECT_TRUE(bridge.input_layer_bytes == world.input_layer_bytes) << "input layer pixels differ";
    // Padding too: neither route may write behind a row of the output.
    EXPECT_TRUE(bridge.output.bytes() == world.output.bytes()) << bridge.output.difference(world.output);
}

struct Geometry {
    const char* name;
    int32_t input_width, input_height, input_rowbytes;
    int32_t output_width, output_height, output_rowbytes;
};

class OutputSurfaceRoutes : public ::testing::TestWithParam<Geometry> {};

TEST_P(OutputSurfaceRoutes, GiveTheScriptAndTheOutputTheSameBytes) {
    const Geometry& g = GetParam();
    Host host;
    World input = variedWorld(g.input_width, g.input_height, g.input_rowbytes);
    // Garbage where black + input will go shows any pixel left unwritten.
    const World output(g.output_width, g.output_height, PF_Pixel{1, 2, 3, 4}, g.output_rowbytes);
    World world_output = output, bridge_output = output, second_output = output;
    RouteResult world = throughTheWorld(host, input, world_output);
    bool written_early = false;
    RouteResult bridge = throughTheBridge(host, input, bridge_output, &written_early);
    ASSERT_TRUE(bridge.has_surface);
    expectSameRoutes(bridge, world);
    EXPECT_FALSE(written_early) << "the output world is written only at the end";
    // A second frame reuses the first one's buffer, padding and all.
    expectSameRoutes(throughTheBridge(host, input, second_output), world);
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, OutputSurfaceRoutes,
    ::testing::Values(Geometry{"OddWidthPaddedRows", 37, 5, 4 * 37 + 12, 37, 5, 4 * 37 + 8},
                      Geometry{"Packed", 64, 9, 0, 64, 9, 0},
                      // Past the size at which the reversals stream their stores.
                      Geometry{"LargeEnoughToStream", 1283, 821, 4 * 1283 + 52, 1283, 821,
                               4 * 1283 + 12},
                      Geometry{"InputSmallerLeavesBlack", 5, 3, 4 * 5 + 4, 9, 4, 4 * 9 + 16},
                      Geometry{"InputLargerIsCut", 12, 9, 0, 7, 4, 4 * 7 + 4},
                      Geometry{"InputNarrowerAndTaller", 4, 9, 0, 7, 5, 0},
                      Geometry{"InputWiderAndShorter", 9, 2, 4 * 9 + 8, 7, 5, 0},
                      Geometry{"NoInput", 0, 0, 0, 6, 3, 4 * 6 + 4},
                      Geometry{"Empty", 3, 3, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's real callbacks, for the refusing ones to call.
PF_UtilCallbacks g_real_utils;
const PF_Pixel* g_host_output = nullptr;  // the one world the refusing host accepts

PF_Err copyOnlyIntoTheOutput(PF_ProgPtr ref, PF_LayerDef* src, PF_LayerDef* dst, PF_LRect* s,
                             PF_LRect* d) {
    if (dst->data != g_host_output) return PF_Err_BAD_CALLBACK_PARAM;
    return g_real_utils.copy(ref, src, dst, s, d);
}

PF_Err fillOnlyTheOutput(PF_ProgPtr ref, const PF_Pixel* colour, const PF_LRect* rect,
                         PF_LayerDef* world) {
    if (world->data != g_host_output) return PF_Err_BAD_CALLBACK_PARAM;
    return g_real_utils.fill(ref, colour, rect, world);
}

PF_Err copyNever(PF_ProgPtr, PF_LayerDef*, PF_LayerDef*, PF_LRect*, PF_LRect*) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

struct Refusal {
    const char* name;
    decltype(PF_UtilCallbacks::fill) fill;  // null: the host's own
    decltype(PF_UtilCallbacks::copy) copy;
};

class HostRefusals : public ::testing::TestWithParam<Refusal> {};

// A host that will not write into memory it did not make, or whose copy
// fails outright, leaves the output just as the route through the world did.
TEST_P(HostRefusals, FallBackToTheRouteThroughTheWorld) {
    Host host;
    g_real_utils = *host.utils();
    if (GetParam().fill != nullptr) host.utils()->fill = GetParam().fill;
    if (GetParam().copy != nullptr) host.utils()->copy = GetParam().copy;
    // Smaller than the output, so that the fill shows beside the copy.
    World input = variedWorld(9, 4, 4 * 9 + 4);
    World output(11, 6, PF_Pixel{1, 2, 3, 4}, 4 * 11 + 8);
    World world_output = output, bridge_output = output;
    // Each route's own output world is the host's.
    g_host_output = world_output.def().data;
    RouteResult world = throughTheWorld(host, input, world_output);
    g_host_output = bridge_output.def().data;
    RouteResult bridge = throughTheBridge(host, input, bridge_output);
    ASSERT_TRUE(bridge.has_surface);
    expectSameRoutes(bridge, world);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostRefusals,
                         ::testing::Values(Refusal{"CopyOnlyIntoItsOwnWorld", nullptr, copyOnlyIntoTheOutput},
                                           Refusal{"FillOnlyItsOwnWorld", fillOnlyTheOutput, nullptr},
                                           Refusal{"CopyFailsAlways", nullptr, copyNever}),
                         [](const auto& info) { return std::string(info.param.name); });

// Too wide for cairo: no surface, and the output still black + input.
TEST(OutputSurfaceFallback, AWorldCairoRefusesStillGetsTheInput) {
    Host host;
    World input = variedWorld(32768, 1, 0);
    World world_output(32768, 1, PF_Pixel{1, 2, 3, 4});
    World bridge_output = world_output;
    RouteResult world = throughTheWorld(host, input, world_output);
    RouteResult bridge = throughTheBridge(host, input, bridge_output);
    EXPECT_FALSE(bridge.has_surface);
    expectSameRoutes(bridge, world);
    EXPECT_EQ(bridge.output.difference(input), "");
}

[[maybe_unused]] long virtualMemoryBytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kilobytes = -1;
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::sscanf(line, "VmSize: %ld kB", &kilobytes) == 1) break;
    }
    std::fclose(status);
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

// With no memory for a buffer the output world still gets black + input;
// the script then has no output surface, as when cairo refuses one.
TEST(OutputSurfaceFallback, NoMemoryForABufferStillGivesTheInput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps more than an address-space limit allows";
#else
    Host host;
    World input = variedWorld(2048, 2048, 0);
    World output(2048, 2048, PF_Pixel{1, 2, 3, 4});
    // Of one size, black + input is the input (made without the pool).
    World expected = input;
    long in_use = virtualMemoryBytes();
    ASSERT_GT(in_use, 0);
    rlimit kept;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &kept), 0);
    rlimit tight = kept;
    tight.rlim_cur = rlim_t(in_use) + (8u << 20);  // less than one 16 MB buffer
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    FrameSurfaces surfaces;
    clearFrameSurfaces(&surfaces);
    prepareOutputSurface(&surfaces, &host.in_data(), &input.def(), &output.def());
    bool has_surface = surfaces.output != nullptr;
    finishFrameSurfaces(&surfaces, &output.def(), &host.in_data());
    ASSERT_EQ(setrlimit(RLIMIT_AS, &kept), 0);
    EXPECT_FALSE(has_surface);
    EXPECT_TRUE(output.bytes() == expected.bytes()) << output.difference(expected);
#endif
}

}  // namespace
