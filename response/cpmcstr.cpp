// The string utilities of the determinant CI Hessian products: lexical successor and address,
// single replacements with their signs, the heap sorts of the replacement lists and the gather of
// one integral's first-order change. They sit in the innermost loops: no allocation, no checks.
#include <cstddef>

#include "response/cpmcscf.h"

namespace korvid {

// Steps str, a strictly increasing list of nel >= 1 orbitals from 1..norb, to its lexical
// successor in place. With norb = 5, {1,4,5} becomes {2,3,4}.
void advncp(int32_t* str, int nel, int norb) {
    if (str[nel - 1] < norb) {
        ++str[nel - 1];
        return;
    }
    for (int i = nel - 2; i >= 0; --i) {
        // A gap of two or more means entry i can rise without meeting its neighbour; the entries
        // after it restart at their lowest values.
        if (str[i + 1] - str[i] >= 2) {
            ++str[i];
            for (int j = i + 1; j < nel; ++j) str[j] = str[j - 1] + 1;
            return;
        }
    }
    // The last string has no successor: its final orbital becomes norb + 1, so callers must count
    // strings themselves.
    ++str[nel - 1];
}

// The address is 1 plus the number of strings skipped, w holding binomials in columns of norb + 1.
// For norb = 4, {2,3} skips the three strings starting with 1 and gets 4.
int32_t poscp(int norb, int nel, const int32_t* str, const int32_t* w) {
    int32_t addr = 1;
    int prev = 0;
    for (int k = 1; k <= nel; ++k) {
        for (int l = prev + 1; l < str[k - 1]; ++l) addr += w[(norb - l) + (norb + 1) * (nel - k)];
        prev = str[k - 1];
    }
    return addr;
}

// k is a position in the whole old string, but m counts after the first ioff entries and marks the
// first orbital above l, or nel + 1 if none. The parity of nperm gives the sign.
void ret1cp(const int32_t* old, int32_t* out, int nel, int k, int l, int ioff, int m, int32_t& nperm) {
    const int32_t o = old[k - 1];
    if (l < o) {
        for (int p = 1; p < m; ++p) out[p - 1] = old[ioff + p - 1] - ioff;
        out[m - 1] = l - ioff;
        int q = m;
        for (int p = ioff + m; p <= ioff + nel; ++p)
            if (p != k) out[q++] = old[p - 1] - ioff;
        nperm = k - ioff - m;
    } else {
        // Moving up, removal of k shifts the entries between one place left, so l lands at m - 1:
        // {1,3,5} with k = 1, l = 4, m = 3 gives {3,4,5} and nperm = 1.
        int q = 0;
        for (int p = ioff + 1; p <= ioff + m - 1; ++p)
            if (p != k) out[q++] = old[p - 1] - ioff;
        out[m - 2] = l - ioff;
        for (int p = m; p <= nel; ++p) out[p - 1] = old[ioff + p - 1] - ioff;
        nperm = m - 1 - (k - ioff);
    }
}

namespace {

// The classical heap sort on key, every companion moved with its entry (1-based positions).
template <int N>
void heap_sort(int32_t* key, int n, int32_t* const (&comp)[N]) {
    // The loop ends only when ir drops to exactly 1, which a shorter list would miss.
    if (n < 2) return;
    auto load = [&](int from, int32_t& kv, int32_t(&cv)[N]) {
        kv = key[from - 1];
        for (int c = 0; c < N; ++c) cv[c] = comp[c][from - 1];
    };
    auto store = [&](int to, int32_t kv, const int32_t(&cv)[N]) {
        key[to - 1] = kv;
        for (int c = 0; c < N; ++c) comp[c][to - 1] = cv[c];
    };
    auto move = [&](int from, int to) {
        key[to - 1] = key[from - 1];
        for (int c = 0; c < N; ++c) comp[c][to - 1] = comp[c][from - 1];
    };
    int l = n / 2 + 1, ir = n;
    for (;;) {
        int32_t kv;
        int32_t cv[N];
        if (l > 1) {
            --l;
            load(l, kv, cv);
        } else {
            // Once the heap is built, the largest key retires to position ir and the displaced
            // entry is sifted from the top.
            load(ir, kv, cv);
            move(1, ir);
            if (--ir == 1) {
                store(1, kv, cv);
                return;
            }
        }
        int i = l, j = 2 * l;
        while (j <= ir) {
            if (j < ir && key[j - 1] < key[j]) ++j;
            if (kv < key[j - 1]) {
                move(j, i);
                i = j;
                j *= 2;
            } else {
                break;
            }
        }
        store(i, kv, cv);
    }
}

}  // namespace

void fcpsrt2(int32_t* a1, int32_t* a2, int32_t* a3, int32_t* a4, int32_t* key, int n, int32_t* a7, int32_t* a8) {
    int32_t* const comp[6] = {a1, a2, a3, a4, a7, a8};
    heap_sort<6>(key, n, comp);
}

void fcpsrt3(int32_t* a1, int32_t* a2, int32_t* a3, int32_t* key, int n, int32_t* a6, int32_t* a7) {
    int32_t* const comp[5] = {a1, a2, a3, a6, a7};
    heap_sort<5>(key, n, comp);
}

void hsmltn(double* x, const double* y, int i, int j, int k, int l, int ij, int kl, int n, int m, double fac) {
    auto col = [&](int p, int q, int rs) {
        return y + size_t(m) * (size_t(q - 1) * n + size_t(p - 1)) + size_t(m) * n * n * size_t(rs - 1);
    };
    auto add = [&](double w, const double* c) {
        for (int v = 0; v < m; ++v) x[v] += w * c[v];
    };
    // The weights always total 4 * fac: coinciding indices double a column in place of the one
    // skipped, so i = j = k = l adds one column with weight 4.
    const double same = ij == kl ? 2.0 : 1.0;
    add(fac * (i == j ? 2.0 : 1.0) * same, col(i, j, kl));
    if (i != j) add(fac * same, col(j, i, kl));
    if (ij != kl) {
        add(fac * (k == l ? 2.0 : 1.0), col(k, l, ij));
        if (k != l) add(fac, col(l, k, ij));
    }
}

}  // namespace korvid
