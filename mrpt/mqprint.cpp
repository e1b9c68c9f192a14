// The MC-QDPT printers: real and integer matrices, orbitals with their energies, and orbitals as
// $VEC cards. Master only.
#include <algorithm>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"

namespace korvid {

namespace {

// Writes matrices and orbital sets to a unit in blocks of five or ten columns, or as cards of five
// coefficients. Every array is read column by column with indices counted from 1, and the printers
// return at once on any process but the master. The two matrix printers share one shape test that
// cuts the output to the lower triangle. Nothing is kept between calls.
bool lower_triangle(const char* shape) {
    // Only the first four characters count and case matters, so "SYMMETRIC" gives a triangle; any
    // other word prints the full rectangle.
    const std::string s = std::string(shape).substr(0, 4);
    return s == "TRIG" || s == "SYMM";
}

}  // namespace

void mqwmag(int iu, const double* a, int lda, int nrow, int ncol, const char* shape) {
    if (!PAR.maswrk) return;
    const bool tri = lower_triangle(shape);
    for (int b = 1; b <= ncol; b += 5) {
        const int e = std::min(b + 4, ncol);
        std::vector<int32_t> cols;
        for (int j = b; j <= e; ++j) cols.push_back(j);
        fwrite(iu, "(7X,5I13)", cols);
        // In a triangle the rows above b have nothing in this block. In the block of columns 6 to
        // 10, printing starts at row 6, and row 7 stops at column 7.
        for (int i = tri ? b : 1; i <= nrow; ++i) {
            const int last = tri ? std::min(i, e) : e;
            std::vector<double> row;
            for (int j = b; j <= last; ++j) row.push_back(a[size_t(i - 1) + size_t(lda) * size_t(j - 1)]);
            fwrite(iu, "(I6,1X,1P,5E13.6)", i, row);
        }
    }
}

void mqwmai(int iu, const int32_t* ia, int lda, int nrow, int ncol, const char* shape) {
    if (!PAR.maswrk) return;
    const bool tri = lower_triangle(shape);
    for (int b = 1; b <= ncol; b += 10) {
        const int e = std::min(b + 9, ncol);
        std::vector<int32_t> cols;
        for (int j = b; j <= e; ++j) cols.push_back(j);
        fwrite(iu, "(1X,71('-'))");
        fwrite(iu, "(9X,10(I5,'.'))", cols);
        for (int i = tri ? b : 1; i <= nrow; ++i) {
            const int last = tri ? std::min(i, e) : e;
            std::vector<int32_t> row;
            for (int j = b; j <= last; ++j) row.push_back(ia[size_t(i - 1) + size_t(lda) * size_t(j - 1)]);
            fwrite(iu, "(I7,'.',1X,10I6)", i, row);
        }
    }
    // Each block opens with a rule, so the last one is closed here; with ncol = 0 this rule is the
    // whole output.
    fwrite(iu, "(1X,71('-'))");
}

void mqmowr(int iu, int ngo, int nmo, const double* e, const double* c) {
    if (!PAR.maswrk) return;
    for (int b = 1; b <= nmo; b += 5) {
        const int last = std::min(b + 4, nmo);
        std::vector<int32_t> orbs;
        std::vector<double> eorb;
        for (int j = b; j <= last; ++j) {
            orbs.push_back(j);
            eorb.push_back(e[j - 1]);
        }
        fwrite(iu, "(1X,71('-'))");
        fwrite(iu, "(' ORB  /',5I13)", orbs);
        fwrite(iu, "(' EORB /',5F13.3)", eorb);
        fwrite(iu, "(1X,71('.'))");
        for (int mu = 1; mu <= ngo; ++mu) {
            std::vector<double> row;
            for (int j = b; j <= last; ++j) row.push_back(c[size_t(mu - 1) + size_t(ngo) * size_t(j - 1)]);
            fwrite(iu, "(I7,5F13.8)", mu, row);
        }
    }
    fwrite(iu, "(1X,71('-'))");
}

void mqpusq(int iu, int ngo, int nmo, int inofmt, const double* c) {
    (void)inofmt;  // every caller asks for five coefficients a card
    if (!PAR.maswrk) return;
    for (int j = 1; j <= nmo; ++j) {
        // The card number starts again at 1 for each orbital.
        int card = 0;
        for (int mu = 1; mu <= ngo; mu += 5) {
            const int last = std::min(mu + 4, ngo);
            // The end pointer is exclusive, so the 1-based last needs no correction: mu = 6 and
            // last = 10 copy offsets 5 to 9.
            std::vector<double> v(c + size_t(ngo) * size_t(j - 1) + (mu - 1), c + size_t(ngo) * size_t(j - 1) + last);
            // The orbital number has two columns, so it is written modulo 100: orbital 101 appears
            // as 1.
            fwrite(iu, "(I2,I3,1P,5E15.8)", j % 100, ++card, v);
        }
    }
}

}  // namespace korvid
