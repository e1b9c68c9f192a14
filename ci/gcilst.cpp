// The determinant list of the general CI: its sort into alpha-major order with the beta-major
// view, and the spin families it must hold whole.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ci/detstr.h"
#include "ci/genci.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Heap sort of key[0..n) ascending, every list of lists moved along with it.
void heap_sort(double* key, int n, std::initializer_list<int32_t*> lists) {
    // Key and companion lists move in one step, which keeps entry i of all arrays describing the
    // same item.
    auto swap_at = [&](int i, int j) {
        std::swap(key[i], key[j]);
        for (int32_t* l : lists) std::swap(l[i], l[j]);
    };
    // Pushes the key at root down past larger children until the part before end is a heap again,
    // with its largest key on top.
    auto sift = [&](int root, int end) {
        for (;;) {
            int child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && key[child + 1] > key[child]) ++child;
            if (!(key[child] > key[root])) return;
            swap_at(root, child);
            root = child;
        }
    };
    // Starts at the last node that has a child and works back to the top, so both subtrees are
    // already heaps when a node is sifted.
    for (int i = n / 2 - 1; i >= 0; --i) sift(i, n);
    // The largest remaining key goes to the end and the heap shrinks by one, which leaves
    // ascending order. Equal keys may change their relative order.
    for (int end = n - 1; end > 0; --end) {
        swap_at(0, end);
        sift(0, end);
    }
}

// The string of lexical address addr (from 1) of nel electrons in norb orbitals.
void string_of(int32_t addr, int nel, int norb, const int32_t* table, int32_t* str) {
    // Walk down the lexical tree: at each position take the lowest orbital whose subtree holds addr.
    int32_t rest = addr - 1;
    // Example with 4 orbitals, 2 electrons and address 4: rest = 3. Orbital 1 heads 3 strings, so
    // rest drops to 0; orbital 2 is taken first, then 3, giving string 2 3 after 12, 13 and 14.
    // Orbitals come out ascending.
    int orb = 1;
    for (int k = 0; k < nel; ++k) {
        for (;; ++orb) {
            const int32_t below = bincoef(table, norb, norb - orb, nel - k - 1);
            if (rest < below) break;
            rest -= below;
        }
        str[k] = orb++;
    }
}

}  // namespace

// Sorts alpha and beta in place by alpha, then beta, and fills bma and bmb with the same pairs
// sorted by beta, then alpha. bmi gives each of the latter its position, from 1, in the
// alpha-major list. key is scratch of ndet elements. The string counts are set even for an empty
// list.
void gcisrt(int32_t* alpha, int32_t* beta, int32_t* bma, int32_t* bmb, int32_t* bmi, int ndet, const int32_t* table,
            int nact, int na, int nb, double* key, int32_t& nstra, int32_t& nstrb) {
    nstra = bincoef(table, nact, nact, na);
    nstrb = bincoef(table, nact, nact, nb);
    if (ndet <= 0) return;
    if (ndet == 1) {
        bma[0] = alpha[0], bmb[0] = beta[0], bmi[0] = 1;
        return;
    }
    // One number orders both addresses because beta never exceeds nstrb: with nstrb = 6, alpha 2
    // and beta 3 give 9. Working in double avoids 32-bit overflow of the product.
    for (int k = 0; k < ndet; ++k) key[k] = (double(alpha[k]) - 1.0) * nstrb + beta[k];
    heap_sort(key, ndet, {alpha, beta});
    for (int k = 0; k < ndet; ++k) {
        bma[k] = alpha[k], bmb[k] = beta[k], bmi[k] = k + 1;
        key[k] = (double(beta[k]) - 1.0) * nstra + alpha[k];
    }
    heap_sort(key, ndet, {bma, bmb, bmi});
}

