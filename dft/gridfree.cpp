// Grid-free DFT: the integral phase, the density-operator matrices and the SCF step that adds
// the functionals, evaluated as matrix functions in the orbital basis, to the Fock matrices.
#include "dft/gridfree.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/blas.h"
#include "core/pool.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/gfaux.h"
#include "dft/gfovl.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;
constexpr int kDftints = 21;

bool master() { return PAR.maswrk != 0; }

// Forces the per-process files on, with the DFTINTS label size, for the duration of a scope.
struct ReadScope {
    int32_t dsk, lab;
    ReadScope() : dsk(PAR.dskwrk), lab(FILELINKS.labsiz) {
        PAR.dskwrk = 1;
        FILELINKS.labsiz = gf_labsiz(INFOA.num);
    }
    ~ReadScope() {
        PAR.dskwrk = dsk;
        FILELINKS.labsiz = lab;
    }
};

// Reads every DFTINTS record; f(v, i, j, k, l) per integral.
template <class F>
void read_dftints(F f) {
    const int nintmx = INTFIL.nintmx, labsiz = gf_labsiz(INFOA.num);
    Vec buf(nintmx);
    std::vector<int32_t> lab(size_t(labsiz) * nintmx);
    seqrew(kDftints);
    int32_t count = 0;
    do {
        pread(kDftints, buf.data(), lab.data(), count, nintmx);
        const int m = std::abs(count);
        for (int s = 0; s < m; ++s) {
            int i, j, k, l;
            gf_unpack(lab.data(), s, labsiz, i, j, k, l);
            f(buf[s], i, j, k, l);
        }
    } while (count > 0);
}

void halve_diag(double* p, int n, double fac) {
    if (!p) return;
    for (int i = 0; i < n; ++i) p[size_t(i) * n + i] *= fac;
}

// Doubles r, sums it over processes, symmetrises it over the point group and, with no auxiliary
// basis, takes it to the orbital basis.
void finish_r(double* r, const double* c, int n) {
    const size_t nn = size_t(n) * n;
    for (size_t i = 0; i < nn; ++i) r[i] *= 2.0;
    if (PAR.goparr()) pxj_gsumf(2401, r, int64_t(nn));
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    Vec pk(l2), scr(l2);
    // No element is cut to zero here or in the packed potential below (see dftjac).
    int64_t m = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) pk[m++] = r[size_t(j) * n + i];
    for (int i = 1; i <= std::min(n, 8192); ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    symh(pk.data(), scr.data(), IJPAIR.ia.data());
    expnd(pk.data(), r, n, 0);
    if (DFTPAR.nauxbf == 0) {
        Vec w(nn);
        dfttrn2(r, c, w.data(), n, 1);
    }
}

}  // namespace

void dftrh4(double* pa, double* pb, double* ra, double* rb, bool open, const double* c) {
    const int n = INFOA.num;
    const size_t nn = size_t(n) * n;
    ReadScope scope;
    std::fill(ra, ra + nn, 0.0);
    if (open) std::fill(rb, rb + nn, 0.0);
    halve_diag(pa, n, 0.5);
    if (open) halve_diag(pb, n, 0.5);
    if (OPTSCF.dirscf) {
        const int nsh = NSHEL.nshell;
        Vec scr(int64_t(nsh) * (nsh + 1) / 2), blk(50625);
        fordir(scr.data(), blk.data(), pa, pb, ra, rb, open);
    } else {
        read_dftints([&](double v, int i, int j, int k, int l) {
            contract4(v, i, j, k, l, pa, ra, n);
            if (open) contract4(v, i, j, k, l, pb, rb, n);
        });
    }
    finish_r(ra, c, n);
    if (open) finish_r(rb, c, n);
    halve_diag(pa, n, 2.0);
    if (open) halve_diag(pb, n, 2.0);
}

