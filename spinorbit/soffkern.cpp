// Breit-Pauli spin-orbit form factors between two determinants.
#include "spinorbit/soffkern.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

// Turns determinant pairs into the form factors of one CSF pair, sorted by bin. slater compares
// two occupations and hands the pair to zdisco, onedis or twodis by the number of spin-orbitals
// that differ; these get orbitals and signs by bit arithmetic and add to the shared SoFfAcc
// through store2 and stor4dx. init must come first, since it sets nact and sizes the arrays, and
// clear belongs between CSF pairs because slater only adds.
void SoFfAcc::init(int n, int cap1, int cap2) {
    nact = n;
    const size_t np = size_t(n) * n;
    a1.assign(np, 0.0);
    a2.assign(np * np, 0.0);
    on1.assign(np, 0);
    on2.assign(np * np, 0);
    tl1.assign(std::max(cap1, 0), 0);
    tl2.assign(std::max(cap2, 0), 0);
    n1 = n2 = 0;
}

// Resets through the lists, so the cost follows the bins touched and not the NACT^4 array. The
// counters can exceed the capacity of the lists, hence the min before indexing.
void SoFfAcc::clear() {
    for (int i = 0; i < std::min<int>(n1, int(tl1.size())); ++i) a1[tl1[i]] = 0, on1[tl1[i]] = 0;
    for (int i = 0; i < std::min<int>(n2, int(tl2.size())); ++i) a2[tl2[i]] = 0, on2[tl2[i]] = 0;
    n1 = n2 = 0;
}

// Set bits of a word. The build targets the baseline x86-64, where std::popcount is a library
// call; this is the hot test of every determinant pair.
inline int bits32(uint32_t x) {
    // Counts in parallel within pairs, then nibbles, then bytes; the multiplication adds the four
    // byte counts into the top byte, where the maximum of 32 fits.
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return int((x * 0x01010101u) >> 24);
}

int kountbit(uint32_t word, int nbits) {
    // The width rounds up to a multiple of 12: nbits 16 gives 24, nbits 26 gives 36. From 32 on
    // the full mask is used, since shifting a 32-bit value that far is undefined.
    const int w = 12 * ((nbits - 1) / 12 + 1);
    const uint32_t m = w >= 32 ? 0xffffffffu : ((1u << w) - 1u);
    return bits32(word & m);
}

// Subtracting twice the lower bit from the higher leaves ones exactly between them: bits 5 and 1
// give 32 - 4 = 28, which is bits 2 to 4. The order of x and y is free, but they must be distinct
// single bits, as equal ones wrap below zero.
int phase2(uint32_t x, uint32_t y, uint32_t c, int nbits) {
    const uint32_t hi = std::max(x, y), lo = std::min(x, y);
    return kountbit((hi - 2 * lo) & c, nbits);
}

// Orbital numbers run against bit numbers: nact 4 and half 0100 give 4 - 2 = 2. An empty half has
// 32 trailing zeros and would yield no valid orbital, so it stops the run.
int ifindem(uint32_t half, int nact) {
    if (half == 0) {
        lwrite(IOFILE.iw, " ERROR - COULD NOT FIND ORBITAL IN FINDEM");
        abrt();
    }
    return nact - std::countr_zero(half);
}

void find2(uint32_t half, int nact, int& k1, int& k2) {
    if (bits32(half) < 2) {
        lwrite(IOFILE.iw, " ERROR - COULD NOT FIND ORBITAL IN FIND2");
        abrt();
    }
    k1 = nact - std::countr_zero(half);
    // half & (half - 1) drops the lowest set bit; with nact 4, half 1010 gives k1 = 3 and k2 = 1.
    k2 = nact - std::countr_zero(half & (half - 1));
}

void fndall(uint32_t half, int nact, int* list, int n) {
    int j = 0;
    for (int k = 1; k <= nact; ++k)
        if (half >> (nact - k) & 1u) {
            // Counting goes on past n without writing, so a mismatch reaches the test below
            // without overrunning the caller's array.
            if (j < n) list[j] = k;
            ++j;
        }
    if (j != n) {
        lwrite(IOFILE.iw, " ERROR - J NE NN IN FNDALL");
        abrt();
    }
}

