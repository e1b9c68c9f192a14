// Coupling tables of the reference CI: every single replacement between reference determinants
// and through the single-replacement space (GMCCC0), the 2 Sz of the reference determinants
// (GMC2SZ) and the spin-flip replacements (GMCCCS).
#include <algorithm>
#include <vector>

#include "core/files.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"

namespace korvid {

namespace {

// Writes one group as three records: the two entry counts, the plus list and the minus list. width
// is the number of integers per entry, so 6 integers of width 3 give a count of 2. An empty list
// still gets its record, which keeps os_cc_next in step.
void write_group(int unit, const std::vector<int32_t>& plus, const std::vector<int32_t>& minus, int width) {
    const int32_t head[2] = {int32_t(plus.size() / size_t(width)), int32_t(minus.size() / size_t(width))};
    os_lab_write(unit, 2, head);
    os_lab_write(unit, int64_t(plus.size()), plus.data());
    os_lab_write(unit, int64_t(minus.size()), minus.data());
}

void write_end(int unit) {
    // A real count cannot be negative, so -1 is free to mark the end of the groups.
    const int32_t end[2] = {-1, -1};
    os_lab_write(unit, 2, end);
}

// The replacements a+_j a_i of occ that reach a reference determinant; same_sym adds the
// symmetry condition.
void replacements(int32_t* occ, const std::vector<int32_t>& pos, bool same_sym, std::vector<int32_t>& plus,
                  std::vector<int32_t>& minus) {
    const int n = OSGLOBAL.nso;
    const Ossomo& so = OSSOMO;
    plus.clear();
    minus.clear();
    bool below = false;  // parity of the occupied spin orbitals before i
    for (int i = 1; i <= n; ++i) {
        if (!occ[i - 1]) continue;
        // With i emptied first, j = i passes the occupation test below, so the unchanged
        // determinant is offered too. Its sign is plus, because the electrons below i are then
        // counted twice.
        occ[i - 1] = 0;
        bool sign = below;
        for (int j = 1; j <= n; ++j) {
            if (occ[j - 1]) {
                // Each electron that j passes flips the sign. With 1 and 2 occupied, i = 1 and j =
                // 3, below is false and passing 2 flips once, so the entry goes to minus.
                sign = !sign;
                continue;
            }
            if (so.mospn[size_t(j)] != so.mospn[size_t(i)]) continue;
            if (same_sym && so.sym[size_t(j)] != so.sym[size_t(i)]) continue;
            occ[j - 1] = 1;
            int32_t w = 0;
            os_occ2det0(w, occ, 0);
            // pos is indexed by walk number less one and holds 0 for a walk that is not a
            // reference determinant.
            const int32_t at = w > 0 ? pos[size_t(w - 1)] : 0;
            if (at > 0) {
                auto& list = sign ? minus : plus;
                // An entry is the emptied spin orbital, the filled one and the reference position,
                // in that order; the sign is held by the choice of list.
                list.push_back(i);
                list.push_back(j);
                list.push_back(at);
            }
            occ[j - 1] = 0;
        }
        occ[i - 1] = 1;
        below = !below;
    }
}

}  // namespace

// Reads the next group into plus and minus, and returns false at the end mark with both lists
// untouched. width must be the one used for writing: 3 for the os_make_cc0 file, 1 for the groups
// of os_make_cc0_s2.
bool os_cc_next(int unit, std::vector<int32_t>& plus, std::vector<int32_t>& minus, int width) {
    int32_t head[2];
    os_lab_read(unit, 2, head);
    if (head[0] < 0) return false;
    plus.resize(size_t(head[0]) * size_t(width));
    minus.resize(size_t(head[1]) * size_t(width));
    os_lab_read(unit, int64_t(plus.size()), plus.data());
    os_lab_read(unit, int64_t(minus.size()), minus.data());
    return true;
}

void os_make_cc0(const std::vector<int32_t>& ref, const std::vector<int32_t>& pos) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_make_cc0 ", 48);
        ut_init_time();
    }
    const int ndet = OSGMCPT.ndet, n = OSGLOBAL.nso, me = PAR.me, np = std::max<int>(PAR.nproc, 1);
    const int unit = OSLUN.cc0;
    seqrew(unit);
    std::vector<int32_t> occ(size_t(std::max(n, 1))), plus, minus;
    // The determinants are dealt out in turn: with np = 3 and me = 1 this process takes 2, 5, 8
    // and so on. Each one gets a group, even an empty one, so groups can be matched to
    // determinants by counting.
    for (int i = me + 1; i <= ndet; i += np) {
        os_det2occ0(ref[size_t(i - 1)], occ.data(), 0);
        replacements(occ.data(), pos, true, plus, minus);
        write_group(unit, plus, minus, 3);
    }
    const int32_t nk = OSGRAPH.ndci[0];
    for (int32_t k = me + 1; k <= nk; k += np) {
        os_det2occ0(k, occ.data(), -2);
        replacements(occ.data(), pos, false, plus, minus);
        // Here empty groups are dropped and k is not stored, so a group cannot be traced back to
        // its walk.
        if (!plus.empty() || !minus.empty()) write_group(unit, plus, minus, 3);
    }
    write_end(unit);
    if (timed) ut_report_time();
}

