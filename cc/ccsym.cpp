// The symmetry of an excitation vector and the index sort.
#include "cc/ccsym.h"

#include <cmath>
#include <cstdlib>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

// The initializer fills the character tables during static initialization, while group keeps its
// default of 1 and orbsym stays empty. Both must be set before fixsym is called.
Eomsym EOMSYM = [] {
    Eomsym s;
    eomsym_tables(s);
    return s;
}();

// Sets nirrep and chi and leaves the other members alone, so calling it again does not disturb the
// group or the orbital symmetries.
void eomsym_tables(Eomsym& s) {
    struct Table {
        int n;
        int chi[8][8];
    };
    static const Table tables[NSYMGRP] = {
        {1, {{1}}},
        {2, {{1, 1}, {1, -1}}},
        {2, {{1, 1}, {1, -1}}},
        {2, {{1, 1}, {1, -1}}},
        {4, {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}}},
        {4, {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}}},
        {4, {{1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}}},
        {8,
         {{1, 1, 1, 1, 1, 1, 1, 1},
          {1, 1, -1, -1, 1, 1, -1, -1},
          {1, -1, 1, -1, 1, -1, 1, -1},
          {1, -1, -1, 1, 1, -1, -1, 1},
          {1, 1, 1, 1, -1, -1, -1, -1},
          {1, 1, -1, -1, -1, -1, 1, 1},
          {1, -1, 1, -1, -1, 1, -1, 1},
          {1, -1, -1, 1, -1, 1, 1, -1}}},
    };
    // Entries beyond a group's size become 0, which lets matching_rep compare eight entries
    // whatever the group.
    for (int g = 0; g < NSYMGRP; ++g) {
        s.nirrep[size_t(g)] = tables[g].n;
        for (int r = 0; r < 8; ++r)
            for (int o = 0; o < 8; ++o)
                s.chi[size_t(g)][size_t(r)][size_t(o)] = r < tables[g].n && o < tables[g].n ? tables[g].chi[r][o] : 0;
    }
}

namespace {

// The representation whose characters equal the product p over all eight entries, or -1.
int matching_rep(const int32_t p[8]) {
    // The absolute differences sum to zero only for an exact match. In group 6, representations 2
    // and 3 multiply to (1, -1, -1, 1), which is representation 4, returned as index 3.
    const int g = EOMSYM.group - 1;
    const int n = EOMSYM.nirrep[size_t(g)];
    for (int r = 0; r < n; ++r) {
        int diff = 0;
        for (int o = 0; o < 8; ++o) diff += std::abs(p[o] - EOMSYM.chi[size_t(g)][size_t(r)][size_t(o)]);
        if (diff == 0) return r;
    }
    return -1;
}

// The operation and the orbital count from 0, but orbsym counts from 1, hence the subtraction.
int32_t chi_of(int o, int orbital) {
    const int g = EOMSYM.group - 1;
    return EOMSYM.chi[size_t(g)][size_t(EOMSYM.orbsym[size_t(orbital)] - 1)][size_t(o)];
}

}  // namespace

