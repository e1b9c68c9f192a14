// Storage plan of the determinant full CI and the symmetry work tables through which every kernel
// addresses the symmetry-blocked CI vector: alpha strings in lexical order, each followed by the
// beta strings of its partner irrep in lexical order.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "ci/det.h"
#include "ci/detstr.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// Counts the strings of nel electrons in nact orbitals by irrep.
void count_strings(int nact, int nel, int nstr, const int32_t* orbsym, int ngen, int32_t* counts, int nir, int32_t* str,
                   int32_t* group) {
    // The caller must have filled group with gtab first. The walk starts from the lowest string
    // and needs nstr to be the full string count.
    for (int k = 0; k < nir; ++k) counts[k] = 0;
    for (int k = 0; k < nel; ++k) str[k] = k + 1;
    for (int i = 0; i < nstr; ++i) {
        int32_t isym = 1;
        getsym1(IOFILE.iw, str, nact, nel, orbsym, ngen, isym, group, group + 3, group + 6 + 34, group + 6);
        ++counts[isym - 1];
        advanc(str, nel, nact);
    }
}

}  // namespace

// Only sizes are computed: r1, r2 and r3 are word counts for the caller's storage, while ifa,
// partner, group and the irrep counts are filled on the way. Here na and nb are active electrons,
// since norbst - ncstr removes the core.
void memci(int iw, int norbst, int ncstr, int na, int nb, int nstate, int maxexp, int nhgss, int32_t* ifa,
           int32_t& ndetsy, int64_t& r1, int64_t& r2, int32_t& nstra, int32_t& nstrb, int ngen, int istsym, int nir,
           const int32_t* orbsym, int64_t& r3, int32_t* istr, int32_t* nsyma, int32_t* nsymb, int32_t* partner,
           int32_t* group) {
    (void)iw;
    const int nact = norbst - ncstr;
    // No generators is treated as one generator with the first irrep; symwrk does the same, so
    // that both see the same blocks.
    if (ngen <= 0) ngen = 1, istsym = 1;
    // The binomial table must exist before bincoef is asked: 4 orbitals with 2 electrons give 6
    // strings.
    binom6(ifa, nact);
    nstra = bincoef(ifa, nact, nact, na);
    nstrb = bincoef(ifa, nact, nact, nb);
    // group: 3 irrep counts, 3 starts, 34 signs, then a scratch row of 3.
    gtab(ngen, istsym, partner, group, group + 3, group + 40, group + 6);
    count_strings(nact, na, nstra, orbsym, ngen, nsyma, nir, istr, group);
    count_strings(nact, nb, nstrb, orbsym, ngen, nsymb, nir, istr, group);
    int64_t ndet = 0;
    // Each alpha irrep pairs with one beta irrep. With counts 4, 2 for both spins, a partner table
    // 1, 2 gives 16 + 4 = 20 determinants, and 2, 1 gives 8 + 8 = 16.
    for (int k = 0; k < nir; ++k) ndet += int64_t(nsyma[k]) * nsymb[partner[k] - 1];
    // A count beyond 32 bits is reported as -1, while the storage sizes below still use the wide
    // value.
    ndetsy = ndet > std::numeric_limits<int32_t>::max() ? -1 : int32_t(ndet);
    const int64_t p = int64_t(nact) * (nact + 1) / 2;
    // Single replacements out of one string: 2 electrons in 4 orbitals give 2 * 2 = 4.
    const int64_t qa = int64_t(na) * (nact - na), qb = int64_t(nb) * (nact - nb);
    r1 = (2 * int64_t(maxexp) + 1) * ndet + int64_t(nhgss) * (nhgss + 8) + int64_t(nhgss) * (nhgss + 1) / 2 +
         int64_t(maxexp) * maxexp + nstate;
    r3 = p * p + 3 * int64_t(nhgss) + 3 * qa + 4 * int64_t(ncstr) + 5 * int64_t(na) + 2 * int64_t(nb) + nir * qa + nir +
         qb * nstrb + nstrb + 1;
    // r2 contains r3, so r3 has to be computed first.
    r2 = 3 * (int64_t(nstra) + nstrb) + int64_t(nir) * nir + 5 * int64_t(nir) + nstate + 2 + r3 - 1;
}

