#include "core/pool.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sys/mman.h>

#include "core/format.h"
#include "core/run.h"

namespace korvid {

void* memget(int64_t n) {
    if (n < 0 || n > (std::numeric_limits<int64_t>::max() - 16) / 8) return nullptr;
    return std::malloc(size_t(8 * n + 16));
}

void memrel(void* block) { std::free(block); }

void setfm(int64_t& n) {
    if (n <= 0) n = DEFAULT_POOL_WORDS;
    // A second creation would orphan the first block and every reservation in it.
    if (FMPARM.ready == 99) {
        memrel(FMPARM.block);
        FMPARM.ready = 0;
    }
    FMPARM.navail = n;
    void* block = memget(n);
    if (block == nullptr) {
        if (PAR.maswrk) lwrite(6, n, " WORDS OF MEMORY UNAVAILABLE");
        FMPARM.navail = 0;
        abrt();
    }
    FMPARM.block = block;
    FMPARM.ready = 99;
    // The pool stays in small pages: where the system hands free memory back to a host that backs
    // it, a fresh 2-MB page costs several times the 512 small pages it replaces (water
    // CCSD/cc-pVQZ: 0.9 s of system time instead of 2.0 s), far more than the address-cache
    // misses of small pages add to the user time (0.3 s in water EOM-CCSD/cc-pVQZ).
    // Word 1 starts on the first 8-byte boundary past the block start; 8N + 16 bytes leave room.
    auto start = (reinterpret_cast<uintptr_t>(block) + 7) & ~uintptr_t(7);
    FMCOM.w = reinterpret_cast<double*>(start);
    FMPARM.base = 0;
    FMPARM.inuse = 0;
    FMPARM.maxuse = 0;
    if (PAR.maswrk) fwrite(6, "(1X,I10,' WORDS OF MEMORY AVAILABLE')", n);
    MACHIN.nfmwrd = n;
    MACHIN.m3 = 0;
    MACHIN.lastix = FMPARM.base + n;
    MACHIN.m5 = 0;
}

int64_t valfm() { return FMPARM.base + FMPARM.inuse; }

int64_t gotfm() { return FMPARM.navail - FMPARM.inuse; }

void getfm(int64_t n) {
    int64_t want = FMPARM.inuse + n;
    // A negative request would move the top below words still in use.
    if (n < 0 || want > FMPARM.navail) {
        // The failing process prints, whatever its rank.
        fwrite(6,
               "(1X,'***** ERROR: MEMORY REQUEST EXCEEDS AVAILABLE MEMORY'/"
               "1X,'PROCESS NO.',I5,' WORDS REQUIRED=',I10,' AVAILABLE=',I10)",
               PAR.me, want, FMPARM.navail);
        abrt();
    }
    FMPARM.inuse = want;
    if (FMPARM.maxuse < want) FMPARM.maxuse = want;
}

void retfm(int64_t n) {
    // Giving back more than is reserved would let later requests reach outside the block.
    if (n < 0 || n > FMPARM.inuse) {
        fwrite(6,
               "(1X,'***** ERROR: MEMORY RELEASE OF',I10,' WORDS EXCEEDS THE',I10,' WORDS IN USE'/"
               "1X,'PROCESS NO.',I5)",
               n, FMPARM.inuse, PAR.me);
        abrt();
    }
    FMPARM.inuse -= n;
}

void bigfm(int64_t& maxused) {
    if (FMPARM.ready != 99) return;
    FMPARM.ready = 0;
    maxused = FMPARM.maxuse;
    if (PAR.maswrk) lwrite(6, maxused, " WORDS OF DYNAMIC MEMORY USED");
    flshbf(6);
    flshbf(7);
    memrel(FMPARM.block);
    // With the block gone no word may be handed out any more.
    FMPARM.block = nullptr;
    FMPARM.navail = 0;
    FMPARM.inuse = 0;
    FMCOM.w = nullptr;
}

void prefault_pages(const void* p, size_t bytes) {
    constexpr uintptr_t kPage = 4096;
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1),
                    e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
#ifdef MADV_POPULATE_WRITE
    // A kernel without it refuses the call (EINVAL) and the pages fault in as they are written.
    if (e > a) madvise(reinterpret_cast<void*>(a), e - a, MADV_POPULATE_WRITE);
#else
    (void)a, (void)e;
#endif
}

}  // namespace korvid