// Each bin enters its touched list once per CSF pair: a running sum that cancels to 0.0 must not
// list (and count) the bin a second time.
void store2(int bin, double v, SoFfAcc& acc) {
    acc.a1[bin] += v;
    if (acc.on1[bin]) return;
    acc.on1[bin] = 1;
    if (acc.n1 < int(acc.tl1.size())) acc.tl1[acc.n1] = bin;
    ++acc.n1;
}

namespace {

inline void store4(int bin, double v, SoFfAcc& acc) {
    acc.a2[bin] += v;
    if (acc.on2[bin]) return;
    acc.on2[bin] = 1;
    if (acc.n2 < int(acc.tl2.size())) acc.tl2[acc.n2] = bin;
    ++acc.n2;
}

// With n = 4, (2, 1, 3, 4) gives ((4 + 0) * 4 + 2) * 4 + 3 = 75.
inline int bin4(int n, int p, int q, int r, int s) { return (((p - 1) * n + q - 1) * n + r - 1) * n + s - 1; }

// Bit of orbital k in the full 2 NACT-bit field.
inline uint32_t abit(int n, int k) { return 1u << (2 * n - k); }
inline uint32_t bbit(int n, int k) { return 1u << (n - k); }

}  // namespace

// Swapping both particle labels describes the same two moves, but the spin factor weights particle
// 2 twice as much as particle 1, so the mirrored bin needs its own value.
void stor4dx(int p, int q, int r, int s, double v1, double v2, SoFfAcc& acc) {
    const int n = acc.nact;
    store4(bin4(n, p, q, r, s), v1, acc);
    store4(bin4(n, q, p, s, r), v2, acc);
}

void zdisco(double c, uint32_t o1, SoFfAcc& acc) {
    const int n = acc.nact;
    const uint32_t mask = (1u << n) - 1u;
    const uint32_t ah = (o1 >> n) & mask, bh = o1 & mask;
    const int na = bits32(ah), nb = bits32(bh);
    int al[32], bl[32];
    fndall(ah, n, al, na);
    fndall(bh, n, bl, nb);
    for (int i = 0; i < na; ++i) store2((al[i] - 1) * n + al[i] - 1, 0.5 * c, acc);
    for (int i = 0; i < nb; ++i) store2((bl[i] - 1) * n + bl[i] - 1, -0.5 * c, acc);
    auto same = [&](const int* l, int m, double w) {
        for (int i = 0; i < m; ++i)
            for (int j = i + 1; j < m; ++j) {
                stor4dx(l[i], l[j], l[i], l[j], w, w, acc);
                stor4dx(l[i], l[j], l[j], l[i], -w, -w, acc);
            }
    };
    // Two alpha electrons give 1/2 + 2 x 1/2 = 3/2 and two beta electrons -3/2, in either particle
    // order; exchanging the last two orbitals changes the sign.
    same(al, na, 1.5 * c);
    same(bl, nb, -1.5 * c);
    // With alpha as particle 1 the factor is 1/2 - 2 x 1/2 = -1/2, mirrored +1/2. An exchange term
    // would have to flip both spins, and the operator flips one at most.
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) stor4dx(al[i], bl[j], al[i], bl[j], -0.5 * c, 0.5 * c, acc);
}

