// What the response code needs of a semi-empirical wave function: the dipole matrix of one
// direction, and the two-electron part of the Fock matrix for a response density, which is not
// symmetric, so that the packed builds of the SCF do not serve.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

constexpr double EV_TO_HARTREE = 0.03674896327499705;
constexpr double BOHR_ANGSTROM = 0.52917724924;

// Element (i, j), 1-based, of an n x n column-major matrix.
struct Square {
    double* a;
    int64_t n;
    double& operator()(int i, int j) const { return a[(i - 1) + (j - 1) * n]; }
};
struct ConstSquare {
    const double* a;
    int64_t n;
    double operator()(int i, int j) const { return a[(i - 1) + (j - 1) * n]; }
};

// Coulomb minus half exchange of one integral v = (ij|kl) for a density that need not be symmetric.
inline void twelve(const Square& f, const ConstSquare& d, double v, int i, int j, int k, int l) {
    const double cij = v * (d(k, l) + d(l, k)), ckl = v * (d(i, j) + d(j, i));
    f(i, j) += cij;
    f(j, i) += cij;
    f(k, l) += ckl;
    f(l, k) += ckl;
    const double w = 0.5 * v;
    f(i, k) -= w * d(j, l);
    f(k, i) -= w * d(l, j);
    f(i, l) -= w * d(j, k);
    f(l, i) -= w * d(k, j);
    f(j, k) -= w * d(i, l);
    f(k, j) -= w * d(l, i);
    f(j, l) -= w * d(i, k);
    f(l, j) -= w * d(k, i);
}

}  // namespace

void hmu(double* mu, int d, int n) {
    const Molkst& k = MOLKST;
    std::fill(mu, mu + int64_t(n) * n, 0.0);
    const Square m{mu, n};
    for (int a = 1; a <= k.numat; ++a) {
        const int f = k.nfirst[a], l = k.nlast[a];
        const double r = MPCGEO.c[a][size_t(d - 1)] / BOHR_ANGSTROM;
        for (int p = f; p <= l; ++p) m(p, p) = r;
        // The s-p element along d: the atom's dipole charge separation.
        if (l - f + 1 >= d + 1) m(f, f + d) = m(f + d, f) = MULTIP.dd[k.nat[a]];
    }
}

void ffreq2(double* f, const double* d, const double* w, int numat, const int* nfirst, const int* nlast, int n) {
    const Square fs{f, n};
    const ConstSquare ds{d, n};
    int64_t kr = 0;
    for (int a = 1; a < numat; ++a)
        for (int b = 0; b < a; ++b)
            for (int j = nfirst[a]; j <= nlast[a]; ++j)
                for (int k = nfirst[a]; k <= j; ++k)
                    for (int q = nfirst[b]; q <= nlast[b]; ++q)
                        for (int m = nfirst[b]; m <= q; ++m) {
                            double v = w[kr++];
                            if (k == j) v *= 0.5;
                            if (m == q) v *= 0.5;
                            twelve(fs, ds, v, j, k, q, m);
                        }
}

void ffreq1(double* f, const double* p, const double* a, const double* b, int n) {
    const Molkst& mk = MOLKST;
    const Square fs{f, n};
    const ConstSquare ps{p, n}, as{a, n}, bs{b, n};
    for (int at = 1; at <= mk.numat; ++at) {
        const int s = mk.nfirst[at], mid = mk.nmidle[at];
        if (mk.nlast[at] < s) continue;
        const int z = mk.nat[at];
        const double t0 = TWOELE.gss[z], t1 = TWOELE.gsp[z], t2 = TWOELE.gpp[z], t3 = TWOELE.gp2[z],
                     t4 = TWOELE.hsp[z];
        // No element with parameters here carries d orbitals (the set-up stops them), so the
        // one-centre d terms are absent. The off-diagonal Coulomb terms take both P(p,q) and
        // P(q,p) (and exchange both A elements with their own integrals): the antisymmetric part
        // of a response density at a nonzero frequency has no Coulomb field, as in the two-centre
        // terms. For a symmetric density this is the SCF's one-centre Fock part.
        double g = 0, h = 0;
        for (int q = s + 1; q <= mid; ++q) {
            g += ps(q, q);
            h += as(q, q);
        }
        fs(s, s) += t0 * bs(s, s) + t1 * g - t4 * h;
        if (z < 3) continue;
        for (int q = s + 1; q <= mid; ++q) {
            fs(q, q) += t1 * ps(s, s) - t4 * as(s, s) + t2 * bs(q, q) + t3 * (g - ps(q, q)) -
                        0.5 * (t2 - t3) * (h - as(q, q));
            fs(s, q) += t4 * (ps(s, q) + ps(q, s)) - t1 * as(s, q) - t4 * as(q, s);
            fs(q, s) += t4 * (ps(q, s) + ps(s, q)) - t1 * as(q, s) - t4 * as(s, q);
            const double hpp = 0.5 * (t2 - t3);
            for (int r = s + 1; r < q; ++r) {
                fs(r, q) += hpp * (ps(r, q) + ps(q, r)) - t3 * as(r, q) - hpp * as(q, r);
                fs(q, r) += hpp * (ps(q, r) + ps(r, q)) - t3 * as(q, r) - hpp * as(r, q);
            }
        }
    }
}

void mpcfns(const double* p, double* f, const double* w, int n) {
    NUMCAL = 1;
    const int64_t nn = int64_t(n) * n;
    std::fill(f, f + nn, 0.0);
    std::vector<double> h(static_cast<size_t>(nn));
    for (int64_t q = 0; q < nn; ++q) h[size_t(q)] = 0.5 * p[q];
    const Molkst& k = MOLKST;
    std::vector<int> nf(size_t(k.numat)), nl(size_t(k.numat));
    for (int a = 0; a < k.numat; ++a) nf[size_t(a)] = k.nfirst[a + 1], nl[size_t(a)] = k.nlast[a + 1];
    ffreq2(f, p, w, k.numat, nf.data(), nl.data(), n);
    ffreq1(f, p, h.data(), h.data(), n);
    for (int64_t q = 0; q < nn; ++q) f[q] *= EV_TO_HARTREE;
    const bool master = PAR.maswrk != 0;
    if (OUTPUT.nprint == 5 || (RUNOPT.exetyp == "DEBUG" && master)) {
        fwrite(IOFILE.iw, "(/,10X,'TWO-ELECTRON PART OF FOCK MATRIX (MPCG)')");
        // The lower triangle (the matrix is not symmetric in general).
        std::vector<double> tri(size_t(int64_t(n) * (n + 1) / 2));
        for (int i = 0, x = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) tri[size_t(x++)] = f[i + int64_t(j) * n];
        prtril(tri.data(), n);
    }
}

}  // namespace korvid
