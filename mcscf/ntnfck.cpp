// The core and active Fock terms of the Newton-Raphson Lagrangian and Hessian when the core
// orbitals are outside the CI: the AO core and active densities with their one-electron energy,
// the two-electron Fock term of the active density, and both operators over the orbitals.
#include <algorithm>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

namespace {

inline int64_t tri(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

}  // namespace

double ntnde1(const double* c, double* dc, double* da, const double* d1, int nao, int nocc, int ncore) {
    const int nact = nocc - ncore;
    const int64_t l2 = int64_t(nao) * (nao + 1) / 2;
    // Dc = 2 C_core C_core^T; Da = C_act D1 C_act^T, both packed.
    std::vector<double> sq(size_t(nao) * nao, 0.0);
    if (ncore > 0) dgemm('N', 'T', nao, nao, ncore, c, nao, c, nao, sq.data(), nao);
    for (int mu = 0, k = 0; mu < nao; ++mu)
        for (int nu = 0; nu <= mu; ++nu) dc[k++] = 2.0 * sq[size_t(mu) + size_t(nao) * nu];
    std::fill(sq.begin(), sq.end(), 0.0);
    if (nact > 0) {
        std::vector<double> g(size_t(nact) * nact), w(size_t(nao) * nact);
        for (int a = 1; a <= nact; ++a)
            for (int b = 1; b <= nact; ++b) g[size_t(a - 1) + size_t(nact) * (b - 1)] = d1[tri(a, b) - 1];
        const double* ca = c + size_t(nao) * ncore;
        dgemm('N', 'N', nao, nact, nact, ca, nao, g.data(), nact, w.data(), nao);
        dgemm('N', 'T', nao, nao, nact, w.data(), nao, ca, nao, sq.data(), nao);
    }
    for (int mu = 0, k = 0; mu < nao; ++mu)
        for (int nu = 0; nu <= mu; ++nu) da[k++] = sq[size_t(mu) + size_t(nao) * nu];
    std::vector<double> h(static_cast<size_t>(l2));
    rd(h.data(), l2, 11);
    double e1 = 0;
    for (int mu = 1, k = 0; mu <= nao; ++mu)
        for (int nu = 1; nu <= mu; ++nu, ++k) e1 += (nu == mu ? 1.0 : 2.0) * (dc[k] + da[k]) * h[size_t(k)];
    return e1;
}

double ntnfck(double* l, double* h, std::vector<double>& d1, const NtnTerms& t, int nao, bool direct) {
    const int norb = t.norb, nocc = t.nocc, ncore = t.ncore, nact = nocc - ncore;
    const int64_t l2 = int64_t(nao) * (nao + 1) / 2, np = int64_t(norb) * (norb + 1) / 2;
    d1.assign(size_t(std::max<int64_t>(int64_t(nact) * (nact + 1) / 2, 1)), 0.0);
    if (nact > 0) rd(d1.data(), int64_t(nact) * (nact + 1) / 2, 320);
    std::vector<double> c(size_t(nao) * nao), dc(static_cast<size_t>(l2)), da(static_cast<size_t>(l2));
    rd(c.data(), int64_t(nao) * nao, 15);
    const double e1 = ntnde1(c.data(), dc.data(), da.data(), d1.data(), nao, nocc, ncore);
    std::vector<double> g(static_cast<size_t>(l2), 0.0);
    ao_fock(da.data(), g.data(), nao, direct);
    // The core Hamiltonian of the transformation, then both operators over the orbitals.
    std::vector<double> hc(static_cast<size_t>(l2)), fc(static_cast<size_t>(np) + 1), ga(static_cast<size_t>(np) + 1),
        wrk(size_t(nao) * nao + 1);
    rd(hc.data(), l2, 35);
    tftri(fc.data(), hc.data(), c.data(), wrk.data(), norb, nao, nao);
    tftri(ga.data(), g.data(), c.data(), wrk.data(), norb, nao, nao);
    std::fill(l, l + int64_t(norb) * nocc, 0.0);
    std::fill(h, h + t.nhess, 0.0);
    ntnlag(fc.data(), ga.data(), d1.data(), l, t);
    ntnhes(fc.data(), ga.data(), d1.data(), h, t);
    return e1;
}

}  // namespace korvid
