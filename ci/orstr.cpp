// ORMAS string groups: the groups of one spin in their order, the strings of a group and their
// addresses; the group tables that fix the layout of the ORMAS CI vector; the stored list of the
// beta single replacements.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "ci/detstr.h"
#include "ci/ormas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// The walkers over capacities (the minima taken off): occupations 0..cap[i] with sum nel.
void reset(int32_t* occ, int n, int nel, const int32_t* cap) {
    // Spaces fill from the left, so the first occupation is the most left-heavy one: cap (2,2,2)
    // with 3 electrons gives (2,1,0). Electrons that find no room are dropped silently, which is
    // why shifted compares the room with the electrons beforehand.
    int left = nel;
    for (int i = 0; i < n; ++i) {
        occ[i] = std::max(0, std::min(cap[i], left));
        left -= occ[i];
    }
}

// Steps to the next occupation by taking one electron out of the rightmost space that can give one
// to a space on its right. With cap (2,2,2) and 3 electrons the walk is 210, 201, 120, 111, 102,
// 021, 012. At the end occ is unchanged and more is 0.
void push(int32_t* occ, int n, int nel, const int32_t* cap, int32_t& more) {
    more = 0;
    if (n < 2) return;
    for (int g = n - 2; g >= 0; --g) {
        if (occ[g] <= 0) continue;
        // k becomes the nearest space right of g with room; the spaces between are full and stay
        // so. If there is none, g cannot give an electron away and the search moves further left.
        int k = g + 1;
        while (k < n && occ[k] >= cap[k]) ++k;
        if (k == n) continue;
        --occ[g];
        int held = 0;
        for (int i = 0; i < k; ++i) held += occ[i];
        // From k on, the old electrons plus the one taken from g are laid out left-heavy again,
        // the first arrangement for the new prefix. From (2,0,1) this gives (1,2,0).
        reset(occ + k, n - k, nel - held, cap + k);
        more = 1;
        return;
    }
}

// Capacities and the electrons above the minima; false when the minima alone exceed nel.
bool shifted(int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* cap, int& free) {
    free = nel;
    for (int i = 0; i < nspace; ++i) {
        cap[i] = maxo[i] - mino[i];
        free -= mino[i];
        // A maximum below its minimum also gives false, and at this point free has seen just the
        // minima up to space i.
        if (cap[i] < 0) return false;
    }
    int room = 0;
    for (int i = 0; i < nspace; ++i) room += cap[i];
    // The spaces must also have room for all remaining electrons, otherwise reset would build an
    // occupation with too few.
    return free >= 0 && room >= free;
}

// The lexical index (from 1) of m ascending orbitals (numbered 1..n within the space).
int32_t idpos1(int n, int m, const int32_t* sub, const int32_t* table) {
    // Counts the lists that come before sub. For n = 4 and the list (2,4), the lists starting with
    // 1 add C(3,1) = 3 and (2,3) adds C(1,0) = 1, so the index is 5. An empty list has index 1.
    int32_t index = 1;
    int prev = 0;
    for (int k = 1; k <= m; ++k) {
        // The table entry is C(n-o, m-k): the ways to place the m-k later orbitals above o when
        // position k holds o instead of its real, higher orbital.
        for (int o = prev + 1; o < sub[k - 1]; ++o) index += table[(n - o) + (n + 1) * (m - k)];
        prev = sub[k - 1];
    }
    return index;
}

// The next ascending list of m orbitals up to top in lexical order; the last one stays.
void moveup(int32_t* sub, int m, int top) {
    if (m <= 0) return;
    if (sub[m - 1] < top) {
        ++sub[m - 1];
        return;
    }
    // The last orbital is at top, so look for the rightmost one with a gap above it, raise it and
    // pack the rest right behind it. With top 4, (1,4) becomes (2,3), while (3,4) has no gap and
    // stays.
    for (int j = m - 1; j >= 1; --j) {
        if (sub[j] > sub[j - 1] + 1) {
            ++sub[j - 1];
            for (int q = j; q < m; ++q) sub[q] = sub[q - 1] + 1;
            return;
        }
    }
}

}  // namespace

// Writes the first occupation in the order pushco follows. The result of shifted is ignored here,
// so the limits must admit an occupation; totalco giving a count above 0 shows that.
void resetco(int32_t* occ, int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* work) {
    int free = 0;
    shifted(nspace, nel, maxo, mino, work, free);
    reset(occ, nspace, free, work);
    for (int i = 0; i < nspace; ++i) occ[i] += mino[i];
}

