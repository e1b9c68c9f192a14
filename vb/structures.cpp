/*
 * Builds the table of spin-coupled structures for one electron group, either from input or by
 * enumeration, and reads the convergence controls. setvb starts from one default configuration
 * that an input list may replace, setscvb passes that configuration to rumervb for its couplings,
 * and setcasvb combines combin for the orbital choices with rumervb for the couplings. In the
 * generated rows the pairs come first, as neighbouring entries, and the unpaired electrons last.
 * The room checks stop the run before an oversized table is returned.
 */
#include "vb/structures.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"

namespace korvid {

namespace {

// Reads n integers list-directed from the lines that follow the current position of the unit.
bool read_ints(int32_t unit, int n, std::vector<int32_t>& out) {
    // Values may spread over several lines, with commas counting as blanks. Surplus numbers on the
    // last line used are dropped, because the next call starts on a new line. A token that is not
    // a plain 32-bit integer fails the whole read.
    out.clear();
    std::string line;
    while (int(out.size()) < n) {
        if (!vbread_line(unit, line)) return false;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream in(line);
        std::string tok;
        while (int(out.size()) < n && in >> tok) {
            char* end = nullptr;
            const long v = std::strtol(tok.c_str(), &end, 10);
            if (end == tok.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
            out.push_back(int32_t(v));
        }
    }
    return true;
}

// Threshold and iteration limit from the line after `key`, when the key is there.
bool read_controls(const std::string& key, double& thr, int& maxit) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, key, int(key.size()), found, 0);
    if (found == 0) return false;
    std::string line;
    if (!vbread_line(IOENGI_UNIT, line)) return false;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream in(line);
    double t = 0;
    int it = 0;
    // Reading goes through locals because a failed extraction may overwrite its target with zero.
    // An unreadable threshold also leaves the stream failed, so both defaults stay, yet the result
    // is still true.
    if (in >> t) thr = t;
    if (in >> it) maxit = it;
    return true;
}

void print_structures(const GroupStructures& g, int nel, int group, int per_line, int gap) {
    fwrite(6, "(/,1X,'SYMBOLIC VB STRUCTURE(S) OF GROUP',I3)", group);
    fwrite(6, "(1X,'STR. NO.       RUMER PATTERN  ')");
    for (int s = 0; s < g.count; ++s) {
        std::string line = " ";
        char buf[16];
        std::snprintf(buf, sizeof buf, "%4d", s + 1);
        line += buf + std::string(gap, ' ');
        int pairs = 0;
        for (int e = 0; e < nel; ++e) {
            std::snprintf(buf, sizeof buf, e % 2 == 0 ? "%4d" : "%3d", g.table[size_t(s) * nel + e]);
            line += buf;
            // The test on e + 1 keeps a row that ends exactly at the line limit from being
            // followed by a blank continuation line.
            if (e % 2 == 1 && ++pairs == per_line && e + 1 < nel) {
                fwrite(6, "(A)", line);
                line = std::string(1 + 4 + gap, ' ');
                pairs = 0;
            }
        }
        fwrite(6, "(A)", line);
    }
    lwrite(6, "");
}

// Doubly occupied orbitals come first, then single ones: 4 electrons in 3 orbitals give 1 1 2 3.
// The result has exactly nel entries as long as 2 * m >= nel.
std::vector<int32_t> default_configuration(int nel, int m) {
    std::vector<int32_t> e;
    const int d = m < nel ? nel - m : 0;
    for (int k = 1; k <= d; ++k) e.insert(e.end(), {k, k});
    for (int k = d + 1; int(e.size()) < nel; ++k) e.push_back(k);
    return e;
}

// The tables have fixed room; a list that does not fit stops the run rather than overrunning it.
void check_room(const GroupStructures& g, int nel, int group) {
    // The product is taken in 64 bits because count may come straight from input. With 10
    // electrons the limit is 2000 structures.
    if (int64_t(g.count) * nel > VB_MAX_STRUCTURE_ENTRIES || g.count > VB_MAX_WORK_COEFFICIENTS) {
        fwrite(6, "(1X,'GROUP',I3,' HAS',I8,' STRUCTURES OF',I3,' ELECTRONS: MORE THAN THE',I6,' ENTRIES OF THE STRUCTURE TABLE')",
               group, g.count, nel, VB_MAX_STRUCTURE_ENTRIES);
        abort0("SETSTR0001");
    }
}

}  // namespace

