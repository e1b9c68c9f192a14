// Test-side closed-shell SCF of the molecule in INFOA and NSHEL: every two-electron integral from
// the program's engine and plain Roothaan iterations from the core Hamiltonian, for fixtures that
// need converged orbitals at several geometries without the SCF drivers.
#pragma once
#include <array>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"

namespace korvid::testing_scf {

// Every two-electron integral (ij|kl) of the basis, n^4 values, from the program's engine.
inline std::vector<double> all_integrals(int n) {
    // The scratch block g is sized from nangm after this call: nx to the fourth power values hold
    // one shell quartet.
    set_quartet_layout();
    const int nx = SHLEXC.nangm;
    std::vector<double> g(size_t(nx) * nx * nx * nx), eri(size_t(n) * n * n * n, 0.0);
    // Function numbers count from 1 and the last index runs fastest: with n = 2, at(2, 1, 1, 2) is
    // element ((1*2 + 0)*2 + 0)*2 + 1 = 9. The Fock build in converge indexes the same array by
    // hand and relies on this order.
    auto at = [&](int p, int q, int r, int s) -> double& {
        return eri[((size_t(p - 1) * n + (q - 1)) * n + (r - 1)) * n + (s - 1)];
    };
    const int nsh = NSHEL.nshell;
    // The loop bounds visit each distinct shell quartet once, with b <= a and the pair (c, d) not
    // past (a, b). Two shells give 6 quartets, (11|11), (21|11), (21|21), (22|11), (22|21) and
    // (22|22), instead of 16.
    for (int a = 1; a <= nsh; ++a)
        for (int b = 1; b <= a; ++b)
            for (int c = 1; c <= a; ++c)
                for (int d = 1; d <= (c == a ? b : c); ++d) {
                    SHLNOS.qq4 = 1.0;
                    shellquart(a, b, c, d, g.data());
                    // The shells are taken from ERIOUT and not from a to d, since the strides ist
                    // to lst used below belong to the order recorded there.
                    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
                    const bool iandj = A == B, kandl = C == D, same = A == C && B == D;
                    const double* gg = g.data() + SHLEXC.norgsh[0];
                    int ab = 0;
                    for (int i = NSHEL.kmin[A]; i <= NSHEL.kmax[A]; ++i)
                        for (int j = NSHEL.kmin[B]; j <= (iandj ? i : NSHEL.kmax[B]); ++j) {
                            // ab and cd number the function pairs inside the quartet. If both
                            // shell pairs are the same, a pair cd past ab is the mirror of one
                            // already met and is skipped: four equal p shells have 6 pairs and so
                            // 21 integrals in place of 36.
                            ++ab;
                            int cd = 0;
                            for (int k = NSHEL.kmin[C]; k <= NSHEL.kmax[C]; ++k)
                                for (int l = NSHEL.kmin[D]; l <= (kandl ? k : NSHEL.kmax[D]); ++l) {
                                    ++cd;
                                    if (same && cd > ab) continue;
                                    const double v =
                                        gg[(i - NSHEL.kmin[A]) * ERIOUT.ist + (j - NSHEL.kmin[B]) * ERIOUT.jst +
                                           (k - NSHEL.kmin[C]) * ERIOUT.kst + (l - NSHEL.kmin[D]) * ERIOUT.lst];
                                    const int p = NSHEL.kloc[A] + i - NSHEL.kmin[A],
                                              q = NSHEL.kloc[B] + j - NSHEL.kmin[B];
                                    const int r = NSHEL.kloc[C] + k - NSHEL.kmin[C],
                                              s = NSHEL.kloc[D] + l - NSHEL.kmin[D];
                                    // The eight index permutations of a real integral get the same
                                    // value. Where indices coincide some targets repeat, which
                                    // does no harm because the value is assigned and not added.
                                    for (auto [x, y, z, w] : {std::array<int, 4>{p, q, r, s},
                                                              {q, p, r, s},
                                                              {p, q, s, r},
                                                              {q, p, s, r},
                                                              {r, s, p, q},
                                                              {s, r, p, q},
                                                              {r, s, q, p},
                                                              {s, r, q, p}})
                                        at(x, y, z, w) = v;
                                }
                        }
                }
    return eri;
}

// energy and f belong to the density that entered the last iteration, while c, e and d come out of
// it. At convergence the two densities differ by less than 1e-11 in each element.
struct Scf {
    double energy = 0;
    std::vector<double> c, e, d;  // orbitals (columns), orbital energies, packed total density
    std::vector<double> f;        // packed AO Fock matrix of the last iteration
};

// Roothaan iterations from the core Hamiltonian to a density change below 1e-11.
// extra: a packed operator added to the core Hamiltonian (an outside potential), or null.
inline Scf converge(int n, int nocc, const double* extra = nullptr) {
    // Packed matrices hold the lower triangle row by row, element (i, j) with j <= i at i(i+1)/2 +
    // j.
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> hp(l2), sp(l2), tp(l2);
    one_electron_matrices(hp.data(), sp.data(), tp.data(), nullptr, l2);
    // The operator goes into the core Hamiltonian before it is unpacked, so it enters both the
    // Fock matrix and the electronic energy. The energy gets no term for its action on the nuclei.
    if (extra)
        for (int64_t k = 0; k < l2; ++k) hp[k] += extra[k];
    auto sq = [n](const std::vector<double>& p) {
        std::vector<double> m(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) m[i + size_t(j) * n] = m[j + size_t(i) * n] = p[size_t(i) * (i + 1) / 2 + j];
        return m;
    };
    const std::vector<double> h = sq(hp), s = sq(sp);
    const std::vector<double> eri = all_integrals(n);
    // X = S^-1/2.
    std::vector<double> u = s, w(n), work(64 * n);
    int lwork = 64 * n, info = 0;
    dsyev_("V", "U", &n, u.data(), &n, w.data(), work.data(), &lwork, &info);
    std::vector<double> x(size_t(n) * n, 0.0);
    // The division needs positive eigenvalues, that is, a linearly independent basis.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                x[i + size_t(j) * n] += u[i + size_t(k) * n] * u[j + size_t(k) * n] / std::sqrt(w[k]);
    // A zero starting density makes the first Fock matrix the core Hamiltonian itself.
    std::vector<double> dens(size_t(n) * n, 0.0), f(size_t(n) * n), c(size_t(n) * n), eps(n);
    double enuc = 0;
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int b = 1; b < a; ++b) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) r2 += std::pow(INFOA.c[a][k] - INFOA.c[b][k], 2);
            enuc += INFOA.zan[a] * INFOA.zan[b] / std::sqrt(r2);
        }
    Scf out;
    for (int it = 0; it < 300; ++it) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // dens is the total density with two electrons per orbital, so the Coulomb term
                // (ij|kl) enters whole and the exchange term (ik|jl) by half.
                double v = h[i + size_t(j) * n];
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l)
                        v += dens[k + size_t(l) * n] * (eri[((size_t(i) * n + j) * n + k) * n + l] -
                                                        0.5 * eri[((size_t(i) * n + k) * n + j) * n + l]);
                f[i + size_t(j) * n] = v;
            }
        // Half the trace of D(h + F) counts the core part once and each electron repulsion once.
        // It must be taken here, before dens is replaced, so that D and F match.
        double e = enuc;
        for (size_t k = 0; k < f.size(); ++k) e += 0.5 * dens[k] * (h[k] + f[k]);
        // F' = X F X, its eigenvectors back through X.
        std::vector<double> t(size_t(n) * n, 0.0), fp(size_t(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) t[i + size_t(j) * n] += f[i + size_t(k) * n] * x[k + size_t(j) * n];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) fp[i + size_t(j) * n] += x[k + size_t(i) * n] * t[k + size_t(j) * n];
        // Eigenvalues come back in ascending order, so the first nocc columns are the occupied
        // orbitals.
        dsyev_("V", "U", &n, fp.data(), &n, eps.data(), work.data(), &lwork, &info);
        std::fill(c.begin(), c.end(), 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) c[i + size_t(j) * n] += x[i + size_t(k) * n] * fp[k + size_t(j) * n];
        double change = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double v = 0;
                for (int k = 0; k < nocc; ++k) v += 2 * c[i + size_t(k) * n] * c[j + size_t(k) * n];
                change = std::max(change, std::fabs(v - dens[i + size_t(j) * n]));
                dens[i + size_t(j) * n] = v;
            }
        out.energy = e;
        // At least four iterations are made, as it must reach 3 before the test can end the loop.
        if (change < 1e-11 && it > 2) break;
    }
    out.c = c;
    out.e = eps;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) out.f.push_back(f[i + size_t(j) * n]);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) out.d.push_back(dens[i + size_t(j) * n]);
    return out;
}

}  // namespace korvid::testing_scf