void dftrh3(double* pa, double* pb, double* ra, double* rb, bool open, const double* c) {
    const int n = INFOA.num;
    const size_t nn = size_t(n) * n;
    ReadScope scope;
    std::fill(ra, ra + nn, 0.0);
    if (open) std::fill(rb, rb + nn, 0.0);
    halve_diag(pa, n, 0.5);
    if (open) halve_diag(pb, n, 0.5);
    Vec ca(n, 0.0), cb(n, 0.0), da(n, 0.0), db(n, 0.0), blk(3375);
    if (OPTSCF.dirscf) {
        thrdir(blk.data(), open, 1, ra, rb, pa, pb, ca.data(), da.data(), db.data(), cb.data());
    } else {
        read_dftints([&](double v, int i, int j, int k, int) {
            project3(v, i, j, k, pa, ca.data(), n);
            if (open) project3(v, i, j, k, pb, cb.data(), n);
        });
    }
    if (PAR.goparr()) {
        pxj_gsumf(2402, ca.data(), n);
        if (open) pxj_gsumf(2403, cb.data(), n);
    }
    // The inverse overlap from the orbitals: S^-1 = C C^T.
    Vec sinv(nn, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int m = 0; m < n; ++m) s += c[size_t(m) * n + i] * c[size_t(m) * n + j];
            sinv[size_t(j) * n + i] = sinv[size_t(i) * n + j] = s;
        }
    for (int i = 0; i < n; ++i) {
        double sa = 0, sb = 0;
        for (int k = 0; k < n; ++k) {
            sa += sinv[size_t(i) * n + k] * ca[k];
            sb += sinv[size_t(i) * n + k] * cb[k];
        }
        da[i] = sa;
        db[i] = sb;
    }
    if (OPTSCF.dirscf) {
        thrdir(blk.data(), open, 0, ra, rb, pa, pb, ca.data(), da.data(), db.data(), cb.data());
    } else {
        read_dftints([&](double v, int i, int j, int k, int) {
            expand3(v, i, j, k, da.data(), ra, n);
            if (open) expand3(v, i, j, k, db.data(), rb, n);
        });
    }
    finish_r(ra, c, n);
    if (open) finish_r(rb, c, n);
    halve_diag(pa, n, 2.0);
    if (open) halve_diag(pb, n, 2.0);
}

namespace {

// Entry (r, k) of the table of operation t: the image of component k of a shell is the sum over r
// of the entry times component r of the image shell (components 1..35; 0 across angular types).
double component_image(int t, int r, int k) {
    auto type = [](int c) { return c == 1 ? 0 : c <= 4 ? 1 : c <= 10 ? 2 : c <= 20 ? 3 : 4; };
    const int g = type(k);
    if (type(r) != g) return 0.0;
    switch (g) {
        case 0: return 1.0;
        case 1: return SYMSPD.ptr[(r - 2) + 3 * (k - 2) + 9 * (t - 1)];
        case 2: return SYMSPD.dtr[(r - 5) + 6 * (k - 5) + 36 * (t - 1)];
        case 3: return SYMSPD.ftr[(r - 11) + 10 * (k - 11) + 100 * (t - 1)];
        default: return SYMSPD.gtr[(r - 21) + 15 * (k - 21) + 225 * (t - 1)];
    }
}

}  // namespace

// The totally symmetric part of a square density matrix. The density operators are built from
// symmetry-unique integrals and symmetrised afterwards, which gives the operator of the density
// only when the density itself is totally symmetric; a guess density need not be (the Huckel
// guess of D2h benzene is not, to 1e-5), and with an auxiliary basis the orbital and the
// auxiliary blocks then disagree by that much, which the orthonormalisation magnifies.
// A density matrix transforms as its functions do (P -> R P R^T), the opposite way to an operator
// matrix (F -> R^T F R, the symmetrisation of the Fock matrices). The two agree only where the
// tables are orthogonal; the Cartesian d, f and g tables of a three- or six-fold axis are not, and
// averaging the density the operator's way there changes a density that was already symmetric.
void symmetric_part(double* p, int n) {
    const int nt = SYMTRY.nt, nsh = NSHEL.nshell;
    if (nt == 1) return;
    const size_t nn = size_t(n) * n;
    Vec out(nn, 0.0), tab(size_t(nsh) * 15 * 15), tmp(15 * 15);
    for (int t = 1; t <= nt; ++t) {
        // The table of every shell under this operation (row: component of the image shell).
        for (int s = 1; s <= nsh; ++s) {
            const int lo = NSHEL.kmin[s], d = NSHEL.kmax[s] - lo + 1;
            double* ts = &tab[size_t(s - 1) * 225];
            for (int k = 0; k < d; ++k)
                for (int r = 0; r < d; ++r) ts[r + 15 * k] = component_image(t, lo + r, lo + k);
        }
        for (int s2 = 1; s2 <= nsh; ++s2) {
            const int d2 = NSHEL.kmax[s2] - NSHEL.kmin[s2] + 1, c2 = NSHEL.kloc[s2] - 1;
            const int i2 = NSHEL.kloc[SYMSHL.mapshl[s2][t]] - 1;
            const double* t2 = &tab[size_t(s2 - 1) * 225];
            for (int s1 = 1; s1 <= nsh; ++s1) {
                const int d1 = NSHEL.kmax[s1] - NSHEL.kmin[s1] + 1, c1 = NSHEL.kloc[s1] - 1;
                const int i1 = NSHEL.kloc[SYMSHL.mapshl[s1][t]] - 1;
                const double* t1 = &tab[size_t(s1 - 1) * 225];
                // tmp = P(s1, s2) T2^T, then out(image s1, image s2) += T1 tmp.
                for (int b = 0; b < d2; ++b)
                    for (int a = 0; a < d1; ++a) {
                        double v = 0;
                        for (int k = 0; k < d2; ++k) v += p[size_t(c2 + k) * n + c1 + a] * t2[b + 15 * k];
                        tmp[a + 15 * b] = v;
                    }
                for (int b = 0; b < d2; ++b)
                    for (int r = 0; r < d1; ++r) {
                        double v = 0;
                        for (int a = 0; a < d1; ++a) v += t1[r + 15 * a] * tmp[a + 15 * b];
                        out[size_t(i2 + b) * n + i1 + r] += v;
                    }
            }
        }
    }
    // Both triangles from the lower one, so that the result is exactly symmetric.
    const double f = 1.0 / nt;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) p[size_t(j) * n + i] = p[size_t(i) * n + j] = out[size_t(j) * n + i] * f;
}

