#include "reference_reversal.h"

#ifdef BENCH_X86_KERNELS
#include <immintrin.h>
#endif

#include <cstring>

namespace bench {
namespace {

// Each pixel is loaded whole before it is stored, so src may equal dst. Bytes 1 2 3 4 become 4 3 2
// 1, and memcpy lets the pointers have any alignment.
inline void reversePixels(const std::uint8_t* src, std::uint8_t* dst, int count) {
    for (int c = 0; c < count; ++c) {
        std::uint32_t word;
        std::memcpy(&word, src + 4 * c, 4);
        word = __builtin_bswap32(word);
        std::memcpy(dst + 4 * c, &word, 4);
    }
}

}  // namespace

void reverseScalar(const std::uint8_t* src, int src_stride, std::uint8_t* dst, int dst_stride,
                   int width, int height) {
    if (width <= 0 || height <= 0) return;
    for (int r = 0; r < height; ++r)
        reversePixels(src + static_cast<long>(r) * src_stride,
                      dst + static_cast<long>(r) * dst_stride, width);
}

#ifdef BENCH_X86_KERNELS

__attribute__((target("ssse3"))) void reverseSsse3(const std::uint8_t* src, int src_stride,
                                                    std::uint8_t* dst, int dst_stride, int width,
                                                    int height) {
    if (width <= 0 || height <= 0) return;
    // Each entry names the source byte for that position, so every group of four is read
    // backwards.
    const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    // Rounds down to a multiple of 4: a width of 10 gives 8 vector pixels and leaves 2 for the
    // scalar tail.
    const int vector_pixels = width & ~3;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* s = src + static_cast<long>(r) * src_stride;
        std::uint8_t* d = dst + static_cast<long>(r) * dst_stride;
        for (int c = 0; c < vector_pixels; c += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * c));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * c), _mm_shuffle_epi8(v, order));
        }
        reversePixels(s + 4 * vector_pixels, d + 4 * vector_pixels, width - vector_pixels);
    }
}

__attribute__((target("avx2"))) void reverseAvx2(const std::uint8_t* src, int src_stride,
                                                  std::uint8_t* dst, int dst_stride, int width,
                                                  int height) {
    if (width <= 0 || height <= 0) return;
    // The AVX2 byte shuffle works within each 128-bit half, so the same 16 indexes appear twice.
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const int vector_pixels = width & ~7;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* s = src + static_cast<long>(r) * src_stride;
        std::uint8_t* d = dst + static_cast<long>(r) * dst_stride;
        for (int c = 0; c < vector_pixels; c += 8) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * c));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * c),
                                _mm256_shuffle_epi8(v, order));
        }
        reversePixels(s + 4 * vector_pixels, d + 4 * vector_pixels, width - vector_pixels);
    }
}

__attribute__((target("avx2"))) void reverseAvx2Stream(const std::uint8_t* src, int src_stride,
                                                        std::uint8_t* dst, int dst_stride,
                                                        int width, int height) {
    if (width <= 0 || height <= 0) return;
    // In place, the loads already bring the destination lines into the cache, so the ordinary
    // stores are used.
    if (src == dst) return reverseAvx2(src, src_stride, dst, dst_stride, width, height);
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* s = src + static_cast<long>(r) * src_stride;
        std::uint8_t* d = dst + static_cast<long>(r) * dst_stride;
        // Scalar pixels up to the first 32-byte aligned destination address.
        int head = static_cast<int>(((32 - (reinterpret_cast<std::uintptr_t>(d) & 31)) & 31) / 4);
        // A row starting 20 bytes past a boundary needs 12 bytes, or 3 pixels. A row that ends
        // before the boundary is done entirely by the scalar helper.
        if (head > width) head = width;
        reversePixels(s, d, head);
        int c = head;
        for (; c + 8 <= width; c += 8) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * c));
            // This store faults on an address that is not 32-byte aligned, which is why the head
            // comes first.
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 4 * c),
                                _mm256_shuffle_epi8(v, order));
        }
        reversePixels(s + 4 * c, d + 4 * c, width - c);
    }
    // Non-temporal stores are weakly ordered; the fence makes them visible before any later store.
    _mm_sfence();
}

bool cpuHasSsse3() { return __builtin_cpu_supports("ssse3"); }
bool cpuHasAvx2() { return __builtin_cpu_supports("avx2"); }

#endif  // BENCH_X86_KERNELS

}  // namespace bench
