#include "pxj/window.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pxj/layer.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr size_t kLine = 64;
constexpr size_t kNameInts = 16;       // the segment's name, broadcast as 64 bytes
constexpr size_t kTokenInts = 4;       // and the master's random token, 16 bytes
constexpr long kSleepNs = 1000000;     // a sleeper looks again at least this often
constexpr int kSleepsPerCheck = 8;     // and every few sleeps looks whether its peers still live

size_t lines(size_t bytes) { return (bytes + kLine - 1) / kLine * kLine; }

}  // namespace

// A process's published round and its sleeping readers, a cache line of their own.
struct NodeWindow::Head {
    std::atomic<uint32_t> round;
    std::atomic<uint32_t> sleepers;
    char pad[kLine - 8];
};

NodeWindow::NodeWindow(size_t slot_words) : words_(slot_words) {
    static_assert(sizeof(Head) == kLine);
    pxj_nproc(np_, me_);
    if (np_ <= 1 || slot_words == 0) return;
    // The segment: the master's token, then each process's head and two slots. The token, sent
    // with the name, tells the master's segment from a namesake on another machine.
    region_ = kLine + 2 * lines(8 * slot_words);
    bytes_ = kLine + size_t(np_) * region_;
    int32_t sent[kNameInts + kTokenInts] = {};
    char* name = reinterpret_cast<char*>(sent);
    const void* token = sent + kNameInts;
    auto map = [&](int fd) {
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (p != MAP_FAILED) base_ = static_cast<char*>(p);
    };
    if (me_ == 0 && getrandom(sent + kNameInts, 4 * kTokenInts, 0) == ssize_t(4 * kTokenInts)) {
        int at = std::snprintf(name, 4 * kNameInts, "/korvid-w%d-", int(getpid()));
        for (size_t b = 0; b < 4 * kTokenInts; ++b)
            at += std::snprintf(name + at, 4 * kNameInts - size_t(at), "%02x", static_cast<const unsigned char*>(token)[b]);
        const int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0600);
        // The pages are taken now: a full /dev/shm refuses them here, not with a SIGBUS at
        // a later write.
        if (fd >= 0 && posix_fallocate(fd, 0, off_t(bytes_)) == 0) map(fd);
        else if (fd >= 0) close(fd);
        if (base_) std::memcpy(base_, token, 4 * kTokenInts);
        else if (fd >= 0) shm_unlink(name);
        if (!base_) std::memset(sent, 0, sizeof sent);
    }
    pxj_bcast(3601, 'I', sent, int64_t(kNameInts + kTokenInts), 0);
    name[4 * kNameInts - 1] = 0;
    if (me_ != 0 && name[0] == '/') {
        const int fd = shm_open(name, O_RDWR, 0600);
        if (fd >= 0) map(fd);
    }
    int32_t missing = base_ && std::memcmp(base_, token, 4 * kTokenInts) == 0 ? 0 : 1;
    pxj_gsumi(3602, &missing, 1);
    // Every process has mapped the segment or given up: it needs no name any longer.
    if (me_ == 0 && base_) shm_unlink(name);
    if (missing != 0 && base_) {
        munmap(base_, bytes_);
        base_ = nullptr;
    }
}

NodeWindow::~NodeWindow() {
    if (base_) munmap(base_, bytes_);
}

NodeWindow::Head* NodeWindow::head(int rank) const {
    return reinterpret_cast<Head*>(base_ + kLine + size_t(rank) * region_);
}

double* NodeWindow::slot(int rank, uint32_t round) const {
    return reinterpret_cast<double*>(base_ + kLine + size_t(rank) * region_ + kLine +
                                     (round % 2) * lines(8 * words_));
}

double* NodeWindow::next_slot() { return slot(me_, round_ + 1); }

void NodeWindow::share() {
    Head* h = head(me_);
    h->round.store(++round_, std::memory_order_seq_cst);
    if (h->sleepers.load(std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h->round), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
    for (int k = 1; k < np_; ++k) await((me_ + k) % np_);
}

const double* NodeWindow::of(int rank) const { return slot(rank, round_); }

void NodeWindow::await(int rank) const {
    Head* h = head(rank);
    // A process is at most one round ahead of another, never further.
    auto there = [&] { return int32_t(h->round.load(std::memory_order_acquire) - round_) >= 0; };
    if (there()) return;
    const int64_t until = pxjl::now_ns() + pxjl::kLookNs;
    while (!there() && pxjl::look_yield(until)) {
    }
    for (int sleeps = 0; !there(); ++sleeps) {
        // A process that ended (its stop, a crash) would leave the others waiting here, where a
        // socket receive sees the link close: the links are looked at every few sleeps.
        if (sleeps % kSleepsPerCheck == kSleepsPerCheck - 1) peers_live();
        h->sleepers.fetch_add(1, std::memory_order_seq_cst);
        const uint32_t seen = h->round.load(std::memory_order_seq_cst);
        if (int32_t(seen - round_) < 0) {
            const timespec wait{0, kSleepNs};
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h->round), FUTEX_WAIT, seen, &wait, nullptr, 0);
        }
        h->sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

void NodeWindow::peers_live() const {
    const pxjl::PXJ_Comm& c = pxjl::scope_comm();
    std::vector<pollfd> links;
    for (int r = 0; r < c.np; ++r)
        if (r != c.me) links.push_back({pxjl::world_socket(c.global_pid[size_t(r)]), POLLRDHUP, 0});
    if (poll(links.data(), links.size(), 0) <= 0) return;
    for (const pollfd& l : links)
        if (l.revents & (POLLRDHUP | POLLHUP | POLLERR)) pxjl::die("Detected a problem on another PXJ process.");
}

}  // namespace korvid
