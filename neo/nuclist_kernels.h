// The contractions of the in-memory nuclear integral lists with a density: the inner loops of
// the nuclear SCF (nucleus-nucleus) and of every electronic iteration (electron-nucleus).
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cpu.h"

namespace korvid {

// The electron-nucleus list by shell quartet. A quartet's kept integrals form a block of R rows
// (its nuclear pairs) by C columns (its electronic pairs), both in the order of the quartet's
// walk, stored column by column, with a zero where the cut-off dropped an integral: one label a
// row and a column instead of two an integral, and the fields run over whole columns and rows.
// The contractions below subtract the same products from every element in the order of the list
// (a quartet after the other; within one, a nuclear pair's integrals by column and an electronic
// pair's by row), so they give the bits of the plain loop over the list: a zero subtracts +0 or
// -0, which leaves any element but -0 as it was, and the fields start from +0 and never reach -0.
template <class Pos>
struct ElnuBlocks {
    static constexpr Pos kMark = Pos(Pos(1) << (8 * sizeof(Pos) - 1)), kMask = Pos(~kMark);
    std::vector<double> x;         // the blocks one after another, each column by column
    std::vector<Pos> row;          // the packed nuclear pair of each row, kMark on a diagonal pair
    std::vector<Pos> col;          // the packed electronic pair of each column
    std::vector<uint32_t> shape;   // R << 16 | C of each block
    std::vector<uint64_t> kept;    // a bit a stored value: set for an integral of the list
    size_t count = 0;              // the integrals (set bits)

    // One quartet, straight from its computed block: the value of candidate row r (nuclear pair
    // rpos[r], with its mark) and column c (electronic pair cpos[c]) is g[roff[r] + coff[c]],
    // the rows in the order of the quartet's walk and, within a row, the columns. The values that
    // reach the cut-off (not below it) are its integrals, each times scale; the rows and columns
    // with none are left out. When fewer than half the values of the block would be integrals,
    // each row is a block of its own. Returns the integrals added, or -1 (nothing added) when the
    // stored values would exceed cap.
    int64_t add_quartet(const double* g, const int64_t* roff, const Pos* rpos, int nr, const int64_t* coff,
                        const Pos* cpos, int nc, double scale, double cutoff, size_t cap) {
        static thread_local std::vector<uint8_t> keep, colhit;
        static thread_local std::vector<double> val;
        static thread_local std::vector<int> rows, cols, rowlen;
        keep.resize(size_t(nr) * nc);
        val.resize(size_t(nr) * nc);
        colhit.assign(size_t(nc), 0);
        rows.clear(), cols.clear(), rowlen.clear();
        size_t n = 0;
        for (int r = 0; r < nr; ++r) {
            const double* gr = g + roff[r];
            uint8_t* __restrict kr = keep.data() + size_t(r) * nc;
            double* __restrict vr = val.data() + size_t(r) * nc;
            int len = 0;
            for (int c = 0; c < nc; ++c) {
                const double v = gr[coff[c]];
                const bool k = !(std::fabs(v) < cutoff);
                kr[c] = k;
                vr[c] = k ? v * scale : 0.0;
                colhit[c] |= k;
                len += k;
            }
            if (len) rows.push_back(r), rowlen.push_back(len);
            n += size_t(len);
        }
        if (n == 0) return 0;
        for (int c = 0; c < nc; ++c)
            if (colhit[c]) cols.push_back(c);
        const size_t R = rows.size(), C = cols.size(), base = x.size();
        const bool split = R * C > 2 * n + 8;
        const size_t add = split ? n : R * C;
        if (base + add > cap) return -1;
        x.resize(base + add);
        kept.resize((base + add + 63) / 64, 0);
        double* __restrict out = x.data() + base;
        size_t t = base;
        if (split) {
            for (size_t u = 0; u < R; ++u) {
                const int r = rows[u];
                const uint8_t* kr = keep.data() + size_t(r) * nc;
                const double* vr = val.data() + size_t(r) * nc;
                shape.push_back(uint32_t(1u << 16 | unsigned(rowlen[u])));
                row.push_back(rpos[r]);
                for (int c = 0; c < nc; ++c)
                    if (kr[c]) col.push_back(cpos[c]), *out++ = vr[c];
            }
            for (; t < base + add; ++t) kept[t / 64] |= uint64_t(1) << (t % 64);
        } else {
            shape.push_back(uint32_t(R << 16 | C));
            for (const int r : rows) row.push_back(rpos[r]);
            for (const int c : cols) col.push_back(cpos[c]);
            for (size_t u = 0; u < C; ++u) {
                const int c = cols[u];
                for (size_t v = 0; v < R; ++v, ++t) {
                    const size_t at = size_t(rows[v]) * nc + c;
                    *out++ = val[at];
                    kept[t / 64] |= uint64_t(keep[at]) << (t % 64);
                }
            }
        }
        count += n;
        return int64_t(n);
    }

