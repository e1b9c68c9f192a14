// The contractions of the in-memory nuclear integral lists with a density: the inner loops of
// the nuclear SCF (nucleus-nucleus) and of every electronic iteration (electron-nucleus).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvid {

// The ends of the runs of consecutive integrals that share their nuclear pair (q[0] without its
// mark); adjacent runs therefore never share it.
template <class Pos>
inline std::vector<uint32_t> elnu_runs(const Pos* q, size_t m) {
    constexpr Pos kMask = Pos(~Pos(Pos(1) << (8 * sizeof(Pos) - 1)));
    std::vector<uint32_t> ends;
    for (size_t e = 0; e < m;) {
        size_t f = e + 1;
        while (f < m && (q[2 * f] & kMask) == (q[2 * e] & kMask)) ++f;
        ends.push_back(uint32_t(f));
        e = f;
    }
    return ends;
}

// to[q[a] & mask] -= (1 if q[b] marks a diagonal, else 2) * x * from[q[b] & mask] over the list,
// with the runs of equal nuclear pair from elnu_runs; from is a packed triangle of nfrom elements.
// Into the nuclear field (a = 0) each run's target is carried in a register, and two adjacent runs
// (distinct targets) go side by side: two independent chains of subtractions instead of one; they
// read a copy of from with its off-diagonal elements doubled, so no integral tests its mark. Into
// the electronic field (a = 1) a run's source, twice or once its nuclear density, is formed once.
// (2 x) d and x (2 d) are the same number: each element still gets the same subtractions in the
// same order.
template <class Pos>
inline void elnu_pass(const std::vector<double>& xs, const Pos* __restrict q, const std::vector<uint32_t>& runs, int a,
                      int b, const double* __restrict from, size_t nfrom, double* __restrict to) {
    constexpr Pos kMark = Pos(Pos(1) << (8 * sizeof(Pos) - 1)), kMask = Pos(~kMark);
    const double* __restrict x = xs.data();
    const size_t m = xs.size();
    // Runs that do not cover the list (not made for it) take the plain loop.
    if (m == 0 || runs.empty() || runs.back() != m) {
        for (size_t e = 0; e < m; ++e, q += 2)
            to[q[a] & kMask] -= ((q[b] & kMark) ? 1.0 : 2.0) * x[e] * from[q[b] & kMask];
        return;
    }
    if (a != 0) {
        size_t e = 0;
        for (const uint32_t end : runs) {
            const Pos s = q[2 * e];
            const double source = ((s & kMark) ? 1.0 : 2.0) * from[s & kMask];
            for (; e < end; ++e) to[q[2 * e + 1] & kMask] -= x[e] * source;
        }
        return;
    }
    static thread_local std::vector<double> doubled;
    doubled.resize(nfrom);
    double* __restrict d2 = doubled.data();
    for (size_t t = 0; t < nfrom; ++t) d2[t] = 2.0 * from[t];
    for (size_t i = 1, t = 0; t < nfrom; ++i, t += i) d2[t] = from[t];
    auto term = [&](size_t e) { return x[e] * d2[q[2 * e + 1] & kMask]; };
    size_t e = 0, r = 0;
    const size_t nr = runs.size();
    for (; r + 1 < nr; r += 2) {
        const size_t mid = runs[r], end = runs[r + 1];
        const Pos ta = q[2 * e] & kMask, tb = q[2 * mid] & kMask;
        double va = to[ta], vb = to[tb];
        const size_t la = mid - e, lb = end - mid, both = la < lb ? la : lb;
        for (size_t i = 0; i < both; ++i) {
            va -= term(e + i);
            vb -= term(mid + i);
        }
        for (size_t i = both; i < la; ++i) va -= term(e + i);
        for (size_t i = both; i < lb; ++i) vb -= term(mid + i);
        to[ta] = va;
        to[tb] = vb;
        e = end;
    }
    if (r < nr) {
        const Pos t = q[2 * e] & kMask;
        double v = to[t];
        for (; e < runs[r]; ++e) v -= term(e);
        to[t] = v;
    }
}

// The six positions of one integral; the 16-bit ones in two loads.
template <class Pos>
inline void nunu_positions(const Pos* q, uint32_t (&r)[6]) {
    if constexpr (sizeof(Pos) == 2) {
        uint64_t a;
        uint32_t b;
        static_assert(std::endian::native == std::endian::little);
        std::memcpy(&a, q, 8);
        std::memcpy(&b, q + 4, 4);
        r[0] = uint32_t(a & 0xffff), r[1] = uint32_t((a >> 16) & 0xffff), r[2] = uint32_t((a >> 32) & 0xffff);
        r[3] = uint32_t(a >> 48), r[4] = b & 0xffff, r[5] = b >> 16;
    } else {
        for (int s = 0; s < 6; ++s) r[s] = uint32_t(q[s]);
    }
}

