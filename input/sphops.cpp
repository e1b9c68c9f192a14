// Symmetry operations carried into the spherical-function basis, removal of the contaminants,
// and the listing of the spherical functions.
#include <algorithm>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "input/molecule.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// The index l runs from 0 for P to 3 for G, so the angular momentum is l + 1. SIZE holds the
// Cartesian counts and NPURE the 2(l + 1) + 1 true harmonics. For D that is 6 against 5, and the
// one function left over is a contaminant.
constexpr int SIZE[4] = {3, 6, 10, 15};
constexpr int NPURE[4] = {3, 5, 7, 9};

// The pointer is writable because sphtrf and sphcut change these tables in place. A table is a run
// of column-major n x n blocks, one per operation, and l must lie in 0 to 3.
double* table(int l) {
    double* t[4] = {SYMSPD.ptr.data(), SYMSPD.dtr.data(), SYMSPD.ftr.data(), SYMSPD.gtr.data()};
    return t[l];
}
const double* fwd(int l) {
    const double* t[4] = {SPHERI.psph.data(), SPHERI.dsph.data(), SPHERI.fsph.data(), SPHERI.gsph.data()};
    return t[l];
}
const double* inv(int l) {
    const double* t[4] = {SPHERI.psphi.data(), SPHERI.dsphi.data(), SPHERI.fsphi.data(), SPHERI.gsphi.data()};
    return t[l];
}

// m counts from 1, so fname(1, 3) gives "D3". Contaminants are numbered on after the harmonics,
// which makes the last D column "D6".
std::string fname(int l, int m) {
    const char c[4] = {'P', 'D', 'F', 'G'};
    return std::string(1, c[l]) + std::to_string(m);
}

// Row 0 is S, so a table index l reads row l + 1. The names must stay in the row order of the
// forward tables, since coefficient k is printed beside name k.
const char* const NAMXYZ[5][15] = {{"   S"},
                                   {"   X", "   Y", "   Z"},
                                   {"  XX", "  YY", "  ZZ", "  XY", "  XZ", "  YZ"},
                                   {" XXX", " YYY", " ZZZ", " XXY", " XXZ", " YYX", " YYZ", " ZZX", " ZZY", " XYZ"},
                                   {"XXXX", "YYYY", "ZZZZ", "XXXY", "XXXZ", "YYYX", "YYYZ", "ZZZX", "ZZZY", "XXYY",
                                    "XXZZ", "YYZZ", "XXYZ", "YYXZ", "ZZXY"}};

// Coefficient-and-label terms of column m of a forward table, six to a line after the head.
void print_terms(int l, int m, const std::string& head) {
    const int n = SIZE[l];
    const double* f = fwd(l);
    int k = 0;
    bool first = true;
    while (k < n) {
        std::string line;
        // The inner loop advances k along with t, and that is what ends the outer loop. The 15
        // terms of a G function come out as lines of 6, 6 and 3.
        for (int t = 0; t < 6 && k < n; ++t, ++k)
            line += fformat("(F7.3,3H * ,A4)", {f[k + n * m], std::string(NAMXYZ[l + 1][k])});
        // The 38 blanks equal the width of the head that sphprt passes in, twice 5 + 4 + 2 + 4 + 3
        // + 1, so the terms stay aligned.
        fwrite(6, "(A)", (first ? head : std::string(38, ' ')) + line);
        first = false;
    }
}

}  // namespace

// Replaces each operation matrix R by inv * R * fwd. The tables must still be Cartesian on entry,
// because a second call would transform them again.
void sphtrf(const int& print) {
    if (print) fwrite(6, "(/,5X,' SYMMETRY TRANSFORMATION MATRICES IN SPHERICAL',' HARMONICS BASIS',/,5X,1X,61(1H-))");
    // 225 is 15 x 15, the G block. Smaller blocks use the front of the arrays, packed with their
    // own n.
    double rf[225], out[225];
    for (int op = 1; op <= SYMTRY.nt; ++op) {
        if (print) fwrite(6, "(/,21X,'TRANSFORMATION NUMBER',I4,/)", op);
        for (int l = 0; l < 4; ++l) {
            const int n = SIZE[l];
            // Operations count from 1: number 3 of the D table starts at element 36 * 2 = 72.
            double* r = table(l) + size_t(n) * n * (op - 1);
            const double* f = fwd(l);
            const double* v = inv(l);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    double s = 0;
                    for (int k = 0; k < n; ++k) s += r[i + n * k] * f[k + n * j];
                    rf[i + n * j] = s;
                }
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    double s = 0;
                    for (int k = 0; k < n; ++k) s += v[i + n * k] * rf[k + n * j];
                    out[i + n * j] = s;
                }
            // The first product still reads r, so the result is copied back only once both
            // products are done.
            std::copy(out, out + n * n, r);
            if (!print) continue;
            for (int c0 = 0; c0 < n; c0 += 10) {
                const int c1 = std::min(n, c0 + 10);
                std::vector<std::string> heads;
                for (int c = c0; c < c1; ++c) heads.push_back(fname(l, c + 1));
                fwrite(6, "(8X,10(3X,A4,3X))", heads);
                fwrite(6, "(/)");
                for (int m = 0; m < n; ++m) {
                    std::vector<double> row;
                    for (int c = c0; c < c1; ++c) row.push_back(r[m + n * c]);
                    fwrite(6, "(2X,A4,2X,10F10.6)", fname(l, m + 1), row);
                }
                fwrite(6, "(/)");
            }
        }
    }
}

