// Irreducible representations spanned by the rotations (axial vector L) and the translations
// (polar vector R) of the current point group.
#include <cmath>
#include <string>

#include "core/civec.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "core/records/symmetry.h"

namespace korvid {

// Finds which irreducible representation each Cartesian component of L and R belongs to, and
// writes its number into irl and irr. Each operation gives the diagonal elements of its matrix for
// R and, times the sign of the determinant, for L. Projecting these onto the characters of each
// representation gives a weight per component, and a nonzero weight assigns the label. The run
// stops if a component gets two labels or none, so on return all six entries are set.
void lrirrep(int32_t* irl, int32_t* irr) {
    const bool master = PAR.maswrk != 0;
    constexpr double tol = 1.0e-10;
    const int nt = SYMTRY.nt, nirr = SYMBLK.nirred;
    for (int c = 0; c < 3; ++c) irl[c] = irr[c] = 0;
    // Per operation: translation characters R(c,c) and their rotation counterparts.
    std::vector<double> trn(3 * size_t(nt)), rotc(3 * size_t(nt));
    for (int g = 1; g <= nt; ++g) {
        // The matrices lie one after another from element 1, nine words each, so the diagonal is
        // r[0], r[4], r[8].
        const double* r = &SYMTRY.t[9 * (g - 1) + 1];
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        // An axial vector ignores inversion: there R(c,c) is -1 and the determinant -1, so the
        // rotation character is +1.
        const double sgn = det < -tol ? -1.0 : 1.0;
        for (int c = 0; c < 3; ++c) {
            trn[3 * (g - 1) + c] = r[4 * c];
            rotc[3 * (g - 1) + c] = r[4 * c] * sgn;
        }
    }
    int first = 1;
    bool clash = false;
    for (int ir = 1; ir <= nirr; ++ir) {
        const int d = SYMREP.dim[ir];
        for (int c = 0; c < 3; ++c) {
            double tl = 0, tr = 0;
            for (int g = 1; g <= nt; ++g) {
                double chi = 0;
                // first is the column where this representation's d x d block starts: dimensions
                // 1, 1, 2 start at 1, 2, 3, and the last has its diagonal in columns 3 and 6.
                for (int i = 0; i < d; ++i) chi += SOSYM.repmat(g, first + i * d + i);
                tl += chi * rotc[3 * (g - 1) + c];
                tr += chi * trn[3 * (g - 1) + c];
            }
            tl *= double(d) / nt;
            tr *= double(d) / nt;
            auto odd = [&](double t) { return std::fabs(t) > tol && std::fabs(t - 1) > tol; };
            // A weight of 2 is regular for a real two-dimensional representation that joins a
            // conjugate pair. In C3 the characters 2, -1, -1 with x elements 1, -1/2, -1/2 sum to
            // 3, and 3 * 2/3 = 2.
            const bool both_two = std::fabs(tl - 2) <= tol && std::fabs(tr - 2) <= tol;
            if ((odd(tl) || odd(tr)) && !both_two && master) lwrite(6, "UNEXPECTED SUMS.", tl, tr);
            if (std::fabs(tl) > tol) {
                if (irl[c] != 0 && irl[c] != ir) clash = true;
                irl[c] = ir;
            }
            if (std::fabs(tr) > tol) {
                if (irr[c] != 0 && irr[c] != ir) clash = true;
                irr[c] = ir;
            }
            if (clash) {
                if (master) lwrite(6, "CANNOT ACCEPT TWO LABELS");
                abrt();
            }
        }
        first += d * d;
    }
    static const char* kComp[3] = {"X", "Y", "Z"};
    if (master) {
        lwrite(6, "THE SYMMETRIES OF THE ANGULAR MOMENTUM L AND TRANSLATION R:");
        for (int c = 0; c < 3; ++c)
            if (irl[c] != 0)
                fwrite(6, "(1X,2A1,' BELONGS TO ',A4)", "L", kComp[c], std::string(SYMREP.label[irl[c]].sv()));
        for (int c = 0; c < 3; ++c)
            if (irr[c] != 0)
                fwrite(6, "(1X,2A1,' BELONGS TO ',A4)", "R", kComp[c], std::string(SYMREP.label[irr[c]].sv()));
    }
    // A component no representation takes means the tables are inconsistent.
    for (int c = 0; c < 3; ++c)
        if (irl[c] == 0) {
            if (master) lwrite(6, "CANNOT IDENTIFY L", kComp[c]);
            abrt();
        }
    for (int c = 0; c < 3; ++c)
        if (irr[c] == 0) {
            if (master) lwrite(6, "CANNOT IDENTIFY R", kComp[c]);
            abrt();
        }
}

}  // namespace korvid