// Finds the determinants missing from spin families that the list holds only in part, and returns
// them in extra without changing the list. The list must be sorted by alpha, as gcisrt leaves it,
// and free of duplicates; na must not be below nb.
void spchek(const int32_t* alpha, const int32_t* beta, int ndet, int na, int nb, int nact, const int32_t* table,
            int maxfam, std::vector<std::pair<int32_t, int32_t>>& extra) {
    extra.clear();
    // A flag of 1 means that the determinant has not yet been placed in a family, so each family
    // is worked out once, from its first listed member.
    std::vector<char> flag(size_t(std::max(ndet, 0)), 1);
    std::vector<int32_t> sa(static_cast<size_t>(na)), sb(static_cast<size_t>(nb)), common, open, choice, trial;
    std::vector<int32_t> fama, famb;
    for (int p = 0; p < ndet; ++p) {
        if (!flag[size_t(p)]) continue;
        string_of(alpha[p], na, nact, table, sa.data());
        string_of(beta[p], nb, nact, table, sb.data());
        common.clear();
        for (int32_t o : sa)
            if (std::binary_search(sb.begin(), sb.end(), o)) common.push_back(o);
        const int d = int(common.size());
        // With every beta electron paired, the open orbitals hold alpha electrons only. The family
        // is this one determinant and nothing can be missing.
        if (d == nb) {
            flag[size_t(p)] = 0;
            continue;
        }
        open.clear();
        for (int32_t o : sb)
            if (!std::binary_search(common.begin(), common.end(), o)) open.push_back(o);
        for (int32_t o : sa)
            if (!std::binary_search(common.begin(), common.end(), o)) open.push_back(o);
        std::sort(open.begin(), open.end());
        const int u = int(open.size()), ka = na - d, kb = nb - d;
        // Family size is the number of ways to give ka of the u open orbitals to alpha: 3 open
        // orbitals with 2 alpha electrons give 3 members.
        const int32_t fam = bincoef(table, nact, u, ka);
        if (int64_t(ndet) + maxfam < fam) {
            if (PAR.maswrk) {
                lwrite(IOFILE.iw, "I NEVER THOUGHT THIS ERROR WOULD OCCUR!!!");
                lwrite(IOFILE.iw, "THE SPIN FAMILY OF A DETERMINANT IS LARGER THAN THE ROOM FOR IT; LIST IT WHOLE.");
            }
            abrt();
        }
        fama.assign(size_t(fam), 0);
        famb.assign(size_t(fam), 0);
        // Member k: the k-th choice of open orbitals for alpha, its complement for beta.
        auto member_string = [&](const std::vector<int32_t>& pick, int nel) {
            trial = common;
            for (int32_t c : pick) trial.push_back(open[size_t(c - 1)]);
            std::sort(trial.begin(), trial.end());
            return posdet(nact, nel, trial.data(), table);
        };
        choice.resize(size_t(ka));
        for (int i = 0; i < ka; ++i) choice[size_t(i)] = i + 1;
        for (int k = 0; k < fam; ++k) {
            fama[size_t(k)] = member_string(choice, na);
            if (ka > 0) advanc(choice.data(), ka, u);
        }
        choice.resize(size_t(kb));
        for (int i = 0; i < kb; ++i) choice[size_t(i)] = i + 1;
        // Complements run in the opposite lexical order, so beta is filled from the back. For u =
        // 3 and ka = 2 the alpha picks 12, 13, 23 go with beta 3, 2, 1.
        for (int k = 0; k < fam; ++k) {
            famb[size_t(fam - 1 - k)] = member_string(choice, nb);
            if (kb > 0) advanc(choice.data(), kb, u);
        }
        for (int k = 0; k < fam; ++k) {
            const int32_t a = fama[size_t(k)], b = famb[size_t(k)];
            bool found = false;
            // Starting at p is enough, since an earlier member would already have cleared this
            // flag. The ascending alpha order lets the search stop once alpha[q] passes a.
            for (int q = p; q < ndet && alpha[q] <= a; ++q)
                if (alpha[q] == a && beta[q] == b) {
                    flag[size_t(q)] = 0;
                    found = true;
                    break;
                }
            if (!found) extra.emplace_back(a, b);
        }
    }
}

// Builds one determinant from occupations 0, 1 or 2. Returns 1 for a bad occupation, 2 for a wrong
// electron count, 3 for more double occupations than beta electrons, and 0 on success; the outputs
// are set only then.
int product_det(const int32_t* occ, int nact, int na, int nb, const int32_t* table, int32_t* sa, int32_t* sb,
                int32_t& alpha, int32_t& beta, int32_t& famsize) {
    int nel = 0, ndbl = 0, nsgl = 0;
    for (int o = 0; o < nact; ++o) {
        if (occ[o] < 0 || occ[o] > 2) return 1;
        nel += occ[o];
        ndbl += occ[o] == 2;
        nsgl += occ[o] == 1;
    }
    if (nel != na + nb) return 2;
    if (ndbl > nb) return 3;
    // The lowest open orbitals take alpha until need runs out, the rest take beta. Occupations 2 1
    // 0 1 1 with na = 3 and nb = 2 give alpha 1 2 4, beta 1 5 and a family of 3.
    int ka = 0, kb = 0, need = na - ndbl;
    for (int o = 1; o <= nact; ++o) {
        if (occ[o - 1] == 2) {
            sa[ka++] = o, sb[kb++] = o;
        } else if (occ[o - 1] == 1) {
            if (need > 0)
                sa[ka++] = o, --need;
            else
                sb[kb++] = o;
        }
    }
    alpha = posdet(nact, na, sa, table);
    beta = posdet(nact, nb, sb, table);
    famsize = bincoef(table, nact, nsgl, na - ndbl);
    return 0;
}

