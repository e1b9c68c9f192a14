// Extended Hückel guess: a Hückel calculation in the built-in minimal basis of every atom, whose
// occupied and low virtual orbitals are projected onto the run's basis block by block.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "basis/basis.h"
#include "basis/data/tables.h"
#include "core/blas.h"
#include "core/semi_hooks.h"
#include "core/daf.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"
#include "integrals/integrals.h"
#include "scf/data/huckel_energies.h"
#include "scf/guess.h"
#include "scf/minibasis.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
int64_t tri(int64_t i, int64_t j) { return i >= j ? i * (i - 1) / 2 + j - 1 : j * (j - 1) / 2 + i - 1; }  // 1-based

using Mat = std::vector<double>;

// Atomic number the guess works with: the nuclear charge plus what a core potential removed.
int zfull_of(int atom) { return int(INFOA.zan[atom]) + ECP2.izcore[atom]; }

// Core electrons of the element's HW potential (0: the set has none).
int hw_core(int z) {
    if (z >= 11 && z <= 18) return 10;
    if (z == 19 || z == 20) return 18;
    if (z >= 21 && z <= 29) return 10;
    if (z >= 31 && z <= 36) return 28;
    if (z == 37 || z == 38) return 36;
    if (z >= 39 && z <= 47) return 28;
    if (z >= 49 && z <= 54) return 46;
    if (z == 55 || z == 56) return 54;
    if (z == 57) return 46;
    if (z >= 72 && z <= 79) return 60;
    if (z >= 81 && z <= 83) return 78;
    return 0;
}

// Core functions of the MINI basis whose electrons a potential removed: they are flipped.
int removed_core_functions(int atom, int nskip) {
    const int x = ECP2.izcore[atom] / 2 - nskip;
    if (x <= 0) return 0;
    return x + (x > 9) + (x > 18) + 3 * (x > 23) + (x > 34) + 3 * (x > 50);
}

// ---- minimal basis ------------------------------------------------------------------------------


void hucklb(MiniBasis& mb) {
    const int nat = INFOA.nat;
    Nshel& t = *mb.t;
    const int32_t mxsh = std::min<int32_t>(18 * nat, MXSH), mxg = std::min<int32_t>(54 * nat, MXGTOT);
    // The reader writes no further than the limits it is given.
    std::vector<double> cs(mxg + 1), cp(mxg + 1), cd(mxg + 1), cf(mxg + 1);
    std::vector<int32_t> ityp(mxsh + 1), ns(nat + 1);
    const double scfac[3] = {0, 0, 0};
    int32_t ovfsh = 0, ovfpr = 0, loc = 0, nprim = 0, nshell = 0;
    const int32_t saved_nat = INFOA.nat;
    for (int i = 1; i <= nat; ++i) {
        const int32_t z = zfull_of(i);
        if (z <= 0) continue;
        if (z > 103) {
            if (master())
                fwrite(IOFILE.iw,
                       "(1X,'ERROR!  THIS ATOM HAS NUCZ=',I5,/,1X,'HUCKEL PARAMETERS ARE UNAVAILABLE PAST ELEMENT "
                       "LR')",
                       z);
            abrt();
        }
        if (ECP2.izcore[i] > 0 && !basis_data::find_set(basis_data::huz_sets, basis_data::huz_set_count, z, 0)) {
            if (master())
                fwrite(IOFILE.iw,
                       "(1X,'HUCKEL GUESS: ATOM',I5,' (Z=',I3,') HAS A CORE POTENTIAL BUT NEITHER AN HW MINIMAL ',"
                       "'NOR A MINI BASIS IS BUILT IN.',/,1X,'PLEASE USE GUESS=HCORE (OR MOREAD) FOR THIS RUN.')",
                       i, z);
            abrt();
        }
        // No HW minimal basis is built in: an atom with the HW core takes its MINI basis with the
        // removed core functions flipped, as an atom with any other core does.
        if (ECP2.izcore[i] > 0 && ECP2.izcore[i] == hw_core(z) && master())
            fwrite(IOFILE.iw,
                   "(1X,'HUCKEL GUESS: ATOM',I5,' (Z=',I3,') HAS NO BUILT-IN HW MINIMAL BASIS; ITS MINI BASIS IS "
                   "USED WITH THE REMOVED CORE FUNCTIONS FLIPPED.')",
                   i, z);
        const int32_t mode = 0;
        INFOA.nat = i;
        bashuz(z, mode, &cs[1], &cp[1], &cd[1], &cf[1], scfac, ovfsh, ovfpr, &ityp[1], &NANGM_TAB[1], &NBFS_TAB[1],
               &MINF_TAB[1], &MAXF_TAB[1], loc, nprim, ns.data(), &t.ex[1], &t.cs[1], &t.cp[1], &t.cd[1], &t.cf[1],
               &t.kstart[1], &t.katom[1], &t.ktype[1], &t.kng[1], &t.kloc[1], &t.kmin[1], &t.kmax[1], nshell, mxg,
               mxsh);
        INFOA.nat = saved_nat;
        if (ovfsh || ovfpr) {
            if (master()) lwrite(IOFILE.iw, ovfsh ? "TOO MANY SHELLS IN HUCKEL BASIS" : "TOO MANY GAUSSIANS IN HUCKEL BASIS");
            abrt();
        }
    }
    t.nshell = nshell;
    mb.l0 = loc;
    mb.llim.assign(nat + 1, 1);
    mb.ulim.assign(nat + 1, 0);
    for (int k = 1; k <= nshell; ++k) {
        const int a = t.katom[k], first = t.kloc[k], last = first + t.kmax[k] - t.kmin[k];
        if (mb.ulim[a] < mb.llim[a]) mb.llim[a] = first;
        mb.ulim[a] = std::max(mb.ulim[a], last);
    }
}

}  // namespace

