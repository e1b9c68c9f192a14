// Two-electron Fock contributions from the stored integrals: one sequential pass over the
// in-memory block and the AO integral file, no allocation.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/daf.h"
#include "core/files.h"
#include "core/off_forms.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Labels of integral m of a block: one word (i,j,k,l in bytes, i highest) or two words (i,j and k,l
// in 16-bit halves).
template <int Labsiz>
inline void decode(const int32_t* lab, int64_t m, int& i, int& j, int& k, int& l) {
    if constexpr (Labsiz == 1) {
        const uint32_t w = uint32_t(lab[m]);
        i = int(w >> 24);
        j = int((w >> 16) & 0xff);
        k = int((w >> 8) & 0xff);
        l = int(w & 0xff);
    } else {
        const uint32_t a = uint32_t(lab[2 * m]), b = uint32_t(lab[2 * m + 1]);
        i = int(a >> 16);
        j = int(a & 0xffff);
        k = int(b >> 16);
        l = int(b & 0xffff);
    }
}

// Hands the n integrals of a block to the kernel; a file holding both (ij|kl) and (kl|ij) without
// the canonical factors is reduced to the canonical half here.
template <int Labsiz, bool Square, class Kernel>
[[gnu::flatten]] void block(const double* v, const int32_t* lab, int64_t n, const int32_t* ia, Kernel& kern) {
    for (int64_t m = 0; m < n; ++m) {
        int i, j, k, l;
        decode<Labsiz>(lab, m, i, j, k, l);
        double val = v[m];
        if constexpr (Square) {
            const int ij = ia[i] + j, kl = ia[k] + l;
            if (kl > ij) continue;
            if (i == j) val *= 0.5;
            if (k == l) val *= 0.5;
            if (ij == kl) val *= 0.5;
        }
        kern(i, j, k, l, val);
    }
}

template <class Kernel>
void dispatch_block(const double* v, const int32_t* lab, int64_t n, const int32_t* ia, Kernel& kern) {
    const bool square = SCFLINKS.nsquar == 1;
    if (FILELINKS.labsiz == 2) {
        if (square)
            block<2, true>(v, lab, n, ia, kern);
        else
            block<2, false>(v, lab, n, ia, kern);
    } else {
        if (square)
            block<1, true>(v, lab, n, ia, kern);
        else
            block<1, false>(v, lab, n, ia, kern);
    }
}

// Record division: true when this process takes the next record.
struct Division {
    bool on = false;
    int64_t counter = 0;
    explicit Division(bool enabled) : on(enabled && PAR.nproc > 1), counter(PAR.me) {}
    bool take() {
        if (!on) return true;
        ++counter;
        return counter % PAR.nproc == 0;
    }
};

// The record loop over the integral step's in-memory block (when it kept one) and then the file
// on `unit`; `blk(v, lab, n)` takes each block this process keeps, its values as the bytes of n
// doubles. InPlace takes the file's records where they lie in its pages when it can (the values
// then need not be aligned), otherwise they are read into the caller's buffers.
template <bool InPlace, class Block>
void record_blocks(int unit, double* buf, int32_t* ix, int64_t nintmx, bool rdiv, Block&& blk) {
    const bool incore = INT2IC.nintic > 0 && INT2IC.values != nullptr;
    const int64_t nintic = incore ? INT2IC.nintic : 0;
    const int64_t nincore = incore ? INT2IC.inmem : 0;
    Division div(rdiv);
    int32_t nxx = 0;
    bool first = true;
    for (;;) {
        const bool take = div.take();
        if (first && incore) {
            first = false;
            nxx = int32_t(nincore);
            if (take) blk(reinterpret_cast<const unsigned char*>(INT2IC.values), INT2IC.labels, nincore);
        } else {
            first = false;
            // A block that did not fill up holds every integral: nothing went to the file.
            if (incore && nincore < nintic) break;
            const unsigned char* v = reinterpret_cast<const unsigned char*>(buf);
            const int32_t* lab = ix;
            if (!InPlace || !pread_in_place(unit, v, lab, nxx, nintmx)) {
                v = reinterpret_cast<const unsigned char*>(buf);
                lab = ix;
                pread(unit, buf, ix, nxx, nintmx);
            }
            if (nxx == 0) break;
            const int64_t n = std::llabs(int64_t(nxx));
            if (n > nintmx) abrt();
            if (take) blk(v, lab, n);
        }
        if (nxx <= 0) break;
    }
}

