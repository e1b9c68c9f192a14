// The analytic gradient of a GUGA CI on RHF orbitals: the one- and two-electron derivative
// integrals contracted with the CI densities, one Z-vector solve for the orbital response to the
// CI Lagrangian (with the multipliers of the frozen core-active rotations), the one-electron extras
// that take only the relaxed density (core potentials, applied field), and the relaxed CI density
// for the property step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "core/records/efp.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/mcp_steps.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/gugwfn.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "derivatives/ecp_grad.h"
#include "derivatives/cphf_hook.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/off_forms.h"
#include "input/molecule.h"
#include "integrals/off_forms.h"
#include "mp2/mp2_internal.h"
#include "properties/driver.h"
#include "properties/properties.h"
#include "response/response.h"
#include "response/response_internal.h"

namespace korvid {

namespace {

void mm(char ta, char tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
          int ldc, double beta = 0.0) {
    const double one = 1.0;
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        if (beta == 0.0)
            for (int j = 0; j < n; ++j) std::fill(c + size_t(j) * ldc, c + size_t(j) * ldc + m, 0.0);
        return;
    }
    dgemm_(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &beta, c, &ldc);
}

}  // namespace

void cilai(const double* zfc, const double* c, double* x, int nact, int nfzc, int nocc, int nvir, int num) {
    const size_t n2 = size_t(num) * num;
    // B = 2 Cact zfc Ccore'
    std::vector<double> t(size_t(num) * std::max(nfzc, 1)), b(n2), f(n2);
    mm('N', 'N', num, nfzc, nact, c + size_t(nfzc) * num, num, zfc, nact, t.data(), num);
    mm('N', 'T', num, num, nfzc, t.data(), num, c, num, b.data(), num);
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> p(static_cast<size_t>(l2)), gp(static_cast<size_t>(l2));
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j)
            p[size_t(i) * (i + 1) / 2 + j] = 2.0 * (b[size_t(j) * num + i] + b[size_t(i) * num + j]);
    flmat(p.data(), f.data(), gp.data(), num);
    // x(b, i) += (Cv' F Co)(b, i)
    std::vector<double> fco(size_t(num) * nocc), y(size_t(std::max(nvir, 1)) * nocc);
    mm('N', 'N', num, nocc, num, f.data(), num, c, num, fco.data(), num);
    mm('T', 'N', nvir, nocc, num, c + size_t(nocc) * num, num, fco.data(), num, y.data(), nvir);
    for (int bb = 0; bb < nvir; ++bb)
        for (int i = 0; i < nocc; ++i) x[size_t(bb) * nocc + i] += y[size_t(i) * nvir + bb];
}

void xdelta(const double* l, double* x, double* zfc, const double* e, const double* c, int nocc, int nvir, int nq,
            int num, int nact, int nfzc) {
    auto L = [&](int r, int s) { return l[size_t(r - 1) + size_t(nq) * (s - 1)]; };
    for (int b = 1; b <= nvir; ++b)
        for (int i = 1; i <= nocc; ++i) x[size_t(b - 1) * nocc + i - 1] = L(nocc + b, i) - L(i, nocc + b);
    if (nfzc == 0) return;
    for (int j = 1; j <= nfzc; ++j)
        for (int i = 1; i <= nact; ++i) {
            const double gap = e[j - 1] - e[nfzc + i - 1];
            // A core orbital as high as an active one leaves the rotation between them without a
            // defined multiplier.
            if (std::fabs(gap) < 1.0e-7) {
                if (PAR.maswrk)
                    fwrite(6,
                           "(/,1X,'*** ERROR *** CORE ORBITAL',I5,' AND ACTIVE ORBITAL',I5,' HAVE EQUAL ORBITAL "
                           "ENERGIES,',2F16.8,/,1X,'THE FROZEN-CORE MULTIPLIER OF THEIR ROTATION IS UNDEFINED. FREEZE "
                           "BOTH OR NEITHER OF THEM.')",
                           j, nfzc + i, e[j - 1], e[nfzc + i - 1]);
                abrt();
            }
            zfc[size_t(j - 1) * nact + i - 1] = (L(nfzc + i, j) - L(j, nfzc + i)) / gap;
        }
    cilai(zfc, c, x, nact, nfzc, nocc, nvir, num);
}

void zgrdci(const double* z, const double* wax, const double* waxc, const double* zfc, int nvir, int nocc, int ncoord,
            int nfzc, int nact, double* grad) {
    const int64_t nrot = int64_t(nocc) * nvir, nc = int64_t(nfzc) * nact;
    for (int q = 0; q < ncoord; ++q) {
        const double* w = wax + size_t(q) * nrot;
        double s = 0;
        for (int64_t r = 0; r < nrot; ++r) s += z[r] * w[r];
        grad[q] += 2.0 * s;
        if (nfzc == 0) continue;
        const double* wc = waxc + size_t(q) * nc;
        double t = 0;
        for (int i = 0; i < nact; ++i)
            for (int j = 0; j < nfzc; ++j) t += zfc[size_t(j) * nact + i] * wc[size_t(i) * nfzc + j];
        grad[q] += 0.5 * t;
    }
}