// One integral's six updates of k (an integral in a run of its own).
template <class Pos>
inline void nunu_one(double x, const Pos* __restrict q, const double* __restrict p, double* __restrict k) {
    uint32_t r[6];
    nunu_positions(q, r);
    const double pij = p[r[0]], pkl = p[r[1]], pik = p[r[2]], pil = p[r[3]], pjk = p[r[4]], pjl = p[r[5]];
    k[r[0]] += 2 * x * pkl;
    k[r[1]] += 2 * x * pij;
    k[r[2]] -= x * pjl;
    k[r[3]] -= x * pjk;
    k[r[4]] -= x * pil;
    k[r[5]] -= x * pik;
}

// A run's end with this bit set: its integrals share ik and jk as well as ij (the last index
// runs innermost in a quartet), and none of them touches those three through another position.
constexpr uint32_t kNunuTriple = 0x80000000u;
// ... with this bit: they share il and jl (k runs with l fixed, as over an s shell of l).
constexpr uint32_t kNunuTripleL = 0x40000000u;
constexpr uint32_t kNunuTags = kNunuTriple | kNunuTripleL;

// One integral of a triple run: ij and the positions A and A + 2 (ik and jk, or il and jl) in
// registers, their densities given; the other three positions loaded one by one (fewer
// operations than unpacking them from two loads). Each element gets its update of nunu_one.
template <int A, class Pos>
inline void nunu_triple(double x, const Pos* __restrict q, const double* __restrict p, double* __restrict k,
                        double pij, double pa, double pb, double& aij, double& aa, double& ab) {
    static_assert(A == 2 || A == 3);
    const Pos kl = q[1];
    aij += 2 * x * p[kl];
    k[kl] += 2 * x * pij;
    if constexpr (A == 2) {
        // ik and jk held: il and jl in memory.
        const Pos il = q[3], jl = q[5];
        const double pil = p[il], pjl = p[jl];
        aa -= x * pjl;
        k[il] -= x * pb;
        ab -= x * pil;
        k[jl] -= x * pa;
    } else {
        // il and jl held: ik and jk in memory.
        const Pos ik = q[2], jk = q[4];
        const double pik = p[ik], pjk = p[jk];
        k[ik] -= x * pb;
        aa -= x * pjk;
        k[jk] -= x * pa;
        ab -= x * pik;
    }
}

// One integral of a run of equal ij: ij in the register, its density given.
template <class Pos>
inline void nunu_in_run(double x, const Pos* __restrict q, const double* __restrict p, double* __restrict k,
                        double pij, double& aij) {
    const Pos kl = q[1], ik = q[2], il = q[3], jk = q[4], jl = q[5];
    const double pkl = p[kl], pik = p[ik], pil = p[il], pjk = p[jk], pjl = p[jl];
    aij += 2 * x * pkl;
    k[kl] += 2 * x * pij;
    k[ik] -= x * pjl;
    k[il] -= x * pjk;
    k[jk] -= x * pil;
    k[jl] -= x * pik;
}

// The block of a run: kNunuNoBlock, or the index of a pair of nuclear centres A != B such that
// every integral of the run has ij on A and kl on B, so that all its exchange positions (ik, il,
// jk, jl) lie in the A-B block of the density.
constexpr uint8_t kNunuNoBlock = 0xff;

// zero[b] = true for each block b = block_of[a * ncentre + c] (a != c) of the packed density p of
// n functions (centre[f] the centre of function f) whose elements are all zero, false for the
// others; zero[kNunuNoBlock] false.
inline void nunu_zero_blocks(const double* p, int n, const int* centre, int ncentre, const uint8_t* block_of,
                             bool* zero) {
    for (int b = 0; b <= int(kNunuNoBlock); ++b) zero[b] = false;
    for (int a = 0; a < ncentre; ++a)
        for (int c = 0; c < a; ++c) zero[block_of[size_t(a) * ncentre + c]] = true;
    zero[kNunuNoBlock] = false;
    for (int i = 1; i < n; ++i) {
        const int ci = centre[i];
        const double* row = p + int64_t(i) * (i + 1) / 2;
        for (int j = 0; j < i; ++j)
            if (row[j] != 0 && centre[j] != ci) zero[block_of[size_t(ci) * ncentre + centre[j]]] = false;
    }
}

