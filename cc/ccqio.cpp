// Records of the quadruples work files and the in-place permutations of their four-index arrays.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccquad.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// Moves the quadruples intermediates to and from their work files and reorders four-index arrays
// in place. Sparse blocks go through wrpd and rdpd, which look up the first record of a block in
// VRINPI and leave the packing to wwp and rdvv; vrinpi_reset has to run before the first block is
// written. The other readers and writers compute fixed record numbers from a code, and each pair
// must use the same formula. permute4 does the general reordering, and mtransq is its form for
// four equal extents.
int64_t sq(int64_t n) { return n * n; }

// The integer part of a packed record starts after its 341 values.
int32_t* packed_ints(double* rec) { return reinterpret_cast<int32_t*>(rec + PACKED_ENTRIES); }

[[noreturn]] void vrinpi_stop(int d, int nu) {
    fwrite(IOFILE.iw, "(1X,'PACKED PARTICLE BLOCK',I8,' OUTSIDE THE',I8,' VIRTUAL ORBITALS OF THE INDEX')", d, nu);
    abrt();
}

}  // namespace

// rec comes in as the number of the first record and goes out as the count of records written,
// whereas rdvv returns the next record number. Values of magnitude up to 1e-14 are dropped.
void wwp(int unit, int64_t n, int64_t& rec, const double* v) {
    std::array<double, PACKED_WORDS> buf{};
    int32_t* pos = packed_ints(buf.data());
    int32_t m = 0;
    int64_t r = rec, written = 0;
    auto flush = [&] {
        pos[PACKED_ENTRIES] = m;
        wccfl(unit, r++, PACKED_WORDS, buf.data());
        ++written;
        m = 0;
    };
    for (int64_t k = 0; k < n; ++k) {
        if (!(std::abs(v[k]) > 1.0e-14)) continue;
        buf[size_t(m)] = v[k];
        pos[m] = int32_t(k + 1);
        if (++m == PACKED_ENTRIES) flush();
    }
    // rdvv stops at the first record whose count is not 341, so this flush is needed even when
    // nothing is left: 700 kept values give records of 341, 341 and 18, and 682 give 341, 341 and
    // 0.
    flush();  // the closing record holds fewer than 341 entries, possibly none
    rec = written;
}

void rdvv(int unit, int64_t n, int64_t& rec, double* v) {
    std::fill(v, v + n, 0.0);
    std::array<double, PACKED_WORDS> buf{};
    const int32_t* pos = packed_ints(buf.data());
    int64_t r = rec;
    for (;;) {
        rccfl(unit, r++, PACKED_WORDS, buf.data());
        const int32_t m = pos[PACKED_ENTRIES];
        for (int32_t k = 0; k < std::min(m, int32_t(PACKED_ENTRIES)); ++k)
            if (pos[k] >= 1 && pos[k] <= n) v[pos[k] - 1] = buf[size_t(k)];
        if (m != PACKED_ENTRIES) break;
    }
    rec = r;
}

void vrinpi_reset(int nu) {
    VRINPI.rec.assign(size_t(std::max(nu, 0)) + 2, 0);
    VRINPI.rec[1] = 1;
}

void wrpd(int d, int64_t words, const double* block) {
    if (d < 1 || size_t(d) + 1 >= VRINPI.rec.size()) vrinpi_stop(d, int(std::max<size_t>(VRINPI.rec.size(), 2) - 2));
    int64_t r = VRINPI.rec[size_t(d)];
    wwp(NEWIO.unit[1], words, r, block);
    // The start of block d+1 is known once block d is written, so blocks go out in ascending order
    // from 1. If block 1 takes 3 records, block 2 starts at 4.
    VRINPI.rec[size_t(d) + 1] = VRINPI.rec[size_t(d)] + r;
}

void rdpd(int d, int64_t words, double* block) {
    if (d < 1 || size_t(d) + 1 >= VRINPI.rec.size()) vrinpi_stop(d, int(std::max<size_t>(VRINPI.rec.size(), 2) - 2));
    int64_t r = VRINPI.rec[size_t(d)];
    rdvv(NEWIO.unit[1], words, r, block);
}

void rinthh(int code, int n, double* v) {
    const int unit = NEWIO.unit[2];
    if (code == 1 || code == 2) {
        rccfl(unit, code, sq(n), v);
        return;
    }
    // Code 3 with n = NO^2 reads the records from 3 on, where rank1 stores its Ihhhh columns; with
    // n = 4, code 3 covers records 3 to 6 and code 4 records 7 to 10.
    for (int e = 1; e <= n; ++e) rccfl(unit, int64_t(n) * (code - 3) + e + 2, n, v + int64_t(n) * (e - 1));
}

void vrinthh(int code, int n, const double* v) {
    const int unit = NEWIO.unit[2];
    if (code == 1 || code == 2) {
        wccfl(unit, code, sq(n), v);
        return;
    }
    for (int e = 1; e <= n; ++e) wccfl(unit, int64_t(n) * (code - 3) + e + 2, n, v + int64_t(n) * (e - 1));
}

void rintpp(int code, int n, double* v) {
    const int unit = NEWIO.unit[3];
    if (code == 1) {
        rccfl(unit, 1, sq(n), v);
        return;
    }
    for (int e = 1; e <= n; ++e) rccfl(unit, e + 1, n, v + int64_t(n) * (e - 1));
}

