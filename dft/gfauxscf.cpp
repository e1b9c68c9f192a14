// Auxiliary blocks of the grid-free density-operator matrices: four-function overlaps with one or
// two auxiliary shells contracted with the density change of each SCF iteration, the symmetrisation
// of the skeleton blocks over the point group and the embedding of orbital matrices.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/gfaux.h"
#include "dft/gfovl.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;
constexpr int kMin[6] = {0, 1, 2, 5, 11, 21};
constexpr int kMax[6] = {0, 1, 4, 10, 20, 35};
// An integral is left out when it (or its bound) lies below kDrop / gf_magnification() (see
// gf_magnification): the cut of the matrices the functionals see. The cut must not depend on the
// density change: the blocks are sums of every iteration's change, and they add up to those of the
// current density only when each iteration keeps the same integrals. A cut that grew as the change
// shrank would drop the small steps of a converging SCF for good, and the blocks would drift from
// the density (which the gradient-corrected functionals magnify through the small eigenvalues).
constexpr double kDrop = 1.0e-9;
// A shell pair whose density changed by less than this is passed over.
constexpr double kMinChange = 1.0e-14;
// Elements of the auxiliary/auxiliary block in one band of rows of its units (see dftax5b): a
// band's part of the matrix, 512 KB, stays in a core's cache.
constexpr int64_t kBandWords = 65536;

