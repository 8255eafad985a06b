// Drives the real plug-in through the stand-in host with a command sequence
// and parameter values taken from the input: renders, frame set-ups, UI
// refreshes, queries, re-set-ups and parameter changes in any order. The host
// refuses values no user could set (HostError); everything else must render
// without a sanitizer report. One host lives for the whole run, since the
// embedded runtime is never finalised; re-set-ups, which each cost a new
// interpreter, are bounded per process.
#include <cstdint>
#include <cstring>
#include <memory>

#include "varnu_host/host.h"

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
            switch (in.byte() % 9) {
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
            }
        } catch (const HostError&) {
            // A value or setting the host does not take: not the plug-in's business.
        }
    }
    return 0;
}
