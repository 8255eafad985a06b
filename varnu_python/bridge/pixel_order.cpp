#include "bridge/pixel_order.h"

#include <stdlib.h>
#include <string.h>

#ifdef VARNU_PIXEL_KERNELS_X86
#include <immintrin.h>
#endif

void reversePixelsPlain(const uint8_t* source, uint8_t* destination, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        memcpy(&pixel, source + 4 * i, 4);
        pixel = __builtin_bswap32(pixel);
        memcpy(destination + 4 * i, &pixel, 4);
    }
}

#ifdef VARNU_PIXEL_KERNELS_X86

// The attribute enables SSSE3 for this function alone, so callers must first know that the
// processor has it.
__attribute__((target("ssse3"))) void reversePixelsSsse3(const uint8_t* source,
                                                         uint8_t* destination, size_t count) {
    const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i pixels = _mm_loadu_si128((const __m128i*)(source + 4 * i));
        _mm_storeu_si128((__m128i*)(destination + 4 * i), _mm_shuffle_epi8(pixels, order));
    }
    reversePixelsPlain(source + 4 * i, destination + 4 * i, count - i);
}

__attribute__((target("avx2"))) void reversePixelsAvx2(const uint8_t* source,
                                                       uint8_t* destination, size_t count) {
    // The shuffle works within each 16-byte half, so the indices 0 to 15 appear twice instead of
    // running on to 31.
    const __m256i order =
        _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7,
                         6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    // For 21 pixels this runs twice and leaves 5 to the plain routine.
    for (; i + 8 <= count; i += 8) {
        __m256i pixels = _mm256_loadu_si256((const __m256i*)(source + 4 * i));
        _mm256_storeu_si256((__m256i*)(destination + 4 * i), _mm256_shuffle_epi8(pixels, order));
    }
    reversePixelsPlain(source + 4 * i, destination + 4 * i, count - i);
}

__attribute__((target("avx2"))) void reversePixelRowsAvx2Stream(
    const uint8_t* source, int32_t source_rowbytes, uint8_t* destination,
    int32_t destination_rowbytes, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    const __m256i order =
        _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7,
                         6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* from = source + (ptrdiff_t)row * source_rowbytes;
        uint8_t* to = destination + (ptrdiff_t)row * destination_rowbytes;
        // Streaming stores need 32-byte aligned addresses: plain pixels up to
        // the first one (rowbytes are whole pixels, so pixels stay whole).
        size_t head = ((32 - ((uintptr_t)to & 31)) & 31) / 4;
        // With to 20 bytes past a 32-byte boundary, head is 12 / 4 = 3 pixels; on a boundary it is
        // 0. A row narrower than that is done entirely by the plain call. The division relies on
        // rows starting at multiples of 4 bytes.
        if (head > (size_t)width) head = (size_t)width;
        reversePixelsPlain(from, to, head);
        size_t i = head;
        for (; i + 8 <= (size_t)width; i += 8) {
            // Only the destination was aligned by head, so the source needs an unaligned load.
            __m256i pixels = _mm256_loadu_si256((const __m256i*)(from + 4 * i));
            _mm256_stream_si256((__m256i*)(to + 4 * i), _mm256_shuffle_epi8(pixels, order));
        }
        reversePixelsPlain(from + 4 * i, to + 4 * i, (size_t)width - i);
    }
    // Streaming stores are weakly ordered: make them visible before anyone
    // reads the destination.
    _mm_sfence();
}

__attribute__((target("avx2"))) void reversePixelRowsWithCopyAvx2Stream(
    uint8_t* pixels, int32_t rowbytes, uint8_t* copy, int32_t copy_rowbytes, int32_t width,
    int32_t height) {
    if (width <= 0 || height <= 0) return;
    const __m256i order =
        _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7,
                         6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* at = pixels + (ptrdiff_t)row * rowbytes;
        uint8_t* to = copy + (ptrdiff_t)row * copy_rowbytes;
        // Plain pixels up to copy's first 32-byte boundary, as in
        // reversePixelRowsAvx2Stream.
        size_t head = ((32 - ((uintptr_t)to & 31)) & 31) / 4;
        if (head > (size_t)width) head = (size_t)width;
        reversePixelsPlain(at, at, head);
        memcpy(to, at, 4 * head);
        size_t i = head;
        for (; i + 8 <= (size_t)width; i += 8) {
            __m256i reversed =
                _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)(at + 4 * i)), order);
            _mm256_storeu_si256((__m256i*)(at + 4 * i), reversed);
            _mm256_stream_si256((__m256i*)(to + 4 * i), reversed);
        }
        reversePixelsPlain(at + 4 * i, at + 4 * i, (size_t)width - i);
        memcpy(to + 4 * i, at + 4 * i, 4 * ((size_t)width - i));
    }
    _mm_sfence();
}