double dist2(const double* a, const double* b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// (n-1)!! (2p)^(-n/2) for even n, 0 for odd n (n up to 22).
double one_centre(int n, double p) {
    if (n & 1) return 0.0;
    double f = 1;
    for (int k = n - 1; k > 1; k -= 2) f *= k;
    return f * std::pow(2 * p, -0.5 * n);
}

// One shell of a quartet: orbital (contracted) or auxiliary (one primitive).
struct QShell {
    const double* r = nullptr;
    int atom = 0, kmin = 0, kmax = 0, l = 0, ng = 0, f0 = 0;
    int g0 = 0;  // index of the first primitive among all (orbital ones, then the auxiliary shells)
    bool lsh = false;
    const double* ex = nullptr;
    const double* cf = nullptr;  // 36 per primitive, by component
};

QShell orbital(int sh, const std::vector<Vec>& coef) {
    QShell q;
    q.atom = NSHEL.katom[sh];
    q.r = INFOA.c[q.atom].data();
    q.kmin = NSHEL.kmin[sh], q.kmax = NSHEL.kmax[sh], q.l = NSHEL.ktype[sh] - 1, q.ng = NSHEL.kng[sh];
    q.f0 = NSHEL.kloc[sh];
    q.lsh = q.kmin == 1 && q.kmax == 4;
    q.ex = &NSHEL.ex[NSHEL.kstart[sh]];
    q.cf = coef[sh].data();
    return q;
}

QShell auxiliary(const AuxShells& a, int s, const std::vector<Vec>& coef) {
    QShell q;
    const int L = a.type[s - 1];
    q.atom = a.atom[s - 1];
    q.r = INFOA.c[q.atom].data();
    q.kmin = kMin[L], q.kmax = kMax[L], q.l = L - 1, q.ng = 1, q.f0 = a.first[s - 1];
    q.ex = &a.ex[s - 1];
    q.cf = coef[s].data();

    return q;
}

// Component pairs of two shells of a quartet in the block's order: the components, their offsets
// in their shells, the two powers per direction as the table index 6 p1 + p2, and their sum.
// Blocks are the left pairs (first two shells) each with its run of right pairs (last two).
struct PairList {
    int n = 0;
    int8_t c[2][225], o[2][225], sum[3][225];
    int16_t ix[3][225];
};

// Index of a shell's component range among s, L, p, d, f and g.
int range_id(int kmin, int kmax) {
    switch (kmin) {
        case 1:
            return kmax == 1 ? 0 : 1;
        case 2:
            return 2;
        case 5:
            return 3;
        case 11:
            return 4;
        default:
            return 5;
    }
}

// The pairs of two shells; with sub the second function may not come after the first (the same
// shell twice).
const PairList& pairs(const QShell& s1, const QShell& s2, bool sub) {
    static std::vector<PairList> cache(72);
    static std::vector<char> built(72, 0);
    const int key = (range_id(s1.kmin, s1.kmax) * 6 + range_id(s2.kmin, s2.kmax)) * 2 + (sub ? 1 : 0);
    PairList& pl = cache[key];
    if (built[key]) return pl;
    pl.n = 0;
    for (int a = s1.kmin; a <= s1.kmax; ++a)
        for (int b = s2.kmin; b <= s2.kmax; ++b) {
            if (sub && b - s2.kmin > a - s1.kmin) break;
            const int m = pl.n++;
            pl.c[0][m] = int8_t(a), pl.c[1][m] = int8_t(b);
            pl.o[0][m] = int8_t(a - s1.kmin), pl.o[1][m] = int8_t(b - s2.kmin);
            const int pa[3] = {LDAT[a], MDAT[a], NDAT[a]}, pb[3] = {LDAT[b], MDAT[b], NDAT[b]};
            for (int x = 0; x < 3; ++x) {
                pl.ix[x][m] = int16_t(6 * pa[x] + pb[x]);
                pl.sum[x][m] = int8_t(pa[x] + pb[x]);
            }
        }
    built[key] = 1;
    return pl;
}

// The primitive-pair cut-off of every pair of primitives of the quartets, orbital and auxiliary,
// tabled once per call (it is a function of the two exponents and centres only).
struct PrimCuts {
    int np = 0;
    std::vector<uint8_t> cut;
    bool operator()(int a, int b) const { return cut[size_t(a) * np + b] != 0; }
};

// The shells of the quartets and the cut-off table; auxiliary primitives after the orbital ones.
void shell_tables(const AuxShells& aux, const std::vector<Vec>& ocf, const std::vector<Vec>& acf, double tol,
                  std::vector<QShell>& osh, std::vector<QShell>& ash, PrimCuts& pc) {
    const int nsh = NSHEL.nshell;
    osh.assign(size_t(nsh) + 1, QShell());
    ash.assign(size_t(aux.ns) + 1, QShell());
    // Shells of equivalent atoms may share their primitives' records: the numbering is the
    // shells' own.
    int np = 0;
    for (int sh = 1; sh <= nsh; ++sh) {
        osh[sh] = orbital(sh, ocf);
        osh[sh].g0 = np;
        np += osh[sh].ng;
    }
    for (int sh = 1; sh <= aux.ns; ++sh) {
        ash[sh] = auxiliary(aux, sh, acf);
        ash[sh].g0 = np++;
    }
    pc.np = np;
    std::vector<double> ex(pc.np, 0.0);
    std::vector<const double*> at(pc.np, nullptr);
    for (const std::vector<QShell>* v : {&osh, &ash})
        for (const QShell& q : *v)
            for (int g = 0; g < q.ng; ++g) ex[q.g0 + g] = q.ex[g], at[q.g0 + g] = q.r;
    pc.cut.assign(size_t(pc.np) * pc.np, 0);
    for (int a = 0; a < pc.np; ++a)
        for (int b = 0; b <= a; ++b)
            if (at[a] && at[b])
                pc.cut[size_t(a) * pc.np + b] = pc.cut[size_t(b) * pc.np + a] =
                    pair_cut(ex[a], ex[b], dist2(at[a], at[b]), tol) ? 1 : 0;
}

// A primitive pair of two shells of a quartet that survives its cut-off, with what the quartets
// take from it: the exponent sum, the Gaussian-product exponent, the weighted sum of the centres
// and the product centre.
struct PrimPair {
    int i, j;
    double aij, eij, s[3], pij[3];
};

void prim_pairs(const QShell& s0, const QShell& s1, const PrimCuts& pc, std::vector<PrimPair>& out) {
    out.clear();
    const double r2 = dist2(s0.r, s1.r);
    for (int i = 0; i < s0.ng; ++i)
        for (int j = 0; j < s1.ng; ++j) {
            if (pc(s0.g0 + i, s1.g0 + j)) continue;
            const double ai = s0.ex[i], aj = s1.ex[j];
            PrimPair q;
            q.i = i, q.j = j, q.aij = ai + aj;
            q.eij = ai * aj * r2 / q.aij;
            for (int x = 0; x < 3; ++x) {
                q.s[x] = ai * s0.r[x] + aj * s1.r[x];
                q.pij[x] = q.s[x] / q.aij;
            }
            out.push_back(q);
        }
}

// Four-function overlaps over all primitives into blk: left pair le with the first nr[le] right
// pairs, left pairs in turn (the component quadruples in nested order, the last shell fastest).
// lp and rp are the primitive pairs of the first and of the last two shells. The quadruples of
// primitives come in their nested order and every product is formed factor by factor in the
// order of the definition (coefficients of the four shells, prefactor, the three directions),
// so the values do not depend on the blocking.
void quartet(const QShell* s, const PairList& L, const PairList& R, const int* nr, const std::vector<PrimPair>& lp,
             const std::vector<PrimPair>& rp, const PrimCuts& pc, double* blk) {
    size_t ne = 0;
    for (int le = 0; le < L.n; ++le) ne += size_t(nr[le]);
    std::fill(blk, blk + ne, 0.0);
    const bool one = s[1].atom == s[0].atom && s[2].atom == s[0].atom && s[3].atom == s[0].atom;
    const int lm[4] = {s[0].l, s[1].l, s[2].l, s[3].l};
    const int nmax = lm[0] + lm[1] + lm[2] + lm[3];
    double tx[1296], ty[1296], tz[1296], fo[24];
    for (const PrimPair& ij : lp) {
        const int gi = s[0].g0 + ij.i, gj = s[1].g0 + ij.j;
        for (const PrimPair& kl : rp) {
            const int gk = s[2].g0 + kl.i, gl = s[3].g0 + kl.j;
            if (pc(gi, gk) || pc(gj, gk) || pc(gi, gl) || pc(gj, gl)) continue;
            const double ak = s[2].ex[kl.i], al = s[3].ex[kl.j];
            const double p = ij.aij + ak + al;
            const double *ci = s[0].cf + 36 * ij.i, *cj = s[1].cf + 36 * ij.j, *ck = s[2].cf + 36 * kl.i,
                         *cl = s[3].cf + 36 * kl.j;
            double* b = blk;
            if (one) {
                const double pre = std::pow(M_PI / p, 1.5);
                for (int n = 0; n <= nmax; ++n) fo[n] = one_centre(n, p);
                for (int le = 0; le < L.n; ++le) {
                    const double cab = ci[L.c[0][le]] * cj[L.c[1][le]];
                    const int lx = L.sum[0][le], ly = L.sum[1][le], lz = L.sum[2][le];
                    for (int re = 0; re < nr[le]; ++re) {
                        const int nx = lx + R.sum[0][re], ny = ly + R.sum[1][re], nz = lz + R.sum[2][re];
                        if ((nx | ny | nz) & 1) continue;
                        b[re] += cab * ck[R.c[0][re]] * cl[R.c[1][re]] * pre * fo[nx] * fo[ny] * fo[nz];
                    }
                    b += nr[le];
                }
                continue;
            }
            double P[3], d2 = 0;
            for (int x = 0; x < 3; ++x) {
                const double dx = ij.pij[x] - kl.pij[x];
                d2 += dx * dx;
                P[x] = (ij.s[x] + ak * s[2].r[x] + al * s[3].r[x]) / p;
            }
            const double E = ij.eij + kl.eij + ij.aij * kl.aij * d2 / p;
            const double pre = std::pow(M_PI / p, 1.5) * std::exp(-E);
            double pa[3][4];
            for (int x = 0; x < 3; ++x)
                for (int m = 0; m < 4; ++m) pa[x][m] = P[x] - s[m].r[x];
            gf_os_tables(tx, ty, tz, lm, pa, p);
            for (int le = 0; le < L.n; ++le) {
                const double cab = ci[L.c[0][le]] * cj[L.c[1][le]];
                const double *px = tx + 36 * L.ix[0][le], *py = ty + 36 * L.ix[1][le], *pz = tz + 36 * L.ix[2][le];
                const int nre = nr[le];
                for (int re = 0; re < nre; ++re)
                    b[re] += cab * ck[R.c[0][re]] * cl[R.c[1][re]] * pre * px[R.ix[0][re]] * py[R.ix[1][re]] *
                             pz[R.ix[2][re]];
                b += nre;
            }
        }
    }
}

// All four integrals vanish by parity: one centre, odd total angular momentum, no L shell among
// the orbital shells.
bool parity_zero(const QShell* s, int norb) {
    for (int m = 1; m < 4; ++m)
        if (s[m].atom != s[0].atom) return false;
    if (((s[0].l + s[1].l + s[2].l + s[3].l) & 1) == 0) return false;
    for (int m = 0; m < norb; ++m)
        if (s[m].lsh) return false;
    return true;
}

// The time limit reached at the start of an orbital shell ends the run: incomplete blocks must
// not reach the functionals.
void time_check() {
    double t = 0;
    tsecnd(t);
    if (RESTAR.timlim > 0 && t >= RESTAR.timlim) {
        fwrite(IOFILE.iw, "(/,A)", std::string(" NO TIME LEFT IN FOUR"));
        texit(1, RESTAR.irest);
        abrt();
    }
}

// Sorted images (largest first) of n shells under operation op.
void image(const int* sh, int n, int op, int* out) {
    for (int m = 0; m < n; ++m) out[m] = SYMSHL.mapshl[sh[m]][op];
    std::sort(out, out + n, [](int a, int b) { return a > b; });
}
bool lex_greater(const int* a, const int* b, int n) {
    for (int m = 0; m < n; ++m)
        if (a[m] != b[m]) return a[m] > b[m];
    return false;
}
bool moved_up(int sh) {
    for (int t = 1; t <= SYMTRY.nt; ++t)
        if (SYMSHL.mapshl[sh][t] > sh) return true;
    return false;
}
// 0 when some operation carries the sorted set above itself, else NT / (operations fixing it).
double set_weight(const int* sh, int n) {
    int im[3], fix = 0;
    for (int t = 1; t <= SYMTRY.nt; ++t) {
        image(sh, n, t, im);
        if (lex_greater(im, sh, n)) return 0;
        if (std::equal(im, im + n, sh)) ++fix;
    }
    return double(SYMTRY.nt) / fix;
}

double pair_screen(const double* scr, int a, int b) {
    if (a < b) std::swap(a, b);
    return scr[int64_t(a) * (a - 1) / 2 + b - 1];
}

// Coefficient vectors of every orbital shell (index from 1) and every auxiliary shell.
void coefs(const AuxShells& a, std::vector<Vec>& orb, std::vector<Vec>& aux) {
    orb.assign(size_t(NSHEL.nshell) + 1, Vec());
    for (int s = 1; s <= NSHEL.nshell; ++s) gf_shell_coefs(s, orb[s]);
    aux.assign(size_t(a.ns) + 1, Vec(36, 0.0));
    for (int s = 1; s <= a.ns; ++s) dftax7(a.cnorm[s - 1], a.type[s - 1], aux[s].data());
}

}  // namespace

