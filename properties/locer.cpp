// Edmiston-Ruedenberg sweeps: 2x2 rotations that maximise the self-repulsion sum D = sum_i [ii|ii],
// applied to the two-electron integrals over the orbitals of the localisation.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "properties/edcomp.h"
#include "properties/local.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// 0-based packed index of (a, b).
inline int64_t pk(int64_t a, int64_t b) { return a >= b ? a * (a + 1) / 2 + b : b * (b + 1) / 2 + a; }

// Rotates orbitals i and l (0-based) of the integral list g over n orbitals by (c, s):
// i' = c i + s l, l' = -s i + c l. The pairs that contain i or l are mixed among themselves (the
// pair-space rotation R); the integrals are G' = R G R^T, formed for every pair q outside the
// affected set as R G(:, q) and for the affected block as R G R^T.
void rotate_pair(double* g, int n, int i, int l, double c, double s, std::vector<int64_t>& aff,
                 std::vector<double>& col, std::vector<double>& blk, std::vector<char>& in) {
    const int64_t npair = int64_t(n) * (n + 1) / 2;
    // Affected pairs: (ik), (lk) for k outside {i, l}, then (ii), (il), (ll).
    aff.clear();
    for (int k = 0; k < n; ++k)
        if (k != i && k != l) {
            aff.push_back(pk(i, k));
            aff.push_back(pk(l, k));
        }
    const int64_t pii = pk(i, i), pil = pk(i, l), pll = pk(l, l);
    aff.push_back(pii);
    aff.push_back(pil);
    aff.push_back(pll);
    const int na = int(aff.size()), nk = na - 3;
    const double cc = c * c, ss = s * s, cs = c * s;
    // R applied to a vector v over the affected pairs (in the order of aff).
    auto apply = [&](const double* v, double* out) {
        for (int m = 0; m < nk; m += 2) {
            out[m] = c * v[m] + s * v[m + 1];
            out[m + 1] = -s * v[m] + c * v[m + 1];
        }
        const double a = v[nk], b = v[nk + 1], d = v[nk + 2];
        out[nk] = cc * a + 2 * cs * b + ss * d;
        out[nk + 1] = -cs * a + (cc - ss) * b + cs * d;
        out[nk + 2] = ss * a - 2 * cs * b + cc * d;
    };
    in.assign(size_t(npair), 0);
    for (int64_t p : aff) in[size_t(p)] = 1;
    col.resize(size_t(2 * na));
    double* v = col.data();
    double* w = v + na;
    for (int64_t q = 0; q < npair; ++q) {
        if (in[size_t(q)]) continue;
        for (int m = 0; m < na; ++m) v[m] = g[pk(aff[m], q)];
        apply(v, w);
        for (int m = 0; m < na; ++m) g[pk(aff[m], q)] = w[m];
    }
    // The affected block: rows, then columns.
    blk.resize(size_t(2) * na * na);
    double* b1 = blk.data();
    double* b2 = b1 + size_t(na) * na;
    for (int m = 0; m < na; ++m)
        for (int k = 0; k < na; ++k) b1[k + size_t(na) * m] = g[pk(aff[k], aff[m])];
    for (int m = 0; m < na; ++m) apply(b1 + size_t(na) * m, b2 + size_t(na) * m);  // columns of R G
    for (int k = 0; k < na; ++k) {
        for (int m = 0; m < na; ++m) v[m] = b2[k + size_t(na) * m];
        apply(v, w);
        for (int m = 0; m < na; ++m) b1[k + size_t(na) * m] = w[m];
    }
    for (int m = 0; m < na; ++m)
        for (int k = 0; k <= m; ++k) g[pk(aff[k], aff[m])] = b1[k + size_t(na) * m];
}

}  // namespace

double er_integral(const double* g, int i, int j, int k, int l) { return g[pk(pk(i, j), pk(k, l))]; }

void locchk(int iw, const double* g, int n, double& d, double& c, double& x) {
    d = c = x = 0;
    for (int i = 0; i < n; ++i) {
        d += er_integral(g, i, i, i, i);
        for (int j = 0; j < i; ++j) {
            c += er_integral(g, i, i, j, j);
            x += er_integral(g, i, j, i, j);
        }
    }
    c = d + 2 * c;
    x = d + 2 * x;
    if (!master()) return;
    fwrite(iw, "(5X,'DIAGONAL SUM D=',F20.10)", d);
    fwrite(iw, "(5X,' COULOMB SUM C=',F20.10)", c);
    fwrite(iw, "(5X,'EXCHANGE SUM X=',F20.10)", x);
}

void locpcx(int iw, const double* g, double* coul, double* exch, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            coul[pk(i, j)] = er_integral(g, i, i, j, j);
            exch[pk(i, j)] = er_integral(g, i, j, i, j);
        }
    if (!master()) return;
    fwrite(iw, "(/,1X,A8,' INTEGRAL MATRIX')", std::string("COULOMB"));
    prtri(coul, n);
    fwrite(iw, "(/,1X,A8,' INTEGRAL MATRIX')", std::string("EXCHANGE"));
    prtri(exch, n);
}