// Nothing is divided by process here: a caller handles every determinant and writes complete
// files, unlike in os_make_cc0.
void os_make_cc0_s2(const std::vector<int32_t>& ref, const std::vector<int32_t>& pos) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_make_cc0_s2 ", 45);
        ut_init_time();
    }
    const int ndet = OSGMCPT.ndet, n = OSGLOBAL.nso;
    const Ossomo& so = OSSOMO;
    std::vector<int32_t> occ(size_t(std::max(n, 1))), sz(size_t(std::max(ndet, 1))), plus, minus;
    for (int i = 0; i < ndet; ++i) {
        os_det2occ0(ref[size_t(i)], occ.data(), 0);
        sz[size_t(i)] = os_det_sz2(occ.data());
    }
    seqrew(OSLUN.sz2);
    os_lab_write(OSLUN.sz2, ndet, sz.data());
    const int unit = OSLUN.ccs;
    seqrew(unit);
    const int32_t nk = OSGRAPH.ndci[0];
    for (int32_t k = 1; k <= nk; ++k) {
        os_det2occ0(k, occ.data(), -2);
        plus.clear();
        minus.clear();
        bool below = false;
        for (int a = 1; a <= n; ++a) {
            if (!occ[size_t(a - 1)]) continue;
            if (so.mospn[size_t(a)] == 1) {
                // The electron stays in its orbital and moves from spin 1 to the spin orbital that
                // map[2] gives; if that one is occupied, no flip is possible.
                const int b = so.map[2][size_t(so.orb[size_t(a)])];
                if (!occ[size_t(b - 1)]) {
                    occ[size_t(a - 1)] = 0;
                    bool sign = below;
                    // Counts the electrons below b with a already removed, which holds for b on
                    // either side of a. For a = 1, b = 3 and 2 occupied, one flip gives minus.
                    for (int x = 1; x < b; ++x)
                        if (occ[size_t(x - 1)]) sign = !sign;
                    occ[size_t(b - 1)] = 1;
                    int32_t w = 0;
                    os_occ2det0(w, occ.data(), 0);
                    const int32_t at = w > 0 ? pos[size_t(w - 1)] : 0;
                    if (at > 0) (sign ? minus : plus).push_back(at);
                    occ[size_t(b - 1)] = 0;
                    occ[size_t(a - 1)] = 1;
                }
            }
            below = !below;
        }
        // Only positions are stored, hence width 1.
        if (!plus.empty() || !minus.empty()) write_group(unit, plus, minus, 1);
    }
    write_end(unit);
    if (timed) ut_report_time();
}

}  // namespace korvid
