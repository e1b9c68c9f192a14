/*
 * Expands each structure into records that split its electrons into L chosen orbitals and a
 * remaining tail, then merges equal tails into shared nodes. gsymbo drives this: gsym_level
 * generates the records, stdfom brings each to a standard order, the comparison functions sort
 * them, and classes of equal tails become linked nodes. Sorting must come before the classes, and
 * the classes before the nodes, because each step relies on equal tails being neighbours. britab
 * is independent of this and numbers the orbital rotations with an optional input mask.
 */
#include "vb/symgroup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "vb/mapfile.h"
#include "vb/package.h"

namespace korvid {

namespace {

constexpr int64_t RECORD_AREA = 1000000;

// A record holds nel orbitals followed by five integers: the unpaired count u in the tail, the
// count t of tail orbitals whose pair partner is chosen, the sign parity, the structure number and
// L. The tail is ordered as unpaired, partners, then whole pairs.
int rec_L(const VbRecord& r, int nel) { return r[nel + 4]; }
int rec_u(const VbRecord& r, int nel) { return r[nel]; }
int rec_t(const VbRecord& r, int nel) { return r[nel + 1]; }

// U and K of the ordering rule at position p.
void order_weights(const VbRecord& r, int nel, int p, int s, int& U, int& K) {
    const int L = rec_L(r, nel), u = rec_u(r, nel), t = rec_t(r, nel);
    if (p <= L + u) {
        U = L + u - p;
        K = t;
    } else {
        U = 0;
        K = p <= L + u + t ? L + u + t - p : s % 2;
    }
}

// Positions are compared from the end of the record, spin role before orbital number. A record
// that reaches its chosen block first ranks higher, and once both have reached it they count as
// equal, so the chosen orbitals never influence the order.
int compare_from(const VbRecord& a, const VbRecord& b, int nel, int k) {
    const int La = rec_L(a, nel), Lb = rec_L(b, nel);
    for (int p = nel, s = 1; p >= k; --p, ++s) {
        const bool ca = p <= La, cb = p <= Lb;
        if (ca && cb) return 0;
        if (ca) return 1;
        if (cb) return -1;
        int Ua, Ka, Ub, Kb;
        order_weights(a, nel, p, s, Ua, Ka);
        order_weights(b, nel, p, s, Ub, Kb);
        if (Ua != Ub) return Ua > Ub ? 1 : -1;
        if (Ka != Kb) return Ka > Kb ? 1 : -1;
        if (a[p - 1] != b[p - 1]) return a[p - 1] > b[p - 1] ? 1 : -1;
    }
    return 0;
}

// Whether the rows at positions k..nel play the same spin roles in both records (unpaired,
// first or second of a pair), so that their expansion steps are the same. With unpaired
// electrons the ordering can leave an unpaired row and the partner of a chosen row equal on a
// tail; their expansion steps differ, so they do not share a node.
bool same_roles(const VbRecord& a, const VbRecord& b, int nel, int twos, int k) {
    for (int p = nel; p >= k - 1 && p >= 0; --p) {
        int ua, ta, pa, ub, tb, pb;
        btype(a, nel, twos, p, ua, ta, pa);
        btype(b, nel, twos, p, ub, tb, pb);
        if (ua != ub || ta != tb) return false;
    }
    return true;
}

}  // namespace

// Equivalent records must end up identical in their tails, or they would not share nodes. Only
// exchanges of unpaired orbitals touch the parity; reordering pairs, or the two orbitals within
// one, leaves it alone.
void stdfom(VbRecord& r, int nel, int L, int twos) {
    const int u = r[nel], t = r[nel + 1];
    const int cu = twos - u;
    // Unpaired orbitals ascending; each exchange changes the sign.
    for (int i = 0; i < u; ++i) {
        int m = i;
        for (int j = i + 1; j < u; ++j)
            if (r[L + j] < r[L + m]) m = j;
        if (m != i) {
            std::swap(r[L + i], r[L + m]);
            ++r[nel + 2];
        }
    }
    // Partners ascending, their chosen orbitals moving along.
    for (int i = 0; i < t; ++i) {
        int m = i;
        for (int j = i + 1; j < t; ++j)
            if (r[L + u + j] < r[L + u + m]) m = j;
        if (m != i) {
            std::swap(r[L + u + i], r[L + u + m]);
            // cu chosen unpaired orbitals open the record, so entry cu + i is the chosen mate of
            // tail partner i and has to move with it.
            std::swap(r[cu + i], r[cu + m]);
        }
    }
    // Remaining pairs: smaller orbital first, pairs by their first orbital.
    const int first = L + u + t;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int p = first; p + 1 < nel + 0 + 1 && p < nel; p += 2)
        pairs.push_back({std::min(r[p], r[p + 1]), std::max(r[p], r[p + 1])});
    std::stable_sort(pairs.begin(), pairs.end(), [](auto& x, auto& y) { return x.first < y.first; });
    for (size_t k = 0; k < pairs.size(); ++k) {
        r[first + 2 * k] = pairs[k].first;
        r[first + 2 * k + 1] = pairs[k].second;
    }
}

