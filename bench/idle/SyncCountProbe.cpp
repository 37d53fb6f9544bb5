// Loaded into a player by bench/run-idle (LD_PRELOAD), never linked into one: counts the calls
// of fsync and fdatasync, from every thread, into a file that the benchmark reads while the
// player runs. Counting costs the player no wake-up: the counters live in a shared mapping of
// that file, which the benchmark reads from outside.
//
// QUILLON_SYNC_COUNTS  the file: two little-endian 64-bit counters, fsync then fdatasync

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

struct Counters {
    std::atomic<std::uint64_t> fsyncCalls;
    std::atomic<std::uint64_t> fdatasyncCalls;
};
static_assert(sizeof(Counters) == 16 && std::atomic<std::uint64_t>::is_always_lock_free);

Counters* mapCounters() {
    const char* path = std::getenv("QUILLON_SYNC_COUNTS");
    if (path == nullptr) {
        return nullptr;
    }
    const int descriptor = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return nullptr;
    }
    void* mapping = MAP_FAILED;
    if (::ftruncate(descriptor, sizeof(Counters)) == 0) {
        mapping =
            ::mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    }
    ::close(descriptor);
    return mapping == MAP_FAILED ? nullptr : static_cast<Counters*>(mapping);
}

// Made before main() runs, so that no thread can race the first call.
Counters* const counters = mapCounters();

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int descriptor) {
    static const auto real = next<int (*)(int)>("fsync");
    if (counters != nullptr) {
        counters->fsyncCalls.fetch_add(1, std::memory_order_relaxed);
    }
    return real(descriptor);
}

extern "C" int fdatasync(int descriptor) {
    static const auto real = next<int (*)(int)>("fdatasync");
    if (counters != nullptr) {
        counters->fdatasyncCalls.fetch_add(1, std::memory_order_relaxed);
    }
    return real(descriptor);
}
