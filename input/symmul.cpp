// Irrep multiplication table from the characters, and the Clebsch-Gordan check that the
// representation matrices are consistent with it.
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// The flag is set by symorb, which must do so before it calls the table and coupling routines
// below.
bool complex_group() { return SYMFLG.complex == "COMPLEX"; }

// Halves go away from zero, so -0.5 gives -1, and a sum such as 2.9999999 gives 3 where plain
// truncation would give 2.
int nint_away(double x) { return int(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)); }

// Multiplicity of irrep k in the product of irreps i and j.
int product_count(const double* chr, int i, int j, int k) {
    // Averages the product of three characters over the group. The characters are traces of real
    // matrices, so no conjugate is needed.
    const int nt = SYMTRY.nt;
    double s = 0;
    for (int g = 0; g < nt; ++g) s += chr[g + MXOPS * (i - 1)] * chr[g + MXOPS * (j - 1)] * chr[g + MXOPS * (k - 1)];
    int n = nint_away(s / nt);
    // In a complex group a two-dimensional irrep is a conjugate pair, which the average counts
    // twice. For E*E in T, with characters 2 (four operations) and -1 (eight), k = E gives (32 -
    // 8)/12 = 2, halved to 1.
    if (complex_group() && SYMREP.dim[k] == 2) n /= 2;
    return n;
}

// Matrix of irrep r for operation g in complex form: a complex group's real two-dimensional
// irrep enters as the pair of conjugate one-dimensional irreps, diag(z, conj z).
using Cx = std::complex<double>;
void irrep_matrix(int r, int g, std::vector<Cx>& m, int& d) {
    d = SYMREP.dim[r];
    const int e0 = symrep_first(r);
    m.assign(size_t(d) * d, Cx(0));
    if (complex_group() && d == 2) {
        // The first stored column (c, s) of a rotation matrix is enough, since the matrix has
        // eigenvalues c + is and c - is. A sign in front of the rotation carries over to z.
        const Cx z(SOSYM.repmat(g, e0), SOSYM.repmat(g, e0 + 1));
        m[0] = z;
        m[3] = std::conj(z);
        return;
    }
    for (int c = 0; c < d; ++c)
        for (int rr = 0; rr < d; ++rr) m[rr + c * d] = SOSYM.repmat(g, e0 + c * d + rr);
}

}  // namespace

// Products are worked out for j <= i and mirrored. Terms count from 1, and a term is stored as
// multiplicity, then irrep: E*E in T gives {2, A} and {1, E}.
void symmul_table(const double* chr, bool print) {
    const int nirr = SYMBLK.nirred;
    // Clearing the whole record keeps terms of an earlier group from surviving beyond the new
    // counts.
    SYMMUL = Symmul{};
    if (print) fwrite(6, "(/,' --- -IRREPS- MULTIPLICATION TABLE --- ',/)");
    for (int i = 1; i <= nirr; ++i) {
        for (int j = 1; j <= i; ++j) {
            int m = 0;
            for (int k = 1; k <= nirr; ++k) {
                const int nk = product_count(chr, i, j, k);
                if (nk == 0) continue;
                ++m;
                SYMMUL.mt[i][j][m] = {nk, k};
                SYMMUL.mt[j][i][m] = {nk, k};
            }
            SYMMUL.nmt[i][j] = SYMMUL.nmt[j][i] = m;
            if (print && m > 0) {
                const std::string li(SYMREP.label[i].sv()), lj(SYMREP.label[j].sv());
                auto lab = [&](int t) { return std::string(SYMREP.label[SYMMUL.mt[i][j][t][1]].sv()); };
                std::string rec =
                    fformat("(1X,A4,1X,'*',1X,A4,' = ',I3,1X,A4)", {li, lj, SYMMUL.mt[i][j][1][0], lab(1)});
                for (int t = 2; t <= m; ++t) rec += fformat("(' ','+',I3,1X,A4)", {SYMMUL.mt[i][j][t][0], lab(t)});
                fwrite(6, "(A)", rec);
            }
        }
    }
}

