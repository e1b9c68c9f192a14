// MO symmetry for the transformation: representation of every MO from its expansion in the
// symmetry-adapted basis, and the test whether an MO integral can be nonzero.
#include <cmath>
#include <vector>

#include "ci/trans.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"

namespace korvid {

// On entry q is n by nqmt; unless the single-operation shortcut returns early, it leaves as an
// nqmt by nmo matrix of MO expansion coefficients. s is a packed triangle, c has leading dimension
// ldc, and w is not used.
void trfsym(Lab4* label, int32_t* number, int32_t* dim, double* q, const double* s, const double* c, double* w,
            const int32_t* ia, int nqmt, int n, int nmo, int ldc) {
    // Since nmo <= nqmt <= n, the nqmt*nmo result written back later fits in the n*nqmt space that
    // q came in with.
    if (nqmt < nmo || n < nmo || n < nqmt || ldc < n) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'CONFUSION IN TRFSYM: NMO,NQO,NAO,LDQV=',4I6)", nmo, nqmt, n, ldc);
        abrt();
    }
    if (SYMTRY.nt == 1) {
        for (int i = 0; i < nmo; ++i) label[i] = Lab4("A"), number[i] = 1, dim[i] = 1;
        return;
    }
    // q := S q column by column, then C' = q^T C (nqmt x nmo) back into q.
    std::vector<double> sq(size_t(n) * n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b <= a; ++b) sq[a + size_t(b) * n] = sq[b + size_t(a) * n] = s[ia[a + 1] + b];
    std::vector<double> sqq(size_t(n) * nqmt), cp(size_t(nqmt) * nmo);
    const double one = 1.0, zero = 0.0;
    const char nn = 'N', tt = 'T';
    dgemm_(&nn, &nn, &n, &nqmt, &n, &one, sq.data(), &n, q, &n, &zero, sqq.data(), &n);
    // S is symmetric, so transposing S q gives q^T S, and the product is the overlap of each
    // symmetry-adapted function with each MO.
    dgemm_(&tt, &nn, &nqmt, &nmo, &n, &one, sqq.data(), &n, c, &ldc, &zero, cp.data(), &nqmt);
    std::copy(cp.begin(), cp.end(), q);
    (void)w;
    const Lab4 blank("    "), unknown("??  ");
    for (int i = 0; i < nmo; ++i) {
        label[i] = blank, number[i] = 0, dim[i] = 0;
        bool mixed = false;
        int f = 0;
        // f walks the rows in irrep order without resetting, so the columns of q must be grouped
        // the same way. A count of 3 with dimension 2 takes 6 consecutive rows.
        for (int p = 1; p <= SYMBLK.nirred && f < nqmt; ++p) {
            const int nf = SYMQMT.count[p] * SYMQMT.dim[p];
            for (int k = 0; k < nf && f < nqmt; ++k, ++f) {
                // Skipped rows still advance f. An MO with no coefficient above the threshold
                // keeps the blank label and number 0.
                if (mixed || !(std::fabs(q[f + size_t(nqmt) * i]) > 1.0e-9)) continue;
                if (label[i] == blank) {
                    // The first significant row fixes the irrep; later rows are compared by label,
                    // not by p.
                    label[i] = SYMQMT.label[p], number[i] = p, dim[i] = SYMQMT.dim[p];
                } else if (!(label[i] == SYMQMT.label[p])) {
                    label[i] = unknown, number[i] = 0, dim[i] = 0;
                    mixed = true;
                }
            }
        }
    }
    // Every MO marked unknown is listed before the run stops.
    bool bad = false;
    for (int i = 0; i < nmo; ++i) {
        if (!(label[i] == unknown)) continue;
        bad = true;
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'INTEGRAL TRANSFORMATION CANNOT ASSIGN A DEFINITE ','ORBITAL SYMMETRY TO MO',I5)",
                   i + 1);
    }
    if (bad) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(/1X,'** ERROR **  THE MO-S ARE NOT SYMMETRICAL ENOUGH.'/,/1X,'YOU MUST TAKE ACTION TO RECOVER "
                   "SYMMETRY, PERHAPS TO'/1X,'PROVIDE A SYMMETRY ADAPTED MO SET BY GUESS=MOREAD,'/1X,'OR ENTER "
                   "NOSYM=1 TO USE THESE SYMMETRY BROKEN MO-S.'/)");
        abrt();
    }
}

bool sym2ei(int a, int b, int c, int d) {
    // Number 0 means no assigned irrep, so nothing can be ruled out and the integral is kept.
    if (a == 0 || b == 0 || c == 0 || d == 0) return true;
    // In an abelian group each product is a single irrep, so three table lookups suffice. If 2x2
    // gives 1, 1x3 gives 3 and 3x3 gives 1, then (2,2,3,3) returns true.
    if (TRFABL.abelian) {
        const int x = SYMMUL.mt[a][b][1][1];
        const int y = SYMMUL.mt[x][c][1][1];
        const int z = SYMMUL.mt[d][y][1][1];
        return z == 1;
    }
    // Otherwise a product can hold several irreps: each component x of a*b is multiplied by c, and
    // one match with d is enough.
    for (int m = 1; m <= SYMMUL.nmt[a][b]; ++m) {
        const int x = SYMMUL.mt[a][b][m][1];
        for (int k = 1; k <= SYMMUL.nmt[x][c]; ++k)
            if (SYMMUL.mt[x][c][k][1] == d) return true;
    }
    return false;
}

}  // namespace korvid