// Adds one record for each choice of L positions out of nel. With list 1 2 3 4, twos = 0 and L =
// 1, choosing position 1 gives the orbitals 1 | 2 | 3 4 with u = 0 and t = 1: orbital 2 is the
// partner and 3 4 a whole pair.
void gsym_level(int nel, int twos, int L, const int32_t* list, int strno, std::vector<VbRecord>& out) {
    const int npos = nel - twos;  // positions 1..npos are paired
    std::vector<int> q(L);
    for (int k = 0; k < L; ++k) q[k] = k + 1;
    auto chosen = [&](int p) { return std::find(q.begin(), q.end(), p) != q.end(); };
    auto mate = [&](int p) { return p % 2 == 1 ? p + 1 : p - 1; };
    while (true) {
        VbRecord r(nel + 5, 0);
        std::vector<int> cu, tp, cp, partner;
        int parity = 0;
        for (int p : q) {
            if (p > npos) {
                cu.push_back(p);
                // Counts the steps that bring this unpaired electron to the front. Since npos is
                // even, only the unpaired electrons it passes matter: choosing position 4 with 3
                // left behind gives 4 - 1 = 3, an odd parity.
                parity += p - int(cu.size());
            } else if (!chosen(mate(p))) {
                tp.push_back(p);
                partner.push_back(mate(p));
            } else if (p % 2 == 1) {
                // A pair chosen whole is entered once, through its odd position; the even one
                // falls through on purpose.
                cp.push_back(p);
            }
        }
        int w = 0;
        for (int p : cu) r[w++] = list[p - 1];
        for (int p : tp) r[w++] = list[p - 1];
        for (int p : cp) {
            r[w++] = list[p - 1];
            r[w++] = list[p];
        }
        int nu = 0;
        for (int p = npos + 1; p <= nel; ++p)
            if (!chosen(p)) {
                r[w++] = list[p - 1];
                ++nu;
            }
        for (int p : partner) r[w++] = list[p - 1];
        for (int p = 1; p < npos; p += 2)
            if (!chosen(p) && !chosen(p + 1)) {
                r[w++] = list[p - 1];
                r[w++] = list[p];
            }
        r[nel] = nu;
        r[nel + 1] = int32_t(tp.size());
        r[nel + 2] = parity;
        r[nel + 3] = strno;
        r[nel + 4] = L;
        stdfom(r, nel, L, twos);
        out.push_back(std::move(r));
        // Next increasing tuple, the first position slowest.
        int k = L - 1;
        while (k >= 0 && q[k] == nel - (L - 1 - k)) --k;
        if (k < 0) break;
        // Raise the rightmost position that still has room and reset those after it: for nel = 4,
        // L = 2 the order is 12, 13, 14, 23, 24, 34.
        ++q[k];
        for (int j = k + 1; j < L; ++j) q[j] = q[j - 1] + 1;
    }
}

int ibtdiff(const VbRecord& a, const VbRecord& b, int nel) { return compare_from(a, b, nel, 1); }
int kbtdiff(const VbRecord& a, const VbRecord& b, int nel, int k) { return compare_from(a, b, nel, k); }

// Describes the electrons behind position p: u unpaired, t whose pair partner is not among them,
// and the number of complete pairs. With nel = 4, L = 1, u = 0, t = 1, position 3 gives t = 1 and
// no pair, position 2 gives t = 0 and one pair.
void btype(const VbRecord& r, int nel, int /*twos*/, int p, int& u, int& t, int& pairs) {
    const int L = rec_L(r, nel), ur = rec_u(r, nel), tr = rec_t(r, nel);
    if (p <= L) {
        u = ur;
        t = tr;
    } else if (p <= L + ur) {
        u = L + ur - p;
        t = tr;
    } else if (p <= L + ur + tr) {
        u = 0;
        t = L + ur + tr - p;
    } else {
        u = 0;
        t = (nel - p) % 2;
    }
    pairs = (nel - p - u - t) / 2;
}

