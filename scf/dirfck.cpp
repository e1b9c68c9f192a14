// Direct Fock build: the two-electron part of the Fock matrices accumulated quartet by quartet as
// the integrals are computed, and the shell-pair density maxima that screen the quartets.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/cpu.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/nlrc.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/schwarz.h"
#include "integrals/rys2e.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

// Adds the integrals of the quartet in work to the Fock matrices of the SCF type; nint counts those
// at or above the cut-off.
void dirfck(const Word8& scftyp, const int32_t* ia, const double* d1, double* f1, const double* d2, double* f2,
            const double* ghondo, int64_t l2, int64_t& nint, int32_t nfock);
// Largest density magnitude of every shell pair into dsh (packed over shell pairs from dsh[0]).
void shlden(const Word8& scftyp, const double* da, const double* db, const double* dgvb, double* dsh,
            const int32_t* ia, int offset, int64_t l2, int ndm);

namespace {

enum class Kind { rhf, uhf, gvb, other };

// Called once per quartet: the words are made once.
Kind kind_of(const Word8& w) {
    static const Word8 rhf("RHF"), uhf("UHF"), rohf("ROHF"), gvb("GVB");
    if (w == rhf) return Kind::rhf;
    if (w == uhf || w == rohf) return Kind::uhf;
    if (w == gvb) return Kind::gvb;
    return Kind::other;
}

// Index triples of one integral after ordering, and its degeneracy-weighted value.
struct Slots {
    int64_t ij, kl, ik, il, jk, jl;
};

// Visits every integral of the quartet that passes the cut-off with its six packed positions.
template <class Acc>
inline void each_integral(const int32_t* ia, const double* g, int64_t& nint, Acc&& acc) {
    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
    const bool iandj = A == B, kandl = C == D, same = A == C && B == D;
    MISC.iandj = iandj, MISC.kandl = kandl, MISC.same = same;
    const int a0 = NSHEL.kmin[A], b0 = NSHEL.kmin[B], c0 = NSHEL.kmin[C], d0 = NSHEL.kmin[D];
    const int a1 = NSHEL.kmax[A], b1 = NSHEL.kmax[B], c1 = NSHEL.kmax[C], d1 = NSHEL.kmax[D];
    const int la = NSHEL.kloc[A] - a0, lb = NSHEL.kloc[B] - b0, lc = NSHEL.kloc[C] - c0, ld = NSHEL.kloc[D] - d0;
    SHLNOS.loci = la, SHLNOS.locj = lb, SHLNOS.lock = lc, SHLNOS.locl = ld;
    SHLNOS.mini = a0, SHLNOS.minj = b0, SHLNOS.mink = c0, SHLNOS.minl = d0;
    SHLNOS.maxi = a1, SHLNOS.maxj = b1, SHLNOS.maxk = c1, SHLNOS.maxl = d1;
    const double cutoff = SHLT.cutoff;
    int64_t used = 0;
    int ab = 0;
    for (int a = a0; a <= a1; ++a) {
        const int bmax = iandj ? a : b1;
        for (int b = b0; b <= bmax; ++b) {
            ++ab;
            int cd = 0;
            const double* gab = g + (a - a0) * s1 + (b - b0) * s2;
            for (int c = c0; c <= c1; ++c) {
                const int dmax = kandl ? c : d1;
                const double* gabc = gab + (c - c0) * s3;
                for (int d = d0; d <= dmax; ++d) {
                    // (IJ|IJ): the kl pairs after the ij pair repeat integrals already taken.
                    if (same && ++cd > ab) goto next_b;
                    double v = gabc[(d - d0) * s4];
                    if (std::fabs(v) < cutoff) continue;
                    ++used;
                    int i = la + a, j = lb + b, k = lc + c, l = ld + d;
                    if (i < j) std::swap(i, j);
                    if (k < l) std::swap(k, l);
                    if (i < k || (i == k && j < l)) {
                        std::swap(i, k);
                        std::swap(j, l);
                    }
                    if (i == j) v *= 0.5;
                    if (k == l) v *= 0.5;
                    if (i == k && j == l) v *= 0.5;
                    Slots s;
                    s.ij = ia[i] + j, s.kl = ia[k] + l, s.ik = ia[i] + k, s.il = ia[i] + l;
                    s.jk = j >= k ? ia[j] + k : ia[k] + j;
                    s.jl = j >= l ? ia[j] + l : ia[l] + j;
                    acc(s, v);
                }
            }
        next_b:;
        }
    }
    nint += used;
}

// Quartets of shells of at most kDense functions (up to f) take the block road: the unique
// integrals of the block are copied once into a full block, every symmetry image written out and
// weighted by 1/2 for each pair of equal shells and for a pair of equal shell pairs, so that the
// six Fock blocks of the quartet are plain contractions of the full block with six density
// blocks. The densities are read from, and the Fock blocks added to, square matrices that
// direct_fock unpacks before and folds into the packed ones after its loop over the quartets.
constexpr int kDense = 10;

struct DenseQuartet {
    int n[4];      // functions of the shells in positions a, b | c, d
    int first[4];  // their first functions, counted from 0
    bool distinct; // four different shells: src and t give the engine's block and its strides
    const double* src;
    int64_t t[4];
    alignas(32) double g[kDense * kDense * kDense * kDense];  // rows padded: 100 is a multiple of 4
};
DenseQuartet QUARTET;

// The square matrices of one build (n x n, function i in row and column i - 1). RHF: dj the
// density, fj the Fock matrix (Coulomb and exchange). UHF and ROHF: dj the total density, dk1 and
// dk2 the spin densities, fj the Coulomb part, fk1 and fk2 the exchange parts of the two spins.
struct Square {
    bool armed = false;
    int n = 0;
    std::vector<double> dj, dk1, dk2, fj, fk1, fk2;
};
Square SQUARE;

// Rows of the full block (the ket positions c, d) are padded with zeros to whole groups of four.
constexpr int padded(int cd) { return (cd + 3) & ~3; }

int dense_slot(int n) {
    switch (n) {
        case 1: return 0;
        case 3: return 1;
        case 4: return 2;
        case 6: return 3;
        case 10: return 4;
        default: return -1;
    }
}

// The quartet of ERIOUT into QUARTET with the integrals below the cut-off as zeros; used counts the
// unique ones kept. The pair with more functions becomes the ket and its larger shell the last
// position (the contraction's inner runs). False (nothing done) when a shell is too large.
bool gather_quartet(const double* g, double cutoff, int64_t& used) {
    const int sh[4] = {ERIOUT.ish, ERIOUT.jsh, ERIOUT.ksh, ERIOUT.lsh};
    const int64_t st[4] = {ERIOUT.ist, ERIOUT.jst, ERIOUT.kst, ERIOUT.lst};
    int n[4];
    for (int k = 0; k < 4; ++k) {
        n[k] = NSHEL.kmax[sh[k]] - NSHEL.kmin[sh[k]] + 1;
        if (dense_slot(n[k]) < 0) return false;
    }
    const bool iandj = sh[0] == sh[1], kandl = sh[2] == sh[3], same = sh[0] == sh[2] && sh[1] == sh[3];
    MISC.iandj = iandj, MISC.kandl = kandl, MISC.same = same;
    int pos[4] = {0, 1, 2, 3};  // original position of each new one
    if (n[0] * n[1] > n[2] * n[3]) pos[0] = 2, pos[1] = 3, pos[2] = 0, pos[3] = 1;
    // The engine's unit stride last where the ket has it (a contiguous copy), else the larger shell.
    if (st[pos[2]] == 1 || (st[pos[3]] != 1 && n[pos[2]] > n[pos[3]])) std::swap(pos[2], pos[3]);
    DenseQuartet& q = QUARTET;
    for (int k = 0; k < 4; ++k) q.n[k] = n[pos[k]], q.first[k] = NSHEL.kloc[sh[pos[k]]] - 1;
    q.distinct = !iandj && !kandl && !same;
    if (q.distinct) {
        // Copied by the contraction itself, which knows the shapes.
        for (int k = 0; k < 4; ++k) q.t[k] = st[pos[k]];
        q.src = g;
        return true;
    }
    const double w = (iandj ? 0.5 : 1.0) * (kandl ? 0.5 : 1.0) * (same ? 0.5 : 1.0);
    // Stride in the full block of each original position.
    int64_t ls[4];
    const int64_t cd = q.n[2] * q.n[3], cdp = padded(int(cd));
    const int64_t dense_stride[4] = {int64_t(q.n[1]) * cdp, cdp, q.n[3], 1};
    for (int k = 0; k < 4; ++k) ls[pos[k]] = dense_stride[k];
    double* out = q.g;
    for (int64_t r = 0; r < int64_t(q.n[0]) * q.n[1]; ++r)
        for (int64_t e = cd; e < cdp; ++e) out[r * cdp + e] = 0.0;
    int64_t kept = 0;
    // The unique integrals in the order of the element-wise road, each written to all its images.
    int ab = 0;
    for (int a = 0; a < n[0]; ++a) {
        const int bmax = iandj ? a : n[1] - 1;
        for (int b = 0; b <= bmax; ++b) {
            ++ab;
            int cd = 0;
            for (int c = 0; c < n[2]; ++c) {
                const int dmax = kandl ? c : n[3] - 1;
                for (int d = 0; d <= dmax; ++d) {
                    if (same && ++cd > ab) goto next_b;
                    double v = g[a * st[0] + b * st[1] + c * st[2] + d * st[3]];
                    if (std::fabs(v) < cutoff)
                        v = 0.0;
                    else
                        ++kept, v *= w;
                    auto put = [&](int x0, int x1, int x2, int x3) {
                        out[x0 * ls[0] + x1 * ls[1] + x2 * ls[2] + x3 * ls[3]] = v;
                        if (iandj) out[x1 * ls[0] + x0 * ls[1] + x2 * ls[2] + x3 * ls[3]] = v;
                        if (kandl) out[x0 * ls[0] + x1 * ls[1] + x3 * ls[2] + x2 * ls[3]] = v;
                        if (iandj && kandl) out[x1 * ls[0] + x0 * ls[1] + x3 * ls[2] + x2 * ls[3]] = v;
                    };
                    put(a, b, c, d);
                    if (same) put(c, d, a, b);
                }
            }
        next_b:;
        }
    }
    used += kept;
    return true;
}

// The block of four different shells from the engine's layout (strides t) into out, the integrals
// below the cut-off as zeros; returns the number kept.
template <int NC, int ND>
[[gnu::always_inline]] inline int64_t gather_body(const double* __restrict g, int na, int nb, const int64_t* t,
                                                  double cutoff, double* __restrict out) {
    int64_t kept = 0;
    const int64_t t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3];
    for (int a = 0; a < na; ++a)
        for (int b = 0; b < nb; ++b) {
            const double* base = g + a * t0 + b * t1;
            if (t3 == 1) {
                for (int c = 0; c < NC; ++c)
                    for (int d = 0; d < ND; ++d) {
                        const double v = base[c * t2 + d];
                        const bool keep = !(std::fabs(v) < cutoff);
                        kept += keep;
                        out[c * ND + d] = keep ? v : 0.0;
                    }
            } else {
                for (int c = 0; c < NC; ++c)
                    for (int d = 0; d < ND; ++d) {
                        const double v = base[c * t2 + d * t3];
                        const bool keep = !(std::fabs(v) < cutoff);
                        kept += keep;
                        out[c * ND + d] = keep ? v : 0.0;
                    }
            }
            for (int e = NC * ND; e < padded(NC * ND); ++e) out[e] = 0.0;
            out += padded(NC * ND);
        }
    return kept;
}

