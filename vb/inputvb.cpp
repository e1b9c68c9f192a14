/*
 * Turns electron counts, the method values in GENCTL and the package keywords into electron
 * groups, orbital assignments, rotation flags and work-array offsets. Group numbers are 1-based,
 * and GENCTL and ROTADD carry state from one step to the next. The groups have to be formed first,
 * because the spin vector, the LMO start and the later checks read mele and method. The orbital
 * counts in mlorbit must be final before the orbital tables and the partition are built from them.
 * Failed checks mostly end the run through abort0 with an INPUTVB code; a few only print.
 */
#include "vb/inputvb.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"

namespace korvid {

namespace {

// One integer from the line after a keyword; false when absent, `bad` set when unreadable.
bool keyword_int(const std::string& key, int& value, bool& bad) {
    // Only the leading integer of the line counts, so "12 abc" gives 12. On the unreadable paths
    // `value` keeps what it held before, so a caller has to test `bad` before using it.
    bad = false;
    int32_t found = 0;
    loctor(IOENGI_UNIT, key, int(key.size()), found, 0);
    if (found == 0) return false;
    std::string line;
    if (!vbread_line(IOENGI_UNIT, line)) {
        bad = true;
        return true;
    }
    char* end = nullptr;
    const long v = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || v < INT32_MIN || v > INT32_MAX) {
        bad = true;
        return true;
    }
    value = int(v);
    return true;
}

}  // namespace

// The VB groups arrive from index 2 on, which leaves index 1 for a method-1 group that takes the
// remaining electrons. With 10 electrons and mele[2] = 4, group 1 gets 6 electrons and 3 orbitals,
// and ng becomes 2.
void vb_groups(int nelec) {
    auto& g = GENCTL;
    if (g.mele[2] > nelec && g.mtype >= 2 && g.mtype != 5) {
        lwrite(6, "THE VB GROUP HAS", g.mele[2], " ELECTRON(S)");
        lwrite(6, "AND THE MOLECULE HAS ONLY ", nelec, " ELECTORN(S)");
        abort0("INPUTVB03");
    }
    if (g.mtype >= 2 && g.mtype <= 4) {
        // No electrons remain for a method-1 group, so the VB group moves down to index 1 and
        // stands alone.
        if (g.mele[2] == nelec) {
            g.mele[1] = g.mele[2];
            g.mlorbit[1] = g.mlorbit[2];
            g.method[1] = g.method[2];
            g.ng = 1;
        } else {
            g.ng = 2;
            g.mele[1] = nelec - g.mele[2];
            g.mlorbit[1] = g.mele[1] / 2;
            g.method[1] = 1;
        }
    } else if (g.mtype == 6) {
        const int n = g.ngmeth;
        int s = 0;
        for (int k = 2; k <= n; ++k) s += g.mele[k];
        if (s == nelec) {
            // The shift must run upwards: entry k is copied to k - 1 before the next step
            // overwrites it.
            for (int k = 2; k <= n; ++k) {
                g.mele[k - 1] = g.mele[k];
                g.mlorbit[k - 1] = g.mlorbit[k];
                g.method[k - 1] = g.method[k];
            }
            g.ng = n - 1;
        } else {
            g.ng = n;
            g.mele[1] = nelec - s;
            g.mlorbit[1] = g.mele[1] / 2;
            g.method[1] = 1;
        }
    } else if (g.mtype == 5) {
        const int n = g.ngmeth;
        g.ng = n;
        for (int k = 2; k <= n; ++k) {
            g.mele[k] = 2;
            g.method[k] = 2;
        }
        g.method[1] = 1;
        // Groups 2 to n hold one pair each, 2(n - 1) electrons together. With nelec = 10 and n = 4
        // they hold 6, and group 1 keeps 10 - 8 + 2 = 4.
        g.mele[1] = nelec - 2 * n + 2;
        g.mlorbit[1] = g.mele[1] / 2;
    }
}

std::vector<int32_t> vb_group_spins(int ng, int nunp) {
    std::vector<int32_t> spins(ng + 1, 0);
    if (ng < 1) return spins;
    spins[ng] = nunp;
    // The last group has the unpaired electrons by default, but an earlier group with an odd
    // electron count takes them over. Two such groups would both get nunp, and the sum check in
    // vb_orbital_tables then stops the run when nunp is not 0.
    for (int j = 1; j < ng; ++j) {
        if (GENCTL.mele[j] % 2 != 0) {
            spins[j] = nunp;
            spins[ng] = 0;
        }
    }
    return spins;
}