void AuxShells::read() {
    ns = DFTPAR.nauxsh;
    std::vector<double> rec(size_t(53) * ns);
    daread(IOFILE.idaf, IOFILE.dir(), rec.data(), int64_t(rec.size()), 349, 0);
    const char* base = reinterpret_cast<const char*>(rec.data());
    const size_t area = sizeof(double) * size_t(ns);
    atom.resize(ns), type.resize(ns), first.resize(ns), map.resize(size_t(48) * ns), ex.resize(ns), cnorm.resize(ns);
    std::memcpy(atom.data(), base, sizeof(int32_t) * ns);
    std::memcpy(type.data(), base + area, sizeof(int32_t) * ns);
    std::memcpy(ex.data(), base + 2 * area, sizeof(double) * ns);
    std::memcpy(cnorm.data(), base + 3 * area, sizeof(double) * ns);
    std::memcpy(first.data(), base + 4 * area, sizeof(int32_t) * ns);
    std::memcpy(map.data(), base + 5 * area, sizeof(int32_t) * map.size());
}

SharedScreen::SharedScreen(int np, int me, int64_t nchunk, const std::vector<int>& lo, const std::vector<int>& hi,
                           std::vector<int> cap)
    : np_(np), me_(me), nchunk_(nchunk), lo_(lo), hi_(hi), cap_(std::move(cap)) {
    const int nrow = int(cap_.size());
    nruns_.resize(size_t(nrow)), rowbit_.resize(size_t(nrow));
    int64_t bit = 0;
    for (int r = 0; r < nrow; ++r) {
        int k = 0;
        while (k < int(lo_.size()) && lo_[size_t(k)] <= cap_[size_t(r)]) ++k;
        nruns_[size_t(r)] = k, rowbit_[size_t(r)] = bit, bit += k;
    }
    rw_ = (bit + 63) / 64;
    runs_.assign(size_t(nchunk_ * rw_), 0);
    hdr_.assign(size_t(2 * nchunk_), 0);
}