// The Fock blocks of the full block g (na x nb rows of NC x ND, padded) from the square matrices
// of n functions: with J the Coulomb blocks (ab) += cj g dj(cd) and (cd) += cj dj(ab) g into fj,
// with K the exchange blocks (ac) += ck sum g(a,b,c,d) dk(b,d), (ad), (bc), (bd) likewise into fk.
// Every density element a row needs is laid out over the row's (c, d) positions, so that each term
// is one pass along the padded row; the row's Coulomb sum is taken in four interleaved partial
// sums. Each block is summed in the quartet first, in a fixed order whatever the vector width.
template <int NC, int ND, bool J, bool K>
[[gnu::always_inline]] inline void contract_body(const double* __restrict g, int na, int nb, const int* first,
                                                 int64_t n, const double* __restrict dj,
                                                 const double* __restrict dk, double* fj, double* fk, double cj,
                                                 double ck) {
    constexpr int CD = NC * ND, P = padded(CD);
    const int64_t fa = first[0], fb = first[1], fc = first[2], fd = first[3];
    // Over (c, d) of a row: the Coulomb density dj(c, d); per b the exchange densities dk(b, c)
    // and dk(b, d); their sums: (cd) of the Coulomb block, and per b the terms of (bd) and (bc)
    // before their sums over c and over d.
    alignas(32) double djcd[P], jcd[P];
    alignas(32) double xbc[kDense][P], xbd[kDense][P], kbdx[kDense][P], kbcx[kDense][P];
    if constexpr (J)
        for (int e = 0; e < P; ++e) {
            djcd[e] = e < CD ? dj[(fc + e / ND) * n + fd + e % ND] : 0.0;
            jcd[e] = 0.0;
        }
    if constexpr (K)
        for (int b = 0; b < nb; ++b) {
            const double* dkb = dk + (fb + b) * n;
            for (int e = 0; e < P; ++e) {
                xbc[b][e] = e < CD ? dkb[fc + e / ND] : 0.0;
                xbd[b][e] = e < CD ? dkb[fd + e % ND] : 0.0;
                kbdx[b][e] = kbcx[b][e] = 0.0;
            }
        }
    for (int a = 0; a < na; ++a) {
        const double* dka = dk + (fa + a) * n;
        // Per a the exchange densities dk(a, c) and dk(a, d) over the row, and the terms of (ad)
        // and (ac) before their sums.
        alignas(32) double xac[P], xad[P], kadx[P], kacx[P];
        if constexpr (K)
            for (int e = 0; e < P; ++e) {
                xac[e] = e < CD ? dka[fc + e / ND] : 0.0;
                xad[e] = e < CD ? dka[fd + e % ND] : 0.0;
                kadx[e] = kacx[e] = 0.0;
            }
        double* fja = fj + (fa + a) * n + fb;
        for (int b = 0; b < nb; ++b) {
            const double* __restrict v = g + (a * nb + b) * P;
            if constexpr (J) {
                const double dab = dj[(fa + a) * n + fb + b];
                double jp[4] = {0.0, 0.0, 0.0, 0.0};
                for (int e = 0; e < P; e += 4)
                    for (int k = 0; k < 4; ++k) {
                        jcd[e + k] += dab * v[e + k];
                        jp[k] += v[e + k] * djcd[e + k];
                    }
                fja[b] += cj * ((jp[0] + jp[1]) + (jp[2] + jp[3]));
            }
            if constexpr (K) {
                const double* __restrict bc = xbc[b];
                const double* __restrict bd = xbd[b];
                double* __restrict sbd = kbdx[b];
                double* __restrict sbc = kbcx[b];
                for (int e = 0; e < P; ++e) {
                    sbd[e] += xac[e] * v[e];
                    kadx[e] += bc[e] * v[e];
                    kacx[e] += v[e] * bd[e];
                    sbc[e] += v[e] * xad[e];
                }
            }
        }
        if constexpr (K) {
            double* row = fk + (fa + a) * n;
            for (int d = 0; d < ND; ++d) {
                double s = 0.0;
                for (int c = 0; c < NC; ++c) s += kadx[c * ND + d];
                row[fd + d] += ck * s;
            }
            for (int c = 0; c < NC; ++c) {
                double s = 0.0;
                for (int d = 0; d < ND; ++d) s += kacx[c * ND + d];
                row[fc + c] += ck * s;
            }
        }
    }
    if constexpr (J)
        for (int c = 0; c < NC; ++c) {
            double* row = fj + (fc + c) * n + fd;
            for (int d = 0; d < ND; ++d) row[d] += cj * jcd[c * ND + d];
        }
    if constexpr (K)
        for (int b = 0; b < nb; ++b) {
            double* row = fk + (fb + b) * n;
            for (int d = 0; d < ND; ++d) {
                double s = 0.0;
                for (int c = 0; c < NC; ++c) s += kbdx[b][c * ND + d];
                row[fd + d] += ck * s;
            }
            for (int c = 0; c < NC; ++c) {
                double s = 0.0;
                for (int d = 0; d < ND; ++d) s += kbcx[b][c * ND + d];
                row[fc + c] += ck * s;
            }
        }
}