std::vector<int32_t> vb_lmo_start(int nocc, int nbasis, int ng, const std::vector<int32_t>& spins) {
    std::vector<int32_t> t(std::max(nbasis, nocc) + 1, 0);
    for (int o = 1; o <= nocc; ++o) t[o] = 1;
    int next = nocc;
    // Orbitals are handed out from the highest occupied one down, last group first. With nocc = 5,
    // mele = 6 and 4 and no spins, group 2 gets orbitals 5 and 4, group 1 gets 3, 2 and 1.
    // Orbitals that no group asks for keep the initial value 1.
    for (int k = ng; k >= 1; --k) {
        const int take = (GENCTL.mele[k] + spins[k]) / 2;
        for (int q = 0; q < take; ++q) {
            if (next < 1) abort0("INPUTVBTMP");
            t[next--] = k;
        }
    }
    return t;
}

void vb_pass_keywords() {
    int v = 0;
    bool bad = false;
    // `v` is shared by all the calls, so without the !bad test an unreadable line would store the
    // previous keyword's number. These switches keep their old value in that case, whereas
    // $ROTATION and $ECONV stop the run.
    if (keyword_int("$FROZEN", v, bad) && !bad) GENCTL.frozen = v;
    if (keyword_int("$CIONLY", v, bad) && !bad) GENCTL.lcionly = v;
    if (keyword_int("$NOBIAS", v, bad) && !bad) GENCTL.nobias = v;
    if (keyword_int("$ROTATION", v, bad)) {
        if (bad) {
            lwrite(6, "ERROR IN $ROTATION");
            abort0("INPUTVB10");
        }
        // Any negative count becomes 1, while 0 is stored as it is.
        GENCTL.nitrot = v < 0 ? 1 : v;
    }
    if (keyword_int("$ECONV", v, bad)) {
        if (bad) {
            lwrite(6, "ERROR IN $ECONV");
            abort0("INPUTVB11");
        }
        GENCTL.iconv = v;
        lwrite(6, "");
        fwrite(6, "(A)", std::string_view(" MACROITERATION CONVERGENCE TOLERANCE"));
        fwrite(6, "(1X,'ALTERED TO 10.00**(-',I1,').')", v);
        lwrite(6, "");
    }
    if (keyword_int("$HYBRID", v, bad) && !bad) GENCTL.hybrid = v;
    if (keyword_int("$PRINTALL", v, bad) && !bad) GENCTL.prtall = v;
}

std::vector<int32_t> vb_rotation_pairs(int ng) {
    const int top = ng + 1;
    // Slot 0 is unused. With ng = 2 the virtual space is group 3, and the pairs (1,2), (1,3) and
    // (2,3) sit at 1, 2 and 3 of a table of 4.
    std::vector<int32_t> t(size_t(top) * (top - 1) / 2 + 1, 0);
    auto at = [&](int i, int j) -> int32_t& { return t[size_t(j - 1) * (j - 2) / 2 + i]; };
    for (int k = 1; k <= ng; ++k)
        if (GENCTL.method[k] == 1) at(k, top) = 1;
    // Freezing marks each pair of groups in which at least one has method 1; their pairs with the
    // virtual space are already marked above.
    if (GENCTL.frozen == 1)
        for (int j = 2; j <= ng; ++j)
            for (int i = 1; i < j; ++i)
                if (GENCTL.method[i] == 1 || GENCTL.method[j] == 1) at(i, j) = 1;
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$NOTROT", 7, found, 0);
    if (found == 1) {
        std::string line;
        if (!vbread_line(IOENGI_UNIT, line)) {
            lwrite(6, "ERROR IN $NOTROT");
            abort0("INPUTVB12");
        }
        // A count line that does not start with a number gives 0 here, so no pairs are read. Each
        // pair then needs its own line with the two numbers separated by blanks.
        const int c = std::atoi(line.c_str());
        for (int q = 0; q < c; ++q) {
            int i = 0, j = 0;
            if (!vbread_line(IOENGI_UNIT, line) || std::sscanf(line.c_str(), "%d %d", &i, &j) != 2) {
                lwrite(6, "ERROR IN $NOTROT");
                abort0("INPUTVB12");
            }
            // Equal numbers have no slot of their own: at(2, 2) would give index 2, which is the
            // flag of pair (1,3).
            if (i == j) continue;
            // Group numbers beyond the virtual space would mark a pair that does not exist.
            if (std::min(i, j) < 1 || std::max(i, j) > top) {
                lwrite(6, "ERROR IN $NOTROT: GROUP NUMBERS", i, j, "OUTSIDE 1 TO", top);
                abort0("INPUTVB12");
            }
            at(std::min(i, j), std::max(i, j)) = 1;
        }
    }
    return t;
}

}  // namespace korvid

#include <cmath>
#include <sstream>

