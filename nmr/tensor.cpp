// The diamagnetic and paramagnetic terms of every nucleus's shielding tensor and the printout of
// the total tensor with its isotropic value, eigenvalues, anisotropy and principal axes.
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "nmr/nmr_internal.h"
#include "properties/rg.h"

namespace korvid {

namespace {

constexpr double PPM = 26.6257;
const char* const LETTER[3] = {"X", "Y", "Z"};

void term_heading(const char* word) {
    fwrite(IOFILE.iw,
           "(/,13X,A,/,/,26X,'X',13X,'Y',13X,'Z',9X,'ISOTROPIC',/,64X,'SHIELDING')",
           std::string("\"") + word + "\" TERM OF SHIELDING TENSOR (PPM):");
}

// Prints nucleus c from nine component vectors indexed 3*row + column, so 0, 4 and 8 are the
// diagonal and their mean is the isotropic value. The vectors count nuclei from 0 while the labels
// are read at c itself. All nine entries of the nucleus must be filled before the call.
void term_block(const std::vector<double> t[9], int c) {
    const size_t i = size_t(c - 1);
    const double iso = (t[0][i] + t[4][i] + t[8][i]) / 3.0;
    fwrite(IOFILE.iw,
           "(1X,I4,1X,A8,A2,'X',F12.4,2X,F12.4,2X,F12.4,/,16X,'Y',F12.4,2X,F12.4,2X,F12.4,4X,F12.4,/,16X,'Z',F12.4,"
           "2X,F12.4,2X,F12.4,/)",
           c, RUNLAB.anam[size_t(c)], RUNLAB.bnam[size_t(c)].str().substr(0, 2), t[0][i], t[1][i], t[2][i], t[3][i],
           t[4][i], t[5][i], iso, t[6][i], t[7][i], t[8][i]);
}

}  // namespace

// Each component is the sum over all i, j of P(0) times H(1,1) of that nucleus, scaled by PPM. The
// sums run on every process and leave their results in dia; only the printing is limited to the
// master.
void diamag(const Perturb& p, const double* p0, std::vector<double> dia[9], bool prmat, bool pdia, int n, int nat) {
    const bool master = PAR.maswrk != 0;
    const int64_t nn = int64_t(n) * n;
    if (prmat && master)
        for (int c = 1; c <= nat; ++c)
            for (int ab = 0; ab < 9; ++ab) {
                // The row letter comes from ab / 3 and the column letter from ab % 3: ab = 5 gives
                // 1 and 2, hence YZ.
                fwrite(IOFILE.iw, "(/,5X,'H(1,1)',A1,A1,' MATRIX FOR NUCLEUS',I2,':')", std::string(LETTER[ab / 3]),
                       std::string(LETTER[ab % 3]), c);
                hprsql(p.h11[ab].data(), n, n, n, nat, c);
            }
    if (prmat && master) {
        fwrite(IOFILE.iw, "(/,5X,'P(0) MATRIX FOR ALL NUCLEI:')");
        prtril(p0, n);
    }
    if (pdia && master) term_heading("DIAMAGNETIC");
    for (int ab = 0; ab < 9; ++ab) dia[ab].assign(size_t(nat), 0.0);
    for (int c = 1; c <= nat; ++c) {
        for (int ab = 0; ab < 9; ++ab) {
            const double* h = p.h11[ab].data() + nn * (c - 1);
            double s = 0.0;
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= i; ++j) {
                    const double pij = p0[l2_pos(i, j)];
                    // P(0) is a packed lower triangle but H(1,1) is a full square that need not be
                    // symmetric, so an off-diagonal density element multiplies both mirror
                    // elements. For n = 2 the sum is p11*h11 + p21*(h12 + h21) + p22*h22.
                    const double hij = j == i ? h[(i - 1) + int64_t(n) * (i - 1)]
                                              : h[(j - 1) + int64_t(n) * (i - 1)] + h[(i - 1) + int64_t(n) * (j - 1)];
                    s += pij * hij;
                }
            dia[ab][size_t(c - 1)] = PPM * s;
        }
        if (pdia && master) term_block(dia, c);
    }
}

