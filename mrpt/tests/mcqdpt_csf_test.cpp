// The MC-QDPT CSF space: the orbital and spin graphs and their walks, the CSF counts against the
// Weyl dimension formula, the labels and the one-electron excitation tables against a direct
// search over the configurations, and the condensed labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {
namespace {

double choose(int n, int k) {
    if (k < 0 || k > n) return 0;
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return std::round(r);
}

// Weyl: CSFs of N electrons in n orbitals with spin S.
int weyl(int n, int nel, int mult) {
    const double s = (mult - 1) / 2.0;
    return int(std::lround((2 * s + 1) / (n + 1) * choose(n + 1, int(std::lround(nel / 2.0 - s))) *
                           choose(n + 1, int(std::lround(nel / 2.0 + s + 1)))));
}

MqCsfSpace space(int mult, int nelact, int nact, int ndoub = 0) {
    std::FILE* quiet = std::tmpfile();
    set_unit_stream(6, quiet);
    MqCsfSpace sp = mq_csf_space(6, 0, mult, nelact + 2 * ndoub, ndoub + nact, 200, ndoub, false);
    set_unit_stream(6, stdout);
    std::fclose(quiet);
    return sp;
}

TEST(McqdptCsf, SpinFunctionTable) {
    EXPECT_EQ(mq_nspinf(4, 1), 2);
    EXPECT_EQ(mq_nspinf(6, 3), 9);
    EXPECT_EQ(mq_nspinf(20, 1), 16796);
    EXPECT_EQ(mq_nspinf(0, 1), 1);
    EXPECT_EQ(mq_nspinf(3, 1), 0);
    for (int n = 0; n <= 20; ++n)
        for (int m = 1; m <= 22; ++m) {
            const int k2 = n - m + 1;
            const int want = (k2 >= 0 && k2 % 2 == 0) ? int(choose(n, k2 / 2) - choose(n, k2 / 2 - 1)) : 0;
            EXPECT_EQ(mq_nspinf(n, m), want) << n << ' ' << m;
        }
}

TEST(McqdptCsf, TwoInTwo) {
    // Singlet: (2,0), (1,1), (0,2) in that order; the (N-1) configurations (1,0) then (0,1).
    const MqCsfSpace s = space(1, 2, 2, 3);
    EXPECT_EQ(s.nocf, 3);
    EXPECT_EQ(s.maxsoc, 2);
    EXPECT_EQ(s.maxspf, 1);
    EXPECT_EQ(s.ncsf, 3);
    EXPECT_EQ(s.nocfi, 2);
    EXPECT_EQ(s.iocc, (std::vector<int32_t>{3, 1, 0, 2, 2, 2, 1, 3, 0}));
    EXPECT_EQ(s.nsnsf, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.iocsf, (std::vector<int32_t>{1, 1, 2, 1, 3, 1}));
    EXPECT_EQ(s.iocci, (std::vector<int32_t>{2, 1, 0, 1, 2, 0}));
    // Removal from (2,0): orbital 1 gives (1,0), orbital 2 is empty; from (1,1): orbital 1 gives
    // (0,1), orbital 2 gives (1,0).
    EXPECT_EQ(s.i1ex1, (std::vector<int32_t>{0, 0, 1, 0, 2, 1, 0, 2}));
    // Adding to (1,0): orbital 1 gives (2,0) = 1, orbital 2 gives (1,1) = 2.
    EXPECT_EQ(s.i1ex2, (std::vector<int32_t>{0, 0, 1, 2, 2, 3}));
    // Triplet: only (1,1).
    const MqCsfSpace t = space(3, 2, 2);
    EXPECT_EQ(t.nocf, 1);
    EXPECT_EQ(t.ncsf, 1);
    EXPECT_EQ(t.nocfi, 2);
    EXPECT_EQ(t.iocc, (std::vector<int32_t>{2, 2, 2}));
}

TEST(McqdptCsf, SpinGraphOrder) {
    MqGraph g = mqcndr(6, 0, 0, 1, 4, 0, 200, true);
    mqchai(6, 0, g);
    int n = 0;
    const std::vector<int32_t> w = mqref(6, 0, 1, g, n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(w, (std::vector<int32_t>{2, 1, 2, 1, 0, 2, 2, 1, 1, 0}));
}

TEST(McqdptCsf, SpacesAgainstWeylAndDirectSearch) {
    struct Case {
        int mult, nel, nact;
    };
    const std::vector<Case> cases = {{1, 6, 6}, {3, 6, 6}, {2, 5, 6}, {1, 8, 8}, {5, 6, 7}, {2, 1, 3}, {1, 2, 1}};
    for (const Case& c : cases) {
        const MqCsfSpace s = space(c.mult, c.nel, c.nact, 2);
        const int na = c.nact, rows = na + 1;
        EXPECT_EQ(s.ncsf, weyl(na, c.nel, c.mult)) << c.mult << ' ' << c.nel << ' ' << c.nact;
        // Every configuration holds nel electrons, the open-shell count is right, the order is
        // lexically decreasing, and none is missing.
        int all = 0;
        for (int code = 0; code < int(std::pow(3, na)); ++code) {
            int x = code, e = 0, open = 0;
            for (int k = 0; k < na; ++k, x /= 3) e += x % 3, open += x % 3 == 1;
            all += e == c.nel && open >= c.mult - 1;
        }
        EXPECT_EQ(s.nocf, all);
        for (int o = 0; o < s.nocf; ++o) {
            const int32_t* col = s.iocc.data() + size_t(rows) * o;
            int e = 0, open = 0;
            for (int k = 0; k < na; ++k) e += col[k] - 1, open += col[k] == 2;
            EXPECT_EQ(e, c.nel);
            EXPECT_EQ(col[na], open);
            if (o > 0) {
                EXPECT_TRUE(std::lexicographical_compare(col, col + na, col - rows, col - rows + na));
            }
        }
        // Excitation tables against the configurations themselves.
        auto find = [&](const std::vector<int32_t>& w) {
            for (int o = 0; o < s.nocf; ++o)
                if (std::equal(w.begin(), w.end(), s.iocc.begin() + long(rows) * o)) return o + 1;
            return 0;
        };
        for (int o = 1; o <= s.nocf; ++o)
            for (int b = 1; b <= na; ++b) {
                const int32_t* col = s.iocc.data() + size_t(rows) * (o - 1);
                const int j = s.i1ex1[size_t(na) * o + (b - 1)];
                if (col[b - 1] == 1) {
                    EXPECT_EQ(j, 0);
                    continue;
                }
                ASSERT_GT(j, 0);
                for (int a = 1; a <= na; ++a) {
                    std::vector<int32_t> w(col, col + na);
                    --w[size_t(b - 1)];
                    const bool room = w[size_t(a - 1)] < 3;
                    if (room) ++w[size_t(a - 1)];
                    EXPECT_EQ(s.i1ex2[size_t(na) * j + (a - 1)], room ? find(w) : 0);
                }
            }
        // Each CSF carries its configuration and spin function; the counts follow the table.
        for (int o = 1; o <= s.nocf; ++o) {
            const int open = s.iocc[size_t(rows) * o - 1];
            EXPECT_EQ(s.nsnsf[size_t(o)] - s.nsnsf[size_t(o - 1)], mq_nspinf(open, c.mult));
            for (int f = 1; f <= s.nsnsf[size_t(o)] - s.nsnsf[size_t(o - 1)]; ++f) {
                const size_t i = size_t(s.nsnsf[size_t(o - 1)] + f - 1);
                EXPECT_EQ(s.iocsf[2 * i], o);
                EXPECT_EQ(s.iocsf[2 * i + 1], f);
            }
        }
    }
}

TEST(McqdptCsf, CondensedLabels) {
    // Singlet CAS(2,2): one electron moves, so a flagged (2,0) reaches itself and (1,1) but not
    // (0,2); a flagged (1,1) reaches all three.
    const MqCsfSpace s = space(1, 2, 2);
    std::vector<int32_t> icsfnw;
    std::FILE* quiet = std::tmpfile();
    set_unit_stream(6, quiet);
    EXPECT_EQ(mqcond(6, 0, 1, s, {1, 0, 0}, icsfnw), 2);
    EXPECT_EQ(icsfnw, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(mqcond(6, 0, 0, s, {0, 1, 0}, icsfnw), 3);
    EXPECT_EQ(icsfnw, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(mqcond(6, 0, 0, s, {0, 0, 0}, icsfnw), 0);
    set_unit_stream(6, stdout);
    std::fclose(quiet);
}

TEST(McqdptCsf, RowLimit) {
    // CAS(2,2) under three doubly occupied orbitals needs 8 rows: 8 pass, 7 stop.
    EXPECT_NO_FATAL_FAILURE(mqcndr(6, 0, 8, 1, 5, 3, 8, false));
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(mqcndr(6, 0, 8, 1, 5, 3, 7, false), ::testing::ExitedWithCode(911 & 255),
                "ERROR STOP IN SUB.MQCNDR \\*\\*\\*\n MAXROW =    7");
    set_unit_stream(6, stdout);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

class Quiet {
  public:
    Quiet() : f_(std::tmpfile()) { set_unit_stream(6, f_); }
    ~Quiet() {
        set_unit_stream(6, stdout);
        std::fclose(f_);
    }
    std::string text() {
        std::fflush(f_);
        std::rewind(f_);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
        return s;
    }

  private:
    std::FILE* f_;
};

TEST(McqdptStates, SymmetryFlags) {
    // Two electrons in three active orbitals labelled 1, 3, 4 (A1, B1, B2 of C2v) under one
    // doubly occupied orbital: closed shells are A1, (1,1,0) B1, (1,0,1) B2, (0,1,1) A2.
    const MqCsfSpace s = space(1, 2, 3, 1);
    const std::vector<int32_t> isym = {2, 1, 3, 4};  // the doubly occupied label does not count
    std::vector<int> want_label(size_t(s.ncsf));
    for (int i = 1; i <= s.ncsf; ++i) {
        const int32_t* o = s.iocc.data() + 4 * size_t(s.iocsf[2 * size_t(i - 1)] - 1);
        int l = 1;
        for (int k = 0; k < 3; ++k)
            if (o[k] == 2) l = ((l - 1) ^ (isym[size_t(k + 1)] - 1)) + 1;
        want_label[size_t(i - 1)] = l;
    }
    for (int target = 1; target <= 4; ++target) {
        Quiet q;
        const std::vector<int32_t> f = mqsym(6, 0, 1, target, s, isym);
        int n = 0;
        for (int i = 0; i < s.ncsf; ++i) {
            EXPECT_EQ(f[size_t(i)], want_label[size_t(i)] == target ? 1 : 0);
            n += f[size_t(i)];
        }
        EXPECT_EQ(n, target == 1 ? 3 : 1);
        EXPECT_NE(q.text().find(fformat("(1X,'TOTAL NUMBER OF SYMMETRY ADAPTED CSFS =',I10)", {n})), std::string::npos);
    }
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(mqsym(6, 0, 1, 5, s, isym), ::testing::ExitedWithCode(911 & 255),
                "# OF SYMMETRY ADAPTED CSFS MUST BE GREATER THAN 0\\.");
    set_unit_stream(6, stdout);
}

TEST(McqdptStates, SelectionAndPrints) {
    // A coefficient equal to sqrt(THRWGT) is not selected; an unflagged CSF stays out.
    const std::vector<double> ci = {0.01, 0.5, 0.011, 0.9, 0.0, 0.0, 0.2, -0.3};  // 4 CSFs, 2 states
    {
        Quiet q;
        const std::vector<int32_t> sel = mqslt2(6, 0, 4, 2, 1.0e-4, ci.data(), {1, 1, 1, 0});
        EXPECT_EQ(sel, (std::vector<int32_t>{0, 1, 1, 0}));
        EXPECT_NE(q.text().find("            2 CSFS SELECTED, OUT OF A TOTAL OF            3 CSFS."), std::string::npos)
            << q.text();
    }
    {
        // CAS(2,2) singlet: coefficients 0.9, 0.05 (not printed), -0.4.
        const MqCsfSpace s = space(1, 2, 2, 3);
        const std::vector<double> v = {0.9, 0.05, -0.4};
        const double e = -38.5;
        Quiet q;
        mqprwf(6, 1, s, &e, v.data());
        const std::string t = q.text();
        EXPECT_NE(
            t.find("\n STATE #    1  ENERGY =     -38.500000000\n\n      CSF      COEF    OCCUPANCY (IGNORING "
                   "CORE)\n      ---      ----    --------- --------- -----\n        1    0.900000  20\n        3   "
                   "-0.400000  02\n"),
            std::string::npos)
            << t;
        EXPECT_EQ(t.find("        2 "), std::string::npos);
    }
    {
        // Equal magnitudes are shown once; with nothing left the last pick repeats.
        const std::vector<double> c = {0.5, -0.5, 0.7, 0.1};
        std::vector<int32_t> idx(4);
        std::vector<double> coef(4);
        Quiet q;
        mqmxwr(6, 4, 1, 4, c.data(), idx.data(), coef.data());
        EXPECT_EQ(idx, (std::vector<int32_t>{3, 1, 4, 4}));
        EXPECT_EQ(coef, (std::vector<double>{0.7, 0.5, 0.1, 0.1}));
        EXPECT_NE(
            q.text().find(" WAVEFUNCTION FOR STATE   1\n" + fformat("(1X,'CSF ',5(2X,I10))", {3, 1, 4, 4}) + "\n"),
            std::string::npos)
            << q.text();
    }
}

}  // namespace
}  // namespace korvid
