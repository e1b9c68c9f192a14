// Direct Fock build: the two-electron part of the Fock matrices accumulated quartet by quartet as
// the integrals are computed, and the shell-pair density maxima that screen the quartets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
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

}  // namespace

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

void direct_setup(bool schwarz) {
    size_work();
    const int n = INFOA.num;
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    WORK.schwarz = schwarz;
    if (schwarz)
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
        // The drivers hand only RHF, UHF and ROHF densities in this layout.
        if (PAR.maswrk) lwrite(IOFILE.iw, "DIRECT FOCK BUILD FOR SCFTYP=GVB IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
        abrt();
    }
    const bool open = kind == Kind::uhf;
    std::fill(fa, fa + l2, 0.0);
    if (open) std::fill(fb, fb + l2, 0.0);
    const int32_t* ia = IJPAIR.ia.data();
    if (schwarz) shlden(scftyp, da, db, nullptr, WORK.dsh.data(), ia, 0, l2, 0);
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