namespace {

bool open_shell() {
    const Word8& t = WFNOPT.scftyp;
    if (t == "RHF") return false;
    if (t == "UHF" || t == "ROHF") return true;
    if (master()) fwrite(IOFILE.iw, "(1X,'GRID-FREE DFT RUNS ONLY WITH SCFTYP=RHF, UHF OR ROHF, NOT ',A8)", t);
    abrt();
}

// Derivative-operator matrices in the basis x (t x t): G(i,j) = <j|d/dx i>, antisymmetric; the
// combined-basis records with an auxiliary basis, the orbital ones without.
void dftdx(double* gx, double* gy, double* gz, const double* x, int t) {
    const int64_t l2 = int64_t(t) * (t + 1) / 2;
    const int rec0 = DFTPAR.nauxbf > 0 ? 344 : 84;
    Vec pk(l2), w(size_t(t) * t);
    double* g[3] = {gx, gy, gz};
    for (int d = 0; d < 3; ++d) {
        daread(IOFILE.idaf, IOFILE.dir(), pk.data(), l2, rec0 + d, 0);
        expnd(pk.data(), g[d], t, 1);
        dfttrn2(g[d], x, w.data(), t, -1);
    }
}

// Back to the atomic-orbital basis, the energy terms and the Fock update. The matrices are t x t;
// the orbital block (the leading n x n) holds the potential and the energy terms.
void dftwrit(double* va, double* vb, double* ea, double* eb, const double* x, double* fa, double* fb, bool open,
             const double* pa, const double* pb, bool incremental, int t) {
    const int n = INFOA.num;
    const size_t tt = size_t(t) * t;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, lt = int64_t(t) * (t + 1) / 2;
    DFTPAR.gfenrg = {0, 0, 0};
    Vec s(tt), k(tt), w(tt), pk(lt);
    daread(IOFILE.idaf, IOFILE.dir(), pk.data(), lt, t > n ? 350 : 12, 0);
    expnd(pk.data(), s.data(), t, 0);
    const char N = 'N', T = 'T';
    const double one = 1, zero = 0;
    dgemm_(&N, &N, &t, &t, &t, &one, s.data(), &t, x, &t, &zero, k.data(), &t);
    auto back = [&](double* m) {
        dgemm_(&N, &T, &t, &t, &t, &one, m, &t, k.data(), &t, &zero, w.data(), &t);
        dgemm_(&N, &N, &t, &t, &t, &one, k.data(), &t, w.data(), &t, &zero, m, &t);
    };
    // Only the orbital block of an energy-density matrix is used (the energy terms): its rows of
    // K M K^T alone. (The potentials are stored whole.)
    auto back_orbital = [&](double* m) {
        dgemm_(&N, &T, &t, &n, &t, &one, m, &t, k.data(), &t, &zero, w.data(), &t);
        dgemm_(&N, &N, &n, &n, &t, &one, k.data(), &t, w.data(), &t, &zero, m, &t);
    };
    back(va);
    back_orbital(ea);
    if (open) {
        back(vb);
        back_orbital(eb);
    }
    double e1 = 0, e2 = 0, e3 = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const size_t o = size_t(j) * n + i, m = size_t(j) * t + i;
            e1 += pa[o] * ea[m];
            e3 += pa[o] * va[m];
            if (open) {
                e2 += pb[o] * eb[m];
                e3 += pb[o] * vb[m];
            }
        }
    if (open) {
        DFTPAR.gfenrg = {e1, e2, -0.5 * e3};
    } else {
        DFTPAR.gfenrg = {e1, e1, -e3};
    }
    // The lower triangle by rows; its first n(n+1)/2 elements are the orbital block.
    auto pack = [&](const double* m, double* out) {
        int64_t q = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) out[q++] = m[size_t(j) * t + i];
    };
    if (incremental && CONV.iter != 1) {
        daread(IOFILE.idaf, IOFILE.dir(), w.data(), int64_t(tt), 340, 0);
        pack(w.data(), pk.data());
        for (int64_t i = 0; i < l2; ++i) fa[i] -= pk[i];
        if (open) {
            daread(IOFILE.idaf, IOFILE.dir(), w.data(), int64_t(tt), 341, 0);
            pack(w.data(), pk.data());
            for (int64_t i = 0; i < l2; ++i) fb[i] -= pk[i];
        }
    }
    pack(va, pk.data());
    for (int64_t i = 0; i < l2; ++i) fa[i] += pk[i];
    if (open) {
        pack(vb, pk.data());
        for (int64_t i = 0; i < l2; ++i) fb[i] += pk[i];
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), va, int64_t(tt), 340, 0);
    if (open) dawrit(IOFILE.idaf, IOFILE.dir(), vb, int64_t(tt), 341, 0);
}