// Overlap of the minimal basis with itself (packed, l0) and with the run's basis (s12: l0 rows,
// num columns), from the one-electron integrals over both shell sets at once, so that both carry
// the normalisation of the run's integrals.
void coovlp(const MiniBasis& mb, Mat& smin, Mat& s12) {
    const int num = INFOA.num, l0 = mb.l0;
    Nshel& c = NSHEL;
    const Nshel& m = *mb.t;
    int np = 0, mp = 0;
    for (int k = 1; k <= c.nshell; ++k) np = std::max(np, c.kstart[k] + c.kng[k] - 1);
    for (int k = 1; k <= m.nshell; ++k) mp = std::max(mp, m.kstart[k] + m.kng[k] - 1);
    const int nsh = c.nshell;
    // The minimal shells go after the run's for the one overlap call. Only the slots they take are
    // kept and put back: a copy of the whole table and its return wrote 2.8 MB on every process.
    decltype(&c.ex) const prim[8] = {&c.ex, &c.cs, &c.cp, &c.cd, &c.cf, &c.cg, &c.ch, &c.ci};
    decltype(&c.kstart) const shell[7] = {&c.kstart, &c.katom, &c.ktype, &c.kng, &c.kloc, &c.kmin, &c.kmax};
    std::vector<double> kept_prim[8];
    std::vector<int32_t> kept_shell[7];
    for (int a = 0; a < 8; ++a) kept_prim[a].assign(prim[a]->begin() + np + 1, prim[a]->begin() + np + mp + 1);
    for (int a = 0; a < 7; ++a)
        kept_shell[a].assign(shell[a]->begin() + nsh + 1, shell[a]->begin() + nsh + m.nshell + 1);
    for (int k = 1; k <= m.nshell; ++k) {
        const int d = nsh + k;
        for (int p = m.kstart[k]; p < m.kstart[k] + m.kng[k]; ++p) {
            const int q = np + p;
            c.ex[q] = m.ex[p];
            c.cs[q] = m.cs[p];
            c.cp[q] = m.cp[p];
            c.cd[q] = m.cd[p];
            c.cf[q] = m.cf[p];
            c.cg[q] = c.ch[q] = c.ci[q] = 0;
        }
        c.kstart[d] = m.kstart[k] + np;
        c.katom[d] = m.katom[k];
        c.ktype[d] = m.ktype[k];
        c.kng[d] = m.kng[k];
        c.kloc[d] = m.kloc[k] + num;
        c.kmin[d] = m.kmin[k];
        c.kmax[d] = m.kmax[k];
    }
    c.nshell = nsh + m.nshell;
    const int n = num + l0;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    Mat s(l2);
    one_electron_matrices(nullptr, s.data(), nullptr, nullptr, l2);
    for (int a = 0; a < 8; ++a) std::copy(kept_prim[a].begin(), kept_prim[a].end(), prim[a]->begin() + np + 1);
    for (int a = 0; a < 7; ++a) std::copy(kept_shell[a].begin(), kept_shell[a].end(), shell[a]->begin() + nsh + 1);
    c.nshell = nsh;
    smin.assign(size_t(l0) * (l0 + 1) / 2, 0.0);
    s12.assign(size_t(l0) * num, 0.0);
    for (int i = 1; i <= l0; ++i) {
        for (int j = 1; j <= i; ++j) smin[tri(i, j)] = s[tri(num + i, num + j)];
        for (int mu = 1; mu <= num; ++mu) s12[(i - 1) + size_t(mu - 1) * l0] = s[tri(num + i, mu)];
    }
}

