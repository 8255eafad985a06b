// The stand-in host with no plug-in, with its fill, composite_rect and
// subpixel_sample callbacks wrapped so that each call's arguments are
// recorded before being passed on to the host's own callback.
#ifndef TESTS_KEL_RECORDING_HOST_H
#define TESTS_KEL_RECORDING_HOST_H

#include <vector>

#include "pf_interface.h"
#include "varnu_host/host.h"

struct FillCall {
    bool whole_world;  // the rectangle was null
    PF_LRect rect;
    PF_Pixel colour;
    PF_LayerDef* world;
};

struct CompositeCall {
    PF_LRect rect;
    int32_t opacity;
    PF_LayerDef* source;
    int32_t dest_x, dest_y, field, xfer_mode;
    PF_LayerDef* destination;
    PF_Err result;  // what the host answered
};

struct SampleCall {
    PF_Fixed x, y;
    PF_SampPB block;
    PF_Pixel* destination;
};

class RecordingHost {
public:
    RecordingHost() : in_data_(host_.in_data()), forward_(*host_.in_data().utils) {
        recording_ = forward_;
        recording_.fill = &RecordingHost::fill;
        recording_.composite_rect = &RecordingHost::compositeRect;
        recording_.subpixel_sample = &RecordingHost::subpixelSample;
        in_data_.utils = &recording_;
        current_ = this;
    }
    ~RecordingHost() { current_ = nullptr; }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    PF_InData* in_data() { return &in_data_; }
    const varnu::host::CallCounters& counters() const { return host_.counters(); }

    std::vector<FillCall> fills;
    std::vector<CompositeCall> composites;
    std::vector<SampleCall> samples;

private:
    static PF_Err fill(PF_ProgPtr ref, const PF_Pixel* colour, const PF_LRect* rect,
                       PF_LayerDef* world) {
        current_->fills.push_back({rect == nullptr, rect ? *rect : PF_LRect{}, *colour, world});
        return current_->forward_.fill(ref, colour, rect, world);
    }
    static PF_Err compositeRect(PF_ProgPtr ref, PF_LRect* rect, int32_t opacity,
                                PF_LayerDef* source, int32_t x, int32_t y, int32_t field,
                                int32_t mode, PF_LayerDef* destination) {
        const PF_LRect asked = *rect;
        const PF_Err result = current_->forward_.composite_rect(ref, rect, opacity, source, x, y,
                                                                field, mode, destination);
        current_->composites.push_back(
            {asked, opacity, source, x, y, field, mode, destination, result});
        return result;
    }
    static PF_Err subpixelSample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                                 PF_Pixel* destination) {
        current_->samples.push_back({x, y, *block, destination});
        return current_->forward_.subpixel_sample(ref, x, y, block, destination);
    }

    static inline RecordingHost* current_ = nullptr;
    varnu::host::Host host_;
    PF_InData in_data_;
    PF_UtilCallbacks forward_;
    PF_UtilCallbacks recording_;
};

#endif  // TESTS_KEL_RECORDING_HOST_H