void onedis(double c, uint32_t o1, uint32_t o2, uint32_t x, SoFfAcc& acc) {
    const int n = acc.nact;
    const uint32_t mask = (1u << n) - 1u;
    const uint32_t u1 = o1 & x, u2 = x & o2, cm = o1 & o2;
    const int s1 = u1 > mask, s2 = u2 > mask;
    const int d = s1 == s2 ? 0 : (s1 ? 1 : -1);
    // Each electron common to both determinants that lies between the two orbitals contributes one
    // sign change.
    const double v = (phase2(u1, u2, cm, 2 * n) & 1) ? -c : c;
    const int k1 = ifindem(s1 ? u1 >> n : u1, n);
    const int k2 = ifindem(s2 ? u2 >> n : u2, n);
    // One-particle part.
    store2((k1 - 1) * n + k2 - 1, (!s1 && !s2) ? -0.5 * v : 0.5 * v, acc);
    // Spectators of each spin: direct terms and, where the spins allow, exchange terms.
    double fa[4], fb[4];
    if (d == 1) {
        // The flip factor 1/2 counts double on particle 2, so the direct terms are v and,
        // mirrored, v/2. In exchange with an alpha spectator the flip falls on particle 1, giving
        // -v/2 and -v; a beta spectator reverses these two.
        const double a[4] = {v, 0.5 * v, -0.5 * v, -v}, b[4] = {v, 0.5 * v, -v, -0.5 * v};
        std::copy(a, a + 4, fa), std::copy(b, b + 4, fb);
    } else if (d == -1) {
        const double a[4] = {v, 0.5 * v, -v, -0.5 * v}, b[4] = {v, 0.5 * v, -0.5 * v, -v};
        std::copy(a, a + 4, fa), std::copy(b, b + 4, fb);
    } else if (s1) {
        const double a[4] = {1.5 * v, 1.5 * v, -1.5 * v, -1.5 * v}, b[4] = {0.5 * v, -0.5 * v, 0, 0};
        std::copy(a, a + 4, fa), std::copy(b, b + 4, fb);
    } else {
        const double a[4] = {-0.5 * v, 0.5 * v, 0, 0}, b[4] = {-1.5 * v, -1.5 * v, 1.5 * v, 1.5 * v};
        std::copy(a, a + 4, fa), std::copy(b, b + 4, fb);
    }
    auto spect = [&](uint32_t half, const double* f, bool exch) {
        for (int m = 1; m <= n; ++m) {
            if (!(half >> (n - m) & 1u)) continue;
            stor4dx(m, k1, m, k2, f[0], f[1], acc);
            if (exch) stor4dx(m, k1, k2, m, f[2], f[3], acc);
        }
    };
    // Without a flip, exchange survives just for spectators with the moved electron's spin; with a
    // flip, spectators of both spins take part.
    spect((cm >> n) & mask, fa, d != 0 || s1 == 1);
    spect(cm & mask, fb, d != 0 || s1 == 0);
}

