// Core-potential gradient. The derivative of a Cartesian Gaussian along x is l x^(l-1) - 2a x^(l+1)
// times the same exponential, so each ordered shell pair needs the ECP integrals of the bra shell
// raised by one (coefficients -2ac) and lowered by one (coefficients c); these come from the
// energy kernels (exact angular parts, quadrature radial parts). Every term given to the bra atom
// A is taken from the potential's atom C (translational invariance of <mu_A|U_C|nu_B>); the ket
// atom's share comes from the reversed pair, since both shell loops run over all shells.
#include "derivatives/ecp_grad.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/ecp.h"
#include "core/format.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/ecp.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

int first_comp(int l) { return l * (l + 1) * (l + 2) / 6 + 1; }
int last_comp(int l) { return (l + 1) * (l + 2) * (l + 3) / 6; }

// Component number of the powers (lx, ly, lz), up to i (a g shell raised twice).
int comp_of(int lx, int ly, int lz) {
    static std::array<int, 7 * 7 * 7> table = [] {
        std::array<int, 7 * 7 * 7> t{};
        for (int c = 1; c <= last_comp(6); ++c) {
            const CartPow& p = cart_powers(c);
            t[(p.lx * 7 + p.ly) * 7 + p.lz] = c;
        }
        return t;
    }();
    return table[(lx * 7 + ly) * 7 + lz];
}

// The shell with every part's angular momentum changed by dl and its coefficients multiplied by
// (-2a)^pw; parts that would fall below s are left out.
EcpShell shifted(const EcpShell& s, int dl, int pw) {
    EcpShell r;
    for (int x = 0; x < 3; ++x) r.a[x] = s.a[x];
    r.ex = s.ex;
    for (const EcpShellPart& P : s.parts) {
        const int l = P.l + dl;
        if (l < 0) continue;
        EcpShellPart q{first_comp(l), last_comp(l), l, P.c};
        for (size_t k = 0; k < q.c.size(); ++k)
            for (int e = 0; e < pw; ++e) q.c[k] *= -2.0 * s.ex[k];
        r.parts.push_back(std::move(q));
    }
    return r;
}

int lowest_comp(const EcpShell& s) {
    int m = 1 << 20;
    for (const EcpShellPart& P : s.parts) m = std::min(m, P.first);
    return m;
}

int comp_span(const EcpShell& s) {
    int lo = 1 << 20, hi = 0;
    for (const EcpShellPart& P : s.parts) lo = std::min(lo, P.first), hi = std::max(hi, P.last);
    return s.parts.empty() ? 0 : hi - lo + 1;
}

// One integral block over changed shells, addressed by the powers of its components.
struct PassBlock {
    std::vector<double> v;
    int lo = 0, n = 0;  // lowest bra component; ket components per row
    int klo = 0;        // lowest ket component
    bool empty = true;
    void make(const EcpShell& bra, const EcpShell& ket, int ic, const double* c) {
        empty = bra.parts.empty() || ket.parts.empty();
        if (empty) return;
        ecp_block_shells(bra, ket, ic, c, v);
        lo = lowest_comp(bra), klo = lowest_comp(ket), n = comp_span(ket);
    }
    // The value for bra powers p and ket powers q (zero when either is below s or absent).
    double at(const int* p, const int* q) const {
        if (empty || p[0] < 0 || p[1] < 0 || p[2] < 0 || q[0] < 0 || q[1] < 0 || q[2] < 0) return 0.0;
        return v[size_t(comp_of(p[0], p[1], p[2]) - lo) * n + (comp_of(q[0], q[1], q[2]) - klo)];
    }
};

int64_t packed(int64_t n, int64_t m) {
    if (n < m) std::swap(n, m);
    return n * (n - 1) / 2 + m - 1;
}

bool ecp_debug(const char* own) {
    const Word8& exetyp = RUNOPT.exetyp;
    return PAR.maswrk &&
           (OUTPUT.nprint == -3 || exetyp == Word8("DEBUG") || exetyp == Word8(own) || exetyp == Word8("HSS1"));
}

}  // namespace