namespace {

// ---- spherical contaminants --------------------------------------------------------------------

// An orthogonal 15 x 15 block over the g components: columns 1-9 span the nine pure solid
// harmonics (as the basis normalises its components), columns 10-15 their orthogonal complement.
Mat g_block() {
    std::vector<double> qn(35), s(35 * 35), t(35 * 35), st(35 * 35), tst(35 * 35), s1(1), p(9), d(36), f(100), g(225);
    sphmak(0, qn.data(), s.data(), t.data(), st.data(), tst.data(), s1.data(), p.data(), d.data(), f.data(), g.data());
    Mat b(225, 0.0);
    auto col = [&](int c) { return &b[15 * size_t(c)]; };
    int kept = 0;
    auto add = [&](const double* x) {
        double* y = col(kept);
        std::copy_n(x, 15, y);
        for (int j = 0; j < kept; ++j) {
            double dj = 0;
            for (int i = 0; i < 15; ++i) dj += col(j)[i] * y[i];
            for (int i = 0; i < 15; ++i) y[i] -= dj * col(j)[i];
        }
        double nn = 0;
        for (int i = 0; i < 15; ++i) nn += y[i] * y[i];
        if (nn < 1.0e-8) return;
        for (int i = 0; i < 15; ++i) y[i] /= std::sqrt(nn);
        ++kept;
    };
    for (int m = 0; m < 9; ++m) add(&g[15 * size_t(m)]);
    for (int k = 0; k < 15 && kept < 15; ++k) {
        double e[15] = {};
        e[k] = 1.0;
        add(e);
    }
    return b;
}

// T (n x n, unit matrix but for the d, f and g blocks), the count of pure functions, and whether
// any shell of type d or higher exists. contaminant[i] (0-based) marks contaminant columns.
void tsphar(Mat& t, int n, int& nsph, bool& flag, const Nshel& sh, std::vector<char>& contaminant) {
    t.assign(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) t[i + size_t(i) * n] = 1.0;
    contaminant.assign(n, 0);
    nsph = n;
    flag = false;
    auto T = [&](int r, int c) -> double& { return t[(r - 1) + size_t(c - 1) * n]; };
    for (int k = 1; k <= sh.nshell; ++k) {
        const int type = sh.ktype[k], p = sh.kloc[k];
        if (type < 3) continue;
        flag = true;
        if (type == 3) {  // xx yy zz xy xz yz
            const double r3 = 1 / std::sqrt(3.0), r2 = 1 / std::sqrt(2.0), r6 = 1 / std::sqrt(6.0);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) T(p + r, p + c) = 0;
            T(p, p) = T(p + 1, p) = T(p + 2, p) = r3;
            T(p, p + 1) = r2, T(p + 1, p + 1) = -r2;
            T(p, p + 2) = r6, T(p + 1, p + 2) = r6, T(p + 2, p + 2) = -2 * r6;
            contaminant[p - 1] = 1;
            nsph -= 1;
        } else if (type == 4) {  // xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz
            const double a = 3 / std::sqrt(19.0), b = std::sqrt(5.0 / 19.0), c = std::sqrt(10.0 / 19.0),
                         d = 3 / std::sqrt(38.0), r2 = 1 / std::sqrt(2.0);
            for (int r = 0; r < 10; ++r)
                for (int cc = 0; cc < 9; ++cc) T(p + r, p + cc) = 0;
            const int xxx = p, yyy = p + 1, zzz = p + 2, xxy = p + 3, xxz = p + 4, xyy = p + 5, yyz = p + 6,
                      xzz = p + 7, yzz = p + 8;
            T(xxx, p) = a, T(xyy, p) = b, T(xzz, p) = b;
            T(yyy, p + 1) = a, T(xxy, p + 1) = b, T(yzz, p + 1) = b;
            T(zzz, p + 2) = a, T(xxz, p + 2) = b, T(yyz, p + 2) = b;
            T(xxx, p + 3) = c, T(xyy, p + 3) = -d, T(xzz, p + 3) = -d;
            T(yyy, p + 4) = c, T(xxy, p + 4) = -d, T(yzz, p + 4) = -d;
            T(zzz, p + 5) = c, T(xxz, p + 5) = -d, T(yyz, p + 5) = -d;
            T(xyy, p + 6) = r2, T(xzz, p + 6) = -r2;
            T(xxy, p + 7) = r2, T(yzz, p + 7) = -r2;
            T(xxz, p + 8) = r2, T(yyz, p + 8) = -r2;
            for (int i = 0; i < 3; ++i) contaminant[p - 1 + i] = 1;
            nsph -= 3;
        } else if (type == 5) {
            // The nine pure g harmonics first, then the six directions orthogonal to them: counting
            // all fifteen as contaminants would leave a spherical basis without the g directions
            // that the kept MOs need.
            const Mat g = g_block();
            for (int r = 0; r < 15; ++r)
                for (int c = 0; c < 15; ++c) T(p + r, p + c) = g[r + 15 * size_t(c)];
            for (int i = 9; i < 15; ++i) contaminant[p - 1 + i] = 1;
            nsph -= 6;
        }
    }
}

// C = A^T B A or A B A^T over n x n squares.
Mat sandwich(const Mat& a, const Mat& b, int n, bool transpose_first) {
    Mat w(size_t(n) * n, 0.0), c(size_t(n) * n, 0.0);
    if (n == 0) return c;
    const double one = 1.0, zero = 0.0;
    // w = B op(A)^T, then C = op(A) w.
    const char ta = transpose_first ? 'N' : 'T', tc = transpose_first ? 'T' : 'N', nt = 'N';
    dgemm_(&nt, &ta, &n, &n, &n, &one, b.data(), &n, a.data(), &n, &zero, w.data(), &n);
    dgemm_(&tc, &nt, &n, &n, &n, &one, a.data(), &n, w.data(), &n, &zero, c.data(), &n);
    return c;
}