void zdenci(const double* z, const double* c, const double* zfc, int nocc, int nvir, int num, int nfzc, int nact,
            double* dp) {
    const size_t n2 = size_t(num) * num;
    std::vector<double> zt(size_t(std::max(nvir, 1)) * nocc), t(size_t(num) * nocc), d(n2, 0.0);
    for (int b = 0; b < nvir; ++b)
        for (int i = 0; i < nocc; ++i) zt[size_t(i) * nvir + b] = z[size_t(b) * nocc + i];
    // D = Cv Z Co'
    mm('N', 'N', num, nocc, nvir, c + size_t(nocc) * num, num, zt.data(), nvir, t.data(), num);
    mm('N', 'T', num, num, nocc, t.data(), num, c, num, d.data(), num);
    if (nfzc > 0) {
        std::vector<double> zq(size_t(nact) * nfzc), u(size_t(num) * nfzc);
        for (size_t k = 0; k < zq.size(); ++k) zq[k] = 0.25 * zfc[k];
        mm('N', 'N', num, nfzc, nact, c + size_t(nfzc) * num, num, zq.data(), nact, u.data(), num);
        mm('N', 'T', num, num, nfzc, u.data(), num, c, num, d.data(), num, 1.0);
    }
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j)
            dp[size_t(i) * (i + 1) / 2 + j] += 4.0 * (d[size_t(j) * num + i] + d[size_t(i) * num + j]);
}

void cigrdm() {
    // The environments whose gradient terms need more than the density are refused by name,
    // before any work.
    if (ZRFPAR.iscrf == 1) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'*** ERROR *** CI GRADIENTS DO NOT TAKE THE ONSAGER REACTION FIELD (SCRF).')");
        abrt();
    }
    if (efp_fragment_count() != 0 || efp_switch_sum() != 0) {
        if (PAR.maswrk) fwrite(6, "(/,1X,'*** ERROR *** CI GRADIENTS DO NOT TAKE EFFECTIVE FRAGMENTS (EFP).')");
        abrt();
    }
    const bool print = OUTPUT.nprint != -5 && PAR.maswrk;
    double t0 = 0;
    tsecnd(t0);
    const int nat = INFOA.nat, num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> d(static_cast<size_t>(l2)), scratch(static_cast<size_t>(l2));
    dendd1(d.data(), scratch.data(), l2);
    if (CTLOPT.ecpcod == 5 && !(RUNOPT.exetyp == "CHECK")) {
        if (!MCP_STEPS.grad) not_connected_off("THE MODEL-CORE-POTENTIAL GRADIENT");
        MCP_STEPS.grad(GRAD.de.data(), d.data(), egout);
    } else if (CTLOPT.ecpcod > 0) {
        ecpgrd(GRAD.de.data(), d.data(), RUNOPT.exetyp, print ? 1 : 0);
    }
    tsecnd(t0);
    if (EFLDC.ifield != 0 && !(RUNOPT.exetyp == "CHECK")) {
        efld2(d.data());
        // The field's force on the nuclear charges (the energy holds -Z F.R), once over the
        // processes.
        if (PAR.maswrk)
            for (int i = 1; i <= nat; ++i)
                for (int k = 0; k < 3; ++k) GRAD.de[size_t(3 * (i - 1) + k)] -= INFOA.zan[size_t(i)] * EFLDC.evec[k];
        if (print) {
            double t1 = 0;
            tsecnd(t1);
            fwrite(6, "(1X,'TIME TO DO ELECTRIC FIELD CONTRIBUTION=',F10.2)", t1 - t0);
        }
    }
}

void cigrad() {
    if (RUNOPT.numgrd != 0) {
        DRIVER_STEPS.numgrdx();
        return;
    }
    const int nat = INFOA.nat, n3 = 3 * nat;
    seqopn(FOCKDER_UNIT, "FOCKDER", "UNKNOWN", false, "UNFORMATTED");
    std::fill(GRAD.de.begin(), GRAD.de.end(), 0.0);
    // The one-electron step: gradient terms and derivative Hamiltonians, no second derivatives,
    // no core-potential terms (those take the relaxed density, below).
    for (int k = 1; k <= 7; ++k) HSSPAR.sw[k] = 1;
    HSSPAR.sw[2] = 0;
    HSSPAR.sw[5] = 0;
    HSSPAR.sw[6] = 0;
    if (RESTAR.irest < 4) stvdd();
    if (!time_left()) return;
    if (RESTAR.irest < 5) {
        trf2dm();
        dderjk();
    }
    {
        std::vector<double> g(static_cast<size_t>(n3));
        daread(IOFILE.idaf, IOFILE.dir(), g.data(), n3, 67, 0);
        // The master carries the whole gradient; the other processes add their shares of the
        // distributed terms to zero.
        for (int k = 0; k < n3; ++k) GRAD.de[size_t(k)] = PAR.maswrk ? g[size_t(k)] : 0.0;
    }
    // The orbital-response pieces need the MO integrals of the response over all orbitals.
    if (!(RUNOPT.exetyp == "CHECK")) {
        if (!CPHF_HOOK.mo_transform) {
            if (PAR.maswrk) lwrite(6, "CIGRAD: THE MO INTEGRAL TRANSFORMATION OF THE RESPONSE IS NOT LINKED IN");
            abrt();
        }
        const int nocc = GUGWFN.nfzc + GUGWFN.nmcc + GUGWFN.ndoc + GUGWFN.naos + GUGWFN.nbos + GUGWFN.nalp;
        if (WFNOPT.scftyp == "RHF") CPHF_HOOK.mo_transform(OUTPUT.nprint == -5 ? -5 : 0, nocc, INFOA.nqmt);
    }
    cphfx();
    cigrdm();
    if (PAR.goparr()) pxj_gsumf(1500, GRAD.de.data(), n3);
    RESTAR.irest = 0;
    RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
    DRIVER_STEPS.propty("CI R");
    if (RUNOPT.exetyp == "CHECK") std::fill(GRAD.de.begin(), GRAD.de.begin() + n3, 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), GRAD.de.data(), n3, 3, 0);
    for (int k = 0; k < n3; ++k) FUNCT.de[size_t(k + 1)] = GRAD.de[size_t(k)];
}

}  // namespace korvid