void ecp1d(double* grad, const double* d, int64_t l2, double* fd, int fdsw) {
    if (ECPDIM.records) ecp_read_codes();
    const int nsh = NSHEL.nshell, nat = INFOA.nat;
    const Word8& exetyp = RUNOPT.exetyp;
    const bool debug = PAR.maswrk && (OUTPUT.nprint == -3 || exetyp == Word8("DEBUG") || exetyp == Word8("ECP1D") ||
                                      exetyp == Word8("GRD1"));
    std::vector<double> de(3 * size_t(nat), 0.0);
    const bool parallel = PAR.nproc > 1;
    // Dynamic balance hands out bra shells by the shared counter; static balance deals the
    // ordered pairs out in turn.
    const bool dynamic = parallel && PAR.ibtyp == 1;
    int64_t task = -1, next = -1, counter = PAR.me - 1;
    std::vector<double> raised, lowered, dx;
    for (int ii = 1; ii <= nsh; ++ii) {
        if (dynamic) {
            ++task;
            if (task > next) pxj_dlbnext(next);
            if (task != next) continue;
        }
        const int ia = NSHEL.katom[ii];
        const EcpShell bra = ecp_shell(ii);
        // The bra shell raised and lowered by one, part by part.
        const EcpShell up = shifted(bra, 1, 1), down = shifted(bra, -1, 0);
        const int upmin = lowest_comp(up), downmin = lowest_comp(down);
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int ni = maxi - mini + 1;
        for (int jj = 1; jj <= nsh; ++jj) {
            if (parallel && !dynamic) {
                ++counter;
                if (counter % PAR.nproc != 0) continue;
            }
            const EcpShell ket = ecp_shell(jj);
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int nj = maxj - minj + 1;
            for (int ic = 1; ic <= nat; ++ic) {
                if (ic == ia || ECP2.nonpot[ic] == 1) continue;
                const double c[3] = {INFOA.c[ic][0], INFOA.c[ic][1], INFOA.c[ic][2]};
                ecp_block_shells(up, ket, ic, c, raised);
                if (!down.parts.empty()) ecp_block_shells(down, ket, ic, c, lowered);
                // x, y and z derivative integrals <d mu/dr|U_C|nu>, normalised.
                dx.assign(3 * size_t(ni) * nj, 0.0);
                for (int i = mini; i <= maxi; ++i) {
                    const CartPow& p = cart_powers(i);
                    const int pw[3] = {p.lx, p.ly, p.lz};
                    for (int k = 0; k < 3; ++k) {
                        int q[3] = {pw[0], pw[1], pw[2]};
                        ++q[k];
                        const double* rrow = &raised[size_t(comp_of(q[0], q[1], q[2]) - upmin) * nj];
                        double* out = &dx[(size_t(k) * ni + (i - mini)) * nj];
                        for (int j = 0; j < nj; ++j) out[j] = rrow[j];
                        if (pw[k] > 0) {
                            q[k] -= 2;
                            const double* lrow = &lowered[size_t(comp_of(q[0], q[1], q[2]) - downmin) * nj];
                            for (int j = 0; j < nj; ++j) out[j] += pw[k] * lrow[j];
                        }
                        const double ni_norm = component_norm(i);
                        for (int j = 0; j < nj; ++j) out[j] *= ni_norm * component_norm(minj + j);
                    }
                }
                const int loci = NSHEL.kloc[ii] - mini, locj = NSHEL.kloc[jj] - minj;
                for (int j = minj; j <= maxj; ++j)
                    for (int i = mini; i <= maxi; ++i) {
                        const int64_t mu = loci + i, nu = locj + j;
                        const int64_t nn = packed(mu, nu);
                        const double w = -2.0 * d[nn];
                        const double f = mu == nu ? 2.0 : 1.0;
                        for (int k = 0; k < 3; ++k) {
                            const double v = dx[(size_t(k) * ni + (i - mini)) * nj + (j - minj)];
                            de[3 * (ia - 1) + k] += w * v;
                            de[3 * (ic - 1) + k] -= w * v;
                            if (fdsw == 1) {
                                fd[(3 * int64_t(ia - 1) + k) * l2 + nn] -= f * v;
                                fd[(3 * int64_t(ic - 1) + k) * l2 + nn] += f * v;
                            }
                        }
                    }
            }
        }
    }
    symeg(de.data());
    for (int k = 0; k < 3 * nat; ++k) grad[k] += de[k];
    if (dynamic) pxj_dlbreset();
    if (debug) {
        const std::string rule(30, '-');
        fwrite(6, "(/,10X,A,/,10X,A,/,10X,A)", rule, "-ECP- CONTRIBUTION TO GRADIENT", rule);
        egout(de.data(), nat);
        fwrite(6, "(/,1X,A)", "...... END OF -ECP- GRADIENT ..... ");
    }
}

