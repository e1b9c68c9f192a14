// Determinant strings: lexical addresses, single replacements and counts; the abelian group
// tables of the determinant codes.
#include "ci/detstr.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/format.h"

namespace korvid {

// Numbers, steps through and edits the orbital strings that make up determinants, and multiplies
// irreps of small abelian groups through rows of signs. binom6 fills the table that posdet and
// detval read, so it has to run first with the same norb; entries with j > i stay unwritten.
// posdet and advanc share one lexical order: advancing the lowest string a-1 times gives the
// string of address a, which is how detval undoes an index. The group routines refill the caller's
// tables through getdata and then look for the row that matches a product.
void binom6(int32_t* table, int norb) {
    const int w = norb + 1;
    for (int i = 0; i <= norb; ++i) table[i] = table[i + w * i] = 1;
    for (int i = 1; i <= norb; ++i)
        for (int j = 1; j < i; ++j) table[i + w * j] = table[(i - 1) + w * j] + table[(i - 1) + w * (j - 1)];
}

int32_t posdet(int norb, int nel, const int32_t* str, const int32_t* table) {
    const int w = norb + 1;
    int32_t address = 1;
    int prev = 0;
    for (int k = 1; k <= nel; ++k) {
        const int o = str[k - 1];
        // Each orbital m skipped at position k stands for C(norb-m, nel-k) strings that come
        // earlier. With norb = 4 and the string {2, 3}, m = 1 adds C(3, 1) = 3, so the address is
        // 4, after 12, 13 and 14. A valid ascending string keeps norb-m above nel-k, so the
        // unwritten part of the table is not read.
        for (int m = prev + 1; m < o; ++m) address += table[(norb - m) + w * (nel - k)];
        prev = o;
    }
    return address;
}

void advanc(int32_t* str, int nel, int norb) {
    if (nel <= 0) return;
    if (str[nel - 1] < norb) {
        ++str[nel - 1];
        return;
    }
    // The last entry already sits at norb, so the rightmost gap is sought: the entry below it goes
    // up by one and the rest is packed right behind it. With norb = 4, {1, 4} becomes {2, 3}.
    for (int p = nel - 1; p >= 1; --p) {
        if (str[p] - str[p - 1] > 1) {
            ++str[p - 1];
            for (int q = p; q < nel; ++q) str[q] = str[q - 1] + 1;
            return;
        }
    }
    // The last string: callers do not use what follows.
    ++str[nel - 1];
}

void ret1det(const int32_t* old, int32_t* new_, int nel, int ipos, int neworb, int nshift, int kpos, int32_t& nperm) {
    const int32_t* act = old + nshift;  // active entries act[0..nel-1]
    const int r = ipos - nshift;        // relative position of the removed electron
    const int removed = act[r - 1];
    // Moving down, the removed electron lies at or above kpos, so the entries from kpos up to it
    // slide one place to make room. Moving up, kpos has counted the removed electron too, hence
    // kpos-2 and the extra -1 in nperm. Moving orbital 1 to 3 in {1, 2, 4} has kpos = 3 and gives
    // {2, 3, 4} with nperm = 1.
    if (neworb < removed) {
        for (int k = 1; k < kpos; ++k) new_[k - 1] = act[k - 1] - nshift;
        new_[kpos - 1] = neworb - nshift;
        int at = kpos;
        for (int k = kpos; k <= nel; ++k) {
            if (k == r) continue;
            new_[at++] = act[k - 1] - nshift;
        }
        nperm = r - kpos;
    } else {
        int at = 0;
        for (int k = 1; k < kpos; ++k) {
            if (k == r) continue;
            new_[at++] = act[k - 1] - nshift;
        }
        new_[kpos - 2] = neworb - nshift;
        for (int k = kpos; k <= nel; ++k) new_[k - 1] = act[k - 1] - nshift;
        nperm = kpos - 1 - r;
    }
}

void reord(int ipos, int jpos, int32_t* str, int neworb, int32_t& nperm) {
    if (ipos == jpos + 1) {
        nperm = 0;
    } else if (ipos < jpos) {
        for (int k = jpos; k > ipos; --k) str[k - 1] = str[k - 2];
        str[ipos - 1] = neworb;
        nperm = jpos - ipos;
    } else {
        // Entries after jpos close the hole, and neworb lands just before position ipos. {1, 2, 4}
        // with position 1 overwritten by 3 has ipos = 3 and becomes {2, 3, 4}, nperm = 1.
        for (int k = jpos; k < ipos - 1; ++k) str[k - 1] = str[k];
        str[ipos - 2] = neworb;
        nperm = ipos - jpos - 1;
    }
}

void detval(int index, int na, int nb, int norb, int32_t* stra, int32_t* strb, int32_t* occa, int32_t* occb,
            const int32_t* table) {
    const int nstrb = bincoef(table, norb, norb, nb);
    const int ia = (index - 1) / nstrb + 1;
    // The beta address runs fastest. With nstrb = 6, index 12 gives ia = 2 and a remainder of 0,
    // which stands for ib = 6.
    int ib = index % nstrb;
    if (ib == 0) ib = nstrb;
    for (int k = 0; k < na; ++k) stra[k] = k + 1, strb[k] = 0;
    for (int k = 0; k < nb; ++k) strb[k] = k + 1;
    // Both strings are reached by stepping from the lowest one, so the cost grows with the
    // addresses.
    for (int k = 1; k < ia; ++k) advanc(stra, na, norb);
    for (int k = 1; k < ib; ++k) advanc(strb, nb, norb);
    for (int o = 0; o < norb; ++o) occa[o] = occb[o] = 0;
    for (int k = 0; k < na; ++k) occa[stra[k] - 1] = 1;
    for (int k = 0; k < nb; ++k) occb[strb[k] - 1] = 1;
}

void cortra(int32_t* list, int n, int k) {
    // Copying upward through the list is what lets source and target overlap.
    for (int i = 0; i < n - k; ++i) list[i] = list[i + k];
}

int32_t icomb(int n, int k) {
    const int m = std::max(k, n - k), l = std::min(k, n - k);
    long double x = 1.0L;
    for (int i = m + 1; i <= n; ++i) x *= i;
    for (int d = 1; d <= l; ++d) x *= 1.0L / d;
    // The factors 1/d are rounded, so the product can end just below the integer; the 0.01 keeps
    // the truncation from losing one.
    return int32_t(x + 0.01L);
}

namespace {

// C(n, k) exactly in 128 bits; -1 when it does not fit.
__int128 wide_comb(int n, int k) {
    if (k < 0 || k > n) return 0;
    k = std::min(k, n - k);
    __int128 c = 1;
    const __int128 cap = __int128(1) << 120;
    for (int i = 1; i <= k; ++i) {
        c = c * (n - k + i) / i;  // exact: c holds C(n-k+i, i) after the step
        if (c > cap) return -1;
    }
    return c;
}

}  // namespace

int32_t numcsf(int nel, int norb, double s) {
    const int nb = int(nel / 2.0 - s + 0.0001);
    const int na = int(nel / 2.0 + s + 0.0001);
    const int mult = int(2.0 * s + 1.001);
    // The conversion to int truncates toward zero, so a slightly negative nb can pass as 0. For
    // nel = 1 and s = 1, nb comes out as 0 and only the test 2s > nel rejects the case.
    if (nb < 0 || norb - na < 0 || 2.0 * s > nel) return 0;
    const __int128 c1 = wide_comb(norb + 1, norb - na), c2 = wide_comb(norb + 1, nb);
    if (c1 < 0 || c2 < 0) return -1;
    // The Weyl product in 128 bits; the quotient must still fit a 32-bit integer.
    const __int128 lim = (__int128(1) << 126) / (c2 > 0 ? c2 : 1);
    // Checked by division beforehand, so that the triple product below stays within 2^126.
    if (c1 > 0 && c1 * mult > lim) return -1;
    // Two electrons in two orbitals with s = 0 give 1 * 3 * 3 / 3 = 3 functions.
    const __int128 count = __int128(mult) * c1 * c2 / (norb + 1);
    if (count > std::numeric_limits<int32_t>::max()) return -1;
    return int32_t(count);
}

// ---- Group tables ----

void getdata(int32_t* nirrep, int32_t* start, int32_t* sign) {
    // clang-format off
    static const int32_t signs[34] = {
        1, -1,                                                   // one generator
        1, 1,  1, -1,  -1, 1,  -1, -1,                           // two
        1, 1, 1,  1, -1, -1,  -1, 1, -1,  -1, -1, 1,             // three: irreps 1 to 4
        -1, -1, -1,  -1, 1, 1,  1, -1, 1,  1, 1, -1};            //        irreps 5 to 8
    // clang-format on
    nirrep[0] = 2, nirrep[1] = 4, nirrep[2] = 8;
    // Starts are 1-based and follow from the row sizes: 1 + 2*1 = 3, 3 + 4*2 = 11, and 11 + 8*3 -
    // 1 = 34 ends the table.
    start[0] = 1, start[1] = 3, start[2] = 11;
    for (int k = 0; k < 34; ++k) sign[k] = signs[k];
}

namespace {

// Row of irrep i (1-based) of the table for ngen generators.
inline const int32_t* row_of(const int32_t* start, const int32_t* sign, int ngen, int i) {
    return sign + (start[ngen - 1] - 1) + ngen * (i - 1);
}

}  // namespace

// Tries each j until the product of rows i and j equals the target row. The rows of a group are
// closed under multiplication and each is its own inverse, so exactly one j fits. For two
// generators and target 4 the partners of 1 to 4 are 4, 3, 2, 1. row is scratch for ngen values.
void gtab(int ngen, int target, int32_t* partner, int32_t* nirrep, int32_t* start, int32_t* row, int32_t* sign) {
    getdata(nirrep, start, sign);
    const int nir = nirrep[ngen - 1];
    const int32_t* t = row_of(start, sign, ngen, target);
    for (int i = 1; i <= nir; ++i) {
        const int32_t* ri = row_of(start, sign, ngen, i);
        for (int j = 1; j <= nir; ++j) {
            const int32_t* rj = row_of(start, sign, ngen, j);
            bool same = true;
            for (int g = 0; g < ngen; ++g) {
                row[g] = ri[g] * rj[g];
                if (row[g] != t[g]) same = false;
            }
            if (same) {
                partner[i - 1] = j;
                break;
            }
        }
    }
}

void gmul(int ngen, int32_t* prod, int32_t* nirrep, int32_t* start, int32_t* row, int32_t* sign) {
    getdata(nirrep, start, sign);
    const int nir = nirrep[ngen - 1];
    for (int i = 1; i <= nir; ++i)
        for (int j = 1; j <= nir; ++j) {
            const int32_t *ri = row_of(start, sign, ngen, i), *rj = row_of(start, sign, ngen, j);
            for (int g = 0; g < ngen; ++g) row[g] = ri[g] * rj[g];
            for (int k = 1; k <= nir; ++k) {
                const int32_t* rk = row_of(start, sign, ngen, k);
                bool same = true;
                for (int g = 0; g < ngen; ++g) same = same && rk[g] == row[g];
                if (same) {
                    prod[(i - 1) + nir * (j - 1)] = k;
                    break;
                }
            }
        }
}

void getsym1(int iw, const int32_t* str, int norb, int nel, const int32_t* orbsym, int ngen, int32_t& isym,
             int32_t* nirrep, int32_t* start, int32_t* row, int32_t* sign) {
    (void)norb;
    getdata(nirrep, start, sign);
    // Row of ones is irrep 1, so an empty string, or one with each irrep occurring an even number
    // of times, ends there.
    for (int g = 0; g < ngen; ++g) row[g] = 1;
    for (int k = 0; k < nel; ++k) {
        const int32_t* r = row_of(start, sign, ngen, orbsym[str[k] - 1]);
        for (int g = 0; g < ngen; ++g) row[g] *= r[g];
    }
    const int nir = nirrep[ngen - 1];
    for (int i = 1; i <= nir; ++i) {
        const int32_t* r = row_of(start, sign, ngen, i);
        bool same = true;
        for (int g = 0; g < ngen; ++g) same = same && r[g] == row[g];
        if (same) {
            isym = i;
            return;
        }
    }
    // isym keeps its old value on this path.
    lwrite(iw, "ELEMENT NOT IDENTIFIED");
}

void c1det(int32_t* orbsym, Lab4* label, int n) {
    for (int i = 0; i < n; ++i) orbsym[i] = 1, label[i] = Lab4("A");
}

namespace {

struct DetGroup {
    const char* name;
    int ngen;
    const char* labels[8];
};
// The position in this list is the group index minus one, and the labels must stand in the row
// order of getdata, since the irrep number selects both.
const DetGroup DETGROUPS[8] = {
    {"C1", 1, {"A", "", "", "", "", "", "", ""}},
    {"CI", 1, {"AG", "AU", "", "", "", "", "", ""}},
    {"CS", 1, {"A'", "A\"", "", "", "", "", "", ""}},
    {"C2", 1, {"A", "B", "", "", "", "", "", ""}},
    {"D2", 2, {"A", "B1", "B2", "B3", "", "", "", ""}},
    {"C2V", 2, {"A1", "A2", "B1", "B2", "", "", "", ""}},
    {"C2H", 2, {"AG", "BG", "BU", "AU", "", "", "", ""}},
    {"D2H", 3, {"AG", "B1G", "B2G", "B3G", "AU", "B1U", "B2U", "B3U"}},
};

}  // namespace

int detgroup_index(const Word8& group) {
    for (int g = 0; g < 8; ++g)
        if (group == DETGROUPS[g].name) return g + 1;
    return 0;
}

// The index must be 1 to 8; a 0 from detgroup_index has to be handled before this call.
int detgroup_ngen(int index) { return DETGROUPS[index - 1].ngen; }

Word8 detgroup_label(int index, int irrep) {
    if (index < 1 || index > 8 || irrep < 1 || irrep > 8) return Word8("");
    return Word8(DETGROUPS[index - 1].labels[irrep - 1]);
}

}  // namespace korvid