// occ must be a valid occupation, minima included. They come off for the step and go back on
// afterwards, also when more returns 0 and occ has not moved.
void pushco(int32_t* occ, int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* work, int32_t& more) {
    int free = 0;
    shifted(nspace, nel, maxo, mino, work, free);
    for (int i = 0; i < nspace; ++i) occ[i] -= mino[i];
    push(occ, nspace, free, work, more);
    for (int i = 0; i < nspace; ++i) occ[i] += mino[i];
}

// Counts the occupations by walking through them all; occ is left at the last one. Limits that no
// occupation can meet give 0.
void totalco(int32_t* occ, int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* work,
             int32_t& count) {
    count = 0;
    int free = 0;
    if (!shifted(nspace, nel, maxo, mino, work, free)) return;
    reset(occ, nspace, free, work);
    int32_t more = 1;
    while (more) {
        ++count;
        push(occ, nspace, free, work, more);
    }
}

// Finds the number, from 1, of target in the order of resetco and pushco by a linear search. The
// index is 0 if target is not among the occupations; when found, occ ends as the matching one
// without its minima.
void positco(int32_t* occ, int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* work,
             int32_t* target, int32_t& index) {
    index = 0;
    int free = 0;
    if (!shifted(nspace, nel, maxo, mino, work, free)) return;
    // The walk runs on electrons above the minima, so target is shifted the same way for the
    // comparison. The loop leaves by break, not return, so that the caller's values are restored
    // below.
    for (int i = 0; i < nspace; ++i) target[i] -= mino[i];
    reset(occ, nspace, free, work);
    int32_t more = 1;
    for (int32_t k = 1; more; ++k) {
        if (std::equal(occ, occ + nspace, target)) {
            index = k;
            break;
        }
        push(occ, nspace, free, work, more);
    }
    for (int i = 0; i < nspace; ++i) target[i] += mino[i];
}

// Fills C(i,j) at i + (n+1)*j for i up to n and j up to k, the layout idpos1 reads. k must not
// exceed n, or the diagonal would be written outside its column; maktabs caps k for this reason.
void binom8(int32_t* table, int n, int k) {
    const int w = n + 1;
    // Entries with j above i are never set later and must read as 0.
    std::fill(table, table + int64_t(w) * (k + 1), 0);
    for (int i = 0; i <= n; ++i) table[i] = 1;
    for (int j = 0; j <= k; ++j) table[j + w * j] = 1;
    for (int i = 2; i <= n; ++i)
        for (int j = 1; j <= std::min(i - 1, k); ++j)
            table[i + w * j] = table[(i - 1) + w * j] + table[(i - 1) + w * (j - 1)];
}

void totdetg(const int32_t* occ, int nspace, const int32_t* iboff, const int32_t* tables, int, const int32_t* norbsp,
             const int32_t* maxab, int32_t& nstr) {
    (void)maxab;
    // The spaces are filled independently, so the counts per space multiply; an empty space should
    // contribute a factor of one. The product is formed in 64 bits.
    int64_t n = 1;
    for (int i = 0; i < nspace; ++i) n *= ispadet(tables + iboff[i], norbsp[i], 0, occ[i]);
    nstr = int32_t(n);
}

// The first string of a group: the lowest occ[i] orbitals in each space. As the spaces follow one
// another in orbital number, the whole string is ascending.
void resetde(const int32_t* occ, int nspace, int nel, const int32_t* mstart, int32_t* str) {
    (void)nel;
    int at = 0;
    for (int i = 0; i < nspace; ++i)
        for (int e = 0; e < occ[i]; ++e) str[at++] = mstart[i] + e;
}

// Steps to the next string of the group like an odometer, with the last space running fastest.
// After the last string str stays as it is, so callers bound the loop by the string count.
void moveup2(const int32_t* occ, int nspace, int nel, const int32_t* mstart, int32_t* str) {
    (void)nel;
    // first[i]: position of the first electron of space i.
    int first[MXORSP + 1];
    int at = 0;
    for (int i = 0; i < nspace; ++i) first[i] = at, at += occ[i];
    for (int i = nspace - 1; i >= 0; --i) {
        if (occ[i] == 0) continue;
        int32_t* sub = str + first[i];
        // The lowest electron can stand at mstart[i+1] - occ[i] only if the space's electrons fill
        // its top orbitals. That is its last list, so the step carries over to the space before.
        if (sub[0] == mstart[i + 1] - occ[i]) continue;
        moveup(sub, occ[i], mstart[i + 1] - 1);
        // Later spaces were all at their last list and start over from their lowest orbitals.
        for (int j = i + 1; j < nspace; ++j)
            for (int e = 0; e < occ[j]; ++e) str[first[j] + e] = mstart[j] + e;
        return;
    }
}

