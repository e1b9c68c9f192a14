// Whole-basis spherical transformation matrices built shell by shell from the tables of one
// shell.
#include <algorithm>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"
#include "input/symmetry.h"

namespace korvid {

void symprp(const double* a, int n, int m, int ld);

namespace {

// Returns null for S and for types above 5, so callers sort those out before passing the result to
// place.
const double* sph_table(int type, bool inverse) {
    switch (type) {
        case 2:
            return inverse ? SPHERI.psphi.data() : SPHERI.psph.data();
        case 3:
            return inverse ? SPHERI.dsphi.data() : SPHERI.dsph.data();
        case 4:
            return inverse ? SPHERI.fsphi.data() : SPHERI.fsph.data();
        case 5:
            return inverse ? SPHERI.gsphi.data() : SPHERI.gsph.data();
        default:
            return nullptr;
    }
}
// Indexed by shell type, with 1 for S. An L shell has type 2 and so gets 3, the size of its p part
// alone.
constexpr int NCART[6] = {0, 1, 3, 6, 10, 15};

void unit(double* v, int num, int ld) {
    for (int j = 0; j < num; ++j)
        for (int i = 0; i < num; ++i) v[i + size_t(ld) * j] = i == j ? 1.0 : 0.0;
}

// Places the n x n table (optionally transposed) with its first row and column at f (1-based).
void place(double* v, int ld, int f, const double* t, int n, bool transpose) {
    // Overwrites the whole n x n block and nothing outside it, so the ones that unit left
    // elsewhere survive.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) v[(f - 1 + i) + size_t(ld) * (f - 1 + j)] = transpose ? t[j + n * i] : t[i + n * j];
}

// First basis function of the shell's table block: an L shell's p part starts after its s.
int block_start(int s) { return NSHEL.kloc[s] + (NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1 ? 1 : 0); }

}  // namespace

// Builds the num x num matrix in v: mode -1 takes the inverse tables, any other mode the forward
// ones, and a nonzero trans transposes each block.
void sphmat(double* v, int ldv, const int& mode, const int& trans) {
    const int num = INFOA.num;
    unit(v, num, ldv);
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int type = NSHEL.ktype[s];
        // S functions, like the s part of an L shell, keep the 1 that unit put on the diagonal.
        if (type == 1) continue;
        if (type > 5) {
            if (PAR.maswrk) fwrite(6, "(A)", " -SPHMAT- LIMITED TO -G- SHELLS . STOP .");
            abrt();
        }
        place(v, ldv, block_start(s), sph_table(type, mode == -1), NCART[type], trans != 0);
    }
}

void sphbck(double* c, double* v, double* wrk, int ldc, const int& print) {
    const int num = INFOA.num;
    unit(v, num, ldc);
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int type = NSHEL.ktype[s];
        if (type < 2 || type > 5) continue;
        place(v, ldc, block_start(s), sph_table(type, false), NCART[type], false);
    }
    if (print) {
        symprp(v, num, num, ldc);
        symprp(c, num, num, ldc);
    }
    // Forms c = v * c one column at a time. wrk needs num elements and is required because each
    // sum reads the whole old column; a finished column can be overwritten since no other column
    // depends on it.
    for (int j = 0; j < num; ++j) {
        double* col = c + size_t(ldc) * j;
        for (int i = 0; i < num; ++i) {
            double s = 0;
            for (int k = 0; k < num; ++k) s += v[i + size_t(ldc) * k] * col[k];
            wrk[i] = s;
        }
        std::copy(wrk, wrk + num, col);
    }
    if (print) symprp(c, num, num, ldc);
}

// Builds the rectangular counterpart of the matrix in sphbck: rows are Cartesian functions,
// columns only the harmonics. shift counts the contaminant columns dropped so far. With S at 1 and
// D at 2 to 7, D fills columns 2 to 6, shift becomes 1, and a shell starting at row 8 starts in
// column 7.
void sphbcku(double* u, int n, int ldu, int& nsph) {
    std::fill(u, u + size_t(n) * n, 0.0);
    nsph = 0;
    int shift = 0;
    auto at = [&](int row, int col) -> double& { return u[(row - 1) + size_t(ldu) * (col - 1)]; };
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int type = NSHEL.ktype[s], b = NSHEL.kloc[s];
        const bool lshell = type == 2 && NSHEL.kmin[s] == 1;
        // An L shell adds its s and three p functions; otherwise a shell adds 2 * type - 1, which
        // is 5 for D.
        nsph += lshell ? 4 : 2 * type - 1;
        if (type == 1) {
            at(b, b - shift) = 1.0;
        } else if (lshell) {
            at(b, b - shift) = 1.0;
            for (int j = 1; j <= 3; ++j)
                for (int i = 1; i <= 3; ++i) at(b + i, b - shift + j) = SPHERI.psph[(i - 1) + 3 * (j - 1)];
        } else if (type <= 5) {
            const int nc = NCART[type], np = 2 * type - 1;
            const double* t = sph_table(type, false);
            for (int j = 1; j <= np; ++j)
                for (int i = 1; i <= nc; ++i) at(b + i - 1, b - shift + j - 1) = t[(i - 1) + nc * (j - 1)];
            shift += nc - np;
        }
    }
}

}  // namespace korvid
