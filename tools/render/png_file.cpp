#include "png_file.h"

#include "png_format.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace varnu::render {

namespace {

bool all_opaque(const host::World& world) {
    for (int32_t y = 0; y < world.height(); ++y) {
        const PF_Pixel* p = world.row(y);
        uint8_t alpha = 255;
        for (int32_t x = 0; x < world.width(); ++x) alpha &= p[x].alpha;
        if (alpha != 255) return false;
    }
    return true;
}

void to_rgb(const PF_Pixel* in, int32_t width, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x, out += 3) {
        out[0] = in[x].red;
        out[1] = in[x].green;
        out[2] = in[x].blue;
    }
}

// PNG's row filters, for bpp bytes a pixel: each byte less its prediction
// from the bytes to the left, above and above-left.
void filter_with(PngFilter filter, int bpp, const uint8_t* __restrict row,
                 const uint8_t* __restrict above, size_t n, uint8_t* __restrict out) {
    auto left = [&](size_t i) { return i >= size_t(bpp) ? row[i - bpp] : 0; };
    auto up_left = [&](size_t i) { return i >= size_t(bpp) ? above[i - bpp] : 0; };
    switch (filter) {
    case PngFilter::sub:
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - left(i));
        return;
    case PngFilter::up:
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - above[i]);
        return;
    case PngFilter::average:
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - ((left(i) + above[i]) >> 1));
        return;
    case PngFilter::paeth:
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(row[i] - paeth_predictor(left(i), above[i], up_left(i)));
        return;
    default:
        std::memcpy(out, row, n);
        return;
    }
}

uint8_t filter_type(PngFilter filter) {
    switch (filter) {
    case PngFilter::sub: return 1;
    case PngFilter::up: return 2;
    case PngFilter::average: return 3;
    case PngFilter::paeth: return 4;
    default: return 0;
    }
}

// Straight rows of the world, filtered one after another from a given row
// on: the row above is kept, and "adaptive" tries every filter and keeps
// the one whose bytes, read as signed, sum to the least (libpng's rule).
class RowFilter {
public:
    RowFilter(const host::World& world, bool opaque, PngFilter filter)
        : world_(world), opaque_(opaque), filter_(filter), bpp_(opaque ? 3 : 4),
          n_(size_t(world.width()) * size_t(bpp_)), row_(n_), above_(n_), out_(n_ + 1),
          trial_(filter == PngFilter::adaptive ? n_ + 1 : 0) {}

    void start_at(int32_t y) {
        next_ = y;
        if (y > 0) straight(y - 1, above_.data());
        else std::fill(above_.begin(), above_.end(), uint8_t(0));
    }

    // The next row: its filter byte, then n() filtered bytes.
    const uint8_t* next() {
        straight(next_++, row_.data());
        if (filter_ != PngFilter::adaptive) {
            out_[0] = filter_type(filter_);
            filter_with(filter_, bpp_, row_.data(), above_.data(), n_, out_.data() + 1);
        } else {
            uint64_t least = UINT64_MAX;
            for (PngFilter f : {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::average,
                                PngFilter::paeth}) {
                filter_with(f, bpp_, row_.data(), above_.data(), n_, trial_.data() + 1);
                uint64_t sum = 0;
                for (size_t i = 1; i <= n_; ++i) sum += uint64_t(std::abs(int(int8_t(trial_[i]))));
                if (sum < least) {
                    least = sum;
                    trial_[0] = filter_type(f);
                    std::swap(trial_, out_);
                }
            }
        }
        std::swap(row_, above_);
        return out_.data();
    }

    size_t n() const { return n_; }

private:
    void straight(int32_t y, uint8_t* out) const {
        if (opaque_) to_rgb(world_.row(y), world_.width(), out);
        // Rounded as cairo's writer rounds; a channel above its alpha is 255.
        else host::pixels_to_straight_rgba(world_.row(y), reinterpret_cast<uint32_t*>(out),
                                           world_.width());
    }