// k += the contraction of the list with p; positions of type Pos, six per value. Most
// consecutive integrals share ij, and over the last index also ik and jk: over a run those
// elements of k are carried in registers (no other update of the run touches them), so no
// integral waits on the store of the one before; every element still gets the same additions in
// the same order. With run_blk (the block of each run) and zero (per block, true when that block
// of p holds only zeros; false for kNunuNoBlock) a run in a zero block makes only its Coulomb
// updates: its exchange updates subtract x times a zero, which leaves every element of k as it
// was (k starts from +0 and never holds -0).
template <class Pos>
inline void nunu_contract(const std::vector<double>& xs, const Pos* __restrict q, const std::vector<uint32_t>& run_end,
                          const double* __restrict p, double* __restrict k, const uint8_t* run_blk = nullptr,
                          const bool* zero = nullptr) {
    const double* __restrict x2 = xs.data();
    size_t e = 0;
    for (size_t r = 0; r < run_end.size(); ++r) {
        const uint32_t tagged = run_end[r];
        const size_t end = tagged & ~kNunuTags;
        if (run_blk && zero[run_blk[r]]) {
            // ij in the register: the Coulomb updates only.
            const Pos ij = q[6 * e];
            const double pij = p[ij];
            double aij = k[ij];
            for (; e < end; ++e) {
                const Pos kl = q[6 * e + 1];
                aij += 2 * x2[e] * p[kl];
                k[kl] += 2 * x2[e] * pij;
            }
            k[ij] = aij;
            continue;
        }
        if (tagged & kNunuTags) {
            // ij and the two shared exchange positions (ik, jk or il, jl) in registers.
            const int a = (tagged & kNunuTriple) ? 2 : 3;
            const Pos* q0 = q + 6 * e;
            const Pos ij = q0[0], ia = q0[a], ib = q0[a + 2];
            const double pij = p[ij], pa = p[ia], pb = p[ib];
            double aij = k[ij], aa = k[ia], ab = k[ib];
            if (a == 2)
                for (; e < end; ++e) nunu_triple<2>(x2[e], q + 6 * e, p, k, pij, pa, pb, aij, aa, ab);
            else
                for (; e < end; ++e) nunu_triple<3>(x2[e], q + 6 * e, p, k, pij, pa, pb, aij, aa, ab);
            k[ij] = aij, k[ia] = aa, k[ib] = ab;
            continue;
        }
        if (end == e + 1) {
            nunu_one(x2[e], q + 6 * e, p, k);
            ++e;
            continue;
        }
        const Pos ij = q[6 * e];
        const double pij = p[ij];
        double acc = k[ij];
        for (; e < end; ++e) nunu_in_run(x2[e], q + 6 * e, p, k, pij, acc);
        k[ij] = acc;
    }
}

// The list cut into runs, by the end of each run: runs of equal ij (the bra pair of a quartet),
// and within them runs of equal ij, ik and jk, tagged kNunuTriple, or of equal ij, il and jl,
// tagged kNunuTripleL. An integral that also updates its own ij through another of its positions
// is a run by itself. With blk (the block of each integral) a run also keeps to one block. The
// list must hold fewer than 2^30 integrals (the tags take the top two bits of an end).
template <class Pos>
inline std::vector<uint32_t> nunu_runs(const Pos* q, size_t m, const uint8_t* blk = nullptr) {
    std::vector<uint32_t> ends;
    auto self = [&](size_t e) {
        const Pos* r = q + 6 * e;
        return r[1] == r[0] || r[2] == r[0] || r[3] == r[0] || r[4] == r[0] || r[5] == r[0];
    };
    // ij and the held positions a and a + 2 distinct, and none of them updated again through
    // another position.
    auto apart = [&](size_t e, int a) {
        const Pos* r = q + 6 * e;
        if (self(e) || r[a] == r[a + 2]) return false;
        for (int s = 1; s < 6; ++s)
            if (s != a && s != a + 2 && (r[s] == r[a] || r[s] == r[a + 2])) return false;
        return true;
    };
    auto same3 = [&](size_t e, size_t f, int a) {
        return q[6 * e] == q[6 * f] && q[6 * e + a] == q[6 * f + a] && q[6 * e + a + 2] == q[6 * f + a + 2];
    };
    auto triple_from = [&](size_t e, int a) {
        size_t f = e;
        if (apart(e, a))
            while (f < m && same3(e, f, a) && apart(f, a) && (!blk || blk[f] == blk[e])) ++f;
        return f;
    };
    // The tag of a triple run from e and its end (e when none of two or more starts there).
    auto triple = [&](size_t e, uint32_t& tag) {
        size_t f = triple_from(e, 2);
        tag = kNunuTriple;
        if (f < e + 2) {
            f = triple_from(e, 3);
            tag = kNunuTripleL;
        }
        return f >= e + 2 ? f : e;
    };
    for (size_t e = 0; e < m;) {
        uint32_t tag = 0;
        size_t f = triple(e, tag);
        if (f > e) {
            ends.push_back(uint32_t(f) | tag);
            e = f;
            continue;
        }
        f = e + 1;
        if (!self(e))
            while (f < m && q[6 * f] == q[6 * e] && !self(f) && (!blk || blk[f] == blk[e]) && triple(f, tag) == f) ++f;
        ends.push_back(uint32_t(f));
        e = f;
    }
    return ends;
}
}  // namespace korvid