void twodis(double c, uint32_t o1, uint32_t o2, uint32_t x, SoFfAcc& acc) {
    const int n = acc.nact;
    const uint32_t mask = (1u << n) - 1u;
    const uint32_t h = o1 & x, p = x & o2, cm = o1 & o2;
    const uint32_t ha = (h >> n) & mask, hb = h & mask, pa = (p >> n) & mask, pb = p & mask;
    const int g = bits32(ha), e = bits32(pa);
    // Alpha counts that differ by two would need two spin flips, so such a pair contributes
    // nothing.
    if (std::abs(g - e) == 2) return;
    auto sign = [&](uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
        // The parity does not depend on how the four orbitals are paired: each adds the number of
        // common electrons on one side of it.
        return ((phase2(x1, y1, cm, 2 * n) + phase2(x2, y2, cm, 2 * n)) & 1) ? -c : c;
    };
    if (g == 2 && e == 2) {
        int h1, h2, p1, p2;
        find2(ha, n, h1, h2);
        find2(pa, n, p1, p2);
        const double w = 1.5 * sign(abit(n, h2), abit(n, p2), abit(n, h1), abit(n, p1));
        stor4dx(h2, h1, p2, p1, w, w, acc);
        stor4dx(h2, h1, p1, p2, -w, -w, acc);
    } else if (g == 0 && e == 0) {
        int h1, h2, p1, p2;
        find2(hb, n, h1, h2);
        find2(pb, n, p1, p2);
        const double w = -1.5 * sign(bbit(n, h2), bbit(n, p2), bbit(n, h1), bbit(n, p1));
        stor4dx(h2, h1, p2, p1, w, w, acc);
        stor4dx(h2, h1, p1, p2, -w, -w, acc);
    } else if (g == 1 && e == 1) {
        const int ka = ifindem(ha, n), kb = ifindem(hb, n), la = ifindem(pa, n), lb = ifindem(pb, n);
        const double w = -0.5 * sign(bbit(n, kb), bbit(n, lb), abit(n, ka), abit(n, la));
        stor4dx(ka, kb, la, lb, w, -w, acc);
    } else if (g == 2 && e == 1) {
        int h1, h2;
        find2(ha, n, h1, h2);
        const int la = ifindem(pa, n), lb = ifindem(pb, n);
        const double t = sign(abit(n, h2), abit(n, la), abit(n, h1), bbit(n, lb));
        // Here h1 to lb carries the flip as particle 2, hence t and mirrored t/2. Swapping la and
        // lb moves the flip to particle 1 and changes the sign, hence -t/2 and -t. The other flip
        // cases below follow the same rule.
        stor4dx(h2, h1, la, lb, t, 0.5 * t, acc);
        stor4dx(h2, h1, lb, la, -0.5 * t, -t, acc);
    } else if (g == 1 && e == 2) {
        const int ka = ifindem(ha, n), kb = ifindem(hb, n);
        int p1, p2;
        find2(pa, n, p1, p2);
        const double t = sign(abit(n, ka), abit(n, p2), bbit(n, kb), abit(n, p1));
        stor4dx(ka, kb, p2, p1, t, 0.5 * t, acc);
        stor4dx(ka, kb, p1, p2, -t, -0.5 * t, acc);
    } else if (g == 1 && e == 0) {
        const int ka = ifindem(ha, n), kb = ifindem(hb, n);
        int p1, p2;
        find2(pb, n, p1, p2);
        const double t = sign(bbit(n, kb), bbit(n, p1), abit(n, ka), bbit(n, p2));
        stor4dx(ka, kb, p2, p1, 0.5 * t, t, acc);
        stor4dx(ka, kb, p1, p2, -0.5 * t, -t, acc);
    } else if (g == 0 && e == 1) {
        int h1, h2;
        find2(hb, n, h1, h2);
        const int la = ifindem(pa, n), lb = ifindem(pb, n);
        const double t = sign(bbit(n, h1), bbit(n, lb), bbit(n, h2), abit(n, la));
        stor4dx(h2, h1, la, lb, 0.5 * t, t, acc);
        stor4dx(h2, h1, lb, la, -t, -0.5 * t, acc);
    }
}

void slater(const int32_t* bra, int nb, const int32_t* ket, int nk, const double* coef, SoFfAcc& acc, bool debug) {
    const int n = acc.nact;
    const uint32_t occ = (1u << 20) - 1u;
    for (int j = 0; j < nk; ++j) {
        const uint32_t w2 = uint32_t(ket[j]);
        const uint32_t o2 = (w2 >> 12) & occ;
        for (int i = 0; i < nb; ++i) {
            const uint32_t w1 = uint32_t(bra[i]);
            const uint32_t o1 = (w1 >> 12) & occ;
            const uint32_t x = o1 ^ o2;
            const int nd = kountbit(x, 2 * n);
            // Moving one electron changes two spin-orbitals, so a two-particle operator cannot
            // connect determinants that differ in more than four.
            if (nd > 4) continue;
            const double c = coef[(w2 & 0xfffu) - 1] * coef[(w1 & 0xfffu) - 1];
            if (debug) {
                lwrite(IOFILE.iw, "NDISCO,CPROD,NDET1,NDET2 FROM SLATER =");
                char b1[16], b2[16];
                std::snprintf(b1, sizeof b1, "%011o", o1);
                std::snprintf(b2, sizeof b2, "%011o", o2);
                fwrite(IOFILE.iw, "(I5,E22.14,2A11)", nd, c, std::string(b1), std::string(b2));
            }
            if (nd == 0)
                zdisco(c, o1, acc);
            else if (nd <= 2)
                onedis(c, o1, o2, x, acc);
            else
                twodis(c, o1, o2, x, acc);
        }
    }
}

}  // namespace korvid