// The auxiliary rows and columns of ra, rb (t x t, orbital block filled) and the orthonormal
// combined basis x: the orbitals, then the orthonormalised auxiliary functions of record 343.
void aux_blocks(double* ra, double* rb, const double* pa, const double* pb, bool open, double* x) {
    const int n = INFOA.num, nbf = DFTPAR.nauxbf, nsh = NSHEL.nshell;
    const int64_t t = int64_t(n) + nbf;
    daread(IOFILE.idaf, IOFILE.dir(), x + int64_t(n) * t, t * nbf, 343, 0);
    AuxShells aux;
    aux.read();
    const int64_t ns = aux.ns;
    Vec scr(int64_t(nsh) * (nsh + 1) / 2), q353(int64_t(nsh) * ns), q354(ns * (ns + 1) / 2);
    daread(IOFILE.idaf, IOFILE.dir(), scr.data(), int64_t(scr.size()), 342, 0);
    daread(IOFILE.idaf, IOFILE.dir(), q353.data(), int64_t(q353.size()), 353, 0);
    daread(IOFILE.idaf, IOFILE.dir(), q354.data(), int64_t(q354.size()), 354, 0);
    const size_t nn = size_t(n) * n;
    Vec dda(nn), ddb(open ? nn : 0), dmax(size_t(nsh) * nsh), blk(50625), work(size_t(n) * nbf);
    dftax5a(dda.data(), ddb.data(), blk.data(), nbf, aux, ra, rb, pa, pb, dmax.data(), open, scr.data(), q353.data());
    dftax5b(dda.data(), ddb.data(), blk.data(), nbf, aux, ra, rb, dmax.data(), open, scr.data(), q353.data(),
            q354.data(), work.data());
}