Mat unpack(const Mat& p, int n) {
    Mat m(size_t(n) * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) m[(i - 1) + size_t(j - 1) * n] = p[tri(i, j)];
    return m;
}
Mat pack(const Mat& m, int n) {
    Mat p(size_t(n) * (n + 1) / 2);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) p[tri(i, j)] = m[(i - 1) + size_t(j - 1) * n];
    return p;
}

// Eigenvalues (ascending) and eigenvectors of the packed symmetric matrix a of order n.
void diagonalise(Mat a, int n, Mat& eig, Mat& vec, const char* fail) {
    eig.assign(n, 0.0);
    vec.assign(size_t(n) * n, 0.0);
    Mat wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    int ierr = 0;
    gldiag(n, n, n, a.data(), wrk.data(), eig.data(), vec.data(), ierr, iwrk.data());
    if (ierr != 0) {
        if (master()) lwrite(IOFILE.iw, fail);
        abrt();
    }
}

// ---- Hückel parameters and matrix -----------------------------------------------------------------

// Energy number of each function position of an atom's all-electron minimal basis.
std::vector<int> shell_order(int z) {
    // 1s 2s 2p 3s 3p 3d 4s 4p 4d 5s 5p 5d 6s 6p, with the functions of each shell.
    static const int sizes[14] = {1, 1, 3, 1, 3, 6, 1, 3, 6, 1, 3, 6, 1, 3};
    std::vector<int> order{0};
    for (int s = 0; s < 14; ++s) {
        // Potassium and calcium have no 3d shell in their minimal basis: their 4s follows 3p.
        if (s == 5 && (z == 19 || z == 20)) continue;
        for (int f = 0; f < sizes[s]; ++f) order.push_back(s + 1);
    }
    return order;
}

struct AtomHuckel {
    int ncore = 0, nval = 0, nskip = 0;
    int ndval[5] = {0, 0, 0, 0, 0};
    double eng[19] = {};
};

}  // namespace

void hucklp(int iw, int z, double* eng, int& ncore, int& nval, int* ndval, bool hw, int& nskip) {
    (void)hw;  // every atom with a core potential takes the all-electron parameters here
    ncore = nval = nskip = 0;
    for (int i = 1; i <= 4; ++i) ndval[i] = 0;
    for (int i = 1; i <= 18; ++i) eng[i] = 0;
    if (z <= 0) return;
    if (z > huckel_data::kLastElement) {
        if (master())
            fwrite(iw, "(1X,'ERROR!  THIS ATOM HAS NUCZ=',I5,/,1X,'HUCKEL PARAMETERS ARE UNAVAILABLE PAST ELEMENT LR')",
                   z);
        abrt();
    }
    const double* row = huckel_data::kEnergies[z];
    for (int i = 0; i < 7; ++i) eng[i + 1] = -row[i];
    if (z <= 2) {
        nval = 1, ndval[1] = 1;
    } else if (z <= 4) {
        ncore = 1, nval = 1, ndval[1] = 1;
    } else if (z <= 10) {
        ncore = 1, nval = 2, ndval[1] = 1, ndval[2] = 3;
    } else if (z <= 12) {
        ncore = 5, nval = 1, ndval[1] = 1;
    } else if (z <= 18) {
        ncore = 5, nval = 2, ndval[1] = 1, ndval[2] = 3;
    } else {
        ncore = 9, nval = 1, ndval[1] = 1;
    }
}