void symwrk(int iw, const int32_t* orbsym, int nact, int na, int nb, int ngen, int istsym, int nir, int nstra,
            int nstrb, int32_t* scratch, int32_t* isyma, int32_t* isymb, int32_t* nsyma, int32_t* nsymb,
            int32_t* partner, int32_t* prod, int32_t* offa, int32_t* posb, int32_t* starta, int32_t* startb,
            int32_t* lista, int32_t* listb) {
    if (ngen <= 0) ngen = 1, istsym = 1;
    // scratch: 43 group words, then a string.
    int32_t* group = scratch;
    int32_t* str = scratch + 43;
    gtab(ngen, istsym, partner, group, group + 3, group + 40, group + 6);
    gmul(ngen, prod, group, group + 3, group + 40, group + 6);
    for (int k = 0; k < nir; ++k) nsyma[k] = nsymb[k] = 0;
    for (int k = 0; k < nb; ++k) str[k] = k + 1;
    for (int i = 0; i < nstrb; ++i) {
        int32_t s = 1;
        getsym1(iw, str, nact, nb, orbsym, ngen, s, group, group + 3, group + 40, group + 6);
        isymb[i] = s;
        // The 1-based rank of a beta string within its irrep: strings of irreps 1, 2, 1 get 1, 1,
        // 2.
        posb[i] = ++nsymb[s - 1];
        advanc(str, nb, nact);
    }
    int32_t total = 0;
    for (int k = 0; k < na; ++k) str[k] = k + 1;
    for (int i = 0; i < nstra; ++i) {
        int32_t s = 1;
        getsym1(iw, str, nact, na, orbsym, ngen, s, group, group + 3, group + 40, group + 6);
        isyma[i] = s;
        ++nsyma[s - 1];
        // The 0-based start of this alpha string's row in the CI vector, so a determinant lies at
        // offa + posb - 1. The beta loop must be finished, because row lengths come from nsymb:
        // with beta counts 4, 2, partner 1, 2 and alpha irreps 1, 2, 1 the offsets are 0, 4, 6.
        offa[i] = total;
        total += nsymb[partner[s - 1] - 1];
        advanc(str, na, nact);
    }
    starta[0] = startb[0] = 1;
    for (int k = 1; k <= nir; ++k) {
        // Block k holds the strings of irrep partner[k], not of irrep k, so that an irrep of one
        // spin directly finds the matching strings of the other.
        starta[k] = starta[k - 1] + nsyma[partner[k - 1] - 1];
        startb[k] = startb[k - 1] + nsymb[partner[k - 1] - 1];
    }
    starta[nir] = nstra + 1;
    startb[nir] = nstrb + 1;
    std::vector<int32_t> seen(size_t(nir), 0);
    for (int i = 0; i < nstra; ++i) {
        const int s = isyma[i];
        // A string of irrep s goes to the block of its partner, which relies on partner being its
        // own inverse. Scanning in lexical order leaves each block ascending.
        lista[starta[partner[s - 1] - 1] + seen[size_t(s - 1)]++ - 1] = i + 1;
    }
    std::fill(seen.begin(), seen.end(), 0);
    for (int i = 0; i < nstrb; ++i) {
        const int s = isymb[i];
        listb[startb[partner[s - 1] - 1] + seen[size_t(s - 1)]++ - 1] = i + 1;
    }
}

// Lists, for each string, the replacements that move one electron to a higher empty orbital, with
// the mapped address and sign of the result. Lower targets are not stored.
void setup(int norb, int nshift, int unused, int nel, int32_t* istr, int32_t* jstr, const int32_t* ifa, int32_t* pairs,
           const int32_t* map, int nstr, int32_t* targets, int32_t* signs, int32_t* first) {
    (void)unused;
    const int m = norb * (norb + 1) / 2;
    for (int a = 1; a <= m; ++a)
        for (int b = 1; b <= m; ++b) {
            const int hi = std::max(a, b), lo = std::min(a, b);
            // Packed index of an unordered pair, the same for both orders: 2 and 3 give 3 + 2 = 5.
            pairs[(a - 1) + int64_t(m) * (b - 1)] = hi * (hi - 1) / 2 + lo;
        }
    const int nact = norb - nshift;
    for (int k = 0; k < nshift + nel; ++k) istr[k] = k + 1;
    int32_t at = 1;
    for (int s = 0; s < nstr; ++s) {
        first[s] = at;
        for (int k = nshift + 1; k <= nshift + nel; ++k) {
            int kpos = k - nshift + 1;
            int next = k + 1;  // array position of the next electron
            for (int orb = istr[k - 1] + 1; orb <= norb; ++orb) {
                // An occupied orbital is passed over and moves the insertion place along. For
                // string 1 3 in 4 orbitals without shift, electron 1 reaches orbital 2 with kpos
                // 2, skips 3, and reaches 4 with kpos 3.
                if (next <= nshift + nel && orb == istr[next - 1]) {
                    ++next;
                    ++kpos;
                    continue;
                }
                int32_t nperm = 0;
                ret1det(istr, jstr, nel, k, orb, nshift, kpos, nperm);
                targets[at - 1] = map[posdet(nact, nel, jstr, ifa) - 1];
                signs[at - 1] = (nperm % 2) ? -1 : 1;
                ++at;
            }
        }
        // Only the part after the nshift fixed orbitals advances. Its entries are absolute orbital
        // numbers, hence the limit norb and not nact.
        advanc(istr + nshift, nel, norb);
    }
}

}  // namespace korvid
