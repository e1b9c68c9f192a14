#include "vb/inputvb.h"

#include <cstdlib>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"

namespace korvid {

namespace {

// One integer from the line after a keyword; false when absent, `bad` set when unreadable.
bool keyword_int(const std::string& key, int& value, bool& bad) {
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
    if (end == line.c_str()) {
        bad = true;
        return true;
    }
    value = int(v);
    return true;
}

}  // namespace

void vb_groups(int nelec) {
    auto& g = GENCTL;
    if (g.mele[2] > nelec && g.mtype >= 2 && g.mtype != 5) {
        lwrite(6, "THE VB GROUP HAS", g.mele[2], " ELECTRON(S)");
        lwrite(6, "AND THE MOLECULE HAS ONLY ", nelec, " ELECTORN(S)");
        abort0("INPUTVB03");
    }
    if (g.mtype >= 2 && g.mtype <= 4) {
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
        g.mele[1] = nelec - 2 * n + 2;
        g.mlorbit[1] = g.mele[1] / 2;
    }
}

std::vector<int32_t> vb_group_spins(int ng, int nunp) {
    std::vector<int32_t> spins(ng + 1, 0);
    if (ng < 1) return spins;
    spins[ng] = nunp;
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
    if (keyword_int("$FROZEN", v, bad) && !bad) GENCTL.frozen = v;
    if (keyword_int("$CIONLY", v, bad) && !bad) GENCTL.lcionly = v;
    if (keyword_int("$NOBIAS", v, bad) && !bad) GENCTL.nobias = v;
    if (keyword_int("$ROTATION", v, bad)) {
        if (bad) {
            lwrite(6, "ERROR IN $ROTATION");
            abort0("INPUTVB10");
        }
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
    std::vector<int32_t> t(size_t(top) * (top - 1) / 2 + 1, 0);
    auto at = [&](int i, int j) -> int32_t& { return t[size_t(j - 1) * (j - 2) / 2 + i]; };
    for (int k = 1; k <= ng; ++k)
        if (GENCTL.method[k] == 1) at(k, top) = 1;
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
        const int c = std::atoi(line.c_str());
        for (int q = 0; q < c; ++q) {
            int i = 0, j = 0;
            if (!vbread_line(IOENGI_UNIT, line) || std::sscanf(line.c_str(), "%d %d", &i, &j) != 2) {
                lwrite(6, "ERROR IN $NOTROT");
                abort0("INPUTVB12");
            }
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
