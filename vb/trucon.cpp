// Geometry constraints of the package input for the host's nongradient optimiser
// ($TRUDGECONSTRAINTS in $TORMAL): HINT coordinates of one atom copied from another.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/hint.h"
#include "vb/vb.h"

namespace korvid {

// Reads the whole deck into memory, rewinding the input before and after so that later readers
// start from the top. The second keyword is searched for from the $TORMA line onward; if either is
// absent, the HINT table stays untouched.
void trucon() {
    std::vector<std::string> deck;
    seqrew(IOFILE.ir);
    std::string l;
    while (seqread_line(IOFILE.ir, l)) deck.push_back(l);
    seqrew(IOFILE.ir);
    size_t k = 0;
    auto upper = [](std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    while (k < deck.size() && upper(deck[k]).find("$TORMA") == std::string::npos) ++k;
    while (k < deck.size() && upper(deck[k]).find("$TRUDGECONSTRAINTS") == std::string::npos) ++k;
    if (k >= deck.size()) return;
    ++k;
    // List-directed reads: the values may run over several lines.
    std::vector<long> vals;
    // Reads whole lines until vals holds count numbers in total, not count more. Numbers beyond
    // the request stay in vals for the next call, so the count and its constraints may share a
    // line.
    auto need = [&](size_t count) {
        while (vals.size() < count && k < deck.size()) {
            std::string line = deck[k++];
            for (char& c : line)
                if (c == ',') c = ' ';
            std::istringstream in(line);
            std::string tok;
            while (in >> tok) {
                char* end = nullptr;
                const long x = std::strtol(tok.c_str(), &end, 10);
                if (*end != '\0' || x < INT32_MIN || x > INT32_MAX) {
                    lwrite(6, "NOT AN INTEGER IN $TRUDGECONSTRAINTS: " + tok);
                    abrt();
                }
                vals.push_back(x);
            }
        }
        if (vals.size() < count) {
            lwrite(6, "$TRUDGECONSTRAINTS ENDS BEFORE ITS CONSTRAINTS");
            abrt();
        }
    };
    need(1);
    const long n = vals[0];
    fwrite(6, "(' APPLYING',I3,' CONSTRAINTS')", int32_t(n));
    // Each constraint takes two numbers after the count, so n = 2 needs 5 in all. A negative count
    // is treated as no constraints.
    need(size_t(1 + 2 * std::max(0L, n)));
    for (long c = 0; c < n; ++c) {
        const long a = vals[1 + 2 * c], b = vals[2 + 2 * c];
        // A code is ten times the atom plus the coordinate kind: 32 followed by 22 gives atom 3
        // the alpha angle of atom 2.
        const int i = int(a / 10), j = int(a % 10), t = int(b / 10), u = int(b % 10);
        fwrite(6, "(' CONSTRAINING ATOM',I3,' COORD',I3,' TO ATOM',I3,' COORD',I3)", i, j, t, u);
        if (j != u) {
            fwrite(6, "(' TRUDGE CONTRAINTS MISMATCH FOR CONSTRAINT',I3)", int32_t(c + 1));
            abrt();
        }
        // Atoms beyond the HINT table, or a kind other than bond and the two angles, cannot be
        // constrained: refused rather than written past the table.
        if (i < 1 || i > INTNAL.count || t < 1 || t > INTNAL.count || j < 1 || j > 3) {
            fwrite(6, "(' TRUDGE CONSTRAINT',I3,' NAMES NO HINT ATOM COORDINATE')", int32_t(c + 1));
            abrt();
        }
        std::vector<double>& v = j == 1 ? INTNAL.r : j == 2 ? INTNAL.alpha : INTNAL.beta;
        // Constraints act in deck order, and a later one sees values already replaced: 21 31
        // followed by 41 21 gives atom 4 the bond length of atom 3.
        v[i] = v[t];
    }
    fwrite(6, "(A)", std::string_view(" NEW HINT COORDINATES AFTER CONSTRAINTS INPOSED (IN ANGSTROMS AND DEGREES)"));
    fwrite(6, "(A)", std::string_view("  I       BOND          ALPHA         BETA"));
    // The table holds its angles in radians; only the printout converts them.
    const double deg = 180.0 / std::acos(-1.0);
    for (int a = 1; a <= INTNAL.count; ++a)
        fwrite(6, "(I3,3F14.7)", a, INTNAL.r[a], INTNAL.alpha[a] * deg, INTNAL.beta[a] * deg);
}

}  // namespace korvid