void dftdrvr_impl(double* fa, double* fb, const double* da, const double* db, const double* c, bool incremental) {
    const bool open = open_shell();
    const int n = INFOA.num;
    const size_t nn = size_t(n) * n;
    Vec pa(nn), pb(open ? nn : 0), ra(nn), rb(open ? nn : 0);
    expnd(da, pa.data(), n, 0);
    if (!open)
        for (double& v : pa) v *= 0.5;
    else
        expnd(db, pb.data(), n, 0);
    if (SYMTRY.nt > 1) {
        symmetric_part(pa.data(), n);
        if (open) symmetric_part(pb.data(), n);
    }
    if (DFTPAR.idft34 == 3) {
        dftrh3(pa.data(), open ? pb.data() : nullptr, ra.data(), open ? rb.data() : nullptr, open, c);
    } else if (DFTPAR.idft34 == 4) {
        dftrh4(pa.data(), open ? pb.data() : nullptr, ra.data(), open ? rb.data() : nullptr, open, c);
    } else {
        lwrite(IOFILE.iw, "IDFT NOT SET TO 3 OR 4 IN DFT MAIN DRIVER");
        abrt();
    }
    // With an auxiliary basis every matrix from here on is of the combined basis.
    const int t = n + DFTPAR.nauxbf;
    const size_t tt = size_t(t) * t;
    Vec xt;
    const double* x = c;
    if (t > n) {
        xt.resize(tt);
        dftrn4(c, xt.data(), n, DFTPAR.nauxbf);
        Vec big(tt);
        dftrn4(ra.data(), big.data(), n, DFTPAR.nauxbf);
        ra.swap(big);
        if (open) {
            big.assign(tt, 0.0);
            dftrn4(rb.data(), big.data(), n, DFTPAR.nauxbf);
            rb.swap(big);
        }
        aux_blocks(ra.data(), open ? rb.data() : nullptr, pa.data(), open ? pb.data() : nullptr, open, xt.data());
        Vec w(tt);
        dfttrn2(ra.data(), xt.data(), w.data(), t, 1);
        if (open) dfttrn2(rb.data(), xt.data(), w.data(), t, 1);
        x = xt.data();
    }
    Vec va(tt, 0.0), ea(tt, 0.0), vb(open ? tt : 0, 0.0), eb(open ? tt : 0, 0.0);
    Vec gx, gy, gz;
    if (DFTPAR.gfkind >= 2) {
        gx.assign(tt, 0.0), gy.assign(tt, 0.0), gz.assign(tt, 0.0);
        dftdx(gx.data(), gy.data(), gz.data(), x, t);
    }
    const double* g[3] = {gx.data(), gy.data(), gz.data()};
    Vec r1(tt), e1(tt), r2(tt), e2(tt);
    auto add = [&](double wgt, const Vec& v, const Vec& e, Vec& V, Vec& E) {
        for (size_t i = 0; i < tt; ++i) {
            V[i] += wgt * v[i];
            E[i] += wgt * e[i];
        }
    };
    // Exchange, one spin at a time.
    for (int spin = 0; spin < (open ? 2 : 1); ++spin) {
        const Vec& r = spin == 0 ? ra : rb;
        Vec& V = spin == 0 ? va : vb;
        Vec& E = spin == 0 ? ea : eb;
        struct X {
            double w;
            int kind;
        };
        const X xs[5] = {{DFTPAR.xlwgt, 0}, {DFTPAR.wb88, 1}, {DFTPAR.wdkx, 2}, {DFTPAR.wcama, 3}, {DFTPAR.wcamb, 4}};
        for (const X& u : xs) {
            if (u.w == 0) continue;
            r1 = r;
            switch (u.kind) {
                case 0: xalpha(r1.data(), e1.data(), t); break;
                case 1: becke88(r1.data(), e1.data(), g, t); break;
                case 2: depristo(r1.data(), e1.data(), g, t); break;
                case 3: cama(r1.data(), e1.data(), g, t); break;
                default: camb(r1.data(), e1.data(), g, t); break;
            }
            add(u.w, r1, e1, V, E);
        }
    }
    // Terms of both spins.
    using Two = void (*)(double*, double*, double*, double*, bool, int);
    struct C {
        double w;
        Two f;
    };
    const C cs[5] = {{DFTPAR.wwig, wigner}, {DFTPAR.wws, wsdft}, {DFTPAR.wwexp, wigexp}, {DFTPAR.wvwn, vwn},
                     {DFTPAR.wpwlc, pwloc}};
    auto both = [&](double w, auto call) {
        if (w == 0) return;
        r1 = ra;
        if (open) r2 = rb;
        call();
        add(w, r1, e1, va, ea);
        if (open) add(w, r2, e2, vb, eb);
    };
    for (const C& u : cs)
        both(u.w, [&] { u.f(r1.data(), e1.data(), r2.data(), e2.data(), open, t); });
    both(DFTPAR.wlyp, [&] { lyp(r1.data(), e1.data(), r2.data(), e2.data(), g, open, t); });
    for (double w : DFTPAR.wrsv)
        if (w != 0) {
            if (master()) lwrite(IOFILE.iw, "GRID-FREE DFT: A RESERVED FUNCTIONAL WEIGHT IS SET");
            abrt();
        }
    dftwrit(va.data(), open ? vb.data() : nullptr, ea.data(), open ? eb.data() : nullptr, x, fa, fb, open, pa.data(),
            open ? pb.data() : nullptr, incremental, t);
}

}  // namespace