// The address from 1 of a string within its group, in the order resetde and moveup2 produce. occ
// and nstrs must be those of the string's own group, and work must hold the largest occupation of
// a space.
void idpost(const int32_t* str, int nel, const int32_t* occ, int nspace, const int32_t* mstart, const int32_t* maxab,
            const int32_t* tables, int, const int32_t* iboff, const int32_t* nstrs, int32_t* work, int32_t& addr) {
    (void)nel, (void)maxab;
    int64_t a = 1;
    int at = 0;
    for (int i = 0; i < nspace; ++i) {
        const int m = occ[i], n = mstart[i + 1] - mstart[i];
        // Orbitals are renumbered from 1 within the space, as idpos1 expects.
        for (int e = 0; e < m; ++e) work[e] = str[at + e] - mstart[i] + 1;
        at += m;
        int64_t later = 1;
        for (int j = i + 1; j < nspace; ++j) later *= nstrs[j];
        // An index in an earlier space counts as many strings as all later spaces have together.
        // With 2 and 3 strings per space, second list and first list give 1 + 1*3 + 0 = 4.
        a += int64_t(idpos1(n, m, work, tables + iboff[i]) - 1) * later;
    }
    addr = int32_t(a);
}

// Counts the electrons of a string per space. str must be ascending, because the space counter c
// moves forward and never returns.
void getbox(int32_t* occ, const int32_t* str, int nel, const int32_t* mstart, int nspace) {
    std::fill(occ, occ + nspace, 0);
    int c = 0;
    for (int e = 0; e < nel; ++e) {
        while (c < nspace && str[e] >= mstart[c + 1]) ++c;
        if (c < nspace) ++occ[c];
    }
}

// ---- Group tables ----

int32_t OrTables::group_a(int a) const {
    // igsta holds the number of strings before each group, so the first start above a - 1 belongs
    // to the next group, and its position is the group number from 1. With starts 0, 3, 7, string
    // 3 is in group 1 and string 4 in group 2.
    return int32_t(std::upper_bound(igsta.begin(), igsta.end(), a - 1) - igsta.begin());
}

int32_t OrTables::group_b(int b) const {
    return int32_t(std::upper_bound(igstb.begin(), igstb.end(), b - 1) - igstb.begin());
}

// The position from 0 of the determinant (a, b) in the CI vector, or -1 if it has none: its groups
// do not pair, or the beta irrep is not the partner of the alpha irrep.
int64_t OrTables::at(int a, int b) const {
    const int ga = group_a(a), gb = group_b(b);
    if (!pair(gb, ga)) return -1;
    const int sb = isymb[size_t(b - 1)];
    if (sb != partner[size_t(isyma[size_t(a - 1)] - 1)]) return -1;
    // Start of the alpha string's row, plus the offset of the beta group for this irrep, plus the
    // rank of b there. The rank counts from 1, hence the -1: 10 + 4 + 2 - 1 = 15.
    return iciofa[size_t(a - 1)] + bofs(sb, gb, ga) + iposb[size_t(b - 1)] - 1;
}

namespace {

// The groups of one spin in order (occ, nspace per group) and their string counts per space.
void spin_groups(int nspace, int nel, const int32_t* maxo, const int32_t* mino, const OrTables& t,
                 std::vector<int32_t>& occ, std::vector<int32_t>& nstrs, std::vector<int32_t>& gst, int& ngroup,
                 int& nstr) {
    std::vector<int32_t> o(size_t(nspace) + 1), work(size_t(nspace) + 1);
    int32_t count = 0;
    // The count comes first to size the arrays; the second walk from resetco meets the groups in
    // the same order.
    totalco(o.data(), nspace, nel, maxo, mino, work.data(), count);
    ngroup = count;
    occ.assign(size_t(nspace) * count, 0);
    nstrs.assign(size_t(nspace) * count, 0);
    // One extra entry closes the last group, so the strings of group g are gst[g] + 1 to gst[g+1].
    gst.assign(size_t(count) + 1, 0);
    resetco(o.data(), nspace, nel, maxo, mino, work.data());
    int64_t total = 0;
    for (int g = 0; g < count; ++g) {
        int64_t n = 1;
        for (int i = 0; i < nspace; ++i) {
            occ[size_t(g) * nspace + i] = o[size_t(i)];
            const int32_t c = ispadet(t.binom.data() + t.iboff[size_t(i)], t.norbsp[size_t(i)], 0, o[size_t(i)]);
            nstrs[size_t(g) * nspace + i] = c;
            n *= c;
        }
        gst[size_t(g)] = int32_t(total);
        total += n;
        // Tested after each group, before the total is stored as a 32-bit start in the next round
        // or after the loop.
        if (total > INT32_MAX) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(/1X,'***** ERROR, THE ORMAS STRINGS PASS THE 32-BIT INTEGER RANGE.')");
            abrt();
        }
        int32_t more = 0;
        pushco(o.data(), nspace, nel, maxo, mino, work.data(), more);
    }
    gst[size_t(count)] = int32_t(total);
    nstr = int32_t(total);
}