// The portable form and the 256-bit one (no fused multiply-add: the same bits).
// With copy set the block of four different shells is first copied from the engine's layout.
template <int NC, int ND, bool J, bool K>
int64_t contract(bool copy, double cutoff, int64_t n, const double* dj, const double* dk, double* fj, double* fk,
                 double cj, double ck) {
    DenseQuartet& q = QUARTET;
    const int64_t kept = copy ? gather_body<NC, ND>(q.src, q.n[0], q.n[1], q.t, cutoff, q.g) : 0;
    contract_body<NC, ND, J, K>(q.g, q.n[0], q.n[1], q.first, n, dj, dk, fj, fk, cj, ck);
    return kept;
}
template <int NC, int ND, bool J, bool K>
[[gnu::target("avx2")]] int64_t contract_avx2(bool copy, double cutoff, int64_t n, const double* dj,
                                              const double* dk, double* fj, double* fk, double cj, double ck) {
    DenseQuartet& q = QUARTET;
    const int64_t kept = copy ? gather_body<NC, ND>(q.src, q.n[0], q.n[1], q.t, cutoff, q.g) : 0;
    contract_body<NC, ND, J, K>(q.g, q.n[0], q.n[1], q.first, n, dj, dk, fj, fk, cj, ck);
    return kept;
}