namespace {

// Hückel orbitals b (l0 x l0) of the minimal basis; nsph0 pure functions.
void huckel(const MiniBasis& mb, const Mat& smin, Mat& b, int& nsph0, bool debug) {
    const int l0 = mb.l0, nat = INFOA.nat, iw = IOFILE.iw;
    const Nshel& sh = *mb.t;
    Mat q0(size_t(l0) * l0, 0.0), e0(l0), wrk(8 * size_t(l0) * l0 + 8 * l0 + 8);
    std::vector<int> iwrk(l0 + 1);
    int nqmt0 = 0;
    qmatrx(smin.data(), q0.data(), e0.data(), wrk.data(), iwrk.data(), nqmt0, l0, l0, false);
    // Charged atoms after the last one with functions cannot be described.
    int last = 0;
    for (int a = 1; a <= nat; ++a)
        if (mb.ulim[a] >= mb.llim[a]) last = a;
    for (int a = last + 1; a <= nat; ++a) {
        if (INFOA.zan[a] == 0) continue;
        if (master()) {
            lwrite(iw, "DUMMY ATOM", a, " HAS NONZERO CHARGE!");
            for (int i = 1; i <= nat; ++i) fwrite(iw, "(1X,'ATOM',I5,'  HAS LLIM=',I5,'  IULIM=',I5)", i, mb.llim[i], mb.ulim[i]);
        }
        abrt();
    }
    if (debug && master())
        for (int i = 1; i <= nat; ++i) fwrite(iw, "(1X,'ATOM',I5,'  HAS LLIM=',I5,'  IULIM=',I5)", i, mb.llim[i], mb.ulim[i]);

    Mat t;
    std::vector<char> contam;
    bool flag = false;
    tsphar(t, l0, nsph0, flag, sh, contam);
    Mat s = unpack(smin, l0);
    Mat h = flag ? sandwich(t, s, l0, true) : s;
    auto H = [&](int i, int j) -> double& { return h[(i - 1) + size_t(j - 1) * l0]; };
    std::vector<int> kind(l0 + 1, 0);
    for (int a = 1; a <= nat; ++a) {
        const int z = zfull_of(a);
        if (z <= 0 || mb.ulim[a] < mb.llim[a]) continue;
        AtomHuckel p;
        hucklp(iw, z, p.eng, p.ncore, p.nval, p.ndval, false, p.nskip);
        const std::vector<int> order = shell_order(z);
        const int base = mb.llim[a] - 1;
        const int nrem = removed_core_functions(a, p.nskip);
        for (int k = 1; k <= p.ncore; ++k) {
            const double v = p.eng[order[k + p.nskip]];
            H(base + k, base + k) = k <= nrem ? -v : v;
            kind[base + k] = 1;
        }
        int m = p.ncore;
        for (int sv = 1; sv <= p.nval; ++sv)
            for (int f = 0; f < p.ndval[sv]; ++f) {
                ++m;
                if (base + m <= l0) {
                    H(base + m, base + m) = p.eng[order[m + p.nskip]];
                    kind[base + m] = 2;
                }
            }
        if (base + m != mb.ulim[a]) {
            if (master()) {
                fwrite(iw,
                       "(/,/,1X,'CONFUSION IN -HUCKEL- WITH ATOM=',I4,1X,'NUCZ=',I4,' KIND=',I2,/,1X,'NCORE,NVAL=',2I4,"
                       "' NDVAL=',4I4)",
                       a, z, 1, p.ncore, p.nval, std::span<const int>(p.ndval + 1, 4));
                fwrite(iw,
                       "(1X,'NCECP=',I4,' NOTECP=',L2,/,1X,'LLIM,IULIM=',2I4,' NEXTRA=',I4,' NEXTRA SHOULD BE 0',/,/)", 0,
                       true, mb.llim[a], mb.ulim[a], mb.ulim[a] - base - m);
            }
            abrt();
        }
    }
    for (int k = 1; k <= sh.nshell; ++k) {
        const int type = sh.ktype[k], p = sh.kloc[k];
        const int nc = type == 3 ? 1 : type == 4 ? 3 : 0;
        for (int i = 0; i < nc; ++i) {
            H(p + i, p + i) = zfull_of(sh.katom[k]) + 50.0;
            kind[p + i] = 3;
        }
    }
    for (int k1 = 1; k1 <= sh.nshell; ++k1)
        for (int k2 = 1; k2 < k1; ++k2) {
            if (sh.ktype[k1] != 3 || sh.ktype[k2] != 3 || sh.katom[k1] != sh.katom[k2]) continue;
            for (int off = 1; off <= 2; ++off) {
                const int i = sh.kloc[k1] + off, j = sh.kloc[k2] + off;
                H(i, j) *= 1.5;
                H(j, i) *= 1.5;
            }
        }
    for (int i = 1; i <= l0; ++i)
        for (int j = 1; j <= l0; ++j) {
            if (i == j) continue;
            double& x = H(i, j);
            if (kind[i] != kind[j] || (kind[i] == 1 && kind[j] == 1)) x *= 0.05;
            if (kind[i] == 3 || kind[j] == 3) x = (kind[i] == 3 && kind[j] == 3) ? x * 0.0025 : 0.0;
        }
    for (int i = 1; i <= l0; ++i)
        for (int j = 1; j < i; ++j) {
            const double v = 0.875 * H(i, j) * (H(i, i) + H(j, j));
            H(i, j) = H(j, i) = v;
        }
    if (debug && master()) {
        fwrite(iw, "(/,1X,'EXTENDED HUCKEL MATRIX')");
        prtril(pack(h, l0).data(), l0);
    }
    if (flag) {
        h = sandwich(t, h, l0, false);
        if (debug && master()) {
            lwrite(iw, "HUCKEL OPERATOR IN CARTESIAN SPACE");
            prtril(pack(h, l0).data(), l0);
        }
    }
    Mat eig;
    diagonalise(pack(h, l0), l0, eig, b, "UNABLE TO DIAGONALIZE HUCKEL MATRIX");
    ortho(q0.data(), smin.data(), b.data(), wrk.data(), l0, nqmt0, l0, 0, l0);
    tfsqb(b.data(), q0.data(), wrk.data(), nqmt0, l0, l0);
    clenmo(b.data(), l0, l0, 1.0e-06, 1.0e-05, iw, 0);
    if (debug && master()) {
        lwrite(iw, "EXTENDED HUCKEL ORBITALS (IN MINI BASIS) ARE");
        prev(b.data(), eig.data(), l0, l0, l0);
    }
}

// Target vectors a (num x num) of the run's basis: orthonormal, the pure directions first and the
// spherical contaminants last, from the overlap s (packed). Sets the orthonormal count and leaves Q
// in q for record 45; returns the count of pure functions.
int coqmat(Mat& a, const Mat& s, Mat& q) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    Mat t;
    std::vector<char> contam;
    bool flag = false;
    int nsph = num;
    tsphar(t, num, nsph, flag, NSHEL, contam);
    std::vector<int32_t> perm;
    if (flag) {
        for (int i = 0; i < num; ++i)
            if (!contam[i]) perm.push_back(i + 1);
        for (int i = 0; i < num; ++i)
            if (contam[i]) perm.push_back(i + 1);
        reordr(t.data(), perm.data(), num, num);
    }
    // qmtsym takes no work space; ortho's comes when the contaminants are projected out.
    Mat h(l2), e(num), wrk;
    std::vector<int> iwrk(num + 1);
    q.assign(size_t(num) * num, 0.0);
    int nqmt = 0;
    qmtsym(s.data(), h.data(), q.data(), e.data(), nullptr, iwrk.data(), nqmt, num, l2, num * num, 0);
    INFOA.nqmt = nqmt;
    if (!flag) {
        a = q;
        return std::min(nsph, nqmt);
    }
    Mat w = sandwich(t, unpack(s, num), num, true);
    for (int i = nsph; i < num; ++i) {
        for (int j = 0; j < nsph; ++j) w[i + size_t(j) * num] = w[j + size_t(i) * num] = 0.0;
        w[i + size_t(i) * num] = 100.0;
    }
    w = sandwich(t, w, num, false);
    Mat eig;
    diagonalise(pack(w, num), num, eig, a, "UNABLE TO DIAGONALIZE IN COPROJ");
    wrk.assign(8 * size_t(num) * num + 8 * num + 8, 0.0);
    ortho(q.data(), s.data(), a.data(), wrk.data(), nqmt, nqmt, num, 0, num);
    tfsqb(a.data(), q.data(), wrk.data(), nqmt, num, num);
    return std::min(nsph, nqmt);
}