template <class Kernel>
void record_loop(int unit, double* buf, int32_t* ix, int64_t nintmx, const int32_t* ia, bool rdiv, Kernel&& kern) {
    // Read into the caller's buffers, so the values are aligned doubles.
    record_blocks<false>(unit, buf, ix, nintmx, rdiv, [&](const unsigned char* v, const int32_t* lab, int64_t n) {
        dispatch_block(reinterpret_cast<const double*>(v), lab, n, ia, kern);
    });
}

// The closed-shell build's running Coulomb sum of the current pair ij; it carries over from one
// block to the next.
struct PairSum {
    int cur = 0;
    double acc = 0, dij = 0;
};

// G(D) of one block for the closed-shell build with exchange fraction x: the sums of one integral
// are formed with its labels in locals, so nothing but F is written inside the loop.
template <int Labsiz, bool Square>
void rhf_block(const unsigned char* __restrict v, const int32_t* __restrict lab, int64_t n,
               const int32_t* __restrict ia, double* __restrict F, const double* __restrict D, double x, PairSum& s) {
    int cur = s.cur;
    double acc = s.acc, dij = s.dij;
    for (int64_t m = 0; m < n; ++m) {
        int i, j, k, l;
        decode<Labsiz>(lab, m, i, j, k, l);
        double val;
        std::memcpy(&val, v + 8 * m, 8);
        const int ai = ia[i];
        const int ij = ai + j, kl = ia[k] + l;
        if constexpr (Square) {
            if (kl > ij) continue;
            if (i == j) val *= 0.5;
            if (k == l) val *= 0.5;
            if (ij == kl) val *= 0.5;
        }
        const int ik = ai + k, il = ai + l;
        const int jk = ia[std::max(j, k)] + std::min(j, k);
        const int jl = ia[std::max(j, l)] + std::min(j, l);
        if (ij != cur) {
            if (cur) F[cur] += acc;
            acc = 0;
            cur = ij;
            dij = D[ij];
        }
        const double v4 = 4.0 * val, xv = x * val;
        acc += v4 * D[kl];
        F[kl] += v4 * dij;
        F[ik] -= xv * D[jl];
        F[il] -= xv * D[jk];
        F[jk] -= xv * D[il];
        F[jl] -= xv * D[ik];
    }
    s.cur = cur;
    s.acc = acc;
    s.dij = dij;
}

// The supermatrix file: pair labels ij, kl and one (or two) values per entry, read from the file only.
template <class Kernel>
void pk_loop(int unit, double* buf, double* buf2, int32_t* ix, int64_t nintmx, bool rdiv, Kernel&& kern) {
    Division div(rdiv);
    const bool two = FILELINKS.labsiz == 2;
    for (;;) {
        const bool take = div.take();
        int32_t nxx = 0;
        if (buf2)
            pkread(unit, buf, buf2, ix, nxx, nintmx);
        else
            pread(unit, buf, ix, nxx, nintmx);
        if (nxx == 0) break;
        const int64_t n = std::llabs(int64_t(nxx));
        if (n > nintmx) abrt();
        if (take) {
            for (int64_t m = 0; m < n; ++m) {
                int ij, kl;
                if (two) {
                    ij = ix[2 * m];
                    kl = ix[2 * m + 1];
                } else {
                    const uint32_t w = uint32_t(ix[m]);
                    ij = int(w >> 16);
                    kl = int(w & 0xffff);
                }
                kern(ij, kl, buf[m], buf2 ? buf2[m] : 0.0);
            }
        }
        if (nxx < 0) break;
    }
}