// The irrep of every string of the groups of one spin, its count per (group, irrep) and its rank.
void spin_irreps(const OrTables& t, int nel, int ngroup, const std::vector<int32_t>& occ, int nstr,
                 std::vector<int32_t>& isym, std::vector<int32_t>& nsymg, std::vector<int32_t>& rank,
                 std::vector<int32_t>& isst, std::vector<int32_t>& issmp) {
    const int nspace = t.nspace, nir = t.nir;
    isym.assign(size_t(nstr), 1);
    nsymg.assign(size_t(nir) * ngroup, 0);
    rank.assign(size_t(nstr), 0);
    std::vector<int32_t> s(size_t(nel) + 1);
    int32_t nirrep[3], start[3], row[8], sign[34];
    int32_t at = 0;
    for (int g = 0; g < ngroup; ++g) {
        const int32_t* o = occ.data() + size_t(g) * nspace;
        int64_t n = 1;
        for (int i = 0; i < nspace; ++i)
            n *= ispadet(t.binom.data() + t.iboff[size_t(i)], t.norbsp[size_t(i)], 0, o[i]);
        resetde(o, nspace, nel, t.mstart.data(), s.data());
        for (int64_t k = 0; k < n; ++k, ++at) {
            // A string without electrons keeps irrep 1 and skips the symmetry call.
            int32_t sym = 1;
            if (nel > 0)
                getsym1(IOFILE.iw, s.data(), t.nact, nel, t.orbsym.data(), t.ngen, sym, nirrep, start, row, sign);
            isym[size_t(at)] = sym;
            // The rank from 1 among strings of the same group and irrep, in string order. The CI
            // address of a beta string rests on it.
            rank[size_t(at)] = ++nsymg[size_t(sym - 1) + size_t(nir) * g];
            moveup2(o, nspace, nel, t.mstart.data(), s.data());
        }
    }
    // The strings of each group sorted by irrep: the numbers within the group.
    isst.assign(size_t(nir + 1) * ngroup, 0);
    issmp.assign(size_t(nstr), 0);
    // pos runs on through all groups, while the numbers put in issmp start again at 1 in each
    // group. base is the number of strings before the group.
    int32_t pos = 1, base = 0;
    for (int g = 0; g < ngroup; ++g) {
        int32_t count = 0;
        for (int s2 = 1; s2 <= nir; ++s2) {
            isst[size_t(s2 - 1) + size_t(nir + 1) * g] = pos;
            pos += nsymg[size_t(s2 - 1) + size_t(nir) * g];
            count += nsymg[size_t(s2 - 1) + size_t(nir) * g];
        }
        // The extra entry marks one past the group's last string, so each irrep ends where the
        // next start stands.
        isst[size_t(nir) + size_t(nir + 1) * g] = pos;
        std::vector<int32_t> seen(size_t(nir), 0);
        for (int32_t k = 1; k <= count; ++k) {
            const int sym = isym[size_t(base + k - 1)];
            // A counting sort that keeps the string order within an irrep. A first group with
            // irreps 1, 2, 1 has starts 1, 3, 4 and gives the list 1, 3, 2.
            issmp[size_t(isst[size_t(sym - 1) + size_t(nir + 1) * g] + seen[size_t(sym - 1)] - 1)] = k;
            ++seen[size_t(sym - 1)];
        }
        base += count;
    }
}

}  // namespace