// Four dot products of x0..x3 with y over n terms, side by side; each is summed in order of the
// index, as a single dot product would be.
void dots4(const double* x0, const double* x1, const double* x2, const double* x3, const double* y, int n,
           double* out) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int k = 0; k < n; ++k) {
        const double yk = y[k];
        s0 += x0[k] * yk;
        s1 += x1[k] * yk;
        s2 += x2[k] * yk;
        s3 += x3[k] * yk;
    }
    out[0] = s0, out[1] = s1, out[2] = s2, out[3] = s3;
}

// Projects the Hückel orbitals b onto the target vectors a in three blocks.
void coproj(const Mat& b, const Mat& s12, Mat& a, int ndoc, int nact, int nproj, int num, int l0, int nsph, bool debug) {
    const int iw = IOFILE.iw;
    // sba(j, mu): overlap of Hückel orbital j with run function mu.
    Mat sba(size_t(nproj) * num, 0.0);
    for (int mu = 0; mu < num; ++mu) {
        const double* s12mu = &s12[size_t(mu) * l0];
        int j = 0;
        for (; j + 4 <= nproj; j += 4) {
            const double* b0 = &b[size_t(j) * l0];
            double t[4];
            dots4(b0, b0 + l0, b0 + 2 * l0, b0 + 3 * l0, s12mu, l0, t);
            for (int q = 0; q < 4; ++q) sba[j + q + size_t(mu) * nproj] = t[q];
        }
        for (; j < nproj; ++j) {
            double s = 0;
            for (int k = 0; k < l0; ++k) s += b[k + size_t(j) * l0] * s12mu[k];
            sba[j + size_t(mu) * nproj] = s;
        }
    }
    const int lo[3] = {1, ndoc + 1, ndoc + nact + 1}, hi[3] = {ndoc, ndoc + nact, nproj};
    for (int pass = 0; pass < 3; ++pass) {
        const int minmo = lo[pass], maxmo = hi[pass], nmo = maxmo - minmo + 1, nrest = nsph - minmo + 1;
        if (nrest <= 0 || nmo <= 0) continue;
        if (debug && master())
            fwrite(iw, "(1X,'PROJECTING WITH NDOC,NACT,NPROJ=',3I5,/,1X,'ON PASS',I4,' MINMO,MAXMO,NMO,NREST=',4I5)",
                   ndoc, nact, nproj, pass + 1, minmo, maxmo, nmo, nrest);
        // overlap of the block's orbitals with the free target vectors
        auto ovl = [&](int j, const double* v) {
            double s = 0;
            for (int mu = 0; mu < num; ++mu) s += sba[(minmo - 1 + j) + size_t(mu) * nproj] * v[mu];
            return s;
        };
        Mat d(size_t(nmo) * nrest);
        for (int r = 0; r < nrest; ++r) {
            const double* v = &a[size_t(minmo - 1 + r) * num];
            int j = 0;
            for (; j + 4 <= nmo; j += 4) {
                // four neighbouring orbitals' overlaps side by side, each summed over mu in turn
                const double* row = &sba[minmo - 1 + j];
                double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                for (int mu = 0; mu < num; ++mu) {
                    const double* x = row + size_t(mu) * nproj;
                    s0 += x[0] * v[mu];
                    s1 += x[1] * v[mu];
                    s2 += x[2] * v[mu];
                    s3 += x[3] * v[mu];
                }
                double* out = &d[j + size_t(r) * nmo];
                out[0] = s0, out[1] = s1, out[2] = s2, out[3] = s3;
            }
            for (; j < nmo; ++j) d[j + size_t(r) * nmo] = ovl(j, v);
        }
        Mat dtd(size_t(nrest) * (nrest + 1) / 2);
        for (int r1 = 1; r1 <= nrest; ++r1) {
            const double* d1 = &d[size_t(r1 - 1) * nmo];
            int r2 = 1;
            for (; r2 + 3 <= r1; r2 += 4) {
                const double* d2 = &d[size_t(r2 - 1) * nmo];
                double t[4];
                dots4(d2, d2 + nmo, d2 + 2 * nmo, d2 + 3 * nmo, d1, nmo, t);
                for (int q = 0; q < 4; ++q) dtd[tri(r1, r2 + q)] = t[q];
            }
            for (; r2 <= r1; ++r2) {
                double s = 0;
                for (int j = 0; j < nmo; ++j) s += d1[j] * d[j + size_t(r2 - 1) * nmo];
                dtd[tri(r1, r2)] = s;
            }
        }
        Mat eig, u;
        diagonalise(dtd, nrest, eig, u, "UNABLE TO DIAGONALIZE IN COPROJ");
        for (int c = 0; c < nrest / 2; ++c)
            std::swap_ranges(u.begin() + size_t(c) * nrest, u.begin() + size_t(c + 1) * nrest,
                             u.begin() + size_t(nrest - 1 - c) * nrest);
        schmd(u.data(), std::min(nmo, nrest), nrest, nrest);
        Mat nv(size_t(nrest) * num, 0.0);
        std::vector<int> terms;
        for (int m = 0; m < nrest; ++m) {
            // Column m is the sum of the target vectors with nonzero weight, added in turn; four
            // terms go into each element at a time, in the same order.
            terms.clear();
            for (int r = 0; r < nrest; ++r)
                if (u[r + size_t(m) * nrest] != 0) terms.push_back(r);
            double* __restrict out = &nv[size_t(m) * num];
            size_t t = 0;
            for (; t + 4 <= terms.size(); t += 4) {
                const double f0 = u[terms[t] + size_t(m) * nrest], f1 = u[terms[t + 1] + size_t(m) * nrest],
                             f2 = u[terms[t + 2] + size_t(m) * nrest], f3 = u[terms[t + 3] + size_t(m) * nrest];
                const double* __restrict c0 = &a[size_t(minmo - 1 + terms[t]) * num];
                const double* __restrict c1 = &a[size_t(minmo - 1 + terms[t + 1]) * num];
                const double* __restrict c2 = &a[size_t(minmo - 1 + terms[t + 2]) * num];
                const double* __restrict c3 = &a[size_t(minmo - 1 + terms[t + 3]) * num];
                for (int mu = 0; mu < num; ++mu) {
                    double x = out[mu];
                    x += f0 * c0[mu];
                    x += f1 * c1[mu];
                    x += f2 * c2[mu];
                    x += f3 * c3[mu];
                    out[mu] = x;
                }
            }
            for (; t < terms.size(); ++t) {
                const double f = u[terms[t] + size_t(m) * nrest];
                const double* __restrict col = &a[size_t(minmo - 1 + terms[t]) * num];
                for (int mu = 0; mu < num; ++mu) out[mu] += f * col[mu];
            }
        }
        std::vector<int32_t> iord(nrest);
        for (int i = 0; i < nrest; ++i) iord[i] = i + 1;
        std::vector<char> taken(nrest, 0);
        for (int f = 0; f < std::min(nmo, nrest); ++f) {
            int best = 0;
            double big = 0;
            for (int m = 0; m < std::min(nmo, nrest); ++m) {
                if (taken[m]) continue;
                const double o = std::fabs(ovl(f, &nv[size_t(m) * num]));
                if (o > big) big = o, best = m + 1;
            }
            iord[f] = best;
            if (best > 0) taken[best - 1] = 1;
        }
        reordr(nv.data(), iord.data(), nrest, num);
        std::copy(nv.begin(), nv.end(), a.begin() + size_t(minmo - 1) * num);
    }
}

}  // namespace