// For each irrep k found in i*j, averages the triple product of representation matrices over the
// group. That average projects onto the invariant vectors, so its rank must reach the multiplicity
// taken from the characters.
void symcup(const double* chr, bool print, bool master) {
    const int nirr = SYMBLK.nirred, nt = SYMTRY.nt;
    std::vector<Cx> di, dj, dk;
    for (int i = 1; i <= nirr; ++i) {
        for (int j = 1; j <= i; ++j) {
            for (int k = 1; k <= nirr; ++k) {
                const int nk = product_count(chr, i, j, k);
                if (nk == 0) continue;
                const int ni = SYMREP.dim[i], nj = SYMREP.dim[j], nkd = SYMREP.dim[k];
                const int n = ni * nj * nkd;
                // The work arrays have MXSALC rows, so a triple product of larger dimension would
                // run over into the next column; three F irreps need 27.
                if (n > MXSALC) {
                    if (master) fwrite(6, "(' ERROR IN -SYMCUP- IRREPS. DIMENSIONS ARE TOO BIG.')");
                    abrt();
                }
                std::vector<double> pre(size_t(MXSALC) * n, 0.0), pim(size_t(MXSALC) * n, 0.0);
                for (int g = 1; g <= nt; ++g) {
                    int a, b, c;
                    irrep_matrix(i, g, di, a);
                    irrep_matrix(j, g, dj, b);
                    irrep_matrix(k, g, dk, c);
                    // Index triple (p, q, s) -> row p + ni*(q + nj*s).
                    for (int s2 = 0; s2 < nkd; ++s2)
                        for (int q2 = 0; q2 < nj; ++q2)
                            for (int p2 = 0; p2 < ni; ++p2) {
                                const int col = p2 + ni * (q2 + nj * s2);
                                for (int s1 = 0; s1 < nkd; ++s1)
                                    for (int q1 = 0; q1 < nj; ++q1)
                                        for (int p1 = 0; p1 < ni; ++p1) {
                                            const int row = p1 + ni * (q1 + nj * s1);
                                            const Cx v =
                                                di[p1 + ni * p2] * dj[q1 + nj * q2] * std::conj(dk[s1 + nkd * s2]);
                                            pre[row + size_t(MXSALC) * col] += v.real();
                                            pim[row + size_t(MXSALC) * col] += v.imag();
                                        }
                            }
                }
                // The factor nkd/nt scales the projector but does not change its rank.
                const double f = double(nkd) / nt;
                for (auto& x : pre) x *= f;
                for (auto& x : pim) x *= f;
                std::vector<double> norms(n);
                // The norms are those before scaling, so a column that depends on earlier ones
                // shows up as a norm near zero.
                symsmc(pre.data(), pim.data(), norms.data(), n, MXSALC);
                // A conjugate pair as target brings one vector for either member, hence twice the
                // count: E*E to E in T has nk = 1 and needs 2.
                const int want = (complex_group() && nkd == 2) ? 2 * nk : nk;
                int found = 0;
                // Counting stops at the wanted number, so the test detects a shortfall and not a
                // surplus.
                for (int c = 0; c < n && found < want; ++c)
                    if (norms[c] >= 1.0e-5) ++found;
                // The heading is printed before the test, so with printing on, the last heading
                // names the coupling that stopped the run.
                if (print)
                    fwrite(6,
                           "(/,' IRREP. COUPLING - ',A4,' * ',A4,' = ',I2,1X,A4,/,' "
                           "---------------------------------------')",
                           std::string(SYMREP.label[i].sv()), std::string(SYMREP.label[j].sv()), nk,
                           std::string(SYMREP.label[k].sv()));
                if (found < want) {
                    if (master) fwrite(6, "(' ERROR IN -SYMCUP- NOT ENOUGH COUPLING VECTORS FOUND.')");
                    abrt();
                }
            }
        }
    }
}

}  // namespace korvid