void vrintpp(int code, int n, const double* v) {
    const int unit = NEWIO.unit[3];
    if (code == 1) {
        wccfl(unit, 1, sq(n), v);
        return;
    }
    for (int e = 1; e <= n; ++e) wccfl(unit, e + 1, n, v + int64_t(n) * (e - 1));
}

void rintvo(int code, int l, int p, double* buf, double* v) {
    const int unit = NEWIO.unit[4];
    // Set |code| occupies l consecutive records; a negative code adds to v instead of replacing
    // it. For l = 5, code -3 adds records 11 to 15. The place of a record within its set becomes
    // the first index of v.
    const int64_t len = sq(p) * l, first = int64_t(l) * (std::abs(code) - 1);
    for (int64_t e = 0; e < l; ++e) {
        rccfl(unit, first + e + 1, len, buf);
        if (code < 0)
            for (int64_t m = 0; m < len; ++m) v[e + l * m] += buf[m];
        else
            for (int64_t m = 0; m < len; ++m) v[e + l * m] = buf[m];
    }
}

void vrintvo(int code, int l, int p, double* buf, const double* v) {
    const int unit = NEWIO.unit[4];
    const int64_t len = sq(p) * l, first = int64_t(l) * (std::abs(code) - 1);
    for (int64_t e = 0; e < l; ++e) {
        for (int64_t m = 0; m < len; ++m) buf[m] = v[e + l * m];
        wccfl(unit, first + e + 1, len, buf);
    }
}

void rdvtij(int p, int q, int r, int s, int t, double* v) {
    rccfl(NEWIO.unit[5], int64_t(q) * (s + int64_t(q) * p - 1) + t, sq(q) * sq(r), v);
}

void wrvtij(int p, int q, int r, int s, int t, const double* v) {
    wccfl(NEWIO.unit[5], int64_t(q) * (s + int64_t(q) * p - 1) + t, sq(q) * sq(r), v);
}

// Exchanges the record number with the last index: what was at (i,j,y) of record x goes to (i,j,x)
// of record y and back. Records are read again for each pair since earlier pairs have changed
// them.
void ppex(int n, double* a, double* b) {
    const int unit = EOMFIL.unit[6];
    const int64_t n2 = sq(n), n3 = n2 * n;
    for (int x = 2; x <= n; ++x) {
        for (int y = 1; y < x; ++y) {
            rccfl(unit, x, n3, a);
            rccfl(unit, y, n3, b);
            std::swap_ranges(a + n2 * (y - 1), a + n2 * y, b + n2 * (x - 1));
            wccfl(unit, x, n3, a);
            wccfl(unit, y, n3, b);
        }
    }
}

void permute4(double* v, const std::array<int, 4>& dims, const char* order) {
    const std::array<int64_t, 4> d{dims[0], dims[1], dims[2], dims[3]};
    const int64_t total = d[0] * d[1] * d[2] * d[3];
    if (total == 0) return;
    // Old position p holds the new index order[p]: the new extents and the old stride of each new index.
    std::array<int64_t, 4> nd{}, old_stride{};
    int64_t st = 1;
    for (int p = 0; p < 4; ++p) {
        const int k = order[p] - 'i';
        nd[size_t(k)] = d[size_t(p)];
        old_stride[size_t(k)] = st;
        st *= d[size_t(p)];
    }
    // new[p] = old[from(p)].
    auto from = [&](int64_t p) {
        int64_t q = 0;
        for (int k = 0; k < 4; ++k) {
            q += (p % nd[size_t(k)]) * old_stride[size_t(k)];
            p /= nd[size_t(k)];
        }
        return q;
    };
    // Following cycles needs one bit per element instead of a second array. For extents 2, 3, 1, 1
    // and order "jikl" the cycle from 1 is 1, 2, 4, 3: slot 1 takes old 2, and slot 3 closes with
    // the saved first value.
    std::vector<bool> done(size_t(total), false);
    for (int64_t p0 = 0; p0 < total; ++p0) {
        if (done[size_t(p0)]) continue;
        const double first = v[p0];
        int64_t p = p0;
        for (;;) {
            done[size_t(p)] = true;
            const int64_t q = from(p);
            if (q == p0) {
                v[p] = first;
                break;
            }
            v[p] = v[q];
            p = q;
        }
    }
}

void mtransq(double* v, int n, int code) {
    // The old element of new(i,j,k,l), the letters naming the new index at each old position.
    static const char* const perms[16] = {"ijlk", "ijlk", "iljk", "iklj", "lkij", "kjli", "jikl", "ikjl", "kjil",
                                          "klij", "ilkj", "ljki", "kijl", "jkil", "ljik", "likj"};
    // Codes outside 2 to 15 fall back to entry 1.
    permute4(v, {n, n, n, n}, perms[code >= 2 && code <= 15 ? code : 1]);
}

// S(i,j,k,l) = R(j,l,i,k), with r and s separate arrays: writing into r would destroy elements
// still to be read.
void trns(int no, int nu, const double* r, double* s) {
    const int64_t o = no, u = nu;
    for (int64_t l = 0; l < u; ++l)
        for (int64_t k = 0; k < o; ++k)
            for (int64_t j = 0; j < u; ++j)
                for (int64_t i = 0; i < o; ++i) s[i + o * (j + u * (k + o * l))] = r[j + u * (l + u * (i + o * k))];
}

void t2den(double* v, const double* eo, const double* ev, int no, int nu) { addden(no, nu, v, eo, ev); }

}  // namespace korvid
