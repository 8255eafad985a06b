// A world over owned memory with optional row padding, and guard bytes
// around and between the rows so that any write outside the pixels shows.
#ifndef TESTS_KEL_PADDED_WORLD_H
#define TESTS_KEL_PADDED_WORLD_H

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "pf_interface.h"

class PaddedWorld {
public:
    static constexpr uint8_t kGuard = 0xA5;

    PaddedWorld(int32_t width, int32_t height, int32_t pad_pixels = 0, PF_Pixel fill = {0, 0, 0, 0})
        : rowbytes_(4 * (width + pad_pixels)),
          bytes_(static_cast<size_t>(rowbytes_) * height + 2 * kGuardBytes, kGuard) {
        def_ = {};
        def_.data = reinterpret_cast<PF_Pixel*>(bytes_.data() + kGuardBytes);
        def_.rowbytes = rowbytes_;
        def_.width = width;
        def_.height = height;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) at(x, y) = fill;
    }
    PaddedWorld(const PaddedWorld&) = delete;
    PaddedWorld& operator=(const PaddedWorld&) = delete;

    PF_LayerDef* def() { return &def_; }
    PF_Pixel& at(int32_t x, int32_t y) {
        return *reinterpret_cast<PF_Pixel*>(bytes_.data() + kGuardBytes +
                                            static_cast<size_t>(y) * rowbytes_ + 4 * x);
    }

    // True when no byte outside the width x height pixels has changed.
    bool guardsIntact() const {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            if (isPixelByte(i)) continue;
            if (bytes_[i] != kGuard) return false;
        }
        return true;
    }

private:
    static constexpr size_t kGuardBytes = 64;

    bool isPixelByte(size_t i) const {
        if (def_.width == 0) return false;
        if (i < kGuardBytes || i >= bytes_.size() - kGuardBytes) return false;
        const size_t offset = i - kGuardBytes;
        return offset % rowbytes_ < static_cast<size_t>(4 * def_.width);
    }

    int32_t rowbytes_;
    std::vector<uint8_t> bytes_;
    PF_LayerDef def_;
};

inline bool operator==(const PF_Pixel& a, const PF_Pixel& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool operator==(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline void PrintTo(const PF_LRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

inline void PrintTo(const PF_Pixel& p, std::ostream* os) {
    *os << "(" << int(p.alpha) << ", " << int(p.red) << ", " << int(p.green) << ", "
        << int(p.blue) << ")";
}

#endif  // TESTS_KEL_PADDED_WORLD_H