// Contracts the first-order density of direction a with H(0,1) of direction b and nucleus c into
// component 3a + b. Both are strict lower triangles, so p10 must be complete for all three
// directions before the call, and for n = 1 the term is zero.
void paramag(const Perturb& p, const std::vector<double> p10[3], std::vector<double> par[9], bool prmat, bool ppara,
             int n, int nat) {
    const bool master = PAR.maswrk != 0;
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    if (prmat && master) {
        for (int d = 0; d < 3; ++d) {
            fwrite(IOFILE.iw, "(/,5X,'P(1,0)',A1,' MATRIX FOR ALL NUCLEI:')", std::string(LETTER[d]));
            sprtril(p10[d].data(), n);
        }
        for (int c = 1; c <= nat; ++c)
            for (int d = 0; d < 3; ++d) {
                fwrite(IOFILE.iw, "(/,5X,'H(0,1)',A1,' MATRIX FOR NUCLEUS',I2,':')", std::string(LETTER[d]), c);
                snprtril(p.h01[d].data(), n, nat, c);
            }
    }
    if (ppara && master) term_heading("PARAMAGNETIC");
    for (int ab = 0; ab < 9; ++ab) par[ab].assign(size_t(nat), 0.0);
    for (int c = 1; c <= nat; ++c) {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                const double* h = p.h01[b].data() + ntri * (c - 1);
                double s = 0.0;
                // The factor 2 accounts for the upper half, which is not stored: for two
                // antisymmetric matrices both signs flip there and each product repeats. Their
                // diagonals are zero.
                for (int64_t ij = 0; ij < ntri; ++ij) s += 2.0 * p10[a][size_t(ij)] * h[ij];
                par[a * 3 + b][size_t(c - 1)] = PPM * s;
            }
        if (ppara && master) term_block(par, c);
    }
}

// Sorts three values into ascending order by exchange: {3, 1, 2} becomes {1, 3, 2} after the pass
// for i = 0 and {1, 2, 3} after that for i = 1.
void evordr(double* v) {
    for (int i = 0; i < 2; ++i)
        for (int j = i; j < 3; ++j)
            if (v[j] < v[i]) std::swap(v[i], v[j]);
}

// Adds the two terms, so diamag and paramag must have filled dia and par for all nat nuclei first.
void shftten(const std::vector<double> dia[9], const std::vector<double> par[9], bool pevec, int nat) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(/,13X,'GIAO CHEMICAL SHIELDING TENSOR (PPM):',/,64X,'ISOTROPIC',/,26X,'X',13X,'Y',13X,'Z',9X,"
           "'SHIELDING',/,60X,'(  ANISOTROPY )')");
    for (int c = 1; c <= nat; ++c) {
        double s[9];
        for (int ab = 0; ab < 9; ++ab) s[ab] = dia[ab][size_t(c - 1)] + par[ab][size_t(c - 1)];
        const double iso = (s[0] + s[4] + s[8]) / 3.0;
        fwrite(iw,
               "(/,1X,I4,1X,A8,A2,'X',F12.4,2X,F12.4,2X,F12.4,/,16X,'Y',F12.4,2X,F12.4,2X,F12.4,/,16X,'Z',F12.4,2X,"
               "F12.4,2X,F12.4)",
               c, RUNLAB.anam[size_t(c)], RUNLAB.bnam[size_t(c)].str().substr(0, 2), s[0], s[1], s[2], s[3], s[4],
               s[5], s[6], s[7], s[8]);
        fwrite(iw, "(61X,F12.4)", iso);
        // Column-major: a[row + 3 col], row the field direction.
        double a[9], z[9] = {}, wr[3], wi[3], fv1[3];
        int iv1[3], ierr = 0;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) a[r + 3 * col] = s[r * 3 + col];
        // The summed tensor is not symmetrised, hence a solver for general real matrices. Without
        // pevec only eigenvalues are requested, and z is not printed.
        rg(3, 3, a, wr, wi, pevec ? 1 : 0, z, iv1, fv1, ierr);
        fwrite(iw, "(5X,'EIGENVALS:  ',F12.4,2X,F12.4,2X,F12.4)", wr[0], wr[1], wr[2]);
        // A copy is sorted so that wr keeps the solver's order, in which the eigenvector columns
        // are printed below.
        double l[3] = {wr[0], wr[1], wr[2]};
        evordr(l);
        // Largest eigenvalue minus the mean of the other two. Eigenvalues 10, 20 and 60 have iso =
        // 30 and give 30 - (-10 - 20)/2 = 45, the same as 60 - 15.
        const double aniso = (l[2] - iso) - ((l[1] - iso) + (l[0] - iso)) / 2.0;
        fwrite(iw, "(60X,'(',F12.4,' )')", aniso);
        if (pevec)
            fwrite(iw,
                   "(5X,'EIGENVECS:  ',F12.4,2X,F12.4,2X,F12.4,/,17X,F12.4,2X,F12.4,2X,F12.4,/,17X,F12.4,2X,F12.4,2X,"
                   "F12.4,/)",
                   z[0], z[3], z[6], z[1], z[4], z[7], z[2], z[5], z[8]);
    }
}

}  // namespace korvid