// Lists every alpha and beta string pair whose product irrep is among irreps. The nonzero irreps
// must come first, because their number nw also bounds the search.
void gcicas_list(int nact, int na, int nb, const int32_t* orbsym, int ngen, const int32_t* irreps,
                 std::vector<int32_t>& alpha, std::vector<int32_t>& beta, int32_t* counts) {
    alpha.clear(), beta.clear();
    int nw = 0;
    for (int k = 0; k < 8; ++k) {
        counts[k] = 0;
        if (irreps[k] != 0) ++nw;
    }
    int32_t tab[64] = {};
    const int nir = 1 << ngen;
    std::vector<int32_t> prod(static_cast<size_t>(nir * nir));
    gmul(ngen, prod.data(), tab, tab + 3, tab + 6 + 34, tab + 6);
    auto irreps_of = [&](int nel) {
        std::vector<int32_t> table(static_cast<size_t>((nact + 1) * (nact + 1)));
        binom6(table.data(), nact);
        const int32_t n = bincoef(table.data(), nact, nact, nel);
        // Entry k belongs to the string of address k + 1, as the strings are stepped in lexical
        // order. For no electrons there is one empty string, which keeps irrep 1.
        std::vector<int32_t> out(static_cast<size_t>(n), 1), str(static_cast<size_t>(nel));
        for (int i = 0; i < nel; ++i) str[size_t(i)] = i + 1;
        for (int32_t k = 0; k < n; ++k) {
            if (nel > 0) {
                getsym1(IOFILE.iw, str.data(), nact, nel, orbsym, ngen, out[size_t(k)], tab, tab + 3, tab + 6 + 34,
                        tab + 6);
                advanc(str.data(), nel, nact);
            }
        }
        return out;
    };
    const std::vector<int32_t> ia = irreps_of(na), ib = irreps_of(nb);
    // Alpha is the outer loop, so the pairs come out already in alpha-major order. The break
    // counts a pair once even if an irrep is repeated in the input.
    for (size_t a = 0; a < ia.size(); ++a)
        for (size_t b = 0; b < ib.size(); ++b) {
            const int32_t s = prod[size_t(ia[a] - 1) + size_t(nir) * size_t(ib[b] - 1)];
            for (int k = 0; k < nw; ++k)
                if (irreps[k] == s) {
                    alpha.push_back(int32_t(a + 1));
                    beta.push_back(int32_t(b + 1));
                    ++counts[k];
                    break;
                }
        }
}

// length is the number of integers wanted on entry and becomes 0 if the read fails. When the
// processes share the disk work, the ones that did not read get both length and data from process
// 0; otherwise each relies on its own read.
void sqrint(int unit, int32_t* buf, int32_t& length) {
    const bool shared = PAR.nproc > 1 && PAR.dskwrk == 0;
    if (unit_does_io(unit) && !sqread_parts(unit, {{buf, int64_t(length) * 4}})) length = 0;
    if (!shared) return;
    // Every process learns of the end of the file, so that all stop together.
    pxj_bcast(352, 'I', &length, 1, 0);
    if (length > 0) pxj_bcast(353, 'I', buf, length, 0);
}

void sqwint(int unit, const int32_t* buf, int32_t length) {
    if (unit_does_io(unit)) sqwrit_parts(unit, {{buf, int64_t(length) * 4}});
}

// Appends nextra pairs, one two-integer record each, behind the first ndet entries, so both arrays
// need room for ndet + nextra. If the file ends early, nextra becomes 0 and the pairs already
// copied no longer count.
void readex(int unit, int32_t* alpha, int32_t* beta, int ndet, int32_t& nextra) {
    for (int k = 0; k < nextra; ++k) {
        // len is set afresh for each record because sqrint uses it to report the end of the file.
        int32_t rec[2] = {}, len = 2;
        sqrint(unit, rec, len);
        if (len == 0) {
            nextra = 0;
            return;
        }
        alpha[ndet + k] = rec[0];
        beta[ndet + k] = rec[1];
    }
}

}  // namespace korvid
