// The NMR matrix printers: a full matrix of a per-nucleus stack, a strict lower triangle, and
// the triangle of one nucleus of a stack; rows carry the basis-function labels.
#include <algorithm>
#include <span>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "nmr/nmr_internal.h"

namespace korvid {

namespace {

// Widths match row(): 15 blanks cover its label fields (5+2+8), and each number takes 4+4+3 = 11
// places, the width of one F11.6 value.
void block_head(int c0, int c1) {
    const int iw = IOFILE.iw;
    fwrite(iw, "(1X)");
    std::vector<int32_t> cols;
    for (int c = c0; c <= c1; ++c) cols.push_back(c);
    fwrite(iw, "(15X,10(4X,I4,3X))", std::span<const int32_t>(cols));
    fwrite(iw, "(1X)");
}

void row(int i, const std::vector<double>& v) {
    fwrite(IOFILE.iw, "(I5,2X,A8,10F11.6)", i, RUNLAB.bflab[size_t(i)], std::span<const double>(v));
}

}  // namespace

void hprsql(const double* a, int ncol, int nrow, int ld, int nat, int c) {
    (void)nat;
    if (!PAR.maswrk) return;
    // Nucleus c counts from 1, and each matrix of the stack takes ld*ncol elements, column by
    // column.
    const double* m = a + int64_t(ld) * ncol * (c - 1);
    for (int c0 = 1; c0 <= ncol; c0 += 10) {
        const int c1 = std::min(c0 + 9, ncol);
        block_head(c0, c1);
        for (int i = 1; i <= nrow; ++i) {
            std::vector<double> v;
            for (int j = c0; j <= c1; ++j) v.push_back(m[(i - 1) + int64_t(ld) * (j - 1)]);
            row(i, v);
        }
    }
}

void sprtril(const double* a, int n) {
    if (!PAR.maswrk) return;
    // This is (n-1)/10 rounded up, because the last column of a strict triangle is n-1: n = 11
    // gives one block, n = 12 gives two, and n = 1 prints nothing.
    const int blocks = (n + 8) / 10;
    for (int b = 0; b < blocks; ++b) {
        const int c0 = 1 + 10 * b, c1 = std::min(c0 + 9, n - 1);
        block_head(c0, c1);
        // Rows above c0+1 have no element left of the diagonal in this block.
        for (int i = c0 + 1; i <= n; ++i) {
            std::vector<double> v;
            for (int j = c0; j <= std::min(i - 1, c0 + 9); ++j) v.push_back(a[ntri_pos(i, j)]);
            row(i, v);
        }
    }
}

void snprtril(const double* a, int n, int nat, int c) {
    (void)nat;
    // Steps over the c-1 strict triangles of the preceding nuclei.
    sprtril(a + int64_t(n) * (n - 1) / 2 * (c - 1), n);
}

}  // namespace korvid