    const host::World& world_;
    bool opaque_;
    PngFilter filter_;
    int bpp_;
    size_t n_;
    int32_t next_ = 0;
    std::vector<uint8_t> row_, above_, out_, trial_;
};

class DeflateStream {
public:
    explicit DeflateStream(int level) {
        // Raw deflate: the zlib header and checksum are the frame's, not a piece's.
        if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw PngOutOfMemory();
    }
    ~DeflateStream() { deflateEnd(&z_); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    void prime(const uint8_t* window, size_t n) {
        if (deflateSetDictionary(&z_, window, uInt(n)) != Z_OK)
            throw std::runtime_error("zlib refused the bytes before a piece of the frame");
    }

    // Compresses `n` bytes into `out` behind its first `used` bytes,
    // flushing as `flush` says; `out` grows by doubling, so that its bytes
    // are set once rather than for every row.
    void write(const uint8_t* data, size_t n, int flush, std::vector<uint8_t>& out, size_t& used) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(n);
        for (;;) {
            if (out.size() - used < kLeastRoom) out.resize(std::max(2 * out.size(), used + kLeastRoom));
            z_.next_out = out.data() + used;
            z_.avail_out = uInt(std::min(out.size() - used, size_t(UINT32_MAX)));
            int status = deflate(&z_, flush);
            used = size_t(z_.next_out - out.data());
            if (status == Z_STREAM_ERROR || status == Z_MEM_ERROR) throw PngOutOfMemory();
            bool done = flush == Z_FINISH ? status == Z_STREAM_END : z_.avail_out != 0;
            if (done) return;
        }
    }

private:
    static constexpr size_t kLeastRoom = 64 * 1024;
    z_stream z_{};
};

// Rows [first, end) of the frame as deflate blocks that end on a byte
// boundary (the last piece: the stream's end), primed with the 32 KiB of
// filtered bytes before them, so that pieces compressed at once join into
// one stream nearly as small as one compressor's.
struct Piece {
    int32_t first = 0, end = 0;
    std::vector<uint8_t> deflated;
    uint32_t adler = 1;  // of this piece's filtered bytes
    size_t filtered = 0;
};

constexpr size_t kWindowBytes = 32 * 1024;

void deflate_piece(const host::World& world, bool opaque, const PngOptions& options, bool last,
                   Piece& piece) {
    RowFilter rows(world, opaque, options.filter);
    DeflateStream stream(options.compression);
    const size_t row_bytes = rows.n() + 1;
    if (piece.first > 0) {
        auto back = int32_t(std::min(size_t(piece.first), (kWindowBytes + row_bytes - 1) / row_bytes));
        std::vector<uint8_t> before;
        before.reserve(size_t(back) * row_bytes);
        rows.start_at(piece.first - back);
        for (int32_t k = 0; k < back; ++k) {
            const uint8_t* r = rows.next();
            before.insert(before.end(), r, r + row_bytes);
        }
        size_t take = std::min(before.size(), kWindowBytes);
        stream.prime(before.data() + before.size() - take, take);
    }
    rows.start_at(piece.first);
    size_t used = 0;
    for (int32_t y = piece.first; y < piece.end; ++y) {
        const uint8_t* r = rows.next();
        piece.adler = libdeflate_adler32(piece.adler, r, row_bytes);
        piece.filtered += row_bytes;
        stream.write(r, row_bytes, Z_NO_FLUSH, piece.deflated, used);
    }
    stream.write(nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH, piece.deflated, used);
    piece.deflated.resize(used);
}

void append32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void append_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
    append32(out, uint32_t(n));
    size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (n > 0) out.insert(out.end(), data, data + n);
    append32(out, libdeflate_crc32(0, out.data() + at, n + 4));
}

// zlib's own header for the level.
std::array<uint8_t, 2> zlib_header(int level) {
    if (level <= 1) return {0x78, 0x01};
    if (level <= 5) return {0x78, 0x5e};
    if (level == 6) return {0x78, 0x9c};
    return {0x78, 0xda};
}