void hucklm(double* e, bool debug, bool check, bool rdmini) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2, nat = INFOA.nat, iw = IOFILE.iw;
    if (!(SCFLINKS.mpctyp == "NONE")) {
        // The minimal valence basis is its own Hueckel basis: the orthonormalising transformation
        // of the unit overlap, then the Hueckel matrix of the derived overlaps.
        Mat s(l2), q, a;
        rd(s.data(), l2, scfrec::OVERLAP);
        coqmat(a, s, q);
        wr(q.data(), int64_t(num) * num, scfrec::QMAT);
        if (!check) SEMI_HOOKS.mpchck(e, debug ? 1 : 0);
        return;
    }
    const int32_t kdiag = MACHSW.kdiag;
    if (SYMTRY.nt > 1) MACHSW.kdiag = 3;
    std::fill(e, e + num, 0.0);
    MiniBasis mb;
    hucklb(mb);
    const int l0 = mb.l0;
    const int64_t words = 4 * int64_t(num) * num + 2 * int64_t(l2) + 13 * int64_t(num) + 2 * int64_t(nat) +
                          8 * int64_t(54) * nat + 7 * int64_t(18) * nat + 5 * int64_t(l0) +
                          3 * int64_t(l0) * (l0 + 1) / 2 + 3 * int64_t(l0) * l0 + int64_t(l0) * num +
                          2 * std::max(int64_t(l0) * l0, int64_t(num) * num);
    if (master()) fwrite(iw, "(1X,'HUCKEL GUESS REQUIRES',I10,' WORDS.')", words);
    if (check) {
        if (master())
            fwrite(iw,
                   "(/,1X,'THIS CHECK RUN SHOWS THERE IS SUFFICIENT MEMORY FOR ','GUESS=HUCKEL.',/,/,1X,'SINCE THIS IS "
                   "A CHECK RUN WITH BOTH GUESS=HUCKEL ','AND PRTMO=.FALSE.,',/,1X,'THE ORBITALS WILL BE MADE BY "
                   "GUESS=HCORE, ','IN THE INTEREST OF SPEED.',/,1X,'IF YOU REALLY NEED TO SEE THE HUCKEL ORBITAL ',"
                   "'SYMMETRIES,',/,1X,'YOU MUST SET PRTMO=.TRUE. DURING A CHECK RUN.')");
        MACHSW.kdiag = kdiag;
        return;
    }
    Mat smin, s12, b(size_t(l0) * l0, 0.0);
    coovlp(mb, smin, s12);
    // Every process needs the orthonormal basis and its symmetry tables, so all take part in it.
    Mat v(size_t(num) * num, 0.0), s(l2), q, a;
    rd(s.data(), l2, scfrec::OVERLAP);
    const int nsph = coqmat(a, s, q);
    wr(q.data(), int64_t(num) * num, scfrec::QMAT);
    // The Hückel orbitals and their projection are serial work: the master makes them and hands
    // them to the others. Its matrix products and diagonalisations run serial, so they wait for
    // no other process, and it reads no record (records are read by all processes together).
    MACHSW.kdiag = SYMTRY.nt > 1 ? 3 : kdiag % 100;
    const int32_t parall = PAR.parall;
    int nsph0 = l0;
    if (master()) {
        PAR.parall = 0;
        huckel(mb, smin, b, nsph0, debug);
        PAR.parall = parall;
    }
    if (rdmini) rdmimo(b.data(), l0);
    if (master()) {
        PAR.parall = 0;
        const Word8& scftyp = WFNOPT.scftyp;
        int ndoc = 0, nact = 0;
        if (scftyp == "RHF") {
            ndoc = INFOA.na;
        } else if (scftyp == "UHF" || scftyp == "ROHF") {
            ndoc = INFOA.nb;
            nact = INFOA.na - INFOA.nb;
        } else if (scftyp == "GVB") {
            ndoc = GVBWFN.nco;
            nact = GVBWFN.norb - GVBWFN.nco;
        } else if (scftyp == "MCSCF") {
            fwrite(iw,
                   "(/,1X,'GUESS=HUCKEL IS USUALLY A VERY BAD IDEA FOR SCFTYP=',A8,/,1X,'YOU PROBABLY SHOULD USE "
                   "GUESS=MOREAD FOR THIS RUN!')",
                   scftyp);
        }
        int necp = 0;
        for (int i = 1; i <= INFOA.nat; ++i) necp += ECP2.izcore[i];
        const int nproj = std::min(nsph0 - necp / 2, ndoc + nact + 5);
        coproj(b, s12, a, ndoc, nact, nproj, num, l0, nsph, debug);
        const int nqmt = INFOA.nqmt;
        Mat wrk(8 * size_t(num) * num + 8 * num + 8);
        std::copy(a.begin(), a.begin() + size_t(nproj) * num, v.begin());
        ortho(q.data(), s.data(), v.data(), wrk.data(), nproj, nqmt, num, 0, num);
        tfsqb(v.data(), q.data(), wrk.data(), nqmt, num, num);
        PAR.parall = parall;
    }
    if (PAR.nproc > 1) pxj_bcast(353, 'F', v.data(), int64_t(num) * num, 0);
    wr(v.data(), int64_t(num) * num, scfrec::VECA);
    if (WFNOPT.scftyp == "UHF") wr(v.data(), int64_t(num) * num, scfrec::VECB);
    MACHSW.kdiag = kdiag;
}

}  // namespace korvid
