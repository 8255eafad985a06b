// Reference byte reversal of 32-bit pixels, written for the benchmarks only:
// it shows what the bridge's own reversal should reach on this machine.
// Each kernel reverses the four bytes of every pixel of `height` rows of
// `width` pixels from src to dst (src == dst reverses in place). Bytes past
// each row's last pixel are never touched.
#pragma once

#include <cstdint>

namespace bench {

using ReversalKernel = void (*)(const std::uint8_t* src, int src_stride, std::uint8_t* dst,
                                int dst_stride, int width, int height);

void reverseScalar(const std::uint8_t* src, int src_stride, std::uint8_t* dst, int dst_stride,
                   int width, int height);
// The vector kernels exist on x86 only.
#if defined(__x86_64__) || defined(__i386__)
#define BENCH_X86_KERNELS 1
void reverseSsse3(const std::uint8_t* src, int src_stride, std::uint8_t* dst, int dst_stride,
                  int width, int height);
void reverseAvx2(const std::uint8_t* src, int src_stride, std::uint8_t* dst, int dst_stride,
                 int width, int height);
// As reverseAvx2, with non-temporal stores: the destination bypasses the
// cache, as glibc's memcpy does for copies this large.
void reverseAvx2Stream(const std::uint8_t* src, int src_stride, std::uint8_t* dst,
                       int dst_stride, int width, int height);

bool cpuHasSsse3();
bool cpuHasAvx2();
#endif

}  // namespace bench