void ecpgrd(double* grad, const double* d, const Word8& exetyp, int timing) {
    double t0 = 0;
    tsecnd(t0);
    if (exetyp == Word8("CHECK")) return;
    const int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
    ecp1d(grad, d, l2, nullptr, 0);
    if (timing != 0) {
        double t1 = 0;
        tsecnd(t1);
        fwrite(6, "(1X,'TIME TO DO      ECP GRADIENT INTEGRALS=',F10.2)", t1 - t0);
    }
}

void ecp2d(double* hess, const double* d) {
    if (ECPDIM.records) ecp_read_codes();
    const int nsh = NSHEL.nshell, nat = INFOA.nat, n3 = 3 * nat;
    const bool debug = ecp_debug("ECPHES");
    std::vector<double> h(size_t(n3) * n3, 0.0);
    const bool parallel = PAR.nproc > 1;
    const bool dynamic = parallel && PAR.ibtyp == 1;
    int64_t task = -1, next = -1, counter = PAR.me - 1;
    PassBlock up2, same, down2, rr, rl, lr, ll;
    std::vector<double> fij, fii;
    for (int ii = 1; ii <= nsh; ++ii) {
        if (dynamic) {
            ++task;
            if (task > next) pxj_dlbnext(next);
            if (task != next) continue;
        }
        const int ia = NSHEL.katom[ii];
        const EcpShell bra = ecp_shell(ii);
        // Second derivative of x^l exp(-a x^2): l(l-1) x^(l-2) - 2a(2l+1) x^l + 4a^2 x^(l+2), and
        // for two directions the product of the first derivatives l x^(l-1) - 2a x^(l+1).
        const EcpShell b_up2 = shifted(bra, 2, 2), b_same = shifted(bra, 0, 1), b_down2 = shifted(bra, -2, 0);
        const EcpShell b_up = shifted(bra, 1, 1), b_down = shifted(bra, -1, 0);
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int ni = maxi - mini + 1;
        for (int jj = 1; jj <= nsh; ++jj) {
            if (parallel && !dynamic) {
                ++counter;
                if (counter % PAR.nproc != 0) continue;
            }
            const int ib = NSHEL.katom[jj];
            const EcpShell ket = ecp_shell(jj);
            const EcpShell k_up = shifted(ket, 1, 1), k_down = shifted(ket, -1, 0);
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int nj = maxj - minj + 1;
            const int loci = NSHEL.kloc[ii] - mini, locj = NSHEL.kloc[jj] - minj;
            for (int ic = 1; ic <= nat; ++ic) {
                // A potential on the bra atom leaves the bra fixed relative to it: the pair's
                // terms come from the reversed pair.
                if (ic == ia || ECP2.nonpot[ic] == 1) continue;
                const double c[3] = {INFOA.c[ic][0], INFOA.c[ic][1], INFOA.c[ic][2]};
                up2.make(b_up2, ket, ic, c);
                same.make(b_same, ket, ic, c);
                down2.make(b_down2, ket, ic, c);
                // The ket moves relative to the potential only when they sit on different atoms.
                const bool mixed = ic != ib;
                if (mixed) {
                    rr.make(b_up, k_up, ic, c);
                    rl.make(b_up, k_down, ic, c);
                    lr.make(b_down, k_up, ic, c);
                    ll.make(b_down, k_down, ic, c);
                }
                // fij: <d2 mu/dr_s dr_t|U|nu>, fii: <d mu/dr_s|U|d nu/dr_t>, 9 values per pair.
                fij.assign(9 * size_t(ni) * nj, 0.0);
                fii.assign(9 * size_t(ni) * nj, 0.0);
                for (int i = mini; i <= maxi; ++i) {
                    const CartPow& pp = cart_powers(i);
                    const int p[3] = {pp.lx, pp.ly, pp.lz};
                    for (int j = minj; j <= maxj; ++j) {
                        const CartPow& qq = cart_powers(j);
                        const int q[3] = {qq.lx, qq.ly, qq.lz};
                        const double norm = component_norm(i) * component_norm(j);
                        double* yij = &fij[9 * (size_t(i - mini) * nj + (j - minj))];
                        double* xij = &fii[9 * (size_t(i - mini) * nj + (j - minj))];
                        for (int s = 0; s < 3; ++s)
                            for (int t = 0; t < 3; ++t) {
                                int a[3] = {p[0], p[1], p[2]};
                                double y = 0;
                                if (s == t) {
                                    a[s] += 2;
                                    y += up2.at(a, q);
                                    a[s] -= 2;
                                    y += (2 * p[s] + 1) * same.at(a, q);
                                    a[s] -= 2;
                                    y += p[s] * (p[s] - 1) * down2.at(a, q);
                                } else {
                                    ++a[s], ++a[t];
                                    y += up2.at(a, q);
                                    a[t] -= 2;
                                    y += p[t] * same.at(a, q);
                                    a[s] -= 2, a[t] += 2;
                                    y += p[s] * same.at(a, q);
                                    a[t] -= 2;
                                    y += p[s] * p[t] * down2.at(a, q);
                                }
                                yij[3 * s + t] = y * norm;
                                if (!mixed) continue;
                                int b[3] = {p[0], p[1], p[2]}, k[3] = {q[0], q[1], q[2]};
                                double x = 0;
                                ++b[s], ++k[t];
                                x += rr.at(b, k);
                                k[t] -= 2;
                                x += q[t] * rl.at(b, k);
                                b[s] -= 2;
                                x += p[s] * q[t] * ll.at(b, k);
                                k[t] += 2;
                                x += p[s] * lr.at(b, k);
                                xij[3 * s + t] = x * norm;
                            }
                    }
                }
                // Per ordered pair, weight 2 D: the reversed pair supplies the ket-ket terms and
                // the other orientation of the mixed ones. The potential's atom takes minus the sum.
                for (int i = mini; i <= maxi; ++i)
                    for (int j = minj; j <= maxj; ++j) {
                        const double w = 2.0 * d[packed(loci + i, locj + j)];
                        if (w == 0.0) continue;
                        const double* y = &fij[9 * (size_t(i - mini) * nj + (j - minj))];
                        const double* x = &fii[9 * (size_t(i - mini) * nj + (j - minj))];
                        for (int s = 0; s < 3; ++s)
                            for (int t = 0; t < 3; ++t) {
                                const size_t as = 3 * size_t(ia - 1) + s, at = 3 * size_t(ia - 1) + t;
                                const size_t cs = 3 * size_t(ic - 1) + s, ct = 3 * size_t(ic - 1) + t;
                                const size_t bt = 3 * size_t(ib - 1) + t;
                                const double yv = w * y[3 * s + t];
                                h[as * n3 + at] += yv;
                                h[cs * n3 + ct] += yv;
                                h[as * n3 + ct] -= yv;
                                h[cs * n3 + at] -= yv;
                                if (!mixed) continue;
                                const double xv = w * x[3 * s + t];
                                h[as * n3 + bt] += xv;
                                h[cs * n3 + ct] += xv;
                                h[as * n3 + ct] -= xv;
                                h[cs * n3 + bt] -= xv;
                            }
                    }
            }
        }
    }
    for (size_t k = 0; k < h.size(); ++k) hess[k] += h[k];
    if (dynamic) pxj_dlbreset();
    if (debug) {
        // The two orientations of each term are summed: show the symmetric part.
        std::vector<double> hp(9 * size_t(nat) * (nat + 1) / 2);
        for (int a = 1; a <= nat; ++a)
            for (int b = 1; b <= a; ++b)
                for (int s = 0; s < 3; ++s)
                    for (int t = 0; t < 3; ++t) {
                        const size_t r = 3 * size_t(a - 1) + s, q = 3 * size_t(b - 1) + t;
                        hp[9 * (size_t(a) * (a - 1) / 2 + b - 1) + 3 * s + t] = 0.5 * (h[r * n3 + q] + h[q * n3 + r]);
                    }
        std::vector<double> g0(n3, 0.0);
        const std::string rule(30, '-');
        fwrite(6, "(/,10X,A,/,10X,A,/,10X,A)", rule, "-ECP- CONTRIBUTION TO HESSIAN", rule);
        hssprt(nat, g0.data(), hp.data());
        fwrite(6, "(/,1X,A)", "...... END OF -ECP- HESSIAN ..... ");
    }
}

void ecphes(const Word8& exetyp, int print, double* grad, double* hess, const double* d, double* fd) {
    const bool timing = PAR.maswrk && (print != 0 || exetyp == Word8("ECPHES"));
    double t0 = 0, t1 = 0;
    tsecnd(t0);
    if (exetyp == Word8("CHECK")) return;
    const int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
    ecp1d(grad, d, l2, fd, 1);
    if (timing) {
        tsecnd(t1);
        fwrite(6, "(1X,'TIME TO DO ECP 1ST DERIVATIVE INTEGRALS=',F10.2)", t1 - t0);
        t0 = t1;
    }
    ecp2d(hess, d);
    if (timing) {
        tsecnd(t1);
        fwrite(6, "(1X,'TIME TO DO ECP 2ND DERIVATIVE INTEGRALS=',F10.2)", t1 - t0);
    }
}

}  // namespace korvid
