#include "worker_channel.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnu::render::preview {

namespace {

using Clock = std::chrono::steady_clock;

bool write_all(int fd, const char* p, size_t size, int pass = -1) {
    while (size > 0) {
        iovec io{const_cast<char*>(p), size};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (pass >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &pass, sizeof(int));
        }
        ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pass = -1;  // sent with the first bytes
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Reads `size` bytes; a descriptor that came with them is put in `passed`.
bool read_all(int fd, char* p, size_t size, Clock::time_point deadline, int* passed = nullptr) {
    while (size > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        int ready = poll(&pfd, 1, int(std::min<long>(left.count() + 1, 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        iovec io{p, size};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                int got;
                std::memcpy(&got, CMSG_DATA(c), sizeof got);
                if (passed && *passed < 0) *passed = got;
                else close(got);
            }
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

WorkerChannel::~WorkerChannel() { unmap(); }

void WorkerChannel::unmap() {
    if (mapped_) munmap(mapped_, size_);
    if (memory_ >= 0) close(memory_);
    mapped_ = nullptr;
    memory_ = -1;
    size_ = 0;
}

bool WorkerChannel::map(int memory, size_t size) {
    unmap();
    memory_ = memory;
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (at == MAP_FAILED) {
        unmap();
        return false;
    }
    mapped_ = at;
    size_ = size;
    return true;
}

std::shared_ptr<host::World> WorkerChannel::world(int32_t width, int32_t height, int32_t rowbytes) {
    std::unique_ptr<host::World> kept;
    {
        std::lock_guard lock(pool_->mutex);
        auto& free = pool_->free;
        for (auto it = free.begin(); it != free.end(); ++it)
            if ((*it)->width() == width && (*it)->height() == height && (*it)->rowbytes() == rowbytes) {
                kept = std::move(*it);
                free.erase(it);
                break;
            }
        if (!kept) free.clear();  // another size: the old ones are no longer wanted
    }
    if (!kept) kept = std::make_unique<host::World>(width, height, rowbytes);
    // A few frames are held at once (the page's, the encoder's, the newest).
    return std::shared_ptr<host::World>(kept.release(), [pool = pool_](host::World* w) {
        std::lock_guard lock(pool->mutex);
        if (pool->free.size() < 4) pool->free.emplace_back(w);
        else delete w;
    });
}

bool WorkerChannel::send(const Json& body, const host::World* image) {
    std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    uint64_t pixels = image ? uint64_t(image->rowbytes()) * uint64_t(image->height()) : 0;
    int pass = -1;
    if (pixels > size_) {
        // Grown to the frame: a new memory, handed over with this message.
        int memory = memfd_create("varnu-preview-frame", MFD_CLOEXEC);
        if (memory < 0 || ftruncate(memory, off_t(pixels)) != 0 || !map(memory, size_t(pixels))) {
            if (memory >= 0 && memory_ != memory) close(memory);
            return false;
        }
        pass = memory_;
    }
    if (pixels) std::memcpy(mapped_, image->def().data, size_t(pixels));
    uint64_t header[3] = {text.size(), pixels, size_};
    return write_all(socket_, reinterpret_cast<const char*>(header), sizeof header, pass) &&
           write_all(socket_, text.data(), text.size());
}

std::optional<WorkerMessage> WorkerChannel::read(Clock::time_point deadline) {
    uint64_t header[3];
    int passed = -1;
    bool whole = read_all(socket_, reinterpret_cast<char*>(header), sizeof header, deadline, &passed);
    if (passed >= 0 && (!whole || header[2] > kMaxMessagePixels || !map(passed, size_t(header[2])))) {
        if (memory_ != passed) close(passed);
        return std::nullopt;
    }
    if (!whole || header[0] > kMaxMessageText || header[1] > size_) return std::nullopt;
    std::string text(size_t(header[0]), '\0');
    if (!read_all(socket_, text.data(), text.size(), deadline)) return std::nullopt;
    WorkerMessage message;
    message.body = Json::parse(text, nullptr, false);
    if (message.body.is_discarded() || !message.body.is_object()) return std::nullopt;
    if (header[1] > 0) {
        long width = message.body.value("width", 0L), height = message.body.value("height", 0L),
             rowbytes = message.body.value("rowbytes", 0L);
        if (width <= 0 || height <= 0 || rowbytes < 4 * width || uint64_t(rowbytes) * uint64_t(height) != header[1])
            return std::nullopt;
        message.image = world(int32_t(width), int32_t(height), int32_t(rowbytes));
        std::memcpy(message.image->def().data, mapped_, size_t(header[1]));
    }
    return message;
}

}  // namespace varnu::render::preview
