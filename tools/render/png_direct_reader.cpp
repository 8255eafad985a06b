#include "png_direct_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "png_format.h"
#include "png_reader.h"

namespace varnu::render {

namespace {

uint32_t big_endian(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The whole regular file, or false (also when it changes size meanwhile).
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    try {
        bytes.resize(size_t(status.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    uint8_t beyond;
    return ::read(file.fd, &beyond, 1) == 0;
}

struct Image {
    uint32_t width = 0, height = 0;
    int channels = 0;                  // 3 or 4
    std::vector<uint8_t> joined;       // the stream, when it lies in several IDAT chunks
    const uint8_t* stream = nullptr;   // the zlib stream
    size_t stream_size = 0;
};

// The header and the image stream of a file that is whole and that this
// reader takes: every CRC right, IHDR first, one run of IDAT chunks, IEND,
// no critical chunk besides IHDR, PLTE, IDAT and IEND, no tRNS.
bool parse_chunks(const std::vector<uint8_t>& file, Image& image) {
    if (file.size() < 8 || std::memcmp(file.data(), kPngSignature, 8) != 0) return false;
    std::vector<std::pair<const uint8_t*, size_t>> parts;
    bool header = false, after_data = false;
    for (size_t at = 8;;) {
        if (file.size() - at < 12) return false;
        uint32_t length = big_endian(&file[at]);
        if (length > 0x7fffffffu || file.size() - at - 12 < length) return false;
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = type + 4;
        if (libdeflate_crc32(0, type, size_t(length) + 4) != big_endian(data + length)) return false;
        at += size_t(length) + 12;
        if (!header) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
            image.width = big_endian(data);
            image.height = big_endian(data + 4);
            int depth = data[8], colour = data[9];
            if (depth != 8 || (colour != kPngColourRgb && colour != kPngColourRgba) || data[10] != 0 ||
                data[11] != 0 || data[12] != 0)
                return false;
            // libpng says why a size is refused, before anything is allocated.
            if (image.width == 0 || image.height == 0 || !image_size_problem(image.width, image.height).empty())
                return false;
            image.channels = colour == kPngColourRgb ? 3 : 4;
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (after_data) return false;
            parts.emplace_back(data, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else {
            if (!parts.empty()) after_data = true;
            bool critical = (type[0] & 0x20) == 0;
            if (std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "IHDR", 4) == 0 ||
                (critical && std::memcmp(type, "PLTE", 4) != 0))
                return false;
        }
    }
    if (parts.empty()) return false;
    if (parts.size() == 1) {
        image.stream = parts[0].first;
        image.stream_size = parts[0].second;
        return true;
    }
    try {
        for (auto& [data, length] : parts) image.joined.insert(image.joined.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.stream = image.joined.data();
    image.stream_size = image.joined.size();
    return true;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* thread_decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

#ifdef __SSE2__
// Paeth for one pixel of bpp bytes at a time: the three distances and the
// choice in 16-bit lanes, a pixel's channels at once (each pixel waits for
// the one before it, so the vector goes across channels, not pixels).
__m128i load_pixel(const uint8_t* at, int bpp) {
    uint32_t word = 0;
    std::memcpy(&word, at, size_t(bpp));
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), _mm_setzero_si128());
}

__m128i absolute(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

__m128i choose(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int bpp>
void paeth_row_sse2(const uint8_t* in, const uint8_t* above, uint8_t* row, size_t n) {
    for (size_t i = 0; i < bpp; ++i) row[i] = uint8_t(in[i] + above[i]);
    __m128i left = load_pixel(row, bpp), up_left = load_pixel(above, bpp);
    for (size_t i = bpp; i < n; i += bpp) {
        __m128i up = load_pixel(above + i, bpp);
        __m128i to_left_signed = _mm_sub_epi16(up, up_left), to_up_signed = _mm_sub_epi16(left, up_left);
        __m128i to_left = absolute(to_left_signed), to_up = absolute(to_up_signed),
                to_up_left = absolute(_mm_add_epi16(to_left_signed, to_up_signed));
        __m128i least = _mm_min_epi16(to_up_left, _mm_min_epi16(to_left, to_up));
        __m128i predicted = choose(_mm_cmpeq_epi16(to_left, least), left,
                                   choose(_mm_cmpeq_epi16(to_up, least), up, up_left));
        __m128i pixel = _mm_and_si128(_mm_add_epi16(load_pixel(in + i, bpp), predicted),
                                      _mm_set1_epi16(0xff));
        uint32_t word = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(pixel, pixel)));
        std::memcpy(row + i, &word, size_t(bpp));
        left = pixel;
        up_left = up;
    }
}
#endif

// One row of filtered bytes into `row`, the row above being `above` (zeros
// for the first). False for a filter type PNG does not have.
template <int bpp>
bool unfilter(uint8_t filter, const uint8_t* __restrict in, const uint8_t* __restrict above,
              uint8_t* __restrict row, size_t n) {
    switch (filter) {
        case 0:
            std::memcpy(row, in, n);
            return true;
        case 1:
            for (size_t i = 0; i < bpp; ++i) row[i] = in[i];
            for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(in[i] + row[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < n; ++i) row[i] = uint8_t(in[i] + above[i]);
            return true;
        case 3:
            for (size_t i = 0; i < bpp; ++i) row[i] = uint8_t(in[i] + (above[i] >> 1));
            for (size_t i = bpp; i < n; ++i)
                row[i] = uint8_t(in[i] + ((row[i - bpp] + above[i]) >> 1));
            return true;
        case 4:
#ifdef __SSE2__
            if (!host::portable_kernels_forced()) {
                paeth_row_sse2<bpp>(in, above, row, n);
                return true;
            }
#endif
            for (size_t i = 0; i < bpp; ++i) row[i] = uint8_t(in[i] + above[i]);
            for (size_t i = bpp; i < n; ++i)
                row[i] = uint8_t(in[i] + paeth_predictor(row[i - bpp], above[i], above[i - bpp]));
            return true;
        default:
            return false;
    }
}

// The inflated rows, filter byte first, into the world's rows. Each row is
// unfiltered into a row buffer before its pixels are written, and a pixel
// row never reaches the filtered rows below it, so that `raw` may lie at the
// end of the world's own memory.
template <int bpp>
bool unfilter_into(const uint8_t* raw, const Image& image, host::World& world) {
    size_t n = size_t(image.width) * bpp;
    std::vector<uint8_t> above(n, 0), row(n);
    for (uint32_t y = 0; y < image.height; ++y, raw += n + 1) {
        if (!unfilter<bpp>(raw[0], raw + 1, above.data(), row.data(), n)) return false;
        PF_Pixel* pixels = world.row(int32_t(y));
        if constexpr (bpp == 3) {
            host::rgb_to_pixels(row.data(), pixels, int32_t(image.width));
        } else {
            host::straight_rgba_to_pixels(reinterpret_cast<const uint32_t*>(row.data()), pixels,
                                          int32_t(image.width));
        }
        std::swap(above, row);
    }
    return true;
}

}  // namespace

bool read_png_directly(const std::string& path, host::World& world) {
    std::vector<uint8_t> file;
    Image image;
    if (!read_whole_file(path, file) || !parse_chunks(file, image)) return false;
    libdeflate_decompressor* decompressor = thread_decompressor();
    if (decompressor == nullptr) return false;
    size_t row_bytes = size_t(image.width) * size_t(image.channels) + 1;
    size_t raw_bytes = row_bytes * image.height;
    std::vector<uint8_t> scratch;
    uint8_t* raw = nullptr;
    try {
        if (world.width() != int32_t(image.width) || world.height() != int32_t(image.height))
            world = host::World(int32_t(image.width), int32_t(image.height));
        size_t world_bytes = size_t(world.rowbytes()) * image.height;
        if (size_t(world.rowbytes()) >= row_bytes) {
            raw = reinterpret_cast<uint8_t*>(world.row(0)) + (world_bytes - raw_bytes);
        } else {  // an RGBA row and its filter byte are longer than a world row
            scratch.resize(raw_bytes);
            raw = scratch.data();
        }
    } catch (const std::bad_alloc&) {
        return false;  // libpng says how large the image is
    }
    // The stream must fill the rows exactly and end where the data ends:
    // libpng reads a stream with data after its end, or rows left short,
    // in ways of its own.
    size_t consumed = 0, inflated = 0;
    if (libdeflate_zlib_decompress_ex(decompressor, image.stream, image.stream_size, raw,
                                      raw_bytes, &consumed, &inflated) != LIBDEFLATE_SUCCESS ||
        consumed != image.stream_size || inflated != raw_bytes)
        return false;
    return image.channels == 3 ? unfilter_into<3>(raw, image, world)
                               : unfilter_into<4>(raw, image, world);
}

}  // namespace varnu::render