// Multiplies the characters of the orbitals in a component and looks the product up in the table.
// The first large component in loop order decides, not the largest one.
void fixsym(int no, int nu, const double* r1, const double* r2, char label[3]) {
    const int g = EOMSYM.group - 1;
    const int n = EOMSYM.nirrep[size_t(g)];
    const int64_t o = no, u = nu;
    int32_t p[8];
    auto take = [&](int r) {
        // Copies exactly three characters and adds no terminator.
        for (int c = 0; c < 3; ++c) label[c] = EOMSYM.names[size_t(r)][size_t(c)];
    };
    for (int64_t i = 0; i < o; ++i)
        for (int64_t a = 0; a < u; ++a) {
            // Written as a negated comparison, the test also skips a NaN amplitude.
            if (!(std::fabs(r1[i + o * a]) > 0.1)) continue;
            for (int op = 0; op < 8; ++op) p[op] = op < n ? chi_of(op, int(i)) * chi_of(op, int(o + a)) : 0;
            const int r = matching_rep(p);
            // A product that matches no representation does not end the search; the next large
            // component is tried.
            if (r >= 0) {
                take(r);
                return;
            }
        }
    for (int64_t i = 0; i < o; ++i)
        for (int64_t j = 0; j < o; ++j)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t b = 0; b < u; ++b) {
                    // Virtual orbitals follow the occupied ones in orbsym, so a and b are looked
                    // up at o + a and o + b below.
                    if (!(std::fabs(r2[i + o * (a + u * (b + u * j))]) > 0.1)) continue;
                    for (int op = 0; op < 8; ++op)
                        p[op] = op < n ? chi_of(op, int(j)) * chi_of(op, int(i)) * chi_of(op, int(o + a)) *
                                             chi_of(op, int(o + b))
                                       : 0;
                    const int r = matching_rep(p);
                    if (r >= 0) {
                        take(r);
                        return;
                    }
                }
}

// Quicksort on the index array; arr is never moved. m must be at least 2, since partitioning needs
// three entries. For n = 0 the first range is empty and the call returns at once.
void indexx(int n, const double* arr, int32_t* indx, int m, int32_t* istack, int nstack) {
    // 1-based views of the arrays.
    auto key = [&](int k) { return arr[indx[k - 1] - 1]; };
    auto I = [&](int k) -> int32_t& { return indx[k - 1]; };
    for (int k = 1; k <= n; ++k) I(k) = k;
    int l = 1, ir = n, depth = 0;
    for (;;) {
        if (ir - l < m) {
            for (int j = l + 1; j <= ir; ++j) {
                const int32_t t = I(j);
                const double a = arr[t - 1];
                int i = j - 1;
                for (; i >= l; --i) {
                    // Stopping at an equal key keeps equal entries in order within this insertion
                    // step; the swaps of the partitioning give no such promise for the whole sort.
                    if (key(i) <= a) break;
                    I(i + 1) = I(i);
                }
                I(i + 1) = t;
            }
            if (depth == 0) return;
            ir = istack[depth - 1];
            l = istack[depth - 2];
            depth -= 2;
            continue;
        }
        const int k = (l + ir) / 2;
        // Median of three: afterwards key(l) <= key(l + 1) <= key(ir), with the pivot at l + 1.
        // The two ends act as sentinels, so the scans below need no range test. Keys 3, 1, 2
        // become 1, 2, 3 here.
        std::swap(I(k), I(l + 1));
        if (key(l) > key(ir)) std::swap(I(l), I(ir));
        if (key(l + 1) > key(ir)) std::swap(I(l + 1), I(ir));
        if (key(l) > key(l + 1)) std::swap(I(l), I(l + 1));
        int i = l + 1, j = ir;
        const int32_t pivot = I(l + 1);
        const double a = arr[pivot - 1];
        for (;;) {
            do ++i;
            while (key(i) < a);
            do --j;
            while (key(j) > a);
            if (j < i) break;
            std::swap(I(i), I(j));
        }
        // Position j holds a key no greater than the pivot, so exchanging the two puts the pivot
        // in its final place.
        I(l + 1) = I(j);
        I(j) = pivot;
        depth += 2;
        // Each postponed range takes two integers, and the check precedes the store so that istack
        // is not overrun.
        if (depth > nstack) {
            lwrite(IOFILE.iw, "NSTACK TOO SMALL IN INDEXX");
            flshbf(IOFILE.iw);
            abrt();
        }
        // The larger part is postponed and the smaller one sorted next, which halves the active
        // range at least and keeps the stack near 2 log2(n) integers.
        if (ir - i + 1 >= j - l) {
            istack[depth - 1] = ir;
            istack[depth - 2] = i;
            ir = j - 1;
        } else {
            istack[depth - 1] = j - 1;
            istack[depth - 2] = l;
            l = i;
        }
    }
}

}  // namespace korvid