std::string group_tag(int group) {
    char t[8];
    std::snprintf(t, sizeof t, "$%02d", group % 100);
    return t;
}

// Pass p fixes place p of the subset by rotating the rest of the row, so skipped elements move to
// the end. limit shrinks by the number skipped, which keeps later places from picking them up
// again. For k = 2, n = 3 the rows are 1 2 3, 2 3 1 and 1 3 2. With k = 0 there is one row, the
// empty subset.
std::vector<std::vector<int32_t>> combin(int k, int n) {
    if (n < k) return {};
    struct Row {
        std::vector<int32_t> e;
        int limit;
    };
    std::vector<Row> rows{{{}, n}};
    for (int i = 1; i <= n; ++i) rows[0].e.push_back(i);
    for (int p = 1; p <= k; ++p) {
        // Rows added in this pass already have place p settled, so only those present before it
        // are extended.
        const size_t existing = rows.size();
        for (size_t r = 0; r < existing; ++r)
            for (int c = 1; c <= rows[r].limit - k; ++c) {
                Row nr{rows[r].e, rows[r].limit - c};
                std::rotate(nr.e.begin() + (p - 1), nr.e.begin() + (p - 1) + (c % (n - p + 1)), nr.e.end());
                rows.push_back(nr);
            }
    }
    std::vector<std::vector<int32_t>> out;
    for (auto& r : rows) out.push_back(r.e);
    return out;
}

// Electrons are placed one at a time into slots: 1..2h hold the h pairs, the rest the unpaired
// electrons, and 0 marks an empty slot. u counts filled openings (first of a pair, or unpaired)
// and v filled second places. The pair opened first is closed first, so n = 4, c = 0 gives (1 2)(3
// 4) and (1 3)(2 4), while n = 3, c = 1 gives (1 2) 3 and (1 3) 2.
bool rumervb(int n, int c, const std::vector<int32_t>& map, int64_t capacity, std::vector<std::vector<int32_t>>& out) {
    out.clear();
    // One empty coupling, not an empty list: setcasvb loops over the couplings and would otherwise
    // lose configurations without singly occupied orbitals.
    if (n <= 0) {
        out.push_back({});
        return true;
    }
    const int h = (n - c) / 2, f = (n + c) / 2;
    std::vector<std::vector<int32_t>> s{std::vector<int32_t>(n, 0)};
    s[0][0] = 1;
    for (int k = 2; k <= n; ++k) {
        const size_t existing = s.size();
        for (size_t r = 0; r < existing; ++r) {
            int u = 0, v = 0;
            for (int slot = 1; slot <= n; ++slot) {
                if (s[r][slot - 1] == 0) continue;
                if (slot <= 2 * h && slot % 2 == 0) ++v;
                else ++u;
            }
            if (u == v) {
                s[r][k - 1] = k;
            } else if (u >= f) {
                s[r][2 * v + 1] = k;
            } else if (v < h) {
                // Here the electron can either close a pair or stay open, so the row splits. The
                // copy must be taken before slot 2v + 2 is filled in the original.
                std::vector<int32_t> copy = s[r];
                if (u < h) copy[2 * u] = k;
                else copy[u + h] = k;
                s[r][2 * v + 1] = k;
                s.push_back(copy);
                if (int64_t(s.size()) * n > capacity) return false;
            } else {
                s[r][k - 1] = k;
            }
        }
    }
    for (auto& row : s) {
        for (auto& e : row) e = map[e - 1];
        out.push_back(row);
    }
    return true;
}

