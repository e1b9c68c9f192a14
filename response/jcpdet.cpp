// The CI half of the right-hand sides of the coupled-perturbed MCSCF equations of a determinant
// CI: the perturbed active Hamiltonian of every nuclear perturbation applied to each averaged
// state's vector, the shifted Hamiltonian diagonal that preconditions the solver, the
// energy-weight couplings of the state pairs and the projections of the right-hand sides on the
// states. The determinant products are those of the determinant CI.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/detci.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "response/cpmcscf.h"

namespace korvid {

void jcpdet(const CiRhsInput& in, double* rhs, double* diag, double* pairs, double* proj) {
    const DetSpace& sp = *in.sp;
    const int64_t nd = sp.ndet;
    const int nc = in.ncoord, nw = in.nw, nloc = in.last - in.first + 1;
    const int n2 = sp.nact * (sp.nact + 1) / 2;
    const int64_t n4 = int64_t(n2) * (n2 + 1) / 2;
    const int npair = nw * (nw + 1) / 2;
    std::fill(rhs, rhs + size_t(nc) * nloc * nw, 0.0);
    std::vector<double> h1(static_cast<size_t>(n2)), h2(static_cast<size_t>(n4)), s(static_cast<size_t>(nd));
    SigmaPlan plan;
    for (int x = 0; x < nc; ++x) {
        for (int p = 0; p < n2; ++p) h1[size_t(p)] = in.h1x[size_t(x) + size_t(nc) * p];
        for (int64_t p = 0; p < n4; ++p) h2[size_t(p)] = in.h2x[size_t(x) + size_t(nc) * p];
        sigma_plan(plan, sp, h1.data(), h2.data());
        for (int k = 0; k < nw; ++k) {
            const double* ck = in.c + size_t(nd) * k;
            if (sp.na == sp.nb)
                retab0(sp, plan, ck, s.data(), in.spin ? in.spin[k] : 0);
            else
                retab(sp, plan, ck, s.data());
            for (int i = 0; i < nloc; ++i)
                rhs[size_t(x) + size_t(nc) * (size_t(i) + size_t(nloc) * k)] = s[size_t(in.first - 1 + i)];
        }
    }
    // The diagonal, and the core-energy derivative times the reference.
    std::vector<double> hd(static_cast<size_t>(nd));
    getq(sp, in.h1, in.h2, hd.data());
    std::fill(pairs, pairs + npair, 0.0);
    int slot = 0;
    for (int k = 0; k < nw; ++k) {
        const double* ck = in.c + size_t(nd) * k;
        for (int i = 0; i < nloc; ++i) {
            const double c = ck[in.first - 1 + i];
            double& d = diag[size_t(i) + size_t(nloc) * k];
            d = hd[size_t(in.first - 1 + i)] + in.ecore - in.e[k];
            if (std::fabs(c) >= 1.0e-9) {
                d += 0.5 * c * c;
                double* r = rhs + size_t(nc) * (size_t(i) + size_t(nloc) * k);
                for (int x = 0; x < nc; ++x) r[x] += c * in.ecorex[x];
            }
        }
        for (int l = 0; l < k; ++l) pairs[slot++] = (in.w[k] - in.w[l]) * (in.e[l] - in.e[k]);
    }
    std::fill(proj, proj + size_t(nc) * npair, 0.0);
    for (int k = 0; k < nw; ++k)
        for (int l = 0; l <= k; ++l) {
            double* col = proj + size_t(nc) * (size_t(k) * (k + 1) / 2 + l);
            const double* cl = in.c + size_t(nd) * l;
            for (int i = 0; i < nloc; ++i) {
                const double c = cl[in.first - 1 + i];
                if (std::fabs(c) < 1.0e-9) continue;
                const double* r = rhs + size_t(nc) * (size_t(i) + size_t(nloc) * k);
                for (int x = 0; x < nc; ++x) col[x] += c * r[x];
            }
        }
    if (PAR.goparr()) pxj_gsumf(2969, proj, int64_t(nc) * npair);
}

}  // namespace korvid