void SharedScreen::finish() {
    if (nbit_) own_.push_back(word_), word_ = 0, nbit_ = 0;
    hdr_[size_t(2 * cur_)] = int32_t(int64_t(own_.size()) - chunk_w0_);
    hdr_[size_t(2 * cur_ + 1)] = int32_t(npass_);
}

std::vector<uint64_t>& SharedScreen::lay_out() {
    soff_.assign(size_t(nchunk_) + 1, 0);
    first_.assign(size_t(nchunk_) + 1, 0);
    for (int64_t c = 0; c < nchunk_; ++c) {
        soff_[size_t(c) + 1] = soff_[size_t(c)] + hdr_[size_t(2 * c)];
        first_[size_t(c) + 1] = first_[size_t(c)] + hdr_[size_t(2 * c + 1)];
    }
    const int64_t nrw = nchunk_ * rw_;
    bits_.assign(size_t(nrw + soff_.back()), 0);
    std::copy(runs_.begin(), runs_.end(), bits_.begin());
    int64_t w = 0;
    for (int64_t c = 0; c < nchunk_; ++c) {
        if (!mine(c)) continue;
        const int64_t nw = hdr_[size_t(2 * c)];
        std::copy(own_.begin() + w, own_.begin() + w + nw, bits_.begin() + nrw + soff_[size_t(c)]);
        w += nw;
    }
    std::vector<uint64_t>().swap(own_);
    std::vector<uint64_t>().swap(runs_);
    return bits_;
}

void SharedScreen::exchange(bool par) {
    if (par) pxj_gsumi(1046, hdr_.data(), int64_t(hdr_.size()));
    std::vector<uint64_t>& b = lay_out();
    if (par) pxj_gsumi(1047, reinterpret_cast<int32_t*>(b.data()), 2 * int64_t(b.size()));
}

void dftax7(double cnorm, int l, double* f) {
    switch (l) {
        case 2:
            for (int m = 2; m <= 4; ++m) f[m] = cnorm;
            break;
        case 3:
            for (int m = 5; m <= 7; ++m) f[m] = cnorm;
            for (int m = 8; m <= 10; ++m) f[m] = cnorm * 1.73205080756888;
            break;
        case 4:
            for (int m = 11; m <= 13; ++m) f[m] = cnorm;
            for (int m = 14; m <= 19; ++m) f[m] = cnorm * 2.23606797749979;
            f[20] = cnorm * 3.872983346207417;
            break;
        case 5:
            for (int m = 21; m <= 23; ++m) f[m] = cnorm;
            for (int m = 24; m <= 29; ++m) f[m] = cnorm * 2.64575131106459;
            for (int m = 30; m <= 32; ++m) f[m] = cnorm * 3.415650255319866;
            for (int m = 33; m <= 35; ++m) f[m] = cnorm * 5.916079783099616;
            break;
        default:
            f[1] = cnorm;
    }
}

void dftrn4(const double* a, double* b, int n, int nauxbf) {
    const int64_t t = int64_t(n) + nauxbf;
    std::fill(b, b + t * t, 0.0);
    for (int64_t j = 0; j < n; ++j) std::copy(a + j * n, a + j * n + n, b + j * t);
}