int64_t dftmem() {
    const bool open = !(WFNOPT.scftyp == "RHF");
    const int64_t t = INFOA.num + DFTPAR.nauxbf, ns = DFTPAR.nauxsh, nsh = NSHEL.nshell;
    const int64_t t2 = t * t, npair = nsh * (nsh + 1) / 2;
    int64_t m1 = INTFIL.nintmx + 4 * t + 4 * t2 + 50625 + (open ? 2 * t2 : 0);
    if (DFTPAR.nauxbf == 0 && OPTSCF.dirscf && npair > 50625) m1 += npair - 50625;
    if (DFTPAR.nauxbf > 0)
        m1 += std::max<int64_t>(0, nsh * nsh - 50625) + (nsh + ns) * (nsh + ns + 1) / 2 + 48 * ns + ns * (ns + 1) / 2;
    int64_t k = 3;
    if (DFTPAR.wvwn != 0 || DFTPAR.wpwlc != 0) k = std::max<int64_t>(k, 9);
    if (DFTPAR.wb88 != 0 || DFTPAR.wdkx != 0 || DFTPAR.wcama != 0) k = std::max<int64_t>(k, 10);
    if (DFTPAR.wcamb != 0 || DFTPAR.wlyp != 0) k = std::max<int64_t>(k, 11);
    const int64_t a = (open ? 15 : 9) + (DFTPAR.gfkind >= 2 ? 3 : 0) + k - 3;
    const int64_t m2 = 59 * t + a * t2;
    return t2 + 5 * ns + std::max(m1, m2);
}

void dftdrvr(double* fa, double* fb, const double* da, const double* db, const double* c) {
    dftdrvr_impl(fa, fb, da, db, c, OPTSCF.dirscf && OPTSCF.fdiff);
}

bool gridfree_scf_step(const double* da, const double* db, double* va, double* vb, double& exc) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    Vec c(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, 15, 0);
    std::fill(va, va + l2, 0.0);
    if (vb) std::fill(vb, vb + l2, 0.0);
    const int64_t need = dftmem();
    getfm(need);
    // The drivers rebuild the whole Fock matrix in every iteration of a Kohn-Sham run, so the
    // potential is never taken back out of an incremental one.
    dftdrvr_impl(va, vb ? vb : va, da, db ? db : da, c.data(), false);
    retfm(need);
    exc = DFTPAR.gfenrg[0] + DFTPAR.gfenrg[1];
    const bool dbg = master() && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG");
    if (dbg) {
        if (vb) {
            fwrite(IOFILE.iw, "(1X,'ALPHA DFT EXCHANGE + CORRELATION ENERGY = ',F20.10)", DFTPAR.gfenrg[0]);
            fwrite(IOFILE.iw, "(1X,' BETA DFT EXCHANGE + CORRELATION ENERGY = ',F20.10)", DFTPAR.gfenrg[1]);
        } else {
            fwrite(IOFILE.iw, "(1X,'DFT EXCHANGE + CORRELATION ENERGY = ',F20.10)", exc);
        }
    }
    return true;
}

void gridfree_final_lines() {
    if (!master()) return;
    if (WFNOPT.scftyp == "RHF") {
        fwrite(IOFILE.iw, "(1X,'DFT EXCHANGE + CORRELATION ENERGY = ',F20.10)", DFTPAR.gfenrg[0] + DFTPAR.gfenrg[1]);
    } else {
        fwrite(IOFILE.iw, "(1X,'ALPHA DFT EXCHANGE + CORRELATION ENERGY = ',F20.10)", DFTPAR.gfenrg[0]);
        fwrite(IOFILE.iw, "(1X,' BETA DFT EXCHANGE + CORRELATION ENERGY = ',F20.10)", DFTPAR.gfenrg[1]);
    }
}