GroupStructures setvb(int nel, int /*twos*/, int m, int macro, int group, const std::string& tag) {
    GroupStructures g;
    g.table = default_configuration(nel, m);
    g.count = 1;
    g.threshold = 0.001;
    g.maxit = 15;
    int32_t found = 0;
    loctor(IOENGI_UNIT, tag.substr(0, 3) + "VBSTR", 8, found, 0);
    if (found == 1) {
        std::vector<int32_t> k;
        if (!read_ints(IOENGI_UNIT, 1, k) || k[0] < 1) {
            lwrite(6, "INPUT ERROR IN VBSTR");
            abort0("SETVB00001");
        }
        g.count = k[0];
        // This has to precede the table read, since it also keeps count * nel within int.
        check_room(g, nel, group);
        if (!read_ints(IOENGI_UNIT, g.count * nel, g.table)) {
            lwrite(6, "INPUT ERROR IN VBSTR");
            abort0("SETVB00001");
        }
        // Each entry of a Rumer pattern is an orbital of the group.
        for (size_t e = 0; e < g.table.size(); ++e)
            if (g.table[e] < 1 || g.table[e] > m) {
                lwrite(6, "STRUCTURE", int(e) / nel + 1, " NAMES ORBITAL", g.table[e], " OF A GROUP OF", m, " ORBITALS");
                lwrite(6, "INPUT ERROR IN VBSTR");
                abort0("SETVB00001");
            }
    }
    if (macro == 1) print_structures(g, nel, group, 15, 8);
    // The general key is consulted only when the group's own key yields no line; the two are not
    // merged.
    if (!read_controls(tag.substr(0, 3) + "VBSCF", g.threshold, g.maxit)) read_controls("$VBSCF", g.threshold, g.maxit);
    return g;
}

GroupStructures setscvb(int nel, int twos, int m, int macro, int group, const std::string& tag, bool print) {
    GroupStructures g;
    std::vector<std::vector<int32_t>> rows;
    if (!rumervb(nel, twos, default_configuration(nel, m), VB_MAX_STRUCTURE_ENTRIES, rows)) {
        lwrite(6, "TOO MANY RUMER PATTENS, STOP");
        abrt();
    }
    for (auto& r : rows) g.table.insert(g.table.end(), r.begin(), r.end());
    g.count = int(rows.size());
    check_room(g, nel, group);
    g.threshold = 0.0001;
    g.maxit = 15;
    if (macro == 1 && print) print_structures(g, nel, group, 15, 8);
    if (!read_controls(tag.substr(0, 3) + "SCVBSCF", g.threshold, g.maxit))
        read_controls("$SCVBSCF", g.threshold, g.maxit);
    // Read last so that values given under this key override those from the SCVBSCF keys.
    read_controls(tag.substr(0, 3) + "VBSCF", g.threshold, g.maxit);
    return g;
}

// d runs over the number of doubly occupied orbitals, from the fewest that let the electrons fit
// into m orbitals up to the most that twos allows. Two electrons in two orbitals with twos = 0
// give 1 2 from d = 0, then 1 1 and 2 2 from d = 1. If the electrons cannot fit, count stays 0.
GroupStructures setcasvb(int nel, int twos, int m, int group, const std::string& /*tag*/, bool print) {
    GroupStructures g;
    if (2 * m < nel) return g;
    for (int d = std::max(0, nel - m); d <= (nel - twos) / 2; ++d) {
        const int s = nel - 2 * d;
        const auto doubles = combin(d, m);
        const auto singles = combin(s, m - d);
        std::vector<int32_t> ident(s);
        for (int e = 0; e < s; ++e) ident[e] = e + 1;
        std::vector<std::vector<int32_t>> couplings;
        if (!rumervb(s, twos, ident, VB_MAX_STRUCTURE_ENTRIES, couplings)) {
            lwrite(6, "TOO MANY RUMER PATTENS, STOP");
            abrt();
        }
        for (const auto& dr : doubles)
            for (const auto& sr : singles)
                for (const auto& cp : couplings) {
                    for (int k = 0; k < d; ++k) g.table.insert(g.table.end(), {dr[k], dr[k]});
                    // Three lookups: the coupling names a single electron, sr its place among the
                    // orbitals left over by the doubles, and the tail of dr the orbital itself.
                    for (int e : cp) g.table.push_back(dr[d + sr[e - 1] - 1]);
                    ++g.count;
                    // Checking inside the loop stops the run at the first structure too many,
                    // before the table grows further.
                    if (int64_t(g.count) * nel > VB_MAX_STRUCTURE_ENTRIES) check_room(g, nel, group);
                }
    }
    if (print) print_structures(g, nel, group, 20, 6);
    return g;
}

}  // namespace korvid