constexpr size_t kMostIdatBytes = size_t(1) << 30;

void assemble(const host::World& world, bool opaque, int level, const std::vector<Piece>& pieces,
              std::vector<uint8_t>& png) {
    png.assign(std::begin(kPngSignature), std::end(kPngSignature));
    std::vector<uint8_t> header;
    append32(header, uint32_t(world.width()));
    append32(header, uint32_t(world.height()));
    header.insert(header.end(), {8, uint8_t(opaque ? kPngColourRgb : kPngColourRgba), 0, 0, 0});
    append_chunk(png, "IHDR", header.data(), header.size());
    auto head = zlib_header(level);
    append_chunk(png, "IDAT", head.data(), head.size());
    uint32_t adler = 1;
    for (const Piece& piece : pieces) {
        adler = uint32_t(adler32_combine(adler, piece.adler, z_off_t(piece.filtered)));
        for (size_t at = 0; at < piece.deflated.size(); at += kMostIdatBytes)
            append_chunk(png, "IDAT", piece.deflated.data() + at,
                         std::min(kMostIdatBytes, piece.deflated.size() - at));
    }
    std::vector<uint8_t> trailer;
    append32(trailer, adler);
    append_chunk(png, "IDAT", trailer.data(), trailer.size());
    append_chunk(png, "IEND", nullptr, 0);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int32_t png_piece_rows(size_t row_bytes, size_t piece_bytes) {
    size_t rows = (std::max(piece_bytes, size_t(1)) + row_bytes - 1) / row_bytes;
    return int32_t(std::clamp(rows, size_t(1), size_t(INT32_MAX)));
}

void encode_png(const host::World& world, const PngOptions& options, std::vector<uint8_t>& png_bytes) {
    if (world.empty()) throw std::runtime_error("the frame is empty");
    if (options.compression < 0 || options.compression > 9)
        throw std::runtime_error("PNG compression " + std::to_string(options.compression) +
                                 " is outside 0 to 9");
    bool opaque = all_opaque(world);
    const int32_t rows = png_piece_rows(size_t(world.width()) * (opaque ? 3 : 4) + 1, options.piece_bytes);
    const int32_t count = int32_t((int64_t(world.height()) + rows - 1) / rows);
    try {
        std::vector<Piece> pieces(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            pieces[size_t(k)].first = k * rows;
            pieces[size_t(k)].end = int32_t(std::min(int64_t(k + 1) * rows, int64_t(world.height())));
        }
        // Each thread takes the next piece not yet taken: the cut stays the
        // frame's, whichever thread compresses a piece.
        std::atomic<int32_t> next{0};
        auto run = [&] {
            for (int32_t k; (k = next.fetch_add(1)) < count;)
                deflate_piece(world, opaque, options, k == count - 1, pieces[size_t(k)]);
        };
        std::vector<std::future<void>> others;
        for (int32_t t = 1; t < std::min(options.threads, count); ++t) {
            try {
                others.push_back(std::async(std::launch::async, run));
            } catch (const std::system_error&) {
                break;  // no thread to be had: the ones there share the pieces
            }
        }
        std::exception_ptr failure;
        try {
            run();
        } catch (...) {
            failure = std::current_exception();
            next = count;  // the others stop after their piece
        }
        for (auto& other : others) {
            try {
                other.get();
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
        assemble(world, opaque, options.compression, pieces, png_bytes);
    } catch (const std::bad_alloc&) {
        throw PngOutOfMemory();
    }
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error(std::strerror(errno));
    bool failed = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size();
    int error = errno;
    // A full disk shows at the latest when the last buffer is flushed.
    if (std::fclose(file.release()) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) throw std::runtime_error(std::strerror(error));
}

void write_png(const std::string& path, const host::World& world, const PngOptions& options,
               PngScratch& scratch) {
    encode_png(world, options, scratch.encoded);
    write_file(path, scratch.encoded);
}

}  // namespace varnu::render
