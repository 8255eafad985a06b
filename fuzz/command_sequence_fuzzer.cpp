// Drives the real plug-in through the stand-in host with a command sequence
// and parameter values taken from the input: renders, frame set-ups, UI
// refreshes, queries, re-set-ups, parameter changes, masks, layers of any
// size and the host's failure switches (suites and checkouts withheld) in
// any order. The host
// refuses values no user could set (HostError); everything else must render
// without a sanitizer report. One host lives for the whole run, since the
// embedded runtime is never finalised; re-set-ups, which each cost a new
// interpreter, are bounded per process.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "pf_suites.h"

#include "varnu_host/host.h"
#include "varnu_python_ids.h"

using namespace varnu::host;

namespace {

struct Session {
    Host host{VARNU_FUZZ_PLUGIN};
    Instance* instance = nullptr;
    int resetups = 0;
    Session() {
        host.global_setup();
        host.params_setup();
        instance = &host.add_instance();
        host.sequence_setup(*instance);
        instance->set_input(World(32, 24, PF_Pixel{255, 40, 80, 120}));
    }
};

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A vertex coordinate: mostly ordinary, sometimes NaN, infinite or huge.
    double coordinate() {
        switch (byte() % 8) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -1e12;
            default: return number();
        }
    }
    double number() {
        int64_t raw = 0;
        for (int i = 0; i < 4; ++i) raw = (raw << 8) | byte();
        return double(int32_t(raw)) / 256.0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Session* session = new Session();  // never destroyed: the runtime outlives it
    Host& host = session->host;
    Bytes in(data, size);
    for (int step = 0; step < 16 && !in.empty(); ++step) {
        RenderSettings s;
        s.current_time = int32_t(in.byte()) - 64;
        s.time_step = in.byte() % 4;
        s.downsample_x = {1, uint32_t(1 + in.byte() % 4)};
        s.downsample_y = {1, uint32_t(1 + in.byte() % 4)};
        s.output_row_padding = 4 * (in.byte() % 3);
        s.after = AfterFrame(in.byte() % 3);
        try {
            switch (in.byte() % 16) {
                case 0: case 1: host.render(*session->instance, s); break;
                case 2: host.frame_setup(*session->instance, s); break;
                case 3: host.update_params_ui(*session->instance, s); break;
                case 4: host.query_dynamic_flags(*session->instance, s); break;
                case 5: host.about(); break;
                case 6: {
                    int32_t index = 1 + in.byte() % (int32_t(host.params().size()) - 1);
                    session->instance->set(ParamRef::index(index), in.number());
                    break;
                }
                case 7: {
                    int32_t index = 1 + in.byte() % (int32_t(host.params().size()) - 1);
                    session->instance->set(ParamRef::index(index), PointValue{in.number(), in.number()});
                    break;
                }
                case 8:
                    if (session->resetups < 20) {
                        ++session->resetups;
                        host.sequence_resetup(*session->instance);
                    }
                    break;
                case 9: {
                    Mask mask;
                    mask.closed = in.byte() & 1;
                    int count = in.byte() % 40;
                    for (int v = 0; v < count; ++v) {
                        PF_PathVertex vertex{};
                        vertex.x = in.coordinate();
                        vertex.y = in.coordinate();
                        vertex.tan_in_x = in.coordinate();
                        vertex.tan_in_y = in.coordinate();
                        vertex.tan_out_x = in.coordinate();
                        vertex.tan_out_y = in.coordinate();
                        mask.vertices.push_back(vertex);
                    }
                    int32_t id = 1 + in.byte() % 3;
                    session->instance->set_mask(id, mask);
                    session->instance->set_path(ParamRef::id(31 + in.byte() % 2), id);
                    break;
                }
                case 10: {
                    static const char* const suites[] = {kPFIterate8Suite, kAEGPStreamSuite,
                                                         kPFPathQuerySuite, kPFPathDataSuite,
                                                         kAEGPPFInterfaceSuite, kPFParamUtilsSuite};
                    host.withhold_suite(suites[in.byte() % 6], in.byte() & 1);
                    break;
                }
                case 11: host.withhold_basic_suite(in.byte() % 4 == 0); break;
                case 12:
                    // Handle entries are not toggled: a host offers the same ones for
                    // a whole session, and a handle made by one allocator and freed by
                    // the other is the host's doing, not the plug-in's.
                    host.update_params_ui(*session->instance, s);
                    break;
                case 13:
                    if (in.byte() & 1) {
                        host.fail_checkout(host.resolve(ParamRef::id(kIdLayer0 + in.byte() % kLayerCount)));
                    } else {
                        host.clear_failures();
                    }
                    break;
                case 14: {
                    int32_t width = in.byte() % 48, height = in.byte() % 48;
                    int32_t padding = 4 * (in.byte() % 3);
                    World layer(width, height, width > 0 ? 4 * width + padding : 0);
                    layer.fill(PF_Pixel{in.byte(), in.byte(), in.byte(), in.byte()});
                    session->instance->set_layer(ParamRef::id(kIdLayer0 + in.byte() % kLayerCount), std::move(layer));
                    break;
                }
                case 15: {
                    int32_t width = 1 + in.byte() % 64, height = 1 + in.byte() % 64;
                    session->instance->set_input(World(width, height, PF_Pixel{255, in.byte(), 9, 9}));
                    break;
                }
            }
        } catch (const HostError&) {
            // A value or setting the host does not take: not the plug-in's business.
        }
    }
    return 0;
}
