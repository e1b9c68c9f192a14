// Calls of the DZV, TZV, G3Large and polarization-consistent entries as the atom set-up makes them.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "basis/frame.h"
#include "basis/named.h"
#include "basis/tests/digits.h"
#include "basis/tests/harness.h"

namespace korvid::basis_test {

struct NamedCaller : Caller {
    std::vector<double> cg = std::vector<double>(MXGTOT);

    void dzv(int32_t z) {
        dzvbas(z, cs.data(), cp.data(), cd.data(), scfac, ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF, loc,
               nprim, ns.data());
    }
    void tzv(int32_t z) {
        tzvbas(z, cs.data(), cp.data(), cd.data(), scfac, ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF, loc,
               nprim, ns.data(), 0);
    }
    void g3l(int32_t z, int32_t iat) {
        ng3l(z, iat, cs.data(), cp.data(), cd.data(), cf.data(), ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF,
             loc, nprim, ns.data());
    }
    void pcn(int32_t z, int32_t code) {
        pcnbas(z, cs.data(), cp.data(), cd.data(), cf.data(), cg.data(), ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF,
               MAXF, loc, nprim, ns.data(), code);
    }
    // Input coefficient of primitive p (1-based) in angular part l.
    double inp(int l, int32_t p) const {
        const std::vector<double>* a[5] = {&cs, &cp, &cd, &cf, &cg};
        return (*a[l])[p - 1];
    }
};

// Printed rows, one shell a line: "letter exponents [/ coefficients]" (a single primitive has
// the coefficient 1.0).
struct RowShell {
    int32_t code;
    std::vector<std::string> ex, c;
};
inline std::vector<RowShell> parse_rows(const std::string& text) {
    std::vector<RowShell> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream w(line);
        std::string letter, tok;
        if (!(w >> letter)) continue;
        RowShell s{letter == "s"   ? KS
                   : letter == "p" ? KP
                   : letter == "d" ? KD
                   : letter == "f" ? KF
                   : letter == "L" ? KL
                                   : 5,
                   {},
                   {}};
        bool coefs = false;
        while (w >> tok) {
            if (tok == "/")
                coefs = true;
            else
                (coefs ? s.c : s.ex).push_back(tok);
        }
        if (s.c.empty()) s.c.push_back("1.0");
        out.push_back(s);
    }
    return out;
}

// The shells from `first` on (1-based) hold the printed rows digit for digit: family code,
// primitive count, exponent in NSHEL and stored coefficient in the input array of the shell's
// part (the caller ran the entry with NORMF=1, which leaves the stored coefficients there).
inline void expect_rows(const NamedCaller& c, int32_t first, const std::string& text, const std::string& what) {
    const std::vector<RowShell> rows = parse_rows(text);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int32_t k = first + int32_t(i);
        const RowShell& r = rows[i];
        ASSERT_LE(k, NSHEL.nshell) << what;
        EXPECT_EQ(c.ityp[k - 1], r.code) << what << " shell " << k;
        ASSERT_EQ(NSHEL.kng[k], int32_t(r.ex.size())) << what << " shell " << k;
        for (size_t j = 0; j < r.ex.size(); ++j) {
            const int32_t p = NSHEL.kstart[k] + int32_t(j);
            EXPECT_TRUE(MatchesDigits(NSHEL.ex[p], r.ex[j].c_str())) << what << " shell " << k;
            EXPECT_TRUE(MatchesDigits(c.inp(r.code - 1, p), r.c[j].c_str())) << what << " shell " << k;
        }
    }
}

// Self-overlap of contracted shell k's angular part l (0 s ... 4 g, the x^l component) from NSHEL.
inline double self_overlap_g(int32_t k, int l) {
    const Nshel& s = NSHEL;
    const double* c[5] = {s.cs.data(), s.cp.data(), s.cd.data(), s.cf.data(), s.cg.data()};
    const double dfact[5] = {1, 1, 3, 15, 105};
    double sum = 0;
    const int32_t k0 = s.kstart[k], n = s.kng[k];
    for (int32_t i = k0; i < k0 + n; ++i)
        for (int32_t j = k0; j < k0 + n; ++j) {
            const double a = s.ex[i] + s.ex[j];
            sum += c[l][i] * c[l][j] * dfact[l] / std::pow(2 * a, l) * std::pow(M_PI / a, 1.5);
        }
    return sum;
}

// In a death-test child: unit 6 goes to stderr through a stream that, after each stop line
// ("... BASIS FUNCTION REQUESTED." or "... IN THIS VERSION."), reports how many shells the table
// holds, so a test can see that a refused atom appended nothing.
inline void watch_stop_lines() {
    cookie_io_functions_t io{};
    io.write = [](void*, const char* buf, size_t n) -> ssize_t {
        std::fwrite(buf, 1, n, stderr);
        const std::string text(buf, n);
        if (text.find("BASIS FUNCTION REQUESTED.") != std::string::npos ||
            text.find("IN THIS VERSION.") != std::string::npos)
            std::fprintf(stderr, "SHELLS IN TABLE %d\n", NSHEL.nshell);
        return ssize_t(n);
    };
    std::FILE* f = fopencookie(nullptr, "w", io);
    setvbuf(f, nullptr, _IOLBF, 0);
    set_unit_stream(6, f);
}

}  // namespace korvid::basis_test
