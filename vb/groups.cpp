/*
 * Solves one orbital group in the field of the electrons outside it, either as a valence-bond
 * problem over given structures (resona_core) or as a closed-shell Hartree-Fock problem confined
 * to the group's own orbitals (projhf_core). Both take the outside density as dother and turn it
 * into a two-electron field through the same helper. Packed triangles are 1-based with entry 0
 * unused, except the field, which is 0-based.
 */
#include "vb/groups.h"

#include <cmath>

#include "core/format.h"
#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/structure.h"
#include "vb/transform.h"
#include "vb/vbscf.h"

namespace korvid {

namespace {

std::vector<double> two_electron_field(const GroupIntegrals& ints, const std::vector<double>& d) {
    // Drops the unused entry 0, so the field g returned is shifted by one against the 1-based
    // arrays.
    std::vector<double> p(d.begin() + 1, d.end()), g;
    fkengi_entries(g, p, ints.nbf, 1, *ints.list);
    return g;  // 0-based
}

}  // namespace

ResonaResult resona_core(int nel, int twos, int m, int nstr, const std::vector<int32_t>& str, const std::vector<double>& c,
                         const GroupIntegrals& ints, const std::vector<double>& dother, int group, int print) {
    const auto field = two_electron_field(ints, dother);
    std::vector<double> s, h;
    // The field goes in with the one-electron integrals, which is how the other electrons act on
    // the group.
    tran1e(ints.nbf, m, ints.s, ints.h, c.data(), &field, s, h);
    const int J = m * (m + 1) / 2;
    // With m = 3 there are J = 6 orbital pairs and 21 packed integrals, plus the unused entry 0.
    // Integrals that trann2e does not list stay zero.
    std::vector<double> eri(size_t(J) * (J + 1) / 2 + 1, 0.0);
    for (const auto& [k, v] : trann2e(ints.nbf, m, ints.eri, c)) eri[k] = v;
    // The first pass uses unit coefficients to obtain the structure matrices; rvb derives the real
    // coefficients from them, and only then can the second pass form the density.
    const auto r = vbmatr(nel, twos, m, nstr, str, std::vector<double>(nstr, 1.0), s, h, eri, 4000000);
    ResonaResult out;
    out.sstr = r.sstr;
    out.hstr = r.hstr;
    rvb(nstr, out.c, r.sstr, r.hstr, 4 * int64_t(nstr) * nstr, out.energy, group_prefix(group), print, group);
    out.d1 = vbmatr(nel, twos, m, nstr, str, out.c, s, h, eri, 4000000).d1;
    return out;
}

ProjhfResult projhf_core(int nocc, int m, int nel, int nopen, std::vector<double>& c, const GroupIntegrals& ints,
                         const std::vector<double>& dother) {
    ProjhfResult r;
    if (nocc == 0) return r;
    if (2 * nocc != nel || nopen != 0) abort0("PROJHF01  ");
    const int n = ints.nbf;
    for (int it = 1; it <= 10; ++it) {
        // Each cycle restarts from the outside density, so the occupied orbitals of earlier cycles
        // do not pile up. The first nocc columns of c hold two electrons each.
        std::vector<double> d = dother;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j)
                for (int o = 0; o < nocc; ++o) d[ij00(i, j)] += 2 * c[(i - 1) + size_t(o) * n] * c[(j - 1) + size_t(o) * n];
        const auto g = two_electron_field(ints, d);
        std::vector<double> f = ints.h;
        for (size_t k = 1; k < f.size(); ++k) f[k] += g[k - 1];
        std::vector<double> fm(m * (m + 1) / 2 + 1), sm(fm.size());
        // The Fock matrix is taken over the current m orbitals, so the new ones stay combinations
        // of these and never leave their space.
        matran(n, m, c.data(), f.data(), fm.data());
        matran(n, m, c.data(), ints.s.data(), sm.data());
        std::vector<double> fa(size_t(m) * m), sa(size_t(m) * m), e, u;
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= m; ++j) {
                fa[(i - 1) + size_t(j - 1) * m] = fm[ij00(i, j)];
                sa[(i - 1) + size_t(j - 1) * m] = sm[ij00(i, j)];
            }
        eg(m, fa, sa, e, u);
        // Measures how much the unoccupied orbitals mix into the occupied ones. With nocc equal to
        // m there is nothing to mix, cmax stays 0 and the first cycle converges.
        double cmax = 0;
        for (int i = 0; i < nocc; ++i)
            for (int j = nocc; j < m; ++j) cmax = std::max(cmax, std::abs(u[j + size_t(i) * m]));
        std::vector<double> cn(size_t(n) * m, 0.0);
        for (int a = 0; a < n; ++a)
            for (int q = 0; q < m; ++q) {
                double x = 0;
                for (int p = 0; p < m; ++p) x += c[a + size_t(p) * n] * u[p + size_t(q) * m];
                cn[a + size_t(q) * n] = x;
            }
        // The orbitals are replaced before the test, so the caller gets the last rotation even
        // when ten cycles do not converge.
        c = cn;
        r.iterations = it;
        r.cmax = cmax;
        if (cmax <= 1e-4) {
            r.converged = true;
            break;
        }
    }
    if (!r.converged) {
        lwrite(6, " CORE-HARTREE-FOCK UNCONVERGED AFTER", r.iterations, "ITERATIONS");
        lwrite(6, " CMAX =", r.cmax);
    }
    return r;
}

}  // namespace korvid