using Contract = int64_t (*)(bool, double, int64_t, const double*, const double*, double*, double*, double, double);

template <int NC, int ND, bool WIDE>
constexpr std::array<Contract, 3> contract_forms() {
    if constexpr (WIDE)
        return {&contract_avx2<NC, ND, true, true>, &contract_avx2<NC, ND, true, false>,
                &contract_avx2<NC, ND, false, true>};
    else
        return {&contract<NC, ND, true, true>, &contract<NC, ND, true, false>, &contract<NC, ND, false, true>};
}

// Forms by the slots of NC and ND (1, 3, 4, 6, 10 functions): J and K, J alone, K alone.
constexpr int kDims[5] = {1, 3, 4, 6, 10};
using Forms = std::array<std::array<std::array<Contract, 3>, 5>, 5>;
template <int S, bool WIDE>
constexpr std::array<std::array<Contract, 3>, 5> row_of_forms() {
    return {contract_forms<kDims[S], 1, WIDE>(), contract_forms<kDims[S], 3, WIDE>(),
            contract_forms<kDims[S], 4, WIDE>(), contract_forms<kDims[S], 6, WIDE>(),
            contract_forms<kDims[S], 10, WIDE>()};
}
template <bool WIDE>
constexpr Forms all_forms() {
    return {row_of_forms<0, WIDE>(), row_of_forms<1, WIDE>(), row_of_forms<2, WIDE>(), row_of_forms<3, WIDE>(),
            row_of_forms<4, WIDE>()};
}
const Forms CONTRACT_PORTABLE = all_forms<false>(), CONTRACT_WIDE = all_forms<true>();
const Forms* CONTRACT = CPU_AVX2 ? &CONTRACT_WIDE : &CONTRACT_PORTABLE;

