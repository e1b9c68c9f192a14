// The second-order CI space: string levels and addresses, the string edits, the counts and the
// work plan, and the symmetry tables that place every determinant in a CI vector.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ci/detstr.h"
#include "ci/soci_internal.h"

namespace korvid {

// The table has next + 1 rows and 3 columns, stored column after column: table[n + w * k] is the
// binomial of n over k. From n = 3 each entry comes from the row before it, so C(4, 2) = C(3, 2) +
// C(3, 1) = 3 + 3 = 6. The guards keep a small next from writing outside its rows.
void binom7(int32_t* table, int next) {
    const int w = next + 1;
    for (int n = 0; n <= next; ++n) table[n] = 1;
    table[w] = table[2 * w] = 0;
    if (next >= 1) table[1 + w] = 1, table[1 + 2 * w] = 0;
    if (next >= 2) table[2 + w] = 2, table[2 + 2 * w] = 1;
    for (int n = 3; n <= next; ++n)
        for (int k = 1; k <= 2; ++k) table[n + w * k] = table[(n - 1) + w * k] + table[(n - 1) + w * (k - 1)];
}

// Entry i is removed and v put in its sorted place, where j is the number of old entries below v
// and nperm the number of entries passed. Old 1 3 5 7 with i = 1, v = 6, j = 3 gives 3 5 6 7 and
// nperm 2; with i = 4, v = 2, j = 1 it gives 1 2 3 5 and again 2. old and new_ must be different
// arrays.
void rede00(const int32_t* old, int32_t* new_, int n, int i, int j, int v, int32_t& nperm) {
    if (j < i) {
        for (int k = 1; k <= j; ++k) new_[k - 1] = old[k - 1];
        new_[j] = v;
        for (int k = j + 2; k <= i; ++k) new_[k - 1] = old[k - 2];
        for (int k = i + 1; k <= n; ++k) new_[k - 1] = old[k - 1];
        nperm = i - j - 1;
    } else {
        for (int k = 1; k < i; ++k) new_[k - 1] = old[k - 1];
        for (int k = i; k < j; ++k) new_[k - 1] = old[k];
        new_[j - 1] = v;
        for (int k = j + 1; k <= n; ++k) new_[k - 1] = old[k - 1];
        nperm = j - i;
    }
}

void rede01(const int32_t* old, int32_t* new_, int n, int i, int v, int32_t& nperm) {
    for (int k = 1; k < i; ++k) new_[k - 1] = old[k - 1];
    for (int k = i; k < n; ++k) new_[k - 1] = old[k];
    new_[n - 1] = v;
    nperm = n - i;
}

namespace {

int64_t choose(int n, int k) {
    if (k < 0 || n < 0 || k > n) return 0;
    int64_t c = 1;
    // Multiplying before dividing keeps every step exact, as c is itself a binomial after each m:
    // C(5, 2) runs 1, 4, 10.
    for (int m = 1; m <= k; ++m) c = c * (n - k + m) / m;
    return c;
}

// The DESOC1 counts of one spin.
void spin_counts(int nact, int next, int nel, int32_t& n0, int32_t& n1act, int32_t& n2act, int32_t& n1ext,
                 int32_t& n2ext, int32_t& n1, int32_t& n2, int32_t& n01, int32_t& ntot) {
    // For 4 active and 3 external orbitals and 2 electrons, n0 = 6, n1 = 3 * 4 = 12 and n2 = 3 * 1
    // = 3, so n01 = 18 and ntot = 21, the number of pairs from 7 orbitals.
    n0 = int32_t(choose(nact, nel));
    n1act = nel >= 1 ? int32_t(choose(nact, nel - 1)) : 0;
    n2act = nel >= 2 ? int32_t(choose(nact, nel - 2)) : 0;
    n1ext = next;
    n2ext = int32_t(choose(next, 2));
    n1 = n1ext * n1act;
    n2 = n2ext * n2act;
    n01 = n0 + n1;
    ntot = n01 + n2;
}

// Walks the strings of nel electrons in global order (level 0, 1, 2), calling f(string, level).
template <class F>
void walk_strings(int nact, int next, int nel, F&& f) {
    const int norb = nact + next;
    // One buffer is reused for all strings, so f must copy what it wants to keep. The active part
    // changes slowest and the last external orbital fastest, the order that sostring and soindex
    // assume; a change here must be made there too.
    std::vector<int32_t> s(size_t(std::max(nel, 1)));
    for (int level = 0; level <= std::min(2, nel); ++level) {
        const int nac = nel - level;
        if (nac > nact || (level > next)) continue;
        const int64_t nparts = choose(nact, nac);
        for (int k = 0; k < nac; ++k) s[size_t(k)] = k + 1;
        for (int64_t a = 0; a < nparts; ++a) {
            if (level == 0) {
                f(s.data(), 0);
            } else if (level == 1) {
                for (int e = nact + 1; e <= norb; ++e) {
                    s[size_t(nel - 1)] = e;
                    f(s.data(), 1);
                }
            } else {
                for (int e1 = nact + 1; e1 <= norb; ++e1)
                    for (int e2 = e1 + 1; e2 <= norb; ++e2) {
                        s[size_t(nel - 2)] = e1, s[size_t(nel - 1)] = e2;
                        f(s.data(), 2);
                    }
            }
            advanc(s.data(), nac, nact);
        }
    }
}

// The irrep of a string from the product table.
int string_irrep(const int32_t* s, int nel, const int32_t* isymo, const int32_t* multab, int nir) {
    int g = 1;
    for (int k = 0; k < nel; ++k) g = multab[(g - 1) + nir * (isymo[s[k] - 1] - 1)];
    return g;
}

void group_tables(int ngen, int istsym, int32_t* partner, int32_t* prod) {
    int32_t nirrep[8], start[8], row[8], sign[64];
    gtab(ngen, istsym, partner, nirrep, start, row, sign);
    gmul(ngen, prod, nirrep, start, row, sign);
}

}  // namespace

int64_t soci_double_words(int nsodet, int maxpso, int nhgss) {
    // The factors are widened first so that the products are formed in 64 bits. nsodet = 1000,
    // maxpso = 10 and nhgss = 20 give 560 + 21000 + 210 + 100 + 10 = 21880 words.
    const int64_t k = nhgss, n = nsodet, m = maxpso;
    return k * (k + 8) + n * (2 * m + 1) + k * (k + 1) / 2 + m * m + m;
}

int64_t soci_int_words(int nact, int next, int na, int nsost, int nhgss, int nir, int natot, int nbtot) {
    const int64_t a = na, c = nact, e = next, r = nir;
    const int norb = nact + next;
    const int64_t ntri = int64_t(norb) * (norb + 1) / 2;
    // A row count can turn negative for few electrons or orbitals and is then taken as zero, which
    // still leaves r words: with r = 4, 6 rows give 76 and -2 rows give 4.
    auto list = [&](int64_t rows) { return 3 * std::max<int64_t>(rows, 0) * r + r; };
    int64_t n = a + nhgss + 43;
    n += 2 * int64_t(natot) + 2 * int64_t(nbtot);
    n += r * r + r + 6 * r + 2 * (r + 1) + 4 * r;
    n += int64_t(natot) + nbtot;
    n += ntri + 1;
    n += 4 * a + nsost;
    n += list(a * (c - a));
    n += list(e * a);
    n += list((a - 1) * (c - a + 1) + e - 1);
    n += list((a - 1) * (e - 1));
    n += list((a - 2) * (c - a + 2) + 2 * e - 4);
    n += nsost;
    return n;
}

void mesoci(int nact, int next, int na, int nb, int nsost, int maxpso, int nhgss, const int32_t* ibina,
            const int32_t* ibine, int32_t& nsodet, int64_t& d, int64_t& i, int ngen, int istsym, int nir,
            const int32_t* isymo, SoClasses& classes) {
    (void)ibina, (void)ibine;
    if (ngen == 0) ngen = 1;
    if (istsym == 0) istsym = 1;
    // The counts go into DESOC1 and overwrite those of an earlier space, so a caller that needs
    // them must copy them before the next call.
    Desoc1& c = DESOC1;
    spin_counts(nact, next, na, c.na0, c.na1act, c.na2act, c.na1ext, c.na2ext, c.na1, c.na2, c.na01, c.natot);
    spin_counts(nact, next, nb, c.nb0, c.nb1act, c.nb2act, c.nb1ext, c.nb2ext, c.nb1, c.nb2, c.nb01, c.nbtot);
    std::vector<int32_t> partner(static_cast<size_t>(nir)), prod(static_cast<size_t>(nir * nir));
    group_tables(ngen, istsym, partner.data(), prod.data());
    // Strings of each spin counted by level and irrep.
    std::vector<int64_t> ca(3 * size_t(nir), 0), cb(3 * size_t(nir), 0);
    walk_strings(nact, next, na, [&](const int32_t* s, int level) {
        ++ca[size_t(level * nir + string_irrep(s, na, isymo, prod.data(), nir) - 1)];
    });
    walk_strings(nact, next, nb, [&](const int32_t* s, int level) {
        ++cb[size_t(level * nir + string_irrep(s, nb, isymo, prod.data(), nir) - 1)];
    });
    classes = SoClasses{};
    for (int s = 1; s <= nir; ++s) {
        const int p = partner[size_t(s - 1)];
        auto A = [&](int l) { return ca[size_t(l * nir + s - 1)]; };
        auto B = [&](int l) { return cb[size_t(l * nir + p - 1)]; };
        classes.n[0] += A(0) * B(0);
        classes.n[1] += A(1) * B(0);
        classes.n[2] += A(0) * B(1);
        classes.n[3] += A(2) * B(0);
        classes.n[4] += A(0) * B(2);
        classes.n[5] += A(1) * B(1);
    }
    const int64_t total = classes.total();
    // A total beyond 32 bits is reported as -1, and d is then worked out for zero determinants, so
    // nsodet has to be checked before d is used.
    nsodet = total > INT32_MAX ? -1 : int32_t(total);
    d = soci_double_words(std::max(nsodet, 0), maxpso, nhgss);
    i = soci_int_words(nact, next, na, nsost, nhgss, nir, c.natot, c.nbtot);
}

int sostring(int idx, int nel, int nact, int next, const Desoc1& c, bool alpha, const int32_t* ibina,
             const int32_t* ibine, int32_t* str) {
    (void)ibina, (void)ibine;
    const int32_t n0 = alpha ? c.na0 : c.nb0, n01 = alpha ? c.na01 : c.nb01;
    const int32_t n2ext = alpha ? c.na2ext : c.nb2ext;
    // idx counts from one. Inside a level the active part is the slow index: with na0 = 6, na01 =
    // 18, next = 3 and nact = 4, idx = 8 gives level 1, part 1, ext 2, and for 2 electrons the
    // string 1 6.
    int level = 0, part = idx, ext = 0;
    if (idx > n01) {
        level = 2;
        part = (idx - n01 - 1) / n2ext + 1;
        ext = idx - n01 - (part - 1) * n2ext;
    } else if (idx > n0) {
        level = 1;
        part = (idx - n0 - 1) / next + 1;
        ext = idx - n0 - (part - 1) * next;
    }
    const int nac = nel - level;
    for (int k = 0; k < nac; ++k) str[k] = k + 1;
    for (int k = 1; k < part; ++k) advanc(str, nac, nact);
    if (level == 1) {
        str[nel - 1] = nact + ext;
    } else if (level == 2) {
        int32_t pair[2] = {1, 2};
        for (int k = 1; k < ext; ++k) advanc(pair, 2, next);
        str[nel - 2] = nact + pair[0], str[nel - 1] = nact + pair[1];
    }
    return level;
}

int32_t soindex(const int32_t* str, int nel, int nact, int next, const Desoc1& c, bool alpha, const int32_t* ibina,
                const int32_t* ibine) {
    // str must be ascending, so that external orbitals stand at the end, and have at most two of
    // them, since anything above level 1 is addressed as level 2. This undoes sostring: the string
    // 1 6 of the example there gives 6 + 0 * 3 + 2 = 8.
    int level = 0;
    while (level < nel && str[nel - 1 - level] > nact) ++level;
    const int32_t part = posdet(nact, nel - level, str, ibina);
    if (level == 0) return part;
    const int32_t n0 = alpha ? c.na0 : c.nb0, n01 = alpha ? c.na01 : c.nb01;
    if (level == 1) return n0 + (part - 1) * next + (str[nel - 1] - nact);
    const int32_t pair[2] = {str[nel - 2] - nact, str[nel - 1] - nact};
    return n01 + (part - 1) * (alpha ? c.na2ext : c.nb2ext) + posdet(next, 2, pair, ibine);
}

int64_t symwrk2(const int32_t* isymo, int nact, int next, int na, int nb, int ngen, int istsym, int nir,
                const Desoc1& c, const int32_t* ibina, const int32_t* ibine, SoTables& t) {
    (void)ibina, (void)ibine;
    t.nir = nir;
    t.isympr.assign(size_t(nir), 0);
    t.multab.assign(size_t(nir) * nir, 0);
    group_tables(ngen, istsym, t.isympr.data(), t.multab.data());
    t.isyma.assign(size_t(c.natot), 0);
    t.isymb.assign(size_t(c.nbtot), 0);
    t.iaoff.assign(size_t(c.natot), 0);
    t.ibpos.assign(size_t(c.nbtot), 0);
    t.acount.assign(3 * size_t(nir), 0);
    t.bcount.assign(3 * size_t(nir), 0);
    t.ia0sta.assign(size_t(nir) + 1, 0);
    t.ib0sta.assign(size_t(nir) + 1, 0);
    t.ia1sta.assign(size_t(nir), 0);
    t.ib1sta.assign(size_t(nir), 0);
    t.ia2sta.assign(size_t(nir), 0);
    t.ib2sta.assign(size_t(nir), 0);
    t.ialist.assign(size_t(c.natot), 0);
    t.iblist.assign(size_t(c.nbtot), 0);
    auto cnt = [&](std::vector<int32_t>& v, int level, int g) -> int32_t& { return v[size_t(level * nir + g - 1)]; };

    // Beta strings: irrep, counts, and the rank inside the list of their irrep (levels in order).
    int32_t j = 0;
    walk_strings(nact, next, nb, [&](const int32_t* s, int level) {
        const int g = string_irrep(s, nb, isymo, t.multab.data(), nir);
        t.isymb[size_t(j)] = g;
        int32_t pos = ++cnt(t.bcount, level, g);
        // Levels arrive in order, so the counts of the lower ones are final here. With 5 strings
        // of level 0 in the irrep, its third string of level 1 gets rank 8.
        for (int l = 0; l < level; ++l) pos += cnt(t.bcount, l, g);
        t.ibpos[size_t(j)] = pos;
        ++j;
    });
    // Alpha strings: irrep, counts, and the segment offsets.
    int64_t total = 0;
    int32_t i = 0;
    walk_strings(nact, next, na, [&](const int32_t* s, int level) {
        const int g = string_irrep(s, na, isymo, t.multab.data(), nir);
        t.isyma[size_t(i)] = g;
        ++cnt(t.acount, level, g);
        t.iaoff[size_t(i)] = int32_t(total);
        const int p = t.isympr[size_t(g - 1)];
        // A segment covers beta levels 0 to 2 minus the alpha level, which keeps two external
        // electrons at most. This needs the final beta counts, so the beta walk has to come first.
        for (int l = 0; l <= 2 - level; ++l) total += cnt(t.bcount, l, p);
        ++i;
    });
    // Start pointers: group k holds the strings of irrep isympr(k).
    int32_t a = 1, b = 1;
    for (int k = 1; k <= nir; ++k) {
        const int p = t.isympr[size_t(k - 1)];
        t.ia0sta[size_t(k - 1)] = a, t.ib0sta[size_t(k - 1)] = b;
        a += cnt(t.acount, 0, p), b += cnt(t.bcount, 0, p);
        t.ia1sta[size_t(k - 1)] = a, t.ib1sta[size_t(k - 1)] = b;
        a += cnt(t.acount, 1, p), b += cnt(t.bcount, 1, p);
        t.ia2sta[size_t(k - 1)] = a, t.ib2sta[size_t(k - 1)] = b;
        a += cnt(t.acount, 2, p), b += cnt(t.bcount, 2, p);
    }
    // The entry past the last group closes it, so the end of any group can be read as the start of
    // the next.
    t.ia0sta[size_t(nir)] = a, t.ib0sta[size_t(nir)] = b;
    // The lists, in global order inside each group (so level-ordered).
    std::vector<int32_t> fill(size_t(nir), 0);
    for (int32_t x = 1; x <= c.natot; ++x) {
        const int g = t.isyma[size_t(x - 1)];
        // Group k holds irrep isympr(k), so a string of irrep g goes to group isympr(g); this
        // works because the pairing is its own inverse. The start counts from one and the list
        // from zero, hence the - 1.
        t.ialist[size_t(t.ia0sta[size_t(t.isympr[size_t(g - 1)] - 1)] - 1 + fill[size_t(g - 1)]++)] = x;
    }
    std::fill(fill.begin(), fill.end(), 0);
    for (int32_t x = 1; x <= c.nbtot; ++x) {
        const int g = t.isymb[size_t(x - 1)];
        t.iblist[size_t(t.ib0sta[size_t(t.isympr[size_t(g - 1)] - 1)] - 1 + fill[size_t(g - 1)]++)] = x;
    }
    return total;
}

}  // namespace korvid