// Builds the tables in order of need: binomials and symmetry, the groups of both spins, their
// allowed pairs, the irreps, the CI layout and last the count of beta replacements. mstart has
// nspace + 1 entries, orbitals count from 1, and the last entry must lie above nact.
void maktabs(int iw, bool print, int nspace, int na, int nb, const int32_t* mstart, const int32_t* mina,
             const int32_t* maxa, const int32_t* minb, const int32_t* maxb, const int32_t* mine, const int32_t* maxe,
             const int32_t* orbsym, int nact, int ngen, int istsym, bool fdirct, OrTables& t) {
    t = OrTables{};
    t.nspace = nspace, t.na = na, t.nb = nb, t.nact = nact;
    t.fdirct = fdirct ? 1 : 0;
    // Without generators the tables are built as for one, with state irrep 1, so nir is at least
    // 2.
    t.ngen = ngen < 1 ? 1 : ngen;
    t.istsym = ngen < 1 ? 1 : istsym;
    t.nir = 1 << t.ngen;
    const int nir = t.nir;
    t.mstart.assign(mstart, mstart + nspace + 1);
    t.mina.assign(mina, mina + nspace), t.maxa.assign(maxa, maxa + nspace);
    t.minb.assign(minb, minb + nspace), t.maxb.assign(maxb, maxb + nspace);
    t.mine.assign(mine, mine + nspace), t.maxe.assign(maxe, maxe + nspace);
    t.orbsym.assign(orbsym, orbsym + nact);
    t.norbsp.resize(size_t(nspace));
    t.maxab.resize(size_t(nspace));
    t.iboff.resize(size_t(nspace) + 1);
    int64_t off = 0;
    for (int i = 0; i < nspace; ++i) {
        t.norbsp[size_t(i)] = mstart[i + 1] - mstart[i];
        // One binomial table per space serves both spins, hence the larger maximum. The cap at the
        // orbital count keeps k within n for binom8.
        t.maxab[size_t(i)] = std::min(std::max(maxa[i], maxb[i]), t.norbsp[size_t(i)]);
        t.iboff[size_t(i)] = int32_t(off);
        off += int64_t(t.norbsp[size_t(i)] + 1) * (t.maxab[size_t(i)] + 1);
    }
    t.iboff[size_t(nspace)] = int32_t(off);
    t.binom.assign(size_t(off), 0);
    for (int i = 0; i < nspace; ++i)
        binom8(t.binom.data() + t.iboff[size_t(i)], t.norbsp[size_t(i)], t.maxab[size_t(i)]);

    // Symmetry tables.
    {
        int32_t nirrep[3], start[3], row[8], sign[34];
        t.partner.assign(size_t(nir), 1);
        t.prod.assign(size_t(nir) * nir, 1);
        gtab(t.ngen, t.istsym, t.partner.data(), nirrep, start, row, sign);
        gmul(t.ngen, t.prod.data(), nirrep, start, row, sign);
    }
    // Needs norbsp, iboff and binom, which are filled above.
    spin_groups(nspace, na, maxa, mina, t, t.occa, t.nstrsa, t.igsta, t.nga, t.nstra);
    spin_groups(nspace, nb, maxb, minb, t, t.occb, t.nstrsb, t.igstb, t.ngb, t.nstrb);

    // Allowed pairs of groups.
    const int nga = t.nga, ngb = t.ngb;
    t.igpair.assign(size_t(ngb) * nga, 0);
    int64_t allowed = 0;
    for (int ga = 1; ga <= nga; ++ga)
        for (int gb = 1; gb <= ngb; ++gb) {
            // A pair is allowed if alpha and beta electrons together keep to mine and maxe in
            // every space. With limits 2 to 4, occupations 1 and 2 pass, 0 and 1 do not.
            bool ok = true;
            for (int i = 0; i < nspace && ok; ++i) {
                const int e = t.occa[size_t(ga - 1) * nspace + i] + t.occb[size_t(gb - 1) * nspace + i];
                ok = e >= mine[i] && e <= maxe[i];
            }
            t.igpair[size_t(gb - 1) + size_t(ngb) * (ga - 1)] = ok ? 1 : 0;
            allowed += ok;
        }
    if (print) {
        fwrite(iw, "(/1X,'TOTAL NUMBER OF ALPHA-BETA GROUP ','COMBINATIONS = ',I12)", int64_t(nga) * ngb);
        fwrite(iw, "(1X,'OF THESE THE ALLOWED NUMBER OF ','COMBINATIONS   = ',I12)", allowed);
    }

    spin_irreps(t, nb, ngb, t.occb, t.nstrb, t.isymb, t.nsymgb, t.iposb, t.isstb, t.issmpb);
    // The alpha ranks are dropped: an alpha string is located by its row start in iciofa, so
    // addresses need the beta ranks alone.
    std::vector<int32_t> ranka;
    spin_irreps(t, na, nga, t.occa, t.nstra, t.isyma, t.nsymga, ranka, t.issta, t.issmpa);

    // The CI layout.
    t.iciofa.assign(size_t(t.nstra), 0);
    t.ibofsb.assign(size_t(nir) * ngb * nga, 0);
    int64_t nci = 0;
    std::vector<int32_t> counter(static_cast<size_t>(nir));
    for (int ga = 1; ga <= nga; ++ga) {
        for (int a = t.igsta[size_t(ga - 1)] + 1; a <= t.igsta[size_t(ga)]; ++a) {
            // Each alpha string owns a consecutive row holding the beta strings of the partner
            // irrep from the groups paired with ga. Its start is the length of all rows before.
            t.iciofa[size_t(a - 1)] = nci;
            const int sb = t.partner[size_t(t.isyma[size_t(a - 1)] - 1)];
            for (int gb = 1; gb <= ngb; ++gb)
                if (t.pair(gb, ga)) nci += t.nsymgb[size_t(sb - 1) + size_t(nir) * (gb - 1)];
        }
        // Offsets of the beta groups within a row, kept per irrep and per alpha group since the
        // allowed partners differ. If groups 1 to 3 have 4, 2 and 5 strings of an irrep and group
        // 2 is not allowed, group 3 starts at 4 and the row has 9. The groups must run in the same
        // order as in the row lengths.
        std::fill(counter.begin(), counter.end(), 0);
        for (int gb = 1; gb <= ngb; ++gb) {
            if (!t.pair(gb, ga)) continue;
            for (int s = 1; s <= nir; ++s) {
                t.ibofsb[size_t(s - 1) + size_t(nir) * (size_t(gb - 1) + size_t(ngb) * (ga - 1))] =
                    counter[size_t(s - 1)];
                counter[size_t(s - 1)] += t.nsymgb[size_t(s - 1) + size_t(nir) * (gb - 1)];
            }
        }
    }
    t.nci = nci;

    // The upward single replacements of the beta strings that stay within the beta groups.
    if (fdirct) {
        // In this mode no replacements are counted and nbexc holds the number of alpha groups.
        t.nbexc = nga;
        return;
    }
    int64_t count = 0;
    std::vector<int32_t> s(size_t(nb) + 1);
    std::vector<char> occ(size_t(nact) + 2);
    for (int gb = 0; gb < ngb; ++gb) {
        const int32_t* o = t.occb.data() + size_t(gb) * nspace;
        const int32_t n = t.igstb[size_t(gb + 1)] - t.igstb[size_t(gb)];
        resetde(o, nspace, nb, t.mstart.data(), s.data());
        for (int32_t k = 0; k < n; ++k) {
            std::fill(occ.begin(), occ.end(), 0);
            // Marks the occupied orbitals by their number from 1, so that the targets q can be
            // tested directly.
            for (int e = 0; e < nb; ++e) occ[size_t(s[size_t(e)])] = 1;
            // The electrons ascend, so sp, the space of p, moves forward over the string. The
            // search for the space of q can start there, because q lies above p.
            int sp = 0;
            for (int e = 0; e < nb; ++e) {
                const int p = s[size_t(e)];
                while (p >= t.mstart[size_t(sp + 1)]) ++sp;
                for (int q = p + 1; q <= nact; ++q) {
                    if (occ[size_t(q)]) continue;
                    int j = sp;
                    while (q >= t.mstart[size_t(j + 1)]) ++j;
                    // A replacement within one space leaves the group unchanged. Between spaces,
                    // the one losing the electron must stay at or above its minimum and the one
                    // gaining it at or below its maximum, otherwise the new string belongs to no
                    // beta group.
                    if (j == sp || (o[sp] - 1 >= minb[sp] && o[j] + 1 <= maxb[j])) ++count;
                }
            }
            moveup2(o, nspace, nb, t.mstart.data(), s.data());
        }
    }
    t.nbexc = count;
    if (print) fwrite(iw, "(/1X,'TOTAL NUMBER OF (B -> B`) WHERE  (B` > B)  = ',I12)", count);
}

}  // namespace korvid