// Which blocks a contraction forms.
enum Form { both = 0, coulomb = 1, exchange = 2 };

// Returns the integrals kept when copy is set (the first contraction of a quartet of four
// different shells).
int64_t contract_quartet(Form form, bool copy, double cutoff, const double* dj, const double* dk, double* fj,
                         double* fk, double cj, double ck) {
    const DenseQuartet& q = QUARTET;
    return (*CONTRACT)[dense_slot(q.n[2])][dense_slot(q.n[3])][form](copy, cutoff, SQUARE.n, dj, dk, fj, fk, cj, ck);
}

// Unpacks the densities into the square matrices and clears the square Fock matrices.
void arm_square(bool open, const double* da, const double* db, const int32_t* ia) {
    Square& q = SQUARE;
    const int n = INFOA.num;
    const size_t n2 = size_t(n) * n;
    q.n = n;
    auto unpack = [&](std::vector<double>& m, const double* p, const double* p2) {
        m.resize(n2);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                const double v = p2 ? p[ia[i + 1] + j] + p2[ia[i + 1] + j] : p[ia[i + 1] + j];
                m[size_t(i) * n + j] = m[size_t(j) * n + i] = v;
            }
    };
    auto clear = [&](std::vector<double>& m) { m.assign(n2, 0.0); };
    if (open) {
        unpack(q.dj, da, db);
        unpack(q.dk1, da, nullptr);
        unpack(q.dk2, db, nullptr);
        clear(q.fj), clear(q.fk1), clear(q.fk2);
    } else {
        unpack(q.dj, da, nullptr);
        clear(q.fj);
    }
    q.armed = true;
}

// Adds the square Fock matrices into the packed ones: element (i, j) of the packed matrix takes
// (i, j) and (j, i) of the square ones.
void fold_square(bool open, double* fa, double* fb, const int32_t* ia) {
    Square& q = SQUARE;
    const int n = q.n;
    auto fold = [&](double* f, const std::vector<double>& m, const std::vector<double>* m2) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                const size_t ij = size_t(i) * n + j, ji = size_t(j) * n + i;
                double v = i == j ? m[ij] : m[ij] + m[ji];
                if (m2) v += i == j ? (*m2)[ij] : (*m2)[ij] + (*m2)[ji];
                f[ia[i + 1] + j] += v;
            }
    };
    if (open) {
        fold(fa, q.fj, &q.fk1);
        fold(fb, q.fj, &q.fk2);
    } else {
        fold(fa, q.fj, nullptr);
    }
    q.armed = false;
}

}  // namespace

void dirfck_wide(bool on) { CONTRACT = on && CPU_AVX2 ? &CONTRACT_WIDE : &CONTRACT_PORTABLE; }