void gsymbo(int nel, int twos, const int32_t* lists, int nstr, std::vector<VbNode>& nodes, int c, int capacity) {
    std::vector<VbRecord> recs;
    int64_t area = 0;
    for (int L = 1; L <= std::min(c + 2, nel); ++L) {
        const int64_t per = int64_t(ncombi(nel, L)) * (nel + 5);
        for (int s = 0; s < nstr; ++s) {
            // The size is added and tested before the records are made, so an oversized expansion
            // stops before using the memory.
            area += per;
            if (area > RECORD_AREA) abort0("GSYMBO01");
            gsym_level(nel, twos, L, lists + int64_t(s) * nel, s + 1, recs);
        }
    }
    const int n = int(recs.size());
    // Shell sort with halving gaps.
    for (int g = n; g > 1;) {
        g /= 2;
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int j = 0; j + g < n; ++j)
                if (ibtdiff(recs[j], recs[j + g], nel) == 1) {
                    std::swap(recs[j], recs[j + g]);
                    swapped = true;
                }
        }
    }
    // Classes of the tails: cls[r][k] for positions k = 1..nel.
    std::vector<std::vector<int32_t>> cls(n, std::vector<int32_t>(nel + 2, 1));
    for (int k = nel; k >= 1; --k) {
        int cur = 1;
        if (n > 0) cls[0][k] = 1;
        for (int r = 1; r < n; ++r) {
            const int d = kbtdiff(recs[r - 1], recs[r], nel, k);
            // Class numbers grow by one along the sorted records whenever the tail or its spin
            // roles change, so they never decrease with r. The node loop depends on that.
            if (d == -1) ++cur;
            else if (d == 1) lwrite(6, "WRONG RESULTS");
            else if (!same_roles(recs[r - 1], recs[r], nel, twos, k)) ++cur;
            cls[r][k] = cur;
        }
    }
    // Nodes.
    std::vector<int32_t> last(nel + 1, 0);
    for (int r = 0; r < n; ++r) {
        const VbRecord& rec = recs[r];
        const int L = rec_L(rec, nel);
        for (int i = 1; i <= nel; ++i) {
            const int v = nel - i + 1;
            int uv, tv, pv, uw, tw, pw;
            btype(rec, nel, twos, v, uv, tv, pv);
            btype(rec, nel, twos, v - 1, uw, tw, pw);
            const int32_t next = v > 1 ? cls[r][v - 1] : 1;
            // The walk ends at the chosen block, which becomes a single closing node.
            if (v == L) {
                int32_t packed = 0, mult = 1;
                // Chosen orbitals are packed in base 64, the first one lowest: 3 and 5 give 3 + 5
                // * 64 = 323. Orbital numbers must stay below 64 to remain distinct, and five of
                // them still fit into 32 bits.
                for (int k = 0; k < L; ++k, mult *= 64) packed += rec[k] * mult;
                const int32_t e = lookup({i - 1, uv, tv, nel, twos, 0});
                // The structure number carries the sign of the record, negative for odd parity,
                // which is why numbering starts at 1.
                const int32_t tag = (rec[nel + 2] % 2 != 0) ? -rec[nel + 3] : rec[nel + 3];
                nodes.push_back({packed, e, tag, next, 1});
                if (int(nodes.size()) > capacity) abort0("TRNODE01");
                break;
            }
            // last[i] is the highest class already written at step i. A class not above it has its
            // node, so records with equal tails share one.
            if (cls[r][v] <= last[i]) continue;
            const int32_t e = lookup({i - 1, uv, tv, i, uw, tw});
            nodes.push_back({rec[v - 1], e, cls[r][v], next, 0});
            if (int(nodes.size()) > capacity) abort0("TRNODE01");
            last[i] = cls[r][v];
        }
    }
}

// Rotations i, j with j different from i are numbered row by row: nact = 2, ngrp = 3 gives (1,2),
// (1,3), (2,1), (2,3) as 1 to 4. A masked pair keeps its number and only gets mask 0, so the
// numbering does not depend on the input.
BrillouinTable britab(int nact, int ngrp) {
    if (nact > 100 || ngrp > 100) abort0("BRITAB0001");
    std::vector<std::vector<int32_t>> m(nact + 1, std::vector<int32_t>(ngrp + 1, 1));
    for (int i = 1; i <= std::min(nact, ngrp); ++i) m[i][i] = 0;
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$BRILLMASK", 10, found, 0);
    if (found == 1) {
        std::string line;
        int n = 0;
        if (vbread_line(IOENGI_UNIT, line)) n = std::atoi(line.c_str());
        for (int k = 0; k < n && vbread_line(IOENGI_UNIT, line); ++k) {
            for (char& c : line)
                if (c == ',') c = ' ';
            int i = 0, j = 0;
            // A line that does not parse or is out of range is ignored but still uses up one of
            // the n lines.
            if (std::sscanf(line.c_str(), "%d %d", &i, &j) == 2 && i >= 1 && i <= nact && j >= 1 && j <= ngrp)
                m[i][j] = 0;
        }
    }
    BrillouinTable t;
    t.number.assign(size_t(nact) * ngrp, 0);
    t.partners.assign(size_t(nact) * ngrp, 0);
    for (int i = 1; i <= nact; ++i) {
        int np = 0;
        for (int j = 1; j <= ngrp; ++j) {
            if (j == i) continue;
            ++t.nrot;
            if (t.nrot > 10000) abort0("BRITAB0001");
            t.pairs.push_back({i, j});
            t.number[size_t(i - 1) * ngrp + j - 1] = t.nrot;
            // Partners are stored without gaps, so unused places at the end of a row stay 0.
            t.partners[size_t(i - 1) * ngrp + np++] = j;
            t.mask.push_back(m[i][j] != 0 ? 1 : 0);
        }
    }
    return t;
}

}  // namespace korvid
