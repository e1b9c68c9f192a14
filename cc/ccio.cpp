// Record input and output of the coupled-cluster work files.
#include "cc/ccio.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "cc/cccube.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pagebank.h"
#include "core/rafile.h"
#include "core/run.h"

namespace korvid {

namespace {

std::array<int64_t, MXUNIT + 1> RECLEN{};

// Records a writer left for their first reader (cc_defer), at most a few units at a time, and
// runs of records marked never written (dropped): a unit has one run left for its writer, or any
// number of dropped ones.
struct Deferred {
    int unit = 0;
    int64_t first = 0, last = 0;
    bool dropped = false;
    std::function<void()> write;
};
std::vector<Deferred> DEFERRED;

// The unit's run left for its writer, or nullptr.
Deferred* deferred(int unit) {
    for (Deferred& d : DEFERRED)
        if (d.unit == unit && !d.dropped) return &d;
    return nullptr;
}

// The unit's run, left or dropped, that holds record rec, or nullptr.
const Deferred* covering(int unit, int64_t rec) {
    for (const Deferred& d : DEFERRED)
        if (d.unit == unit && rec >= d.first && rec <= d.last) return &d;
    return nullptr;
}

void forget(int unit) {
    std::erase_if(DEFERRED, [unit](const Deferred& d) { return d.unit == unit; });
}

// Before a read of record rec of unit: deferred records are written first; dropped ones were
// never written, and nothing was to read them.
void before_read(int unit, int64_t rec) {
    const Deferred* d = covering(unit, rec);
    if (d == nullptr) return;
    if (d->dropped) {
        fwrite(IOFILE.iw, "(1X,'CC WORK FILE RECORD',I10,' ON UNIT',I4,' WAS READ, BUT IT WAS NEVER WRITTEN')", rec,
               unit);
        abrt();
    }
    cc_deferred_write(unit);
}

// Units whose records stay in memory (cc_hold): a written record lives in memory, with the bytes
// of the file's record it replaced, until the unit is closed; a record never written while held
// is read from the file.
struct HeldRecord {
    // The record's len words; large ones take the bank's free pages, resident from earlier steps,
    // rather than fresh heap pages.
    BankVector<char> bytes;
    int64_t hi = 0;           // bytes of it the file would hold
};
struct HeldUnit {
    int unit = 0;
    int64_t max_words = 0, words = 0;
    int64_t first = 1, last = INT64_MAX;  // the records held; the others go to the file
    std::map<int64_t, HeldRecord> recs;
};
std::vector<HeldUnit> HELD;

HeldUnit* held_unit(int unit) {
    for (HeldUnit& h : HELD)
        if (h.unit == unit) return &h;
    return nullptr;
}

[[noreturn]] void transfer_failed(const char* what, int unit, int64_t rec, int64_t n);

// The held records go to the file, as their writes would have left it, and the unit is no longer
// held (with write false they are dropped: the file is about to be deleted).
void unhold(int unit, bool write) {
    HeldUnit* h = held_unit(unit);
    if (h == nullptr) return;
    const int fd = direct_fd(unit);
    const int64_t len = RECLEN[size_t(unit)];
    if (write && fd >= 0)
        for (const auto& [rec, r] : h->recs)
            if (r.hi > 0 && !pwrite_all(fd, r.bytes.data(), r.hi, (rec - 1) * len * 8))
                transfer_failed("WRITE", unit, rec, r.hi / 8);
    std::erase_if(HELD, [unit](const HeldUnit& x) { return x.unit == unit; });
}

// A write of the held unit into memory; false when it has to go to the file (the unit is then no
// longer held: its records would pass the words it may take).
bool held_put(HeldUnit& h, int64_t rec, const void* buf, int64_t bytes) {
    const int unit = h.unit;
    const int64_t len = RECLEN[size_t(unit)];
    if (rec < 1 || bytes > 8 * len || rec < h.first || rec > h.last) return false;
    auto it = h.recs.find(rec);
    if (it == h.recs.end()) {
        if (h.words + len > h.max_words) {
            unhold(unit, true);
            return false;
        }
        HeldRecord r;
        r.bytes.assign(size_t(8 * len), 0);
        // What the file has of the record already: a shorter write leaves the rest of it there.
        const int fd = direct_fd(unit);
        struct stat st {};
        const int64_t off = (rec - 1) * len * 8;
        if (::fstat(fd, &st) == 0 && int64_t(st.st_size) > off) {
            r.hi = std::min<int64_t>(8 * len, int64_t(st.st_size) - off);
            if (!pread_all(fd, r.bytes.data(), r.hi, off)) transfer_failed("READ", unit, rec, r.hi / 8);
        }
        it = h.recs.emplace(rec, std::move(r)).first;
        h.words += len;
    }
    std::memcpy(it->second.bytes.data(), buf, size_t(bytes));
    it->second.hi = std::max(it->second.hi, bytes);
    return true;
}

// A read of the held unit from memory; false when the file serves it.
bool held_get(HeldUnit& h, int64_t rec, void* buf, int64_t bytes) {
    auto it = h.recs.find(rec);
    if (it == h.recs.end()) return false;
    if (bytes > it->second.hi) {
        // Past what the file would hold: the file answers, as it would have.
        unhold(h.unit, true);
        return false;
    }
    std::memcpy(buf, it->second.bytes.data(), size_t(bytes));
    return true;
}

[[noreturn]] void transfer_failed(const char* what, int unit, int64_t rec, int64_t n) {
    fwrite(IOFILE.iw, "(1X,'CC WORK FILE ',A,' FAILED ON UNIT',I4,', RECORD',I10,',',I12,' WORDS')", what, unit, rec,
           n);
    abrt();
}

void put(int unit, int64_t rec, int64_t n, const void* buf, int64_t bytes) {
    if (n <= 0) return;
    // A record written over one still deferred: the others are made first, as they were. Over a
    // dropped one: its writer is at work again, and the records of its run are on the file from
    // now on.
    if (!DEFERRED.empty()) {
        const Deferred* d = covering(unit, rec);
        if (d != nullptr) {
            if (d->dropped)
                std::erase_if(DEFERRED, [d](const Deferred& x) { return &x == d; });
            else
                cc_deferred_write(unit);
        }
    }
    if (!HELD.empty())
        if (HeldUnit* h = held_unit(unit); h != nullptr && held_put(*h, rec, buf, bytes)) return;
    const int fd = direct_fd(unit);
    if (fd < 0) return;  // the unit's I/O is another process's
    const int64_t len = RECLEN[size_t(unit)] > 0 ? RECLEN[size_t(unit)] : n;
    if (rec < 1 || bytes > 8 * len || !pwrite_all(fd, buf, bytes, (rec - 1) * len * 8))
        transfer_failed("WRITE", unit, rec, n);
}

void get(int unit, int64_t rec, int64_t n, void* buf, int64_t bytes) {
    if (n <= 0) return;
    if (!DEFERRED.empty()) before_read(unit, rec);
    if (!HELD.empty())
        if (HeldUnit* h = held_unit(unit); h != nullptr && held_get(*h, rec, buf, bytes)) return;
    const int fd = direct_fd(unit);
    if (fd < 0) return;
    const int64_t len = RECLEN[size_t(unit)] > 0 ? RECLEN[size_t(unit)] : n;
    if (rec < 1 || bytes > 8 * len || !pread_all(fd, buf, bytes, (rec - 1) * len * 8))
        transfer_failed("READ", unit, rec, n);
}

int64_t cube(int n) { return int64_t(n) * n * n; }

}  // namespace

void cc_defer(int unit, int64_t first, int64_t last, std::function<void()> write) {
    forget(unit);
    DEFERRED.push_back({unit, first, last, false, std::move(write)});
}

bool cc_deferred(int unit) { return deferred(unit) != nullptr; }

bool cc_dropped(int unit) {
    return std::any_of(DEFERRED.begin(), DEFERRED.end(),
                       [unit](const Deferred& d) { return d.unit == unit && d.dropped; });
}

void cc_deferred_write(int unit) {
    Deferred* d = deferred(unit);
    if (d == nullptr) return;
    // The writer's reads of the same unit must not come back here.
    std::function<void()> write = std::move(d->write);
    forget(unit);
    write();
}

void cc_deferred_drop(int unit) {
    if (Deferred* d = deferred(unit)) {
        d->dropped = true;
        d->write = nullptr;
    }
}

void cc_hold(int unit, int64_t max_words) {
    if (held_unit(unit) != nullptr || unit < 1 || unit > MXUNIT || RECLEN[size_t(unit)] <= 0 || direct_fd(unit) < 0)
        return;
    HELD.push_back({unit, max_words, 0, {}});
}

void cc_hold_records(int unit, int64_t first, int64_t last) {
    if (held_unit(unit) != nullptr || first < 1 || last < first) return;
    const int64_t len = unit >= 1 && unit <= MXUNIT ? RECLEN[size_t(unit)] : 0;
    cc_hold(unit, len * (last - first + 1));
    if (HeldUnit* h = held_unit(unit)) h->first = first, h->last = last;
}

bool cc_held(int unit) { return held_unit(unit) != nullptr; }

namespace {

// Records first..last of the unit are never to reach the file: a read of one stops the run. A unit
// with records still left for their writer takes no such mark (it would lose them).
bool can_mark_dropped(int unit) { return deferred(unit) == nullptr; }
void mark_dropped(int unit, int64_t first, int64_t last) { DEFERRED.push_back({unit, first, last, true, nullptr}); }

}  // namespace

bool cc_held_drop(int unit) {
    HeldUnit* h = held_unit(unit);
    if (h == nullptr) return false;
    if (h->recs.empty()) {
        unhold(unit, false);
        return true;
    }
    // Only a run of records all held can be marked as never written: a record among them that the
    // file holds would otherwise stop its reader.
    const int64_t first = h->recs.begin()->first, last = h->recs.rbegin()->first;
    if (last - first + 1 != int64_t(h->recs.size()) || !can_mark_dropped(unit)) {
        unhold(unit, true);
        return false;
    }
    unhold(unit, false);
    mark_dropped(unit, first, last);
    return true;
}

bool cc_held_drop_records(int unit, int64_t first, int64_t last) {
    HeldUnit* h = held_unit(unit);
    if (h == nullptr || first < 1 || last < first || !can_mark_dropped(unit)) return false;
    for (int64_t rec = first; rec <= last; ++rec)
        if (h->recs.find(rec) == h->recs.end()) return false;
    for (int64_t rec = first; rec <= last; ++rec) h->recs.erase(rec);
    h->words -= RECLEN[size_t(unit)] * (last - first + 1);
    mark_dropped(unit, first, last);
    return true;
}

const double* cc_held_words(int unit, int64_t rec, int64_t n) {
    HeldUnit* h = held_unit(unit);
    if (h == nullptr || n < 0) return nullptr;
    const auto it = h->recs.find(rec);
    if (it == h->recs.end() || it->second.hi < 8 * n) return nullptr;
    return reinterpret_cast<const double*>(it->second.bytes.data());
}

void cc_unhold(int unit) { unhold(unit, true); }

void cc_open(int unit, int64_t lrecl, const char* name) {
    unhold(unit, true);
    forget(unit);
    ccopen(unit, lrecl, name, "UNKNOWN");
    if (unit >= 1 && unit <= MXUNIT) RECLEN[size_t(unit)] = lrecl;
}

void cc_close(int unit, const char* status) {
    unhold(unit, std::strcmp(status, "DELETE") != 0);
    forget(unit);
    ccclos(unit, status);
    if (unit >= 1 && unit <= MXUNIT) RECLEN[size_t(unit)] = 0;
}

int64_t cc_reclen(int unit) { return unit >= 1 && unit <= MXUNIT ? RECLEN[size_t(unit)] : 0; }

int64_t cc_file_words(int unit) {
    unhold(unit, true);
    const int fd = direct_fd(unit);
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    return int64_t(st.st_size) / 8;
}

void wccfl(int unit, int64_t rec, int64_t n, const double* buf) { put(unit, rec, n, buf, 8 * n); }
void rccfl(int unit, int64_t rec, int64_t n, double* buf) { get(unit, rec, n, buf, 8 * n); }
void wrrle(int unit, int64_t rec, int64_t n, const double* buf) { put(unit, rec, n, buf, 8 * n); }
void rdrle(int unit, int64_t rec, int64_t n, double* buf) { get(unit, rec, n, buf, 8 * n); }
void wrtab(int n1, int n2, int n3, int n4, const double* buf, int64_t rec, int unit) {
    wccfl(unit, rec, int64_t(n1) * n2 * n3 * n4, buf);
}
void rdtab(int n1, int n2, int n3, int n4, double* buf, int64_t rec, int unit) {
    rccfl(unit, rec, int64_t(n1) * n2 * n3 * n4, buf);
}
void wrtab2(int n1, int n2, const double* buf, int64_t rec, int unit) { wccfl(unit, rec, int64_t(n1) * n2, buf); }
void rdtab2(int n1, int n2, double* buf, int64_t rec, int unit) { rccfl(unit, rec, int64_t(n1) * n2, buf); }

namespace {
int64_t t2len(int n1, int n2) { return int64_t(n1) * n1 * n2 * n2; }
}  // namespace

void wo1(int64_t rec, int n1, int n2, const double* buf) { wccfl(CCFILE.t1amp, rec, int64_t(n1) * n2, buf); }
void ro1(int64_t rec, int n1, int n2, double* buf) { rccfl(CCFILE.t1amp, rec, int64_t(n1) * n2, buf); }
void wo2(int64_t rec, int n1, int n2, const double* buf) { wccfl(CCFILE.t2amp, rec, t2len(n1, n2), buf); }
void ro2(int64_t rec, int n1, int n2, double* buf) { rccfl(CCFILE.t2amp, rec, t2len(n1, n2), buf); }
void ro2nn(int64_t rec, int n1, int n2, double* buf) { ro2(rec, n1, n2, buf); }
void woo1(int n1, int n2, const double* buf) { wo1(7, n1, n2, buf); }
void roo1(int n1, int n2, double* buf) { ro1(7, n1, n2, buf); }
void wrr1(int n1, int n2, const double* buf) { wo1(6, n1, n2, buf); }
void rr1(int n1, int n2, double* buf) { ro1(6, n1, n2, buf); }
void wrr2(int n1, int n2, const double* buf) { wo2(9, n1, n2, buf); }
void rr2(int n1, int n2, double* buf) { ro2(9, n1, n2, buf); }
void w2c(int n1, int n2, const double* buf) { wo2(10, n1, n2, buf); }
void r2c(int n1, int n2, double* buf) { ro2(10, n1, n2, buf); }
void w4c(int n1, int n2, const double* buf) { wo2(11, n1, n2, buf); }
void r4c(int n1, int n2, double* buf) { ro2(11, n1, n2, buf); }
void w4d(int n1, int n2, const double* buf) { wo2(12, n1, n2, buf); }
void r4d(int n1, int n2, double* buf) { ro2(12, n1, n2, buf); }
void w2bd(int n1, int n2, const double* buf) { wo2(13, n1, n2, buf); }
void r2bd(int n1, int n2, double* buf) { ro2(13, n1, n2, buf); }
void w4b(int n1, int n2, const double* buf) { wo2(14, n1, n2, buf); }
void r4b(int n1, int n2, double* buf) { ro2(14, n1, n2, buf); }

void wrve(int i, int nb, int n, const double* buf) {
    for (int k = 1; k <= nb; ++k) wccfl(CCFILE.ve, int64_t(nb) * (i - 1) + k, cube(n), buf + cube(n) * (k - 1));
}
void rdve(int i, int nb, int n, double* buf) {
    for (int k = 1; k <= nb; ++k) rccfl(CCFILE.ve, int64_t(nb) * (i - 1) + k, cube(n), buf + cube(n) * (k - 1));
}
void rdvve(int k, int i, int nb, int n, double* buf) { rccfl(CCFILE.ve, int64_t(nb) * (i - 1) + k, cube(n), buf); }
void wrvm(int64_t i, int n, int nb, const double* buf) { wccfl(CCFILE.vm, i, cube(n) * nb, buf); }
void rdvm(int64_t i, int n, int nb, double* buf) { rccfl(CCFILE.vm, i, cube(n) * nb, buf); }
void wrt3(int64_t i, int n, const double* buf) { wccfl(CCFILE.t3amp, i, cube(n), buf); }
void rdt3(int64_t i, int n, double* buf) { rccfl(CCFILE.t3amp, i, cube(n), buf); }
void wstar(int64_t rec, int64_t len, const double* buf) { wccfl(EOMFIL.unit[0], rec, len, buf); }
void rstar(int64_t rec, int64_t len, double* buf) { rccfl(EOMFIL.unit[0], rec, len, buf); }
namespace {
int64_t wrvpp_writes = 0;
}  // namespace
void wrvpp(int64_t rec, int n, const double* buf) {
    ++wrvpp_writes;
    wccfl(EOMFIL.unit[6], rec, cube(n), buf);
}
void wrvpp_made() { ++wrvpp_writes; }
int64_t wrvpp_count() { return wrvpp_writes; }
void rdvppi(int64_t rec, int n, double* buf) { rccfl(EOMFIL.unit[6], rec, cube(n), buf); }

void rdvppt(int i, int no, int nu, double* buf) {
    rccfl(CCFILE.ints, int64_t(nu) + 5 * int64_t(no) + i, cube(nu), buf);
}
void rfhh(int no, int nu, double* buf) {
    rccfl(CCFILE.ints, 5 * int64_t(no) + 2 * int64_t(nu) + 1, int64_t(no) * no, buf);
}
void rfpp(int no, int nu, double* buf) {
    rccfl(CCFILE.ints, 5 * int64_t(no) + 2 * int64_t(nu) + 2, int64_t(nu) * nu, buf);
}
void xrf(int no, int nu, double* buf) {
    rccfl(CCFILE.ints, 5 * int64_t(no) + 2 * int64_t(nu) + 3, int64_t(no) * nu, buf);
}
void rf(int no, int nu, double* foo, double* fvv, double* fov) {
    rfhh(no, nu, foo);
    rfpp(no, nu, fvv);
    xrf(no, nu, fov);
}

void wwres(int64_t rec, int64_t m, const double* v, const int32_t* iv) {
    // One chunk record: the values, then their positions.
    std::vector<unsigned char> b(static_cast<size_t>(12 * m));
    std::memcpy(b.data(), v, size_t(8 * m));
    std::memcpy(b.data() + 8 * m, iv, size_t(4 * m));
    if (m == 0) {
        // An empty chunk still takes its record, so that the next one starts after it.
        const double zero = 0;
        put(CCFILE.rest, rec, 1, &zero, 8);
        return;
    }
    put(CCFILE.rest, rec, m, b.data(), int64_t(b.size()));
}

void rrres(int64_t rec, int64_t m, double* v, int32_t* iv) {
    if (m <= 0) return;
    std::vector<unsigned char> b(static_cast<size_t>(12 * m));
    get(CCFILE.rest, rec, m, b.data(), int64_t(b.size()));
    std::memcpy(v, b.data(), size_t(8 * m));
    std::memcpy(iv, b.data() + 8 * m, size_t(4 * m));
}

void rdvem4(int c, int nb, int n, double* buf, double* v) {
    const int64_t n3 = cube(n);
    for (int d = 1; d <= nb; ++d) {
        const int64_t rec = c == 0 ? 3 * int64_t(nb) + d : 4 * int64_t(n) + d;
        rccfl(CCFILE.ints, rec, n3, buf);
        veccop(n3, v + n3 * (d - 1), buf);
    }
}

void rdvem3x(int c, int nb, int n, double* buf, double* v) {
    const int64_t nn = int64_t(n) * n, n3 = cube(n);
    for (int d = 1; d <= nb; ++d) {
        const int64_t rec = c == 0 ? 3 * int64_t(nb) + d : 4 * int64_t(n) + d;
        rccfl(CCFILE.ints, rec, n3, buf);
        for (int64_t z = 0; z < n; ++z) veccop(nn, v + nn * ((d - 1) + int64_t(nb) * z), buf + nn * z);
    }
}

void rdvem3(int c, int nb, int n, double* buf, double* v) {
    (void)c;
    rdvem3x(0, nb, n, buf, v);
}

void rdov4(int code, int x, int y, double* buf, double* v) {
    const int64_t first = code == 1 ? int64_t(x) + 4 * int64_t(y) + 1 : 5 * int64_t(x) + y + 1;
    const int64_t y3 = cube(y), yy = int64_t(y) * y;
    for (int64_t d = 0; d < y; ++d) {
        rccfl(CCFILE.ints, first + d, y3, buf);
        for (int64_t c = 0; c < y; ++c)
            for (int64_t b = 0; b < y; ++b)
                for (int64_t a = 0; a < y; ++a) v[c + y * b + yy * a + y3 * d] = buf[a + y * b + yy * c];
    }
}

void ro2hpp(int c, int l, int p, double* buf, double* v) {
    int64_t first = int64_t(c) * l;
    if (c >= 10) first = int64_t(c - 10) * l + 4 * int64_t(p) + 6 * int64_t(l) + 7;
    const int64_t m = int64_t(p) * p * l;
    for (int64_t e = 0; e < l; ++e) {
        rccfl(CCFILE.ints, first + e + 1, m, buf);
        for (int64_t k = 0; k < m; ++k) v[e + l * k] = buf[k];
    }
}

void rdve3(int i, int nb, int n, double* buf, double* v) {
    const int64_t nn = int64_t(n) * n, n3 = cube(n);
    for (int d = 1; d <= nb; ++d) {
        rccfl(CCFILE.ve, int64_t(nb) * (i - 1) + d, n3, buf);
        for (int64_t z = 0; z < n; ++z) vecadd(v + nn * ((d - 1) + int64_t(nb) * z), buf + nn * z, nn);
    }
}

void rdvpp(int i, int no, int nu, double* buf) {
    rccfl(CCFILE.ints, 5 * int64_t(no) + nu + i, cube(nu), buf);
    trant3(buf, nu, 4);
}

}  // namespace korvid