void halve_then_double_diagonal(double* f, int64_t nx, const int32_t* ia, int n) {
    for (int64_t k = 0; k < nx; ++k) f[k] *= 0.5;
    for (int i = 1; i <= n; ++i) f[ia[i] + i - 1] *= 2.0;
}

void scale_diagonal(double* d, const int32_t* ia, int n, double s) {
    for (int i = 1; i <= n; ++i) d[ia[i] + i - 1] *= s;
}

}  // namespace

void hstar(double* d, double* f, double* buf, int32_t* ix, int64_t nintmx, const int32_t* ia, int nopk, int rdiv) {
    const int n = INFOA.num;
    const int64_t nx = int64_t(n) * (n + 1) / 2;
    const int unit = IOFILE.is;
    seqrew(unit);
    const bool lrc = SCFLINKS.lrc != 0;
    if (!lrc)
        for (int64_t k = 0; k < nx; ++k) f[k] = 0;
    double* F = f - 1;
    double* D = d - 1;
    const double frac = SCFLINKS.hfscale;
    if (frac == 1.0 && !lrc && nopk != 1) {
        scale_diagonal(d, ia, n, 0.5);
        pk_loop(unit, buf, nullptr, ix, nintmx, rdiv != 0, [&](int ij, int kl, double v, double) {
            F[ij] += v * D[kl];
            F[kl] += v * D[ij];
        });
        scale_diagonal(d, ia, n, 2.0);
        for (int64_t k = 0; k < nx; ++k) f[k] *= 0.5;
    } else {
        const double x = (frac == 1.0 && !lrc) ? 1.0 : (lrc ? 0.0 : frac);
        // The file runs through long stretches of one pair ij: its Coulomb sum stays in a register
        // (F is only accumulated during the pass, so the sum may be added at the end of a stretch).
        PairSum s;
        const bool square = SCFLINKS.nsquar == 1, two = FILELINKS.labsiz == 2;
        auto blk = [&](const unsigned char* v, const int32_t* lab, int64_t nb) {
            if (two) {
                if (square)
                    rhf_block<2, true>(v, lab, nb, ia, F, D, x, s);
                else
                    rhf_block<2, false>(v, lab, nb, ia, F, D, x, s);
            } else {
                if (square)
                    rhf_block<1, true>(v, lab, nb, ia, F, D, x, s);
                else
                    rhf_block<1, false>(v, lab, nb, ia, F, D, x, s);
            }
        };
        record_blocks<true>(unit, buf, ix, nintmx, rdiv != 0, blk);
        if (s.cur) F[s.cur] += s.acc;
        halve_then_double_diagonal(f, nx, ia, n);
    }
    seqrew(unit);
}

HstarBuffers::HstarBuffers(const double* d, double* f, const int32_t* ia, int n) : d_(d), f_(f), ia_(ia), n_(n) {
    std::fill(f, f + int64_t(n) * (n + 1) / 2, 0.0);
}

void HstarBuffers::add(const double* v, const int32_t* lab, int64_t count) {
    PairSum s{cur_, acc_, dij_};
    const unsigned char* b = reinterpret_cast<const unsigned char*>(v);
    const bool square = SCFLINKS.nsquar == 1;
    if (FILELINKS.labsiz == 2) {
        if (square)
            rhf_block<2, true>(b, lab, count, ia_, f_ - 1, d_ - 1, 1.0, s);
        else
            rhf_block<2, false>(b, lab, count, ia_, f_ - 1, d_ - 1, 1.0, s);
    } else {
        if (square)
            rhf_block<1, true>(b, lab, count, ia_, f_ - 1, d_ - 1, 1.0, s);
        else
            rhf_block<1, false>(b, lab, count, ia_, f_ - 1, d_ - 1, 1.0, s);
    }
    cur_ = s.cur, acc_ = s.acc, dij_ = s.dij;
}

void HstarBuffers::finish() {
    if (cur_) f_[cur_ - 1] += acc_;
    cur_ = 0, acc_ = 0;
    halve_then_double_diagonal(f_, int64_t(n_) * (n_ + 1) / 2, ia_, n_);
}