void dftax5a(double* dda, double* ddb, double* blk, int nauxbf, const AuxShells& aux, double* ra, double* rb,
             const double* da, const double* db, double* dmax, bool open, const double* scr, const double* q353) {
    if (OUTPUT.normf == 1 || OUTPUT.normp == 1) gf_norm_stop("FOUR");
    const int n = INFOA.num, nsh = NSHEL.nshell, nt = SYMTRY.nt;
    const int64_t t = int64_t(n) + nauxbf, nn = int64_t(n) * n;
    const bool first_iter = CONV.iter == 1;
    double* rs[2] = {ra, rb};
    double* dd[2] = {dda, ddb};
    const double* d[2] = {da, db};
    const int nspin = open ? 2 : 1;
    for (int s = 0; s < nspin; ++s) {
        double* aux_cols = rs[s] + int64_t(n) * t;
        if (first_iter) {
            std::copy(d[s], d[s] + nn, dd[s]);
            std::fill(aux_cols, aux_cols + t * nauxbf, 0.0);
        } else {
            daread(IOFILE.idaf, IOFILE.dir(), dd[s], nn, 351 + s, 0);
            for (int64_t i = 0; i < nn; ++i) dd[s][i] = d[s][i] - dd[s][i];
            daread(IOFILE.idaf, IOFILE.dir(), aux_cols, t * nauxbf, 347 + s, 0);
        }
        // Every process holds the complete matrices: its share of them is summed once at the end.
        if (PAR.goparr()) {
            const double f = 1.0 / PAR.nproc;
            for (int64_t i = 0; i < t * t; ++i) rs[s][i] *= f;
        }
        double* r = rs[s];
        for (int64_t c = n; c < t; ++c)
            for (int64_t j = 0; j <= c; ++j) r[j * t + c] = r[c * t + j];
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < n; ++i)
                if (i != j) dd[s][j * n + i] *= 2.0;
        dawrit(IOFILE.idaf, IOFILE.dir(), const_cast<double*>(d[s]), nn, 351 + s, 0);
    }
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= nsh; ++jj) {
            double big = 0;
            for (int s = 0; s < nspin; ++s)
                for (int a = 0; a <= NSHEL.kmax[ii] - NSHEL.kmin[ii]; ++a)
                    for (int b = 0; b <= NSHEL.kmax[jj] - NSHEL.kmin[jj]; ++b)
                        big = std::max(big,
                                       std::fabs(dd[s][int64_t(NSHEL.kloc[jj] + b - 1) * n + NSHEL.kloc[ii] + a - 1]));
            dmax[(ii - 1) + int64_t(nsh) * (jj - 1)] = big;
        }
    auto DMAX = [&](int a, int b) { return dmax[(a - 1) + int64_t(nsh) * (b - 1)]; };
    // The orbital/auxiliary screening table by orbital shell, so that the screen's walk over the
    // auxiliary shells reads it in order.
    std::vector<double> qt(size_t(nsh) * aux.ns);
    for (int a = 1; a <= aux.ns; ++a)
        for (int o = 1; o <= nsh; ++o) qt[size_t(o - 1) * aux.ns + (a - 1)] = q353[(o - 1) + int64_t(nsh) * (a - 1)];
    auto Qrow = [&](int orb) { return qt.data() + size_t(orb - 1) * aux.ns - 1; };  // indexed by shell from 1
    // Runs of consecutive auxiliary shells on one atom and the largest screening value of each
    // orbital shell over each run: a run whose bound already fails is passed over whole, which
    // leaves the screen's walk with the units that may pass.
    std::vector<int> run_lo, run_hi;
    for (int a = 1; a <= aux.ns; ++a)
        if (a == 1 || aux.atom[a - 1] != aux.atom[a - 2])
            run_lo.push_back(a), run_hi.push_back(a);
        else
            run_hi.back() = a;
    const int nrun = int(run_lo.size());
    std::vector<double> qrun(size_t(nsh) * nrun, 0.0);
    for (int o = 1; o <= nsh; ++o)
        for (int r = 0; r < nrun; ++r)
            for (int a = run_lo[r]; a <= run_hi[r]; ++a)
                qrun[size_t(o - 1) * nrun + r] = std::max(qrun[size_t(o - 1) * nrun + r], Qrow(o)[a]);
    auto Qrun = [&](int orb) { return qrun.data() + size_t(orb - 1) * nrun; };

    const double tol = gf_tol(), cut = kDrop / gf_magnification();
    std::vector<Vec> ocf, acf;
    coefs(aux, ocf, acf);
    std::vector<QShell> osh, ash;
    PrimCuts pc;
    shell_tables(aux, ocf, acf, tol, osh, ash, pc);
    // The symmetry-unique triples whose pairs changed, with their weights and cuts.
    struct Triple {
        int ii, jj, kk;
        double w, lim, drop;
    };
    std::vector<Triple> tri;
    for (int ii = 1; ii <= nsh; ++ii) {
        if (moved_up(ii)) continue;
        time_check();
        for (int jj = 1; jj <= ii; ++jj) {
            const int pr[2] = {ii, jj};
            bool skip = false;
            for (int op = 1; op <= nt && !skip; ++op) {
                int im[2];
                image(pr, 2, op, im);
                skip = lex_greater(im, pr, 2);
            }
            if (skip) continue;
            for (int kk = 1; kk <= jj; ++kk) {
                const int tr[3] = {ii, jj, kk};
                const double w = set_weight(tr, 3);
                if (w == 0) continue;
                // A triple none of whose pairs changed is skipped.
                const double dm = std::max({DMAX(ii, jj), DMAX(ii, kk), DMAX(jj, kk)});
                if (!(dm >= kMinChange)) continue;
                tri.push_back({ii, jj, kk, w, cut * cut, cut});
            }
        }
    }
    const bool par = PAR.goparr();
    SharedScreen sc(par ? PAR.nproc : 1, par ? PAR.me : 0, int64_t(tri.size()), run_lo, run_hi, {aux.ns});
    int at_ii = 0;
    for (int64_t c = 0; c < int64_t(tri.size()); ++c) {
        if (!sc.mine(c)) continue;
        const Triple& x = tri[size_t(c)];
        if (x.ii != at_ii) time_check(), at_ii = x.ii;
        const double lim = x.lim;
        const double sij = pair_screen(scr, x.ii, x.jj), sik = pair_screen(scr, x.ii, x.kk),
                     sjk = pair_screen(scr, x.jj, x.kk);
        const double *qi = Qrow(x.ii), *qj = Qrow(x.jj), *qk = Qrow(x.kk);
        const double *ri = Qrun(x.ii), *rj = Qrun(x.jj), *rk = Qrun(x.kk);
        sc.start(c);
        for (int run = 0; run < nrun; ++run) {
            if (!(sij * rk[run] > lim && sik * rj[run] > lim && sjk * ri[run] > lim)) continue;
            sc.pass_run(0, run);
            for (int a = run_lo[run]; a <= run_hi[run]; ++a)
                sc.shell((sij * qk[a] > lim) & (sik * qj[a] > lim) & (sjk * qi[a] > lim));
        }
        sc.finish();
    }
    sc.exchange(par);
    std::vector<PrimPair> lp, rp;
    int nr[225];
    int lp_ii = 0, lp_jj = 0;
    at_ii = 0;
    for (int64_t c = 0; c < int64_t(tri.size()); ++c) {
        const Triple& x = tri[size_t(c)];
        if (x.ii != at_ii) time_check(), at_ii = x.ii;
        const int ii = x.ii, jj = x.jj, kk = x.kk;
        const double w = x.w, drop = x.drop;
        const PairList& L = pairs(osh[ii], osh[jj], ii == jj);
        const int f0i = osh[ii].f0, f0j = osh[jj].f0, f0k = osh[kk].f0;
        sc.units(c, [&](int, int a) {
            const QShell qs[4] = {osh[ii], osh[jj], osh[kk], ash[a]};
            if (parity_zero(qs, 3)) return;
            if (ii != lp_ii || jj != lp_jj) prim_pairs(osh[ii], osh[jj], pc, lp), lp_ii = ii, lp_jj = jj;
            // The third function may not come after the second.
            const PairList& R = pairs(qs[2], qs[3], false);
            const int nca = qs[3].kmax - qs[3].kmin + 1;
            for (int le = 0; le < L.n; ++le) nr[le] = kk == jj ? (L.o[1][le] + 1) * nca : R.n;
            prim_pairs(qs[2], qs[3], pc, rp);
            quartet(qs, L, R, nr, lp, rp, pc, blk);
            const double* bv = blk;
            for (int le = 0; le < L.n; ++le) {
                const int p = f0i + L.o[0][le], q = f0j + L.o[1][le];
                for (int re = 0; re < nr[le]; ++re) {
                    if (!(std::fabs(bv[re]) > drop)) continue;
                    const double v = bv[re] * w;
                    const int r = f0k + R.o[0][re];
                    const int64_t col = int64_t(qs[3].f0 + R.o[1][re] - 1) * t;
                    for (int s = 0; s < nspin; ++s) {
                        const double* D = dd[s];
                        double* Rs = rs[s];
                        auto dm = [&](int x, int y) { return D[int64_t(y - 1) * n + x - 1]; };
                        Rs[col + p - 1] += dm(q, r) * v;
                        if (q != r) Rs[col + r - 1] += dm(p, q) * v;
                        if (q != p) Rs[col + q - 1] += dm(p, r) * v;
                    }
                }
                bv += nr[le];
            }
        });
    }
}