void dirfck(const Word8& scftyp, const int32_t* ia, const double* d1, double* f1, const double* d2, double* f2,
            const double* ghondo, int64_t l2, int64_t& nint, int32_t nfock) {
    const Kind kind = kind_of(scftyp);
    const bool lrc = SCFLINKS.lrc != 0;
    // A long-range corrected functional: the attenuated pass gives the whole exact exchange and
    // no Coulomb term, the ordinary pass the Coulomb term alone.
    const bool lrpass = NLRC.lrcop != 0;
    const double x = lrpass ? 1.0 : (lrc ? 0.0 : SCFLINKS.hfscale), c = lrpass ? 0.0 : 1.0;
    const bool pure = SCFLINKS.hfscale == 1.0 && !lrc && !lrpass;
    // Arrays are addressed from 1 like the packed positions.
    const double* D = d1 - 1;
    double* F = f1 - 1;
    if (SQUARE.armed && ((kind == Kind::rhf && nfock == 1) || kind == Kind::uhf) &&
        gather_quartet(ghondo, SHLT.cutoff, nint)) {
        const bool with_j = c != 0.0, with_k = x != 0.0;
        // Neither term (nothing to add): still copied once for the count.
        const Form form = with_j && with_k ? both : (with_j || !with_k ? coulomb : exchange);
        Square& q = SQUARE;
        const bool copy = QUARTET.distinct;
        const double cut = SHLT.cutoff;
        if (kind == Kind::rhf) {
            nint += contract_quartet(form, copy, cut, q.dj.data(), q.dj.data(), q.fj.data(), q.fj.data(), 4.0 * c, -x);
        } else {
            nint += contract_quartet(form, copy, cut, q.dj.data(), q.dk1.data(), q.fj.data(), q.fk1.data(), 4.0 * c,
                                     -2.0 * x);
            if (with_k)
                contract_quartet(exchange, false, cut, q.dj.data(), q.dk2.data(), q.fj.data(), q.fk2.data(), 0.0,
                                 -2.0 * x);
        }
        return;
    }
    switch (kind) {
        case Kind::rhf:
            if (nfock == 1 && pure) {
                each_integral(ia, ghondo, nint, [&](const Slots& s, double v) {
                    const double v4 = 4.0 * v;
                    F[s.ij] += v4 * D[s.kl];
                    F[s.kl] += v4 * D[s.ij];
                    F[s.ik] -= v * D[s.jl];
                    F[s.il] -= v * D[s.jk];
                    F[s.jk] -= v * D[s.il];
                    F[s.jl] -= v * D[s.ik];
                });
            } else {
                // nfock matrices interleaved element by element.
                const int64_t nf = nfock;
                each_integral(ia, ghondo, nint, [&](const Slots& s, double v) {
                    const double v4 = c * 4.0 * v, xv = x * v;
                    for (int64_t m = 0; m < nf; ++m) {
                        auto e = [nf, m](int64_t p) { return (p - 1) * nf + m; };
                        f1[e(s.ij)] += v4 * d1[e(s.kl)];
                        f1[e(s.kl)] += v4 * d1[e(s.ij)];
                        f1[e(s.ik)] -= xv * d1[e(s.jl)];
                        f1[e(s.il)] -= xv * d1[e(s.jk)];
                        f1[e(s.jk)] -= xv * d1[e(s.il)];
                        f1[e(s.jl)] -= xv * d1[e(s.ik)];
                    }
                });
            }
            break;
        case Kind::uhf: {
            const double* DB = d2 - 1;
            double* FB = f2 - 1;
            each_integral(ia, ghondo, nint, [&](const Slots& s, double v) {
                const double cj = c * 4.0 * v * (D[s.kl] + DB[s.kl]);
                const double cj2 = c * 4.0 * v * (D[s.ij] + DB[s.ij]);
                F[s.ij] += cj, FB[s.ij] += cj;
                F[s.kl] += cj2, FB[s.kl] += cj2;
                const double xv = 2.0 * x * v;
                F[s.ik] -= xv * D[s.jl], FB[s.ik] -= xv * DB[s.jl];
                F[s.il] -= xv * D[s.jk], FB[s.il] -= xv * DB[s.jk];
                F[s.jk] -= xv * D[s.il], FB[s.jk] -= xv * DB[s.il];
                F[s.jl] -= xv * D[s.ik], FB[s.jl] -= xv * DB[s.ik];
            });
            break;
        }
        case Kind::gvb: {
            const int nco = GVBWFN.nco;
            const int nop = nco > 0 ? GVBWFN.nham - 1 : GVBWFN.nham;
            each_integral(ia, ghondo, nint, [&](const Slots& s, double v) {
                if (!pure) {
                    if (PAR.maswrk) lwrite(IOFILE.iw, "DIRECT GVB DFT NOT IMPLEMENTED");
                    abrt();
                }
                const double* Dm = D;
                double* Fm = F;
                if (nco > 0) {
                    const double v4 = 4.0 * v;
                    Fm[s.ij] += v4 * Dm[s.kl];
                    Fm[s.kl] += v4 * Dm[s.ij];
                    Fm[s.ik] -= v * Dm[s.jl];
                    Fm[s.il] -= v * Dm[s.jk];
                    Fm[s.jk] -= v * Dm[s.il];
                    Fm[s.jl] -= v * Dm[s.ik];
                    Dm += l2;
                    Fm += l2;
                }
                for (int m = 0; m < nop; ++m, Dm += l2, Fm += 2 * l2) {
                    double* J = Fm;
                    double* K = Fm + l2;
                    const double v4 = 4.0 * v;
                    J[s.ij] += v4 * Dm[s.kl];
                    J[s.kl] += v4 * Dm[s.ij];
                    K[s.ik] += v * Dm[s.jl];
                    K[s.il] += v * Dm[s.jk];
                    K[s.jk] += v * Dm[s.il];
                    K[s.jl] += v * Dm[s.ik];
                }
            });
            break;
        }
        case Kind::other:
            break;
    }
}