void hstarlc(const double* d, double* f, double* buf, int32_t* ix, int64_t nintmx, const int32_t* ia) {
    const int n = INFOA.num;
    const int64_t nx = int64_t(n) * (n + 1) / 2;
    const int unit = SCFLINKS.lrc_unit;
    seqrew(unit);
    for (int64_t k = 0; k < nx; ++k) f[k] = 0;
    double* F = f - 1;
    const double* D = d - 1;
    record_loop(unit, buf, ix, nintmx, ia, false, [&](int i, int j, int k, int l, double v) {
        const int ik = ia[i] + k, il = ia[i] + l;
        const int jk = ia[std::max(j, k)] + std::min(j, k);
        const int jl = ia[std::max(j, l)] + std::min(j, l);
        F[ik] -= v * D[jl];
        F[il] -= v * D[jk];
        F[jk] -= v * D[il];
        F[jl] -= v * D[ik];
    });
    seqrew(unit);
}

void hstaru(double* da, double* fa, double* db, double* fb, double* buf, int32_t* ix, double* pbuf, double* kbuf,
            int64_t nintmx, const int32_t* ia, int nopk) {
    const int n = INFOA.num;
    const int64_t nx = int64_t(n) * (n + 1) / 2;
    const int unit = IOFILE.is;
    seqrew(unit);
    const bool lrc = SCFLINKS.lrc != 0;
    if (!lrc)
        for (int64_t k = 0; k < nx; ++k) fa[k] = fb[k] = 0;
    double *FA = fa - 1, *FB = fb - 1, *DA = da - 1, *DB = db - 1;
    const double frac = SCFLINKS.hfscale;
    if (frac == 1.0 && !lrc && nopk != 1) {
        for (int64_t k = 0; k < nx; ++k) {
            da[k] = da[k] + db[k];
            db[k] = da[k] - db[k] - db[k];
        }
        scale_diagonal(da, ia, n, 0.5);
        scale_diagonal(db, ia, n, 0.5);
        // DA holds the total density, DB the spin density.
        pk_loop(unit, pbuf, kbuf, ix, nintmx, false, [&](int ij, int kl, double p, double kx) {
            FA[ij] += p * DA[kl] - kx * DB[kl];
            FB[ij] += p * DA[kl] + kx * DB[kl];
            FA[kl] += p * DA[ij] - kx * DB[ij];
            FB[kl] += p * DA[ij] + kx * DB[ij];
        });
        scale_diagonal(da, ia, n, 2.0);
        scale_diagonal(db, ia, n, 2.0);
        for (int64_t k = 0; k < nx; ++k) {
            const double t = da[k], s = db[k];
            da[k] = 0.5 * (t + s);
            db[k] = 0.5 * (t - s);
            fa[k] *= 0.5;
            fb[k] *= 0.5;
        }
    } else {
        const double x = (frac == 1.0 && !lrc) ? 1.0 : (lrc ? 0.0 : frac);
        record_loop(unit, buf, ix, nintmx, ia, false, [&](int i, int j, int k, int l, double v) {
            const int ij = ia[i] + j, kl = ia[k] + l, ik = ia[i] + k, il = ia[i] + l;
            const int jk = ia[std::max(j, k)] + std::min(j, k);
            const int jl = ia[std::max(j, l)] + std::min(j, l);
            const double c = 4.0 * v * (DA[kl] + DB[kl]);
            const double c2 = 4.0 * v * (DA[ij] + DB[ij]);
            FA[ij] += c;
            FB[ij] += c;
            FA[kl] += c2;
            FB[kl] += c2;
            const double xv = 2.0 * x * v;
            FA[ik] -= xv * DA[jl];
            FB[ik] -= xv * DB[jl];
            FA[il] -= xv * DA[jk];
            FB[il] -= xv * DB[jk];
            FA[jk] -= xv * DA[il];
            FB[jk] -= xv * DB[il];
            FA[jl] -= xv * DA[ik];
            FB[jl] -= xv * DB[ik];
        });
        halve_then_double_diagonal(fa, nx, ia, n);
        halve_then_double_diagonal(fb, nx, ia, n);
    }
    seqrew(unit);
}

