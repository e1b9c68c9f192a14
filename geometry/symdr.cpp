// Totally symmetric Cartesian displacements.
#include <array>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "geometry/geometry.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

// Projects d, three components per atom, onto its totally symmetric part by averaging over the nt
// operations in place. Each set of equivalent atoms is handled once, at its highest-numbered
// member: the displacements of all images are rotated back and summed there, then the sum is
// rotated out to the images, and the final loop divides by nt. With one operation d is left as it
// is.
void symdr(double* d) {
    const int nt = SYMTRY.nt;
    if (nt == 1) return;
    const int nat = INFOA.nat;
    // The operations as 3 x 3 matrices of the master frame, column by column.
    std::vector<std::array<double, 9>> r(nt + 1);
    for (int op = 1; op <= nt; ++op) {
        for (int axis = 0; axis < 3; ++axis) {
            double e[3] = {0, 0, 0};
            e[axis] = 1.0;
            local(FRAME.x0 + e[0], FRAME.y0 + e[1], FRAME.z0 + e[2], TRANSF.xsmal, TRANSF.ysmal, TRANSF.zsmal);
            trans(9 * (op - 1));
            rot();
            // Subtracting the frame origin leaves the image of a unit vector alone, which is one
            // column of the matrix.
            r[op][3 * axis + 0] = TRANSF.xp - FRAME.x0;
            r[op][3 * axis + 1] = TRANSF.yp - FRAME.y0;
            r[op][3 * axis + 2] = TRANSF.zp - FRAME.z0;
        }
    }
    if (OUTPUT.nprint == -6 && PAR.maswrk) {
        fwrite(6, "(1X,'IN SYMDR PTR =')");
        for (int op = 1; op <= nt; ++op)
            for (int c = 0; c < 3; ++c) fwrite(6, "(1X,3F12.7)", r[op][3 * c], r[op][3 * c + 1], r[op][3 * c + 2]);
    }
    for (int i = 1; i <= nat; ++i) {
        bool highest = true;
        for (int op = 1; op <= nt; ++op)
            if (SYMTRY.mapctr[i][op] > i) highest = false;
        if (!highest) continue;
        // The sum must be complete before d is written, since it reads the images' old values. For
        // a mirror in x swapping atoms 1 and 2, d1=(1,0,0) and d2=0 give s=(-1,0,0), and finally
        // d1=(0.5,0,0), d2=(-0.5,0,0).
        double s[3] = {0, 0, 0};
        for (int op = 1; op <= nt; ++op) {
            const double* dj = d + 3 * (SYMTRY.mapctr[i][op] - 1);
            const auto& m = r[op];
            // R^T d: row a of R^T is column a of R.
            for (int a = 0; a < 3; ++a) s[a] += m[3 * a] * dj[0] + m[3 * a + 1] * dj[1] + m[3 * a + 2] * dj[2];
        }
        for (int a = 0; a < 3; ++a) d[3 * (i - 1) + a] = s[a];
        for (int op = 1; op <= nt; ++op) {
            const int j = SYMTRY.mapctr[i][op];
            if (j == i) continue;
            const auto& m = r[op];
            for (int a = 0; a < 3; ++a) d[3 * (j - 1) + a] = m[a] * s[0] + m[3 + a] * s[1] + m[6 + a] * s[2];
        }
    }
    for (int k = 0; k < 3 * nat; ++k) d[k] /= nt;
}

}  // namespace korvid