void shlden(const Word8& scftyp, const double* da, const double* db, const double* dgvb, double* dsh,
            const int32_t* ia, int, int64_t l2, int ndm) {
    const Kind kind = kind_of(scftyp);
    const int nshell = NSHEL.nshell;
    int64_t pos = 0;
    for (int ii = 1; ii <= nshell; ++ii) {
        const int p0 = NSHEL.kloc[ii], p1 = p0 + NSHEL.kmax[ii] - NSHEL.kmin[ii];
        for (int jj = 1; jj <= ii; ++jj, ++pos) {
            const int q0 = NSHEL.kloc[jj], q1 = q0 + NSHEL.kmax[jj] - NSHEL.kmin[jj];
            double big = 0.0;
            for (int p = p0; p <= p1; ++p)
                for (int q = q0; q <= (ii == jj ? p : q1); ++q) {
                    const int64_t e = ia[p] + q - 1;
                    switch (kind) {
                        case Kind::rhf:
                            big = std::max(big, std::fabs(da[e]));
                            break;
                        case Kind::uhf:
                            big = std::max({big, std::fabs(da[e]), std::fabs(db[e])});
                            break;
                        case Kind::gvb:
                            for (int m = 0; m < ndm; ++m) big = std::max(big, std::fabs(dgvb[m * l2 + e]));
                            break;
                        case Kind::other:
                            break;
                    }
                }
            dsh[pos] = big;
        }
    }
}

namespace {

// Work of the direct builds of one SCF, sized once per SCF outside the quartet loop.
struct DirectWork {
    std::vector<double> xints, dsh, ghondo, ddij;
    int64_t nsh2 = 0;
    bool schwarz = false;
};
DirectWork WORK;

void size_work() {
    set_quartet_layout();
    const int64_t n = SHLEXC.nangm;
    const int64_t nshell = NSHEL.nshell;
    WORK.nsh2 = nshell * (nshell + 1) / 2;
    WORK.xints.assign(size_t(WORK.nsh2), 0.0);
    WORK.dsh.assign(size_t(WORK.nsh2), 0.0);
    WORK.ghondo.assign(size_t(n * n * n * n), 0.0);
    WORK.ddij.assign(size_t(RYS_PAIR_WORK), 0.0);
}

}  // namespace

void direct_setup(bool schwarz, bool record) {
    if (QMFM.qfmm && QFMM_HOOKS.scf_start) QFMM_HOOKS.scf_start();
    size_work();
    const int n = INFOA.num;
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    WORK.schwarz = schwarz;
    if (schwarz && !record)
        schwarz_bounds(WORK.xints.data(), WORK.ghondo.data(), WORK.ddij.data(), WORK.nsh2, INTFIL.inttyp, false);
    else if (schwarz)
        exchng(WORK.xints.data(), WORK.ghondo.data(), WORK.ddij.data(), WORK.nsh2, int64_t(WORK.ghondo.size()),
               INTFIL.inttyp);
}