void hstarlcu(const double* da, double* fa, const double* db, double* fb, double* buf, int32_t* ix, int64_t nintmx,
              const int32_t* ia) {
    const int n = INFOA.num;
    const int64_t nx = int64_t(n) * (n + 1) / 2;
    const int unit = SCFLINKS.lrc_unit;
    seqrew(unit);
    for (int64_t k = 0; k < nx; ++k) fa[k] = fb[k] = 0;
    double *FA = fa - 1, *FB = fb - 1;
    const double *DA = da - 1, *DB = db - 1;
    record_loop(unit, buf, ix, nintmx, ia, false, [&](int i, int j, int k, int l, double v) {
        const int ik = ia[i] + k, il = ia[i] + l;
        const int jk = ia[std::max(j, k)] + std::min(j, k);
        const int jl = ia[std::max(j, l)] + std::min(j, l);
        const double v2 = 2.0 * v;
        FA[ik] -= v2 * DA[jl];
        FB[ik] -= v2 * DB[jl];
        FA[il] -= v2 * DA[jk];
        FB[il] -= v2 * DB[jk];
        FA[jk] -= v2 * DA[il];
        FB[jk] -= v2 * DB[il];
        FA[jl] -= v2 * DA[ik];
        FB[jl] -= v2 * DB[ik];
    });
    seqrew(unit);
}

void hstarjkn(int nd, const double* const* d, double* const* j, double* const* k, double* buf, int32_t* ix,
              int64_t nintmx, const int32_t* ia, int nopk, int n, int64_t nx) {
    if (nopk != 1) abrt();
    for (int m = 0; m < nd; ++m)
        for (int64_t x = 0; x < nx; ++x) j[m][x] = k[m][x] = 0;
    const int unit = IOFILE.is;
    // Each integral is contracted with every density while it is in hand.
    record_loop(unit, buf, ix, nintmx, ia, false, [&](int i, int jj, int kk, int l, double v) {
        const int ij = ia[i] + jj - 1, kl = ia[kk] + l - 1, ik = ia[i] + kk - 1, il = ia[i] + l - 1;
        const int jk = ia[std::max(jj, kk)] + std::min(jj, kk) - 1;
        const int jl = ia[std::max(jj, l)] + std::min(jj, l) - 1;
        const double v2 = 2.0 * v;
        for (int m = 0; m < nd; ++m) {
            const double* D = d[m];
            double *J = j[m], *K = k[m];
            J[ij] += v2 * D[kl];
            J[kl] += v2 * D[ij];
            K[ik] += v * D[jl];
            K[il] += v * D[jk];
            K[jk] += v * D[il];
            K[jl] += v * D[ik];
        }
    });
    seqrew(unit);
    // A sum over one process is the matrix itself.
    if (PAR.nproc > 1)
        for (int m = 0; m < nd; ++m) {
            pxj_gsumf(1000, j[m], nx);
            pxj_gsumf(1002, k[m], nx);
        }
    std::vector<double> w(std::max<int64_t>(nx, int64_t(n) * n));
    for (int m = 0; m < nd; ++m)
        for (double* f : {j[m], k[m]}) {
            halve_then_double_diagonal(f, nx, ia, n);
            symh(f, w.data(), ia);
        }
}

void hstarjk(double* d1, const double* d2, double* j1, double* j2, double* k1, double* k2, double* buf, int32_t* ix,
             int64_t nintmx, const int32_t* ia, int nopk, int n, int64_t nx) {
    const double* d[2] = {d1, d2};
    double* jm[2] = {j1, j2};
    double* km[2] = {k1, k2};
    hstarjkn(2, d, jm, km, buf, ix, nintmx, ia, nopk, n, nx);
}

}  // namespace korvid