void dftint_gridfree() {
    const bool prnt = master() && OUTPUT.nprint != -5;
    const int iw = IOFILE.iw;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (prnt) fwrite(iw, "(/,10X,23(1H-),/,10X,'DFT INTEGRAL EVALUATION',/,10X,23(1H-))");
    if (DFTPAR.idft34 != 3 && DFTPAR.idft34 != 4) {
        fwrite(iw, "(/,A)", std::string(" IDFT34 CONFUSED IN DFTINT"));
        abrt();
    }
    gf_check_basis();
    const int nintmx = INTFIL.nintmx, nsh = NSHEL.nshell, num = INFOA.num;
    const int64_t npair = int64_t(nsh) * (nsh + 1) / 2;
    bool done = true;
    int nder = 0;
    if (DFTPAR.auxset == 0) derchk(nder);
    const bool dipole = DFTPAR.auxset == 0 && (DFTPAR.gfkind >= 2 || (DFTPAR.gfkind >= 1 && nder > 0));
    const int64_t ntri = int64_t(num) * (num + 1) / 2;
    // The dipole-velocity integrals. Outside group runs only the master's values reach records 84
    // to 86 (the other processes' dawrit keeps their directories only), so the others form them
    // only to print them.
    const Word8& word = RUNOPT.exetyp;
    const bool shown = word == "DEBUG" || word == "DIPVEL";
    const bool form = master() || word == "DEBUG" || FILELINKS.groups != 0;
    Vec dx, dy, dz;
    bool formed = false;
    auto dipole_integrals = [&] {
        dx.assign(size_t(ntri), 0.0), dy.assign(size_t(ntri), 0.0), dz.assign(size_t(ntri), 0.0);
        if (form) dipvel(word, dx.data(), dy.data(), dz.data(), num, ntri);
        formed = true;
    };
    // Unless they are printed (their lines follow the passes' own), the master forms them while
    // the stored passes wait for the processes still writing; their CPU time is counted as theirs.
    double early = 0;
    std::function<void()> meanwhile;
    if (dipole && !check && !shown && master()) meanwhile = [&] {
        double t0 = 0, t1 = 0;
        tsecnd(t0);
        dipole_integrals();
        tsecnd(t1);
        early = t1 - t0;
    };
    // The auxiliary set-up comes first: its orthonormalised columns fix how far the cuts of the
    // four-centre orbital block must go.
    gf_set_magnification(1.0);
    if (DFTPAR.auxset != 0) dftaxdrv(prnt);
    if (DFTPAR.idft34 == 3 && !OPTSCF.dirscf) {
        const int64_t words = 2 * int64_t(nintmx) + 3375;
        getfm(words);
        Vec blk(3375), buf(nintmx);
        std::vector<int32_t> lab(2 * size_t(nintmx));
        if (!check) done = threec(prnt, buf.data(), lab.data(), blk.data(), nintmx, meanwhile);
        retfm(words);
    }
    if (DFTPAR.idft34 == 4) {
        const int64_t words = npair + 50625 + (OPTSCF.dirscf ? 0 : 2 * int64_t(nintmx));
        getfm(words);
        Vec scr(npair), blk(50625);
        if (!check) {
            forscr(prnt, scr.data(), blk.data());
            if (!OPTSCF.dirscf) {
                Vec buf(nintmx);
                std::vector<int32_t> lab(2 * size_t(nintmx));
                done = fourc(prnt, scr.data(), buf.data(), lab.data(), blk.data(), nintmx, meanwhile);
            }
        }
        retfm(words);
    }
    if (!done) {
        // DFTINTS has no closing record: no reader may meet it.
        if (master())
            fwrite(iw, "(//,1X,'*** THIS JOB HAS EXHAUSTED ITS CPU TIME ***',/,1X,'     (WHILE COMPUTING DFT OVERLAP "
                       "INTEGRALS)',///)");
        abrt();
    }
    if (dipole) {
        double t0 = 0, t1 = 0;
        tsecnd(t0);
        getfm(3 * ntri);
        if (!check) {
            if (!formed) dipole_integrals();
            dawrit(IOFILE.idaf, IOFILE.dir(), dx.data(), ntri, 84, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), dy.data(), ntri, 85, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), dz.data(), ntri, 86, 0);
        }
        retfm(3 * ntri);
        tsecnd(t1);
        if (prnt) fwrite(iw, "(1X,'TIME TO EVALUATE GRADIENT CORRECTION INTEGRALS=',F12.1)", t1 - t0 + early);
    }
    if (master()) fwrite(iw, "(/,1X,'..... END OF DFT INTEGRALS.....')");
    timit(1);
}

}  // namespace korvid