    // Each integral in the order of the list: each(x, nuclear pair, electronic pair), the pairs
    // without marks.
    template <class Each>
    void each(Each&& f) const {
        size_t t0 = 0, r0 = 0, c0 = 0;
        for (const uint32_t sh : shape) {
            const size_t R = sh >> 16, C = sh & 0xffff;
            for (size_t r = 0; r < R; ++r)
                for (size_t c = 0; c < C; ++c) {
                    const size_t t = t0 + c * R + r;
                    if (kept[t / 64] >> (t % 64) & 1) f(x[t], Pos(row[r0 + r] & kMask), col[c0 + c]);
                }
            t0 += R * C, r0 += R, c0 += C;
        }
    }

};

// to[row] -= x * d2[col] over the list: the field on the nuclei, from the electronic density
// with its off-diagonal elements doubled (d2). The vector form takes four rows of a block side by
// side.
template <class Pos>
inline void elnu_on_nuclei_plain(const ElnuBlocks<Pos>& l, const double* __restrict d2, double* __restrict to) {
    const double* __restrict x = l.x.data();
    const Pos* rp = l.row.data();
    const Pos* cp = l.col.data();
    for (const uint32_t sh : l.shape) {
        const int R = int(sh >> 16), C = int(sh & 0xffff);
        for (int r = 0; r < R; ++r) {
            const Pos t = rp[r] & ElnuBlocks<Pos>::kMask;
            double v = to[t];
            for (int c = 0; c < C; ++c) v -= x[c * R + r] * d2[cp[c]];
            to[t] = v;
        }
        x += R * C, rp += R, cp += C;
    }
}
template <class Pos>
[[gnu::target("avx2")]] void elnu_on_nuclei_avx2(const ElnuBlocks<Pos>& l, const double* __restrict d2,
                                                 double* __restrict to) {
    constexpr Pos M = ElnuBlocks<Pos>::kMask;
    const double* __restrict x = l.x.data();
    const Pos* rp = l.row.data();
    const Pos* cp = l.col.data();
    for (const uint32_t sh : l.shape) {
        const int R = int(sh >> 16), C = int(sh & 0xffff);
        int r = 0;
        for (; r + 4 <= R; r += 4) {
            const Pos t0 = rp[r] & M, t1 = rp[r + 1] & M, t2 = rp[r + 2] & M, t3 = rp[r + 3] & M;
            __m256d v = _mm256_setr_pd(to[t0], to[t1], to[t2], to[t3]);
            for (int c = 0; c < C; ++c)
                v = _mm256_sub_pd(v, _mm256_mul_pd(_mm256_loadu_pd(x + c * R + r), _mm256_broadcast_sd(d2 + cp[c])));
            alignas(32) double o[4];
            _mm256_store_pd(o, v);
            to[t0] = o[0], to[t1] = o[1], to[t2] = o[2], to[t3] = o[3];
        }
        if (r + 2 <= R) {
            const Pos t0 = rp[r] & M, t1 = rp[r + 1] & M;
            __m128d v = _mm_setr_pd(to[t0], to[t1]);
            for (int c = 0; c < C; ++c) v = _mm_sub_pd(v, _mm_mul_pd(_mm_loadu_pd(x + c * R + r), _mm_set1_pd(d2[cp[c]])));
            to[t0] = _mm_cvtsd_f64(v), to[t1] = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
            r += 2;
        }
        if (r < R) {
            const Pos t = rp[r] & M;
            double v = to[t];
            for (int c = 0; c < C; ++c) v -= x[c * R + r] * d2[cp[c]];
            to[t] = v;
        }
        x += R * C, rp += R, cp += C;
    }
}

// to[col] -= x * s[row] over the list, s = twice the nuclear density p (once on a diagonal pair):
// the field on the electrons. The vector form takes four columns of a block side by side.
template <class Pos>
inline void elnu_on_electrons_plain(const ElnuBlocks<Pos>& l, const double* __restrict p, double* __restrict to,
                                    std::vector<double>& s) {
    const double* __restrict x = l.x.data();
    const Pos* rp = l.row.data();
    const Pos* cp = l.col.data();
    for (const uint32_t sh : l.shape) {
        const int R = int(sh >> 16), C = int(sh & 0xffff);
        if (s.size() < size_t(R)) s.resize(size_t(R));
        for (int r = 0; r < R; ++r)
            s[r] = ((rp[r] & ElnuBlocks<Pos>::kMark) ? 1.0 : 2.0) * p[rp[r] & ElnuBlocks<Pos>::kMask];
        for (int c = 0; c < C; ++c) {
            double v = to[cp[c]];
            for (int r = 0; r < R; ++r) v -= x[c * R + r] * s[r];
            to[cp[c]] = v;
        }
        x += R * C, rp += R, cp += C;
    }
}
template <class Pos>
[[gnu::target("avx2")]] void elnu_on_electrons_avx2(const ElnuBlocks<Pos>& l, const double* __restrict p,
                                                    double* __restrict to, std::vector<double>& sv) {
    const double* __restrict x = l.x.data();
    const Pos* rp = l.row.data();
    const Pos* cp = l.col.data();
    for (const uint32_t sh : l.shape) {
        const int R = int(sh >> 16), C = int(sh & 0xffff);
        if (sv.size() < size_t(R)) sv.resize(size_t(R));
        double* __restrict s = sv.data();
        for (int r = 0; r < R; ++r)
            s[r] = ((rp[r] & ElnuBlocks<Pos>::kMark) ? 1.0 : 2.0) * p[rp[r] & ElnuBlocks<Pos>::kMask];
        int c = 0;
        for (; c + 4 <= C; c += 4) {
            __m256d v = _mm256_setr_pd(to[cp[c]], to[cp[c + 1]], to[cp[c + 2]], to[cp[c + 3]]);
            const double* __restrict x0 = x + c * R;
            int r = 0;
            // Four rows of the four columns at a time, turned so that each vector is one row.
            for (; r + 4 <= R; r += 4) {
                const __m256d a0 = _mm256_loadu_pd(x0 + r), a1 = _mm256_loadu_pd(x0 + R + r),
                              a2 = _mm256_loadu_pd(x0 + 2 * R + r), a3 = _mm256_loadu_pd(x0 + 3 * R + r);
                const __m256d u0 = _mm256_unpacklo_pd(a0, a1), u1 = _mm256_unpackhi_pd(a0, a1),
                              u2 = _mm256_unpacklo_pd(a2, a3), u3 = _mm256_unpackhi_pd(a2, a3);
                v = _mm256_sub_pd(v, _mm256_mul_pd(_mm256_permute2f128_pd(u0, u2, 0x20), _mm256_broadcast_sd(s + r)));
                v = _mm256_sub_pd(v, _mm256_mul_pd(_mm256_permute2f128_pd(u1, u3, 0x20), _mm256_broadcast_sd(s + r + 1)));
                v = _mm256_sub_pd(v, _mm256_mul_pd(_mm256_permute2f128_pd(u0, u2, 0x31), _mm256_broadcast_sd(s + r + 2)));
                v = _mm256_sub_pd(v, _mm256_mul_pd(_mm256_permute2f128_pd(u1, u3, 0x31), _mm256_broadcast_sd(s + r + 3)));
            }
            for (; r < R; ++r)
                v = _mm256_sub_pd(v, _mm256_mul_pd(_mm256_setr_pd(x0[r], x0[R + r], x0[2 * R + r], x0[3 * R + r]),
                                                   _mm256_broadcast_sd(s + r)));
            alignas(32) double o[4];
            _mm256_store_pd(o, v);
            to[cp[c]] = o[0], to[cp[c + 1]] = o[1], to[cp[c + 2]] = o[2], to[cp[c + 3]] = o[3];
        }
        for (; c < C; ++c) {
            double v = to[cp[c]];
            for (int r = 0; r < R; ++r) v -= x[c * R + r] * s[r];
            to[cp[c]] = v;
        }
        x += R * C, rp += R, cp += C;
    }
}

// The two fields by the vector forms where the processor has them (the same bits either way).
template <class Pos>
inline void elnu_on_nuclei(const ElnuBlocks<Pos>& l, const double* d2, double* to, bool vector = CPU_AVX2) {
    if (vector)
        elnu_on_nuclei_avx2(l, d2, to);
    else
        elnu_on_nuclei_plain(l, d2, to);
}
template <class Pos>
inline void elnu_on_electrons(const ElnuBlocks<Pos>& l, const double* p, double* to, bool vector = CPU_AVX2) {
    static thread_local std::vector<double> s;
    if (vector)
        elnu_on_electrons_avx2(l, p, to, s);
    else
        elnu_on_electrons_plain(l, p, to, s);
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