// An index of NPURE[l] or more means a contaminant only after sphtrf has changed the basis, so
// this has to run later. P is skipped because it has no contaminants. For D, row 5 and column 5
// become zero, 11 elements of 36.
void sphcut(const int& print) {
    for (int op = 1; op <= SYMTRY.nt; ++op)
        for (int l = 1; l < 4; ++l) {
            const int n = SIZE[l];
            double* r = table(l) + size_t(n) * n * (op - 1);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (i >= NPURE[l] || j >= NPURE[l]) r[i + n * j] = 0.0;
        }
    if (!print) return;
    fwrite(6, "(/,10X,30(1H-),/,10X,'ELIMINATED VECTORS IN -SPHCUT-',/,10X,30(1H-))");
    const char* const removed[4][6] = {
        {}, {"D S "}, {"F P1", "F P2", "F P3"}, {"G S ", "G D1", "G D2", "G D3", "G D4", "G D5"}};
    for (int l = 1; l < 4; ++l) {
        const int n = SIZE[l];
        for (int m = NPURE[l]; m < n; ++m) {
            fwrite(6, "(/,5H CHI(,I4,2X,A4,2H)=)", m + 1, std::string(removed[l][m - NPURE[l]]));
            std::string line;
            for (int k = 0; k < n; ++k) {
                line += fformat("(F8.4,1X,A4)", {fwd(l)[k + n * m], std::string(NAMXYZ[l + 1][k])});
                // The second condition writes out a last line with fewer than six terms, such as
                // the fourth and last-filled group of F, terms 7 to 10.
                if ((k + 1) % 6 == 0 || k == n - 1) {
                    fwrite(6, "(12X,A)", line);
                    line.clear();
                }
            }
        }
    }
}

void sphprt() {
    fwrite(6, "(/,1X,'SPHERICAL HARMONICS',/,1X,19(1H-))");
    int lmax = 0;
    // Shell type 1 is S, so lmax counts the levels that have a table: a largest type of 3 gives 2,
    // and P and D are listed. Types above 5 are held at G.
    for (int s = 1; s <= NSHEL.nshell; ++s) lmax = std::max(lmax, std::min(NSHEL.ktype[s], 5) - 1);
    // S has no table, so its line is written directly with the coefficient 1.0.
    fwrite(6, "(5H CHI(,I4,2X,A4,3H) =,1X,5H CHI(,I4,2X,A4,3H) =,1X,6(F7.3,3H * ,A4))", 1, "  S ", 1, "  S ", 1.0,
           "   S");
    const char* const longp[3] = {"P X ", "P Y ", "P Z "};
    const char* const longd[6] = {"D Z2", "D X2", "D XY", "D XZ", "D YZ", "D S "};
    const char* const shortd[6] = {"  D1", "  D2", "  D3", "  D4", "  D5", "  DS"};
    const char* const fcont[3] = {"F P1", "F P2", "F P3"};
    const char* const gcont[6] = {"G S ", "G D1", "G D2", "G D3", "G D4", "G D5"};
    for (int l = 0; l < std::min(lmax, 4); ++l) {
        const int n = SIZE[l];
        for (int m = 0; m < n; ++m) {
            std::string lng, shrt;
            if (l == 0) {
                lng = longp[m];
                shrt = "  P" + std::to_string(m + 1);
            } else if (l == 1) {
                lng = longd[m];
                shrt = shortd[m];
            } else {
                const char c = l == 2 ? 'F' : 'G';
                if (m < NPURE[l]) {
                    lng = fformat("(2X,A1,I1)", {std::string(1, c), m + 1});
                } else {
                    lng = l == 2 ? fcont[m - NPURE[l]] : gcont[m - NPURE[l]];
                }
                shrt = lng;
            }
            print_terms(l, m,
                        fformat("(5H CHI(,I4,2X,A4,3H) =,1X,5H CHI(,I4,2X,A4,3H) =,1X)", {m + 1, lng, m + 1, shrt}));
        }
    }
}

}  // namespace korvid