void dftax5b(double* dda, double* ddb, double* blk, int nauxbf, const AuxShells& aux, double* ra, double* rb,
             const double* dmax, bool open, const double* scr, const double* q353, const double* q354, double* work) {
    if (OUTPUT.normf == 1 || OUTPUT.normp == 1) gf_norm_stop("FOUR");
    const int n = INFOA.num, nsh = NSHEL.nshell;
    const int64_t t = int64_t(n) + nauxbf;
    double* rs[2] = {ra, rb};
    const double* dd[2] = {dda, ddb};
    const int nspin = open ? 2 : 1;
    auto DMAX = [&](int a, int b) { return dmax[(a - 1) + int64_t(nsh) * (b - 1)]; };
    // The orbital/auxiliary screening table by orbital shell, so that the screen's walk over the
    // auxiliary shells reads it in order.
    std::vector<double> qt(size_t(nsh) * aux.ns);
    for (int a = 1; a <= aux.ns; ++a)
        for (int o = 1; o <= nsh; ++o) qt[size_t(o - 1) * aux.ns + (a - 1)] = q353[(o - 1) + int64_t(nsh) * (a - 1)];
    auto Qrow = [&](int orb) { return qt.data() + size_t(orb - 1) * aux.ns - 1; };  // indexed by shell from 1
    // Runs of consecutive auxiliary shells on one atom and the largest screening value of each
    // orbital shell over each run: a run whose bound already fails is passed over whole, which
    // leaves the screen's walk with the units that may pass.
    std::vector<int> run_lo, run_hi;
    for (int a = 1; a <= aux.ns; ++a)
        if (a == 1 || aux.atom[a - 1] != aux.atom[a - 2])
            run_lo.push_back(a), run_hi.push_back(a);
        else
            run_hi.back() = a;
    const int nrun = int(run_lo.size());
    std::vector<double> qrun(size_t(nsh) * nrun, 0.0);
    for (int o = 1; o <= nsh; ++o)
        for (int r = 0; r < nrun; ++r)
            for (int a = run_lo[r]; a <= run_hi[r]; ++a)
                qrun[size_t(o - 1) * nrun + r] = std::max(qrun[size_t(o - 1) * nrun + r], Qrow(o)[a]);
    auto Qrun = [&](int orb) { return qrun.data() + size_t(orb - 1) * nrun; };
    // The largest auxiliary/auxiliary value of each shell a over each run (shells b <= a).
    std::vector<double> m354(size_t(aux.ns) * nrun, 0.0);
    for (int a = 1; a <= aux.ns; ++a)
        for (int r = 0; r < nrun && run_lo[r] <= a; ++r)
            for (int b = run_lo[r]; b <= std::min(run_hi[r], a); ++b)
                m354[size_t(a - 1) * nrun + r] =
                    std::max(m354[size_t(a - 1) * nrun + r], q354[int64_t(a) * (a - 1) / 2 + b - 1]);
    const double tol = gf_tol(), cut = kDrop / gf_magnification();
    std::vector<Vec> ocf, acf;
    coefs(aux, ocf, acf);
    std::vector<QShell> osh, ash;
    PrimCuts pc;
    shell_tables(aux, ocf, acf, tol, osh, ash, pc);
    // The symmetry-unique pairs whose density changed, with their weights and cuts.
    struct Pair {
        int ii, jj;
        double w, lim, drop;
    };
    std::vector<Pair> prs;
    for (int ii = 1; ii <= nsh; ++ii) {
        if (moved_up(ii)) continue;
        time_check();
        for (int jj = 1; jj <= ii; ++jj) {
            const int pr[2] = {ii, jj};
            const double w = set_weight(pr, 2);
            if (w == 0) continue;
            if (!(DMAX(ii, jj) >= kMinChange)) continue;
            prs.push_back({ii, jj, w, cut * cut, cut});
        }
    }
    // One row per auxiliary shell a, its partners b up to a.
    std::vector<int> cap(size_t(aux.ns));
    for (int a = 1; a <= aux.ns; ++a) cap[size_t(a - 1)] = a;
    const bool par = PAR.goparr();
    SharedScreen sc(par ? PAR.nproc : 1, par ? PAR.me : 0, int64_t(prs.size()), run_lo, run_hi, std::move(cap));
    int at_ii = 0;
    for (int64_t c = 0; c < int64_t(prs.size()); ++c) {
        if (!sc.mine(c)) continue;
        const Pair& x = prs[size_t(c)];
        if (x.ii != at_ii) time_check(), at_ii = x.ii;
        const double lim = x.lim;
        const double sij = pair_screen(scr, x.ii, x.jj);
        const double *qi = Qrow(x.ii), *qj = Qrow(x.jj), *ri = Qrun(x.ii), *rj = Qrun(x.jj);
        sc.start(c);
        for (int a = 1; a <= aux.ns; ++a) {
            const double qia = qi[a], qja = qj[a];
            const double* q54 = q354 + int64_t(a) * (a - 1) / 2 - 1;
            const double* m54 = m354.data() + size_t(a - 1) * nrun;
            const int nra = sc.nruns(a - 1);
            for (int run = 0; run < nra; ++run) {
                if (!(sij * m54[run] > lim && qia * rj[run] > lim && ri[run] * qja > lim)) continue;
                sc.pass_run(a - 1, run);
                const int b1 = sc.last(a - 1, run);
                for (int b = run_lo[run]; b <= b1; ++b)
                    sc.shell((sij * q54[b] > lim) & (qia * qj[b] > lim) & (qi[b] * qja > lim));
            }
        }
        sc.finish();
    }
    sc.exchange(par);
    // The units are taken a band of auxiliary rows at a time, every pair in turn within a band:
    // a band's part of the matrices stays in the cache while all pairs add to it, where a walk of
    // each pair over all rows would sweep the whole auxiliary block once per pair. Each element
    // belongs to one auxiliary shell pair, so it still receives its terms pair by pair in order.
    std::vector<int> band_end;
    {
        int64_t words = 0;
        for (int a = 1; a <= aux.ns; ++a) {
            const int64_t na = kMax[aux.type[size_t(a - 1)]] - kMin[aux.type[size_t(a - 1)]] + 1;
            const int64_t row_words = na * (aux.first[size_t(a - 1)] + na - 1 - n);
            if (words > 0 && words + row_words > kBandWords) band_end.push_back(a - 1), words = 0;
            words += row_words;
        }
        band_end.push_back(aux.ns);
    }
    std::vector<SharedScreen::Mark> mark(prs.size());
    std::vector<PrimPair> lp, rp;
    int nr[225];
    for (const int row_end : band_end) {
        at_ii = 0;
        for (int64_t c = 0; c < int64_t(prs.size()); ++c) {
            const Pair& x = prs[size_t(c)];
            if (x.ii != at_ii) time_check(), at_ii = x.ii;
            const int ii = x.ii, jj = x.jj;
            const double w = x.w, drop = x.drop;
            const PairList& L = pairs(osh[ii], osh[jj], ii == jj);
            bool have_lp = false;
            const int f0i = osh[ii].f0, f0j = osh[jj].f0;
            sc.band(c, row_end, mark[size_t(c)], [&](int row, int b) {
                const int a = row + 1;
                const QShell qs[4] = {osh[ii], osh[jj], ash[a], ash[b]};
                if (parity_zero(qs, 2)) return;
                if (!have_lp) prim_pairs(osh[ii], osh[jj], pc, lp), have_lp = true;
                const PairList& R = pairs(qs[2], qs[3], a == b);
                for (int le = 0; le < L.n; ++le) nr[le] = R.n;
                prim_pairs(qs[2], qs[3], pc, rp);
                quartet(qs, L, R, nr, lp, rp, pc, blk);
                const double* bv = blk;
                for (int le = 0; le < L.n; ++le) {
                    const int p = f0i + L.o[0][le], q = f0j + L.o[1][le];
                    for (int re = 0; re < R.n; ++re) {
                        if (!(std::fabs(bv[re]) > drop)) continue;
                        const double v = bv[re] * w;
                        const int64_t at = int64_t(qs[2].f0 + R.o[0][re] - 1) * t + qs[3].f0 + R.o[1][re] - 1;
                        for (int s = 0; s < nspin; ++s) rs[s][at] += dd[s][int64_t(q - 1) * n + p - 1] * v;
                    }
                    bv += R.n;
                }
            });
        }
    }
    sc.release();
    for (int s = 0; s < nspin; ++s) {
        double* r = rs[s];
        dftax8b(r, work, aux);
        dftax8a(r, work, aux);
        for (int64_t c = 0; c < t; ++c)
            for (int64_t i = c + 1; i < t; ++i) r[c * t + i] = r[i * t + c];
        if (PAR.goparr()) pxj_gsumf(1040 + s, r, t * t);
        dawrit(IOFILE.idaf, IOFILE.dir(), r + int64_t(n) * t, t * nauxbf, 347 + s, 0);
    }
}

