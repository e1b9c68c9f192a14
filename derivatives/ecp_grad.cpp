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

// Component number of the powers (lx, ly, lz), up to h.
int comp_of(int lx, int ly, int lz) {
    static std::array<int, 6 * 6 * 6> table = [] {
        std::array<int, 6 * 6 * 6> t{};
        for (int c = 1; c <= last_comp(5); ++c) {
            const CartPow& p = cart_powers(c);
            t[(p.lx * 6 + p.ly) * 6 + p.lz] = c;
        }
        return t;
    }();
    return table[(lx * 6 + ly) * 6 + lz];
}

int64_t packed(int64_t n, int64_t m) {
    if (n < m) std::swap(n, m);
    return n * (n - 1) / 2 + m - 1;
}

}  // namespace

void ecp1d(double* grad, const double* d, int64_t l2, double* fd, int fdsw) {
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
        EcpShell up, down;
        for (int x = 0; x < 3; ++x) up.a[x] = down.a[x] = bra.a[x];
        up.ex = down.ex = bra.ex;
        for (const EcpShellPart& P : bra.parts) {
            EcpShellPart r{first_comp(P.l + 1), last_comp(P.l + 1), P.l + 1, P.c};
            for (size_t k = 0; k < r.c.size(); ++k) r.c[k] *= -2.0 * bra.ex[k];
            up.parts.push_back(std::move(r));
            if (P.l >= 1) down.parts.push_back({first_comp(P.l - 1), last_comp(P.l - 1), P.l - 1, P.c});
        }
        int upmin = 1 << 20, downmin = 1 << 20;
        for (const EcpShellPart& P : up.parts) upmin = std::min(upmin, P.first);
        for (const EcpShellPart& P : down.parts) downmin = std::min(downmin, P.first);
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

}  // namespace korvid