void direct_fock(const Word8& scftyp, const double* da, const double* db, double* fa, double* fb, bool schwarz,
                 bool fdiff, int64_t& nint, int64_t& nskip) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const int64_t nshell = NSHEL.nshell;
    if (WORK.nsh2 != nshell * (nshell + 1) / 2 || WORK.ghondo.empty()) size_work();
    if (schwarz && !WORK.schwarz) direct_setup(true);
    const Kind kind = kind_of(scftyp);
    if (kind == Kind::other || kind == Kind::gvb) {
        // The drivers hand only RHF, UHF and ROHF densities in this layout; the GVB driver builds
        // its Fock operators through direct_fock_gvb.
        if (PAR.maswrk)
            lwrite(IOFILE.iw, "DIRFCK: SCFTYP=" + scftyp.trimmed() + " DENSITIES DO NOT GO THROUGH THE RHF/UHF/ROHF DIRECT FOCK BUILD.");
        abrt();
    }
    const bool open = kind == Kind::uhf;
    std::fill(fa, fa + l2, 0.0);
    if (open) std::fill(fb, fb + l2, 0.0);
    const int32_t* ia = IJPAIR.ia.data();
    if (QMFM.qfmm && QFMM_HOOKS.fock) {
        QFMM_HOOKS.fock(da, db, fa, fb, open, nint, nskip);
        for (double* f : {fa, open ? fb : nullptr}) {
            if (!f) continue;
            for (int64_t k = 0; k < l2; ++k) f[k] *= 0.5;
            for (int i = 1; i <= n; ++i) f[ia[i] + i - 1] *= 2.0;
        }
        return;
    }
    if (schwarz) shlden(scftyp, da, db, nullptr, WORK.dsh.data(), ia, 0, l2, 0);
    arm_square(open, da, db, ia);
    const double saved = SHLT.cutoff;
    SHLT.cutoff = std::min(saved, 1.0e-10);
    if (fdiff) SHLT.cutoff *= 0.5;
    nint = 0;
    int64_t nschwz = 0;
    if (SCFLINKS.lrc) {
        // The long-range exchange first, without Schwarz screening; the ordinary build adds to it.
        NLRC.lrcop = 1;
        int64_t nlr = 0, nlrskip = 0;
        twoei(scftyp, true, false, false, false, INTFIL.inttyp, false, nlr, nlrskip, 0, l2, nullptr, nullptr, nullptr,
              0, WORK.xints.data(), WORK.nsh2, WORK.ghondo.data(), int64_t(WORK.ghondo.size()), WORK.ddij.data(), ia,
              da, fa, db, fb, nullptr, nullptr, nullptr, 1, &dirfck);
        NLRC.lrcop = 0;
    }
    twoei(scftyp, true, false, false, false, INTFIL.inttyp, schwarz, nint, nschwz, 0, l2, nullptr, nullptr, nullptr,
          0, WORK.xints.data(), WORK.nsh2, WORK.ghondo.data(), int64_t(WORK.ghondo.size()), WORK.ddij.data(), ia, da,
          fa, db, fb, schwarz ? WORK.dsh.data() : nullptr, nullptr, nullptr, 1, &dirfck);
    SHLT.cutoff = saved;
    fold_square(open, fa, fb, ia);
    nskip = nschwz;
    for (double* f : {fa, open ? fb : nullptr}) {
        if (!f) continue;
        for (int64_t k = 0; k < l2; ++k) f[k] *= 0.5;
        for (int i = 1; i <= n; ++i) f[ia[i] + i - 1] *= 2.0;
    }
}

void direct_fock_gvb(const double* dens, double* out, bool schwarz, int64_t& nint, int64_t& nskip) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const int64_t nshell = NSHEL.nshell;
    if (WORK.nsh2 != nshell * (nshell + 1) / 2 || WORK.ghondo.empty()) size_work();
    if (schwarz && !WORK.schwarz) direct_setup(true);
    const int ndm = GVBWFN.nham, nco = GVBWFN.nco > 0 ? 1 : 0;
    const int64_t nout = (nco + 2 * int64_t(ndm - nco)) * l2;
    std::fill(out, out + nout, 0.0);
    const int32_t* ia = IJPAIR.ia.data();
    const Word8 gvb("GVB");
    if (schwarz) shlden(gvb, nullptr, nullptr, dens, WORK.dsh.data(), ia, 0, l2, ndm);
    const double saved = SHLT.cutoff;
    SHLT.cutoff = std::min(saved, 1.0e-10);
    nint = 0;
    int64_t nschwz = 0;
    twoei(gvb, true, false, false, false, INTFIL.inttyp, schwarz, nint, nschwz, 0, l2, nullptr, nullptr, nullptr, 0,
          WORK.xints.data(), WORK.nsh2, WORK.ghondo.data(), int64_t(WORK.ghondo.size()), WORK.ddij.data(), ia, dens,
          out, nullptr, nullptr, schwarz ? WORK.dsh.data() : nullptr, nullptr, nullptr, 1, &dirfck);
    SHLT.cutoff = saved;
    nskip = nschwz;
    for (int64_t m = 0; m < nout / l2; ++m) {
        double* f = out + m * l2;
        for (int64_t k = 0; k < l2; ++k) f[k] *= 0.5;
        for (int i = 1; i <= n; ++i) f[ia[i] + i - 1] *= 2.0;
    }
}

}  // namespace korvid
