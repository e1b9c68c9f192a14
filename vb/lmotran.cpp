/*
 * Edits localized orbitals as the package input asks, either by replacing them with weighted
 * combinations or by cutting them down to chosen atoms. Both entry points return with the orbitals
 * unchanged when their keyword is absent. Orbital and atom numbers in the input count from 1 while
 * the arrays count from 0, so they are range-checked before use as an index. Coefficients are
 * changed in place, one column per orbital, and bad input ends the run through abort0.
 */
#include "vb/lmotran.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/format.h"
#include "vb/kernels.h"
#include "vb/package.h"
#include "vb/transform.h"

namespace korvid {

namespace {

// A list-directed read of `count` values from the package input: it starts on the next record and
// takes as many records as it needs. The records it used are returned for the echo.
template <class T>
std::vector<T> read_values(int count, const char* code, std::string* echo = nullptr) {
    // Values left over on the last record are dropped when the function returns, so each list has
    // to begin on a record of its own.
    std::vector<T> v;
    std::string line;
    if (echo) echo->clear();
    while (int(v.size()) < count) {
        if (!vbread_line(IOENGI_UNIT, line)) {
            lwrite(6, "END OF THE PACKAGE INPUT IN A LIST OF VALUES");
            abort0(code);
        }
        if (echo) *echo += (echo->empty() ? "" : " ") + line;
        for (char& ch : line)
            if (ch == ',') ch = ' ';
        std::istringstream in(line);
        std::string tok;
        while (int(v.size()) < count && in >> tok) {
            char* end = nullptr;
            // The whole token must be a number, so 1.0D0 is refused because strtod stops at the D.
            // An integer list goes through double as well, and 2.7 is cut to 2.
            const double x = std::strtod(tok.c_str(), &end);
            if (end == tok.c_str() || *end != '\0') {
                lwrite(6, "NOT A NUMBER: " + tok);
                abort0(code);
            }
            v.push_back(T(x));
        }
    }
    return v;
}

void print_rows(const std::vector<double>& a, int rows, int cols) {
    for (int r = 0; r < rows; ++r) {
        std::string line;
        char buf[16];
        for (int k = 0; k < cols; ++k) {
            std::snprintf(buf, sizeof buf, "%8.5f", a[r + size_t(k) * rows]);
            line += buf;
            if (k % 10 == 9 || k == cols - 1) {
                fwrite(6, "(A)", line);
                line.clear();
            }
        }
    }
}

}  // namespace

// The input gives the number of new orbitals, the LMOs they replace, and for each one a term
// count, the source LMOs and the weights.
void lmotrn(int n, std::vector<double>& lmo, int nat, std::vector<double>& pop, std::vector<double>& e, int nlmo) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$LMOTRAN", 8, found, 0);
    if (found != 1) return;
    auto check = [&](int k) {
        if (k < 1 || k > nlmo) {
            fwrite(6, "(1X,'LMO',I6,' IN $LMOTRAN IS NOT ONE OF THE',I6,' LMOS')", k, nlmo);
            abort0("LMOTRN01");
        }
    };
    const int nnew = read_values<int>(1, "LMOTRN02")[0];
    if (nnew < 1 || nnew > nlmo) {
        fwrite(6, "(1X,'$LMOTRAN ASKS FOR',I6,' NEW ORBITALS OF',I6,' LMOS')", nnew, nlmo);
        abort0("LMOTRN01");
    }
    const std::vector<int> target = read_values<int>(nnew, "LMOTRN02");
    for (int k : target) check(k);
    std::vector<double> c(size_t(n) * nnew, 0.0), p(size_t(nat) * nnew, 0.0), en(nnew, 0.0);
    for (int o = 0; o < nnew; ++o) {
        std::string echo;
        const int f = read_values<int>(1, "LMOTRN02", &echo)[0];
        lwrite(6, echo);
        if (f < 1 || f > nlmo) {
            fwrite(6, "(1X,'$LMOTRAN: A NEW ORBITAL OF',I6,' TERMS')", f);
            abort0("LMOTRN01");
        }
        const std::vector<int> from = read_values<int>(f, "LMOTRN02", &echo);
        lwrite(6, echo);
        for (int k : from) check(k);
        const std::vector<double> w = read_values<double>(f, "LMOTRN02", &echo);
        lwrite(6, echo);
        double w2 = 0;
        for (int t = 0; t < f; ++t) {
            const int k = from[t] - 1;
            for (int a = 0; a < n; ++a) c[a + size_t(o) * n] += w[t] * lmo[a + size_t(k) * n];
            for (int a = 0; a < nat; ++a) p[a + size_t(o) * nat] += w[t] * w[t] * pop[a + size_t(k) * nat];
            // Populations and energies are weighted by the squared coefficient, with no cross
            // terms. Weights 0.6 and 0.8 take 0.36 and 0.64 of the two energies.
            en[o] += w[t] * w[t] * e[k];
            w2 += w[t] * w[t];
        }
        // Dividing by the sum of squares makes the energy an average: weights 1 and 1 give (e1 +
        // e2) / 2. Only the energy is scaled this way, and all-zero weights leave it at 0 instead
        // of dividing by zero.
        if (w2 > 0) en[o] /= w2;
    }
    print_rows(c, n, nnew);
    print_rows(p, nat, nnew);
    // Results are stored only after all of them are built, so each combination sees the original
    // LMOs even if its sources are being replaced. If a target is listed twice, the later orbital
    // stays.
    for (int o = 0; o < nnew; ++o) {
        const int k = target[o] - 1;
        std::copy(c.begin() + size_t(o) * n, c.begin() + size_t(o + 1) * n, lmo.begin() + size_t(k) * n);
        std::copy(p.begin() + size_t(o) * nat, p.begin() + size_t(o + 1) * nat, pop.begin() + size_t(k) * nat);
        e[k] = en[o];
    }
}

