// Orbital symmetry labels, the sign convention of vectors, and symmetrisation of a gradient.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"

namespace korvid {

// Makes the element of largest magnitude in each column positive. The comparison is strict, so the
// first of equal elements decides: (-0.5, 0.5) becomes (0.5, -0.5), while (0.5, -0.5) stays.
void stfase(double* v, int ldv, int n, int m) {
    for (int j = 0; j < m; ++j) {
        double* col = v + size_t(ldv) * j;
        int big = 0;
        for (int i = 1; i < n; ++i)
            if (std::fabs(col[i]) > std::fabs(col[big])) big = i;
        // With n = 0 there is no col[0] to test, so the length is checked first.
        if (n > 0 && col[big] < 0)
            for (int i = 0; i < n; ++i) col[i] = -col[i];
    }
}

// Phases in v are fixed in place before any early return, so the caller's orbitals may change sign
// even when no labels can be given.
void symmos(Lab4* label, double* t, const double* s, double* v, double* /*wrk*/, int nqmt, int l0, int nmo, int ldv) {
    stfase(v, ldv, l0, nmo);
    if (SYMTRY.nt == 1) {
        for (int j = 0; j < nmo; ++j) label[j] = Lab4("A"), SOSYM.irpmo[j + 1] = 1;
        return;
    }
    if (CTLOPT.noso != 0 || SYMFLG.labels == 0) {
        for (int j = 0; j < nmo; ++j) label[j] = Lab4("????"), SOSYM.irpmo[j + 1] = 1;
        SYMFLG.trnsym = -1;
        return;
    }
    const double tol = 1.0e-10;
    // ov(j, i) = overlap of orbital j with symmetry orbital i, V^T (S T) by two products (the
    // caller's T and work space are left as they are).
    std::vector<double> sq(size_t(l0) * l0), st(size_t(l0) * nqmt), ov(size_t(nmo) * nqmt);
    // The packed triangle holds element (a, b), a <= b, at b(b+1)/2 + a; (1, 2) is at 4. Both
    // halves are filled because dgemm needs the full square.
    for (int b = 0; b < l0; ++b)
        for (int a = 0; a <= b; ++a) sq[a + size_t(l0) * b] = sq[b + size_t(l0) * a] = s[size_t(b) * (b + 1) / 2 + a];
    dgemm('N', 'N', l0, nqmt, l0, sq.data(), l0, t, ldv, st.data(), l0);
    dgemm('T', 'N', nmo, nqmt, l0, v, ldv, st.data(), l0, ov.data(), nmo);
    for (int j = 0; j < nmo; ++j) {
        int first = 0, best = 0;
        double bestv = 0;
        bool mixed = false;
        int i = 0;
        // Columns of T must be grouped by irrep in table order, count times dim columns apiece; i
        // runs on across the groups and nqmt caps it.
        for (int r = 1; r <= SYMBLK.nirred; ++r) {
            const int w = SYMQMT.count[r] * SYMQMT.dim[r];
            for (int k = 0; k < w && i < nqmt; ++k, ++i) {
                const double x = std::fabs(ov[j + size_t(nmo) * i]);
                if (x <= tol) continue;
                if (first == 0)
                    first = r;
                else if (r != first)
                    mixed = true;
                // The irrep of the single largest overlap wins, not the one with the largest
                // summed weight.
                if (x > bestv) bestv = x, best = r;
            }
        }
        if (first == 0) {
            if (PAR.maswrk)
                fwrite(6,
                       "(/,1X,'ERROR - MO ',I3,' WAS NOT ASSIGNED A SYMMETRY.',/,1X,'MOST LIKELY CAUSE IS NULL ORBITAL "
                       "VECTOR.')",
                       j + 1);
            abrt();
        }
        if (!mixed) {
            label[j] = SYMQMT.label[first];
            SOSYM.irpmo[j + 1] = first;
        } else {
            // A mixed orbital gets '?' plus three characters of its best irrep's label, and trnsym
            // = -1 records the mixing for the whole set.
            SYMFLG.trnsym = -1;
            SOSYM.irpmo[j + 1] = best;
            label[j] = Lab4(fformat("('?',A3)", {std::string(SYMQMT.label[best].sv())}));
        }
    }
}

void symeg(double* g) {
    const int nt = SYMTRY.nt, nat = INFOA.nat;
    if (nt == 1) return;
    auto p = [&](int op, int r, int c) { return SYMSPD.ptr[(r - 1) + 3 * (c - 1) + 9 * (op - 1)]; };
    // An atom stands for its set of equivalent atoms when no image has a higher number, so each
    // set is handled once.
    for (int i = 1; i <= nat; ++i) {
        bool rep = true;
        for (int k = 1; k <= nt; ++k)
            if (SYMTRY.mapctr[i][k] > i) rep = false;
        if (!rep) continue;
        double a[3] = {0, 0, 0};
        for (int k = 1; k <= nt; ++k) {
            const double* gi = g + 3 * (SYMTRY.mapctr[i][k] - 1);
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 3; ++c) a[r - 1] += p(k, c, r) * gi[c - 1];
        }
        // Dividing by nt is right for atoms on symmetry elements too: with nt = 4 and two distinct
        // images, either one was added twice.
        for (double& x : a) x /= nt;
        for (int k = 1; k <= nt; ++k) {
            const int h = SYMSHL.invt[k];
            // The average in a is complete before anything is written back, so overwriting g here
            // cannot disturb the sum.
            double* gi = g + 3 * (SYMTRY.mapctr[i][k] - 1);
            for (int r = 1; r <= 3; ++r) {
                double x = 0;
                for (int c = 1; c <= 3; ++c) x += p(h, c, r) * a[c - 1];
                gi[r - 1] = x;
            }
        }
    }
}

}  // namespace korvid