int locrot(int iw, double* g, double* t, const int32_t* mask, double tau, int n) {
    int count = 0;
    double e = 1.0;
    std::vector<int64_t> aff;
    std::vector<double> col, blk;
    std::vector<char> in;
    for (;;) {
        e *= 0.1;
        bool any = true;
        while (any) {
            any = false;
            for (int i = 1; i < n; ++i)
                for (int l = 0; l < i; ++l) {
                    if (mask[pk(i, l)] == 1) continue;
                    const double iiii = er_integral(g, i, i, i, i), llll = er_integral(g, l, l, l, l);
                    const double iill = er_integral(g, i, i, l, l), ilil = er_integral(g, i, l, i, l);
                    const double x = (iiii + llll - 2 * iill) / 4 - ilil;
                    const double y = er_integral(g, i, i, i, l) - er_integral(g, i, l, l, l);
                    const double theta = 0.25 * std::atan2(y, x);
                    if (std::abs(theta) < e) continue;
                    ++count;
                    any = true;
                    const double c = std::cos(theta), s = std::sin(theta);
                    rotate_pair(g, n, i, l, c, s, aff, col, blk, in);
                    double* ti = t + int64_t(n) * i;
                    double* tl = t + int64_t(n) * l;
                    for (int r = 0; r < n; ++r) {
                        const double a = ti[r], b = tl[r];
                        ti[r] = c * a + s * b;
                        tl[r] = c * b - s * a;
                    }
                }
        }
        // e and tau are both powers of ten formed differently: equal ones must compare equal.
        if (!(e > tau * (1.0 + 1.0e-9))) break;
    }
    if (master()) fwrite(iw, "(1X,I10,' PAIR ROTATIONS WHEN CONVERGED TO',1P,E12.2)", count, tau);
    return count;
}

void punch_twoei(const double* coul, const double* exch, int n) {
    if (!master()) return;
    const int ip = IOFILE.ip;
    const int64_t npair = int64_t(n) * (n + 1) / 2;
    fwrite(ip, "(A)", " $TWOEI");
    for (const double* m : {coul, exch})
        for (int64_t first = 0; first < npair; first += 5) {
            const int cnt = int(std::min<int64_t>(5, npair - first));
            std::vector<double> row(m + first, m + first + cnt);
            fwrite(ip, "(1X,1P,5E15.8)", row);
        }
    fwrite(ip, "(A)", " $END");
}

void locliz(const ErBlock& b, double cvgloc, bool print, int ispin) {
    const int iw = IOFILE.iw, n = b.nloc, num = b.num;
    const int64_t npair = int64_t(n) * (n + 1) / 2;
    std::fill(b.t, b.t + int64_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) b.t[k + int64_t(n) * k] = 1.0;
    double d = 0, c = 0, x = 0;
    if (print) {
        if (master()) fwrite(iw, "(/1X,A7,' COULOMB AND EXCHANGE INTEGRALS')", std::string("INITIAL"));
        locpcx(iw, b.g, b.coul, b.exch, n);
    }
    if (master()) fwrite(iw, "(/1X,A7,' LOCALIZATION SUMS ARE')", std::string("INITIAL"));
    locchk(iw, b.g, n, d, c, x);
    // The sweeps run on the master; the others keep the identity and read the results back.
    if (master()) {
        fwrite(iw, "(/1X,'BEGINNING 2X2 JACOBI ROTATIONS...')");
        int total = 0;
        double tau = cvgloc * 1.0e6;
        if (cvgloc >= 0) {
            for (int k = 1; k <= 6; ++k) {
                tau = cvgloc * 1.0e6 * std::pow(0.1, k);
                total += locrot(iw, b.g, b.t, b.mask, tau, n);
            }
        }
        fwrite(iw, "(1X,I10,' TOTAL PAIR ROTATIONS REQUIRED TO CONVERGE TO',1P,E12.2)", total, tau);
    }
    if (print) {
        if (master()) fwrite(iw, "(/1X,A7,' COULOMB AND EXCHANGE INTEGRALS')", std::string("  FINAL"));
        locpcx(iw, b.g, b.coul, b.exch, n);
        // The beta group of a UHF run waits until the $VEC group of both spins is closed.
        if (!(ispin == 2 && WFNOPT.scftyp == "UHF")) punch_twoei(b.coul, b.exch, n);
        // The records hold the alpha (or only) set: a beta set of another size cannot replace it,
        // and only closed and restricted open shells read them back.
        if (ispin == 1) {
            dawrit(IOFILE.idaf, IOFILE.dir(), b.coul, npair, locrec::COUL, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), b.exch, npair, locrec::EXCH, 0);
        }
    }
    if (master()) fwrite(iw, "(/1X,A7,' LOCALIZATION SUMS ARE')", std::string("  FINAL"));
    locchk(iw, b.g, n, d, c, x);
    // Localized orbitals: the block's columns times T.
    dgemm('N', 'N', num, n, n, b.orbitals, num, b.t, n, b.lmo, num);
    if (print && master()) {
        fwrite(iw, "(/1X,'LOCALIZATION TRANSFORMATION')");
        prsq(b.t, n, n, n);
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), b.t, int64_t(n) * n, ispin == 1 ? locrec::ROTA : locrec::ROTB, 0);
}

}  // namespace korvid