void locvbo(int n, std::vector<double>& c, int norb, int nat, const std::vector<int>& atom_of,
            const std::vector<double>& s) {
    if (n > 10000) abort0("LOCVBO01");
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$LOCVBO", 7, found, 0);
    if (found != 1) return;
    int32_t nolwd = 0;
    const int entries = read_values<int>(1, "LOCVBO02")[0];
    // Holds the first atom listed for each orbital; 0 means the orbital was not named and is left
    // out of the step by atom below.
    std::vector<int> tag(norb, 0);
    for (int e = 0; e < entries; ++e) {
        // One entry: the orbital, the atom count and the atoms, read on as many records as they take.
        std::vector<int> v;
        std::string line;
        // The size test comes first because v[1] exists only after two values. The entry 5 2 3 4
        // means orbital 5 on two atoms, 3 and 4, and is complete at four values.
        while (v.size() < 2 || int(v.size()) < 2 + v[1]) {
            if (!vbread_line(IOENGI_UNIT, line)) {
                lwrite(6, "END OF THE PACKAGE INPUT IN $LOCVBO");
                abort0("LOCVBO02");
            }
            for (char& ch : line)
                if (ch == ',') ch = ' ';
            std::istringstream in(line);
            std::string tok;
            while (in >> tok) {
                char* end = nullptr;
                const long x = std::strtol(tok.c_str(), &end, 10);
                if (*end != '\0' || x < INT32_MIN || x > INT32_MAX) {
                    lwrite(6, "NOT AN INTEGER IN $LOCVBO: " + tok);
                    abort0("LOCVBO02");
                }
                v.push_back(int(x));
            }
            // An impossible atom count must end the reading here, or the loop would swallow the
            // following records while waiting for that many atoms. The range check below then
            // stops the run.
            if (v.size() >= 2 && (v[1] < 1 || v[1] > nat)) break;
        }
        const int k = v[0], cnt = v[1];
        bool ok = k >= 1 && k <= norb && cnt >= 1 && cnt <= nat;
        // Atom numbers are looked at only once the count is known to be valid, and they must be
        // valid before they index `keep`.
        for (int i = 0; ok && i < cnt; ++i) ok = v[2 + i] >= 1 && v[2 + i] <= nat;
        if (!ok) {
            lwrite(6, "$LOCVBO: AN ORBITAL OR ATOM NUMBER IS OUT OF RANGE:", k, cnt);
            abort0("LOCVBO02");
        }
        std::vector<char> keep(nat + 1, 0);
        for (int i = 0; i < cnt; ++i) keep[v[2 + i]] = 1;
        // Coefficients on atoms outside the list are cleared. An orbital named in two entries
        // keeps only the atoms common to both, and its tag comes from the later one.
        for (int a = 0; a < n; ++a)
            if (!keep[atom_of[a]]) c[a + size_t(k - 1) * n] = 0.0;
        tag[k - 1] = v[2];
    }
    loctor(IOENGI_UNIT, "$NOATMLWD", 9, nolwd, 0);
    // With this keyword the orbitals stay as cut, without the step by atom.
    if (nolwd == 1) return;
    std::vector<double> sf(size_t(n) * n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) sf[a + size_t(b) * n] = s[ij00(a + 1, b + 1)];
    for (int atom = 1; atom <= nat; ++atom) {
        // Orbitals that share a first atom go through lowd as one set: if 2 and 5 both list atom 3
        // first, they are handled together. `mine` keeps their order, so each output column
        // returns to its own orbital.
        std::vector<int> mine;
        for (int k = 0; k < norb; ++k)
            if (tag[k] == atom) mine.push_back(k);
        if (mine.empty()) continue;
        std::vector<double> v, out;
        for (int k : mine) v.insert(v.end(), c.begin() + size_t(k) * n, c.begin() + size_t(k + 1) * n);
        if (!lowd(n, int(mine.size()), sf, v, out)) abort0("LOCVBO01");
        for (size_t i = 0; i < mine.size(); ++i)
            std::copy(out.begin() + i * n, out.begin() + (i + 1) * n, c.begin() + size_t(mine[i]) * n);
    }
}

}  // namespace korvid
