// The large-coefficient warning of the MP2 energies: the threshold is strict, and the AO and MO it
// names locate the coefficient in the column-major orbital matrix, also at the end of a column.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "mp2/mp2_internal.h"

namespace korvid {
namespace {

std::string warning_for(const std::vector<double>& v, int n, int m) {
    std::FILE* f = std::tmpfile();
    set_unit_stream(IOFILE.iw, f);
    lcao_warning(v.data(), n, m, true);
    set_unit_stream(IOFILE.iw, stdout);
    std::fflush(f);
    std::string s(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    s.resize(std::fread(s.data(), 1, s.size(), f));
    std::fclose(f);
    return s;
}

TEST(LcaoWarning, ThresholdAndLocation) {
    struct Case {
        const char* what;
        int ao, mo;     // where the big coefficient goes (from 1)
        double value;
        const char* line;  // expected warning line, or nullptr for none
    };
    // Five AOs, four MOs, three of them kept: coefficients of the fourth column never count.
    const int n = 5, m = 3;
    const Case cases[] = {
        {"exactly 100", 2, 2, 100.0, nullptr},
        {"just above", 2, 2, 100.0001, " *** WARNING: THE MAXIMUM LCAO COEF=     100.000100, FOR AO     2 IN MO=     2,"},
        {"last AO of a column", 5, 1, -100.0001, " *** WARNING: THE MAXIMUM LCAO COEF=     100.000100, FOR AO     5 IN MO=     1,"},
        {"last AO of the last kept MO", 5, 3, 250.5, " *** WARNING: THE MAXIMUM LCAO COEF=     250.500000, FOR AO     5 IN MO=     3,"},
        {"first AO of a later MO", 1, 3, 101.0, " *** WARNING: THE MAXIMUM LCAO COEF=     101.000000, FOR AO     1 IN MO=     3,"},
        {"beyond the kept MOs", 3, 4, 500.0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<double> v(size_t(n) * 4, 0.5);
        v[size_t(c.mo - 1) * n + size_t(c.ao - 1)] = c.value;
        const std::string out = warning_for(v, n, m);
        if (c.line == nullptr) {
            EXPECT_EQ(out.find("WARNING"), std::string::npos) << c.what << "\n" << out;
        } else {
            EXPECT_NE(out.find(std::string(c.line) + "\n"), std::string::npos) << c.what << "\n" << out;
            EXPECT_NE(out.find(" EXCEEDS 100.  ADDITIONAL INPUTS MAY BE REQUIRED TO OBTAIN GOOD MP2 ACCURACY:"),
                      std::string::npos)
                << c.what;
        }
    }
}

TEST(LcaoWarning, FirstOfEqualMaximaIsReported) {
    // Two coefficients of the same magnitude: the first in column-major order is named.
    const int n = 4, m = 2;
    std::vector<double> v(size_t(n) * m, 1.0);
    v[size_t(1) * n + 3] = -120.0;  // AO 4, MO 2
    v[size_t(0) * n + 2] = 120.0;   // AO 3, MO 1
    const BigCoef b = largest_coef(v.data(), n, m);
    EXPECT_EQ(b.value, 120.0);
    EXPECT_EQ(b.ao, 3);
    EXPECT_EQ(b.mo, 1);
}

}  // namespace
}  // namespace korvid