static bool hasSsse3(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}

static bool hasAvx2(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

#endif  // VARNU_PIXEL_KERNELS_X86

static bool everywhere(void) { return true; }

const PixelKernels kPixelKernels[] = {
#ifdef VARNU_PIXEL_KERNELS_X86
    {"avx2", hasAvx2, reversePixelsAvx2, reversePixelRowsAvx2Stream,
     reversePixelRowsWithCopyAvx2Stream},
    {"ssse3", hasSsse3, reversePixelsSsse3, nullptr, nullptr},
#endif
    {"plain", everywhere, reversePixelsPlain, nullptr, nullptr},
};
const size_t kPixelKernelCount = sizeof(kPixelKernels) / sizeof(kPixelKernels[0]);

static const PixelKernels* chooseKernels(void) {
    const PixelKernels* portable = &kPixelKernels[kPixelKernelCount - 1];
    const char* forced = getenv("VARNU_PORTABLE_KERNELS");
    if (forced != nullptr && strcmp(forced, "1") == 0) return portable;
    for (size_t i = 0; i < kPixelKernelCount; ++i) {
        if (kPixelKernels[i].available()) return &kPixelKernels[i];
    }
    return portable;
}

const PixelKernels* chosenPixelKernels(void) {
    static const PixelKernels* const chosen = chooseKernels();
    return chosen;
}

ReversePixelsFunction bestReversePixels(void) { return chosenPixelKernels()->reverse; }

// Below this many pixel bytes a copy's destination likely stays in the
// cache for whoever reads it next; above it, ordinary stores only evict.
static const size_t kStreamingCopyBytes = (size_t)4 << 20;

void reversePixelRows(const uint8_t* source, int32_t source_rowbytes, uint8_t* destination,
                      int32_t destination_rowbytes, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    const PixelKernels* kernels = chosenPixelKernels();
    if (source != destination && (size_t)width * 4 * (size_t)height >= kStreamingCopyBytes &&
        kernels->stream_rows != nullptr) {
        kernels->stream_rows(source, source_rowbytes, destination, destination_rowbytes, width,
                             height);
        return;
    }
    ReversePixelsFunction reverse = kernels->reverse;
    for (int32_t row = 0; row < height; ++row) {
        reverse(source + (ptrdiff_t)row * source_rowbytes,
                destination + (ptrdiff_t)row * destination_rowbytes, (size_t)width);
    }
}

void reversePixelRowsWithCopy(uint8_t* pixels, int32_t rowbytes, uint8_t* copy,
                              int32_t copy_rowbytes, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    const PixelKernels* kernels = chosenPixelKernels();
    if ((size_t)width * 4 * (size_t)height >= kStreamingCopyBytes &&
        kernels->stream_rows_with_copy != nullptr) {
        kernels->stream_rows_with_copy(pixels, rowbytes, copy, copy_rowbytes, width, height);
        return;
    }
    // Each row is copied while it is still in the cache from its reversal.
    ReversePixelsFunction reverse = kernels->reverse;
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* at = pixels + (ptrdiff_t)row * rowbytes;
        reverse(at, at, (size_t)width);
        memcpy(copy + (ptrdiff_t)row * copy_rowbytes, at, (size_t)width * 4);
    }
}

void swizzleWorld(PF_LayerDef* world) {
    uint8_t* data = (uint8_t*)world->data;
    reversePixelRows(data, world->rowbytes, data, world->rowbytes, world->width, world->height);
}