namespace {
// HSYM ranges of an orbital (row) or auxiliary shell.
void set_row(int kmin, int kmax, int typ) { HSYM.mini = kmin, HSYM.maxi = kmax, HSYM.ityp = typ; }
void set_col(int kmin, int kmax, int typ) { HSYM.minj = kmin, HSYM.maxj = kmax, HSYM.jtyp = typ; }
}  // namespace

// The symmetrised block of each shell pair is the sum over the operations of the block of its
// images transformed back, divided by the order of the group.
void dftax8a(double* r, double* w, const AuxShells& aux) {
    const int nt = SYMTRY.nt;
    if (nt == 1) return;
    const int n = INFOA.num;
    const int64_t nbf = int64_t(DFTPAR.nauxbf), t = n + nbf;
    std::fill(w, w + int64_t(n) * nbf, 0.0);
    Hsym& h = HSYM;
    double acc[35 * 35];
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        for (int a = 1; a <= aux.ns; ++a) {
            const int L = aux.type[a - 1], minj = kMin[L], maxj = kMax[L];
            std::fill(acc, acc + 35 * 35, 0.0);
            for (int op = 1; op <= nt; ++op) {
                const int is = SYMSHL.mapshl[ii][op], as = aux.map[(a - 1) + size_t(aux.ns) * (op - 1)];
                const int r0 = NSHEL.kloc[is] - NSHEL.kmin[is], c0 = aux.first[as - 1] - minj;
                set_row(mini, maxi, NSHEL.ktype[ii]);
                set_col(minj, maxj, L);
                h.nop = op;
                for (int j = minj; j <= maxj; ++j)
                    for (int i = mini; i <= maxi; ++i) h.at(i, j) = r[int64_t(c0 + j - 1) * t + r0 + i - 1];
                rhr();
                for (int j = minj; j <= maxj; ++j)
                    for (int i = mini; i <= maxi; ++i) acc[(i - 1) + 35 * (j - 1)] += h.at(i, j);
            }
            const int r0 = NSHEL.kloc[ii] - mini, c0 = aux.first[a - 1] - minj - n;
            for (int j = minj; j <= maxj; ++j)
                for (int i = mini; i <= maxi; ++i)
                    w[int64_t(c0 + j - 1) * n + r0 + i - 1] = acc[(i - 1) + 35 * (j - 1)];
        }
    }
    const double f = 1.0 / nt;
    for (int64_t k = 0; k < nbf; ++k)
        for (int64_t i = 0; i < n; ++i) r[(n + k) * t + i] = w[k * n + i] * f;
}

