// The renderer's PNG writer at each zlib level and row filter against
// cairo's writer (level 6, adaptive filters), on two 1080p and 4K frames:
// the test card with 100 stroked circles and text drawn over it (flat
// colour, as synthetic renders are), and the same with film grain (every
// pixel differs from its neighbours, as camera footage does). The counter
// `size_vs_cairo` is the file's size over cairo's for the same frame.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "png_file.h"
#include "test_card.h"

namespace bench {
namespace {

using varnu::host::World;
using varnu::render::PngFilter;

World drawn_frame(int width, int height, bool grain) {
    World world = varnu::render::make_test_card(width, height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    auto words = [&](int y) { return reinterpret_cast<uint32_t*>(data + size_t(y) * stride); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            PF_Pixel p = world.at(x, y);
            words(y)[x] = 0xff000000u | uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | p.blue;
        }
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 3 * width / 1920.0 + 1);
    for (int i = 0; i < 100; ++i) {
        cairo_set_source_rgba(cr, (i % 7) / 6.0, (i % 5) / 4.0, (i % 3) / 2.0, 0.8);
        cairo_arc(cr, width * ((i * 37) % 100) / 100.0, height * ((i * 53) % 100) / 100.0,
                  height / 20.0 + i, 0, 6.2832);
        cairo_stroke(cr);
    }
    cairo_set_font_size(cr, height / 12.0);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, width / 10.0, height / 2.0);
    cairo_show_text(cr, "varnu python 01:00:00:00");
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    uint32_t seed = 2024;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t v = words(y)[x];
            auto channel = [&](int shift) {
                int c = int(v >> shift & 0xff);
                if (grain) {
                    seed = seed * 1664525u + 1013904223u;
                    c = std::clamp(c + int(seed >> 29) - 4, 0, 255);
                }
                return uint8_t(c);
            };
            world.at(x, y) = PF_Pixel{255, channel(16), channel(8), channel(0)};
        }
    cairo_surface_destroy(surface);
    return world;
}

const World& frame(int width, int height, bool grain) {
    static std::map<std::tuple<int, int, bool>, World> frames;
    auto key = std::make_tuple(width, height, grain);
    auto it = frames.find(key);
    if (it == frames.end()) it = frames.emplace(key, drawn_frame(width, height, grain)).first;
    return it->second;
}

std::string scratch_file(const char* what) {
    return (std::filesystem::temp_directory_path() /
            ("varnu-bench-png-" + std::to_string(getpid()) + "-" + what + ".png"))
        .string();
}

double cairo_bytes(const World& world) {
    std::string file = scratch_file("cairo-size");
    world.save_png(file);
    double bytes = double(std::filesystem::file_size(file));
    std::remove(file.c_str());
    return bytes;
}

void ours(benchmark::State& state, int width, int height, bool grain, int level, PngFilter filter) {
    const World& world = frame(width, height, grain);
    std::string file = scratch_file("ours");
    varnu::render::PngScratch scratch;
    for (auto _ : state) varnu::render::write_png(file, world, {level, filter}, scratch);
    double bytes = double(std::filesystem::file_size(file));
    std::remove(file.c_str());
    state.counters["bytes"] = bytes;
    state.counters["size_vs_cairo"] = bytes / cairo_bytes(world);
}

void cairos(benchmark::State& state, int width, int height, bool grain) {
    const World& world = frame(width, height, grain);
    std::string file = scratch_file("cairo");
    for (auto _ : state) world.save_png(file);
    state.counters["bytes"] = double(std::filesystem::file_size(file));
    state.counters["size_vs_cairo"] = 1;
    std::remove(file.c_str());
}

int register_png_benchmarks() {
    const std::pair<PngFilter, const char*> filters[] = {
        {PngFilter::none, "none"}, {PngFilter::sub, "sub"},     {PngFilter::up, "up"},
        {PngFilter::paeth, "paeth"}, {PngFilter::adaptive, "adaptive"}};
    for (auto [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (bool grain : {false, true}) {
            std::string name = std::string(grain ? "grain" : "drawn") + "/" + std::to_string(width) +
                               "x" + std::to_string(height);
            benchmark::RegisterBenchmark(("png/cairo/" + name).c_str(), cairos, width, height, grain)
                ->Unit(benchmark::kMillisecond);
            for (int level : {0, 1, 2, 3, 6, 9})
                for (auto [filter, filter_name] : filters) {
                    if (level == 0 && filter != PngFilter::none) continue;
                    benchmark::RegisterBenchmark(("png/level" + std::to_string(level) + "/" +
                                                  filter_name + "/" + name)
                                                     .c_str(),
                                                 ours, width, height, grain, level, filter)
                        ->Unit(benchmark::kMillisecond);
                }
        }
    return 0;
}

const int registered = register_png_benchmarks();

}  // namespace
}  // namespace bench