namespace korvid {

// The count depends on the final LMO assignment, so it has to follow any change to `start`. A VB
// group with two LMOs, share ratios 0.9 and 0.1 and a split of 0.2 gets 2 + 1 = 3 orbitals.
void vb_group_orbitals(int ng, int nocc, const std::vector<int32_t>& start, const std::vector<double>& share_ratio,
                       double split) {
    for (int k = 1; k <= ng; ++k) {
        int electrons = 0, orbitals = 0;
        for (int o = 1; o <= nocc; ++o) {
            if (start[o] != k) continue;
            electrons += 2;
            orbitals += 1;
            if (GENCTL.method[k] > 1 && std::abs(share_ratio[o]) > split) orbitals += 1;
        }
        if (GENCTL.method[k] == 2 || GENCTL.method[k] == 3) GENCTL.mlorbit[k] = orbitals;
        // Each LMO counts as two electrons, so a group with an odd mele gets this warning even
        // when its LMOs are right. The run goes on.
        if (electrons != GENCTL.mele[k]) lwrite(6, "WARNING: MELEK != MELE(K)");
    }
}

// The need is worked out as in vb_lmo_start, so an unchanged start passes when the groups use up
// all nocc orbitals. A surplus stops the run just as a shortage does.
void vb_group_lmo_counts(int ng, int nocc, const std::vector<int32_t>& start, const std::vector<int32_t>& spins) {
    for (int k = 1; k <= ng; ++k) {
        int have = 0;
        for (int o = 1; o <= nocc; ++o)
            if (start[o] == k) ++have;
        const int need = (GENCTL.mele[k] + spins[k]) / 2;
        if (have == need) continue;
        // The group would be built on the wrong orbitals (or borrow them from another group).
        fwrite(6, "(1X,'LMO GROUP',I3,' HOLDS',I4,' LMO(S), BUT ITS',I4,' ELECTRON(S) NEED',I4,' LMO(S)')", k, have,
               GENCTL.mele[k], need);
        lwrite(6, "A MOVE BY $LMOGROUP OR $LMOGRPMODIFY NEEDS AN LMO MOVED BACK IN EXCHANGE");
        abort0("INPUTVB15");
    }
}

void vb_group_keywords(int ng) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$GRPDIM", 7, found, 0);
    if (found == 1) {
        std::vector<int> v;
        std::string line;
        // The values may spread over several lines, with commas or blanks between them. Reading
        // ends at ng values, so further numbers on the last line are ignored.
        while (int(v.size()) < ng && vbread_line(IOENGI_UNIT, line)) {
            for (char& ch : line)
                if (ch == ',') ch = ' ';
            std::istringstream in(line);
            int x;
            while (int(v.size()) < ng && in >> x) v.push_back(x);
            // Running out of text on a line sets eof as well and lets the next line be read.
            // Failing without eof means a token that is not an integer, and the short list is then
            // reported below.
            if (in.fail() && !in.eof()) break;
        }
        if (int(v.size()) < ng) {
            lwrite(6, "ERROR IN $GRPDIM");
            abort0("INPUTVB13");
        }
        // This replaces the count of each group, so vb_group_orbitals must have run before; called
        // later, it would overwrite the values of method 2 and 3 groups.
        for (int k = 1; k <= ng; ++k) GENCTL.mlorbit[k] = v[k - 1];
    }
    loctor(IOENGI_UNIT, "$MACROITER", 10, found, 0);
    if (found == 1) {
        std::string line;
        char* end = nullptr;
        long x = 0;
        if (vbread_line(IOENGI_UNIT, line)) x = std::strtol(line.c_str(), &end, 10);
        // `end` is still null when no line could be read, so this one test covers a missing line,
        // a line without a number and a value beyond 32 bits.
        if (end == nullptr || end == line.c_str() || x < INT32_MIN || x > INT32_MAX) {
            lwrite(6, "ERROR IN $MACROITER");
            abort0("INPUTVB14");
        }
        GENCTL.maxmac = int(x);
    }
}