void dftax8b(double* r, double* w, const AuxShells& aux) {
    const int nt = SYMTRY.nt;
    if (nt == 1) return;
    const int n = INFOA.num;
    const int64_t nbf = int64_t(DFTPAR.nauxbf), t = n + nbf;
    // The auxiliary block, both triangles, from its upper one.
    Vec full(size_t(nbf) * nbf);
    for (int64_t c = 0; c < nbf; ++c)
        for (int64_t i = 0; i <= c; ++i) full[c * nbf + i] = full[i * nbf + c] = r[(n + c) * t + n + i];
    (void)w;
    Hsym& h = HSYM;
    double acc[35 * 35];
    Vec out(size_t(nbf) * nbf, 0.0);
    for (int a = 1; a <= aux.ns; ++a) {
        const int La = aux.type[a - 1], mina = kMin[La], maxa = kMax[La];
        for (int b = 1; b <= a; ++b) {
            const int Lb = aux.type[b - 1], minb = kMin[Lb], maxb = kMax[Lb];
            std::fill(acc, acc + 35 * 35, 0.0);
            for (int op = 1; op <= nt; ++op) {
                const int as = aux.map[(a - 1) + size_t(aux.ns) * (op - 1)];
                const int bs = aux.map[(b - 1) + size_t(aux.ns) * (op - 1)];
                const int r0 = aux.first[as - 1] - n - mina, c0 = aux.first[bs - 1] - n - minb;
                set_row(mina, maxa, La);
                set_col(minb, maxb, Lb);
                h.nop = op;
                for (int j = minb; j <= maxb; ++j)
                    for (int i = mina; i <= maxa; ++i) h.at(i, j) = full[int64_t(c0 + j - 1) * nbf + r0 + i - 1];
                rhr();
                for (int j = minb; j <= maxb; ++j)
                    for (int i = mina; i <= maxa; ++i) acc[(i - 1) + 35 * (j - 1)] += h.at(i, j);
            }
            const int r0 = aux.first[a - 1] - n - mina, c0 = aux.first[b - 1] - n - minb;
            for (int j = minb; j <= maxb; ++j)
                for (int i = mina; i <= maxa; ++i)
                    out[int64_t(c0 + j - 1) * nbf + r0 + i - 1] = acc[(i - 1) + 35 * (j - 1)];
        }
    }
    // Upper triangle: row the smaller index (in b), column the larger (in a).
    const double f = 1.0 / nt;
    for (int64_t c = 0; c < nbf; ++c)
        for (int64_t i = 0; i <= c; ++i) r[(n + c) * t + n + i] = out[i * nbf + c] * f;
}

}  // namespace korvid
