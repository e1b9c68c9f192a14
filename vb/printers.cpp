/*
 * Writes matrices to unit 6 as fixed-width text: rectangular orbital and population tables, and
 * lower triangles of overlap and Hamiltonian matrices. Each table row is built as a string from
 * small formatted pieces and then written whole. The triangle routines first take 1/sqrt of the
 * overlap diagonal as scale factors and hand them to one shared block printer, so the Hamiltonian
 * is scaled by the norms of the overlap, not by its own diagonal. The matrices passed in are not
 * changed and nothing is kept between calls.
 */
#include "vb/printers.h"

#include <cmath>
#include <cstdio>

#include "core/format.h"
#include "vb/kernels.h"

namespace korvid {

namespace {

// Indexed by atomic number minus one. One-letter symbols carry a leading blank so that each entry
// is two characters wide and the columns stay aligned.
const char* const SYMBOLS[92] = {
    " H", "He", "Li", "Be", " B", " C", " N", " O", " F", "Ne", "Na", "Mg", "Al", "Si", " P", " S", "Cl", "Ar", " K",
    "Ca", "Sc", "Ti", " V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr",
    " Y", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", " I", "Xe", "Cs", "Ba", "La",
    "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", " W", "Re", "Os",
    "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", " U"};

// Cuts as well as pads: a text longer than n loses its tail, so a long label cannot shift the
// columns after it.
std::string padded(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
std::string fmti(const char* f, int v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

void line(const std::string& s) { fwrite(6, "(A)", s); }

// True means the notice has been printed and the caller must return. A dimension of exactly 1000
// is still printed.
bool refuse_large(int n) {
    if (n <= 1000) return false;
    lwrite(6, "SORRY, NO MATRIX WITH DIMENSION MORE THAN 1000 WILL");
    lwrite(6, "BE PRINTED.");
    return true;
}

// Prints columns in blocks of per. Both a (packed) and d count from 1, so d needs n + 1 entries.
// With n = 14 and per = 12 the first block has columns 1-12 and rows 1-14, the second columns
// 13-14 and rows 13-14.
void lower_blocks(int n, const std::vector<double>& a, const std::vector<double>& d, int per, int width,
                  const char* num, const char* val, const std::string& rule) {
    for (int b0 = 1; b0 <= n; b0 += per) {
        const int b1 = std::min(n, b0 + per - 1);
        lwrite(6, "");
        std::string head = "  ";
        for (int j = b0; j <= b1; ++j) head += fmti(num, j);
        line(head);
        std::string r = " ===";
        for (int j = b0; j <= b1; ++j) r += rule;
        line(r);
        // Rows start at b0 because earlier rows have no lower-triangle element in these columns.
        for (int i = b0; i <= n; ++i) {
            std::string row = " " + fmti("%3d", i);
            // Stops at the diagonal. With an overlap diagonal of 4 and 1 and an off-diagonal
            // element of 1, d is 0.5 and 1, and the element prints as 0.50.
            for (int j = b0; j <= std::min(b1, i); ++j) row += fmt(val, d[i] * a[ij00(i, j)] * d[j]);
            line(row);
        }
    }
    (void)width;
}

}  // namespace

void mprint(const std::vector<double>& a, const std::vector<double>& values, int nrow, int ncol, int kind,
            const std::vector<std::string>& row_labels, const std::vector<std::string>& col_labels,
            const std::vector<double>& zan) {
    if (ncol <= 0) return;
    struct Kind {
        const char* title;
        const char* word;
        bool energy, label, element;
    };
    static const Kind kinds[6] = {{nullptr, nullptr, false, false, false},
                                  {" Localized molecular orbitals by PM method", "LMO#", true, false, false},
                                  {" Mulliken population of localized molecular orbitals", "LMO#", true, true, true},
                                  {" Initial guess of orbitals", "ORBITAL#", false, true, false},
                                  {" Molecular orbitals by HF method", "MO#", true, false, false},
                                  {" Localized molecular orbitals and the bond labels", "LMO#", true, true, false}};
    // Any other kind falls back to entry 0, whose null title and word leave just the rule and the
    // numbered rows.
    const Kind& k = kind >= 1 && kind <= 5 ? kinds[kind] : kinds[0];
    if (k.title) {
        lwrite(6, "");
        line(k.title);
        line(" " + std::string(79, '='));
    }
    // Six columns per block, each block repeating all rows: ncol = 8 gives columns 1-6, then 7-8.
    for (int c0 = 1; c0 <= ncol; c0 += 6) {
        const int c1 = std::min(ncol, c0 + 5);
        if (k.word) {
            std::string l = " " + padded(k.word, 17);
            for (int c = c0; c <= c1; ++c) l += fmti("%10d", c);
            line(l);
            if (k.energy) {
                std::string e = " " + padded("E(a.u.)", 17);
                for (int c = c0; c <= c1; ++c) e += fmt("%10.3f", values[c - 1]);
                line(e);
            }
            if (k.label) {
                std::string e = " " + padded("Bond Label", 17);
                for (int c = c0; c <= c1; ++c) {
                    // A short label list is allowed; missing labels print as blanks. Two blanks
                    // plus eight characters match the ten-character number columns.
                    std::string lab = c - 1 < int(col_labels.size()) ? padded(col_labels[c - 1], 8) : std::string(8, ' ');
                    e += "  " + lab;
                }
                line(e);
            }
        }
        line(" " + std::string(79, '-'));
        lwrite(6, "");
        for (int i = 1; i <= nrow; ++i) {
            std::string r = " " + fmti("%3d", i);
            if (k.element) {
                // Charges are doubles, hence the rounding; one outside 1-92 prints a blank symbol.
                // Both branches add 14 characters, which keeps the numbers under their headings.
                const int z = i - 1 < int(zan.size()) ? int(std::lround(zan[i - 1])) : 0;
                r += std::string(8, ' ') + (z >= 1 && z <= 92 ? SYMBOLS[z - 1] : "  ") + std::string(4, ' ');
            } else {
                r += (i - 1 < int(row_labels.size()) ? padded(row_labels[i - 1], 12) : std::string(12, ' ')) + "  ";
            }
            for (int c = c0; c <= c1; ++c) r += fmt("%10.5f", a[(i - 1) + size_t(c - 1) * nrow]);
            line(r);
        }
        lwrite(6, "");
    }
}

void mprint2(int n, const std::vector<double>& a, int title, int group) {
    if (n < 1) return;
    if (title == 1) {
        lwrite(6, "");
        lwrite(6, "");
        line(" OVERLAP MATRIX OF VB ORBITALS FOR GROUP " + fmti("%3d", group));
    }
    if (refuse_large(n)) return;
    std::vector<double> d(n + 1);
    // The diagonal must be positive, since its root is a divisor.
    for (int i = 1; i <= n; ++i) d[i] = 1 / std::sqrt(a[ij00(i, i)]);
    lower_blocks(n, a, d, 12, 6, "%6d", "%6.2f", "======");
}

void mprint3(int n, const std::vector<double>& s, const std::vector<double>& h, int group) {
    if (n <= 0) return;
    lwrite(6, "");
    lwrite(6, "");
    line(" OVERLAP MATRIX OF VB STRUCTURES FOR GROUP " + fmti("%3d", group));
    // Tested once for both matrices, so an oversized group gets the notice and no Hamiltonian
    // heading.
    if (refuse_large(n)) return;
    std::vector<double> d(n + 1);
    for (int i = 1; i <= n; ++i) d[i] = 1 / std::sqrt(s[ij00(i, i)]);
    lower_blocks(n, s, d, 6, 12, "%12d", "%12.6f", "     =======");
    lwrite(6, "");
    lwrite(6, "");
    line(" HAMILTONIAN MATRIX OF VB STRUCTURES FOR GROUP " + fmti("%3d", group));
    lower_blocks(n, h, d, 6, 12, "%12d", "%12.6f", "     =======");
}

}  // namespace korvid