void vb_orbital_tables(int ng, int nelec, int nunp, int nbasis, const std::vector<int32_t>& spins,
                       std::vector<int32_t>& group_of, std::vector<int32_t>& kind) {
    if (nunp == 0 && nelec % 2 != 0) {
        lwrite(6, "THE NUMBER OF ELECTRONS AND THE MULTIPLICITY IS");
        lwrite(6, "INCONSISTANT");
        abort0("INPUTVB04");
    }
    // Index 0 is unused and the last valid index is nbasis + 20, the limit tested before each
    // group is filled.
    group_of.assign(nbasis + 21, 0);
    kind.assign(nbasis + 21, 0);
    int next = 1, spin_sum = 0;
    for (int k = 1; k <= ng; ++k) {
        const int m = GENCTL.mlorbit[k], e = GENCTL.mele[k];
        if (GENCTL.method[k] == 1 && 2 * m != e) lwrite(6, "K,MELE(K),MLORBIT(K) =", k, e, m);
        // This also catches an odd electron count in a method-1 group whose orbitals were halved
        // in vb_groups: 3 electrons give 1 orbital, and 2 < 3 stops the run.
        if (2 * m < e) {
            lwrite(6, "THE NUMBER OF ELECTRONS IS MORE THAN THE DOUBLE OF ");
            lwrite(6, "THE NUMBER OF ORBITALS IN THIS GROUP");
            lwrite(6, "K,MELE(K),MLORBIT(K) = ", k, e, m);
            abort0("INPUTVB06");
        }
        // More orbitals than the tables hold would write past them.
        if (next + m - 1 > nbasis + 20) {
            lwrite(6, "THE GROUPS HAVE MORE ORBITALS THAN BASIS FUNCTIONS:", next + m - 1, nbasis);
            abort0("INPUTVB09");
        }
        for (int q = 0; q < m; ++q, ++next) {
            group_of[next] = k;
            kind[next] = GENCTL.method[k] == 1 ? 2 : 1;
        }
        spin_sum += spins[k];
    }
    if (spin_sum != nunp) abort0("INPUTVB07");
}

int64_t vb_partition(int ng, int nbasis, int64_t memory) {
    const int64_t n = nbasis;
    int64_t S = 0, T = 0, Q = 0;
    // Each table starts at 1 and adds up block sizes, so group k occupies entries [k] to [k + 1] -
    // 1. For a method-1 group of 2 orbitals and a method-2 group of 3, tri becomes 1, 4, 10 and q
    // becomes 1, 2, 23.
    ROTADD.tri.assign(ng + 2, 1);
    ROTADD.q.assign(ng + 2, 1);
    ROTADD.orb.assign(ng + 2, 1);
    ROTADD.sq.assign(ng + 2, 1);
    for (int k = 1; k <= ng; ++k) {
        const int64_t m = GENCTL.mlorbit[k], t = m * (m + 1) / 2;
        // 64-bit arithmetic is needed because q grows with the fourth power of m: 400 orbitals
        // give t = 80200 and q = 3216060100, more than an int can hold.
        const int64_t q = GENCTL.method[k] == 1 ? 1 : t * (t + 1) / 2;
        S += m * m;
        T += t;
        Q += q;
        ROTADD.tri[k + 1] = ROTADD.tri[k] + t;
        ROTADD.q[k + 1] = ROTADD.q[k] + q;
        ROTADD.orb[k + 1] = ROTADD.orb[k] + m;
        ROTADD.sq[k + 1] = ROTADD.sq[k] + m * m;
    }
    auto& e = ROTADD.entry;
    e[1] = 1;
    e[2] = n * (n + 20) + 1;
    e[3] = e[2] + n * n;
    e[4] = e[3] + S;
    e[5] = e[4] + S;
    e[6] = e[5] + T;
    e[7] = e[6] + Q;
    e[8] = e[7] + T;
    e[9] = e[8] + Q;
    // Free space is measured from entry 6, so the blocks that start at entries 6, 7 and 8 lie
    // inside the amount returned.
    const int64_t free_space = memory - e[6];
    if (free_space <= 0) abort0("INPUTVB08");
    return free_space;
}

void vb_print_controls(int ng, const std::vector<int32_t>& spins) {
    lwrite(6, "");
    lwrite(6, "");
    fwrite(6, "(A)", std::string_view(" GENERAL CONTROLS ($GENCTL)"));
    fwrite(6, "(1X,A)", std::string(30, '='));
    fwrite(6, "(1X,'Number of electron groups =',I3)", ng);
    fwrite(6, "(1X,'Maximum macro-iterations  =',I3)", GENCTL.maxmac);
    fwrite(6, "(1X,'Restart calculation(0/1/2)=',I3)", GENCTL.irest);
    auto row = [&](const char* label, const std::function<int(int)>& value) {
        std::string line = label;
        for (int k = 1; k <= ng; ++k) {
            char b[8];
            std::snprintf(b, sizeof b, (k - 1) % 21 == 0 ? "%4d" : "%3d", value(k));
            line += b;
            // A line holds 21 groups. The k < ng test avoids a last line with only the label: 21
            // groups print one line, 22 print two.
            if (k % 21 == 0 && k < ng) {
                fwrite(6, "(A)", line);
                line = label;
            }
        }
        fwrite(6, "(A)", line);
    };
    row(" Group#            ", [](int k) { return k; });
    row(" Num. of electrons ", [](int k) { return GENCTL.mele[k]; });
    row(" Num. of spins     ", [&](int k) { return spins[k]; });
    row(" Num. of orbitals  ", [](int k) { return GENCTL.mlorbit[k]; });
    row(" Method#           ", [](int k) { return GENCTL.method[k]; });
}

}  // namespace korvid
