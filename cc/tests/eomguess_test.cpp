// The initial guess of the EOM solvers: the group labels, the excitation lists per
// representation, the choice of roots, and the CIS guess of a model whose integrals and Fock
// blocks are on the work files (matrix element by element, vectors on EOMSTAR as its lowest
// eigenvectors, state labels).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccsym.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "cc/tests/ccmodel.h"
#include "core/blas.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

std::string label(int r) { return std::string(EOMSYM.names[size_t(r - 1)].data(), 3); }

TEST(EomGuess, GroupsAndTheirLabels) {
    struct Case {
        const char* g3;
        std::vector<const char*> labels;
    };
    const Case cases[] = {{"C1 ", {"A  "}},
                          {"C2 ", {"A  ", "B  "}},
                          {"CS ", {"A' ", "A''"}},
                          {"CI ", {"AG ", "AU "}},
                          {"C2V", {"A1 ", "A2 ", "B1 ", "B2 "}},
                          {"C2H", {"AG ", "AU ", "BG ", "BU "}},
                          {"D2 ", {"A  ", "B1 ", "B2 ", "B3 "}},
                          {"D2H", {"AG ", "AU ", "B1G", "B1U", "B2G", "B2U", "B3G", "B3U"}}};
    for (const Case& c : cases) {
        repfix(c.g3);
        ASSERT_EQ(eom_nrep(), int(c.labels.size())) << c.g3;
        for (int r = 1; r <= eom_nrep(); ++r) EXPECT_EQ(label(r), c.labels[size_t(r - 1)]) << c.g3;
        // The characters form a group table: the first representation is the identity of the
        // products, every representation is its own inverse.
        for (int r = 1; r <= eom_nrep(); ++r) {
            EXPECT_TRUE(eom_symprod({1, r}, r));
            EXPECT_TRUE(eom_symprod({r, r}, 1));
        }
    }
    // The labels multiply as the group's names say.
    repfix("D2H");
    EXPECT_TRUE(eom_symprod({3, 4}, 2));  // B1G x B1U = AU
    EXPECT_TRUE(eom_symprod({3, 5}, 7));  // B1G x B2G = B3G
    EXPECT_TRUE(eom_symprod({4, 6}, 7));  // B1U x B2U = B3G
    repfix("C2V");
    EXPECT_TRUE(eom_symprod({2, 3}, 4));  // A2 x B1 = B2
    EXPECT_FALSE(eom_symprod({3, 3}, 3));
    repfix("C1 ");
}

void unknown_orbital_label() {
    set_unit_stream(6, stderr);
    repfix("C2V");
    const std::vector<Lab4> labs = {Lab4("A1"), Lab4("A1"), Lab4("B1"), Lab4("AG"), Lab4("B2")};
    eom_orbsym(2, 2, 1, labs.data());
}

TEST(EomGuessDeathTest, UnknownGroupAndUnknownOrbitalLabel) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            repfix("C3V");
        },
        ::testing::ExitedWithCode(911 & 255),
        "ERROR IN THE EOM-CCSD SYMMETRY ASSIGNMENT.\n CHOOSE POINT GROUPS ONLY FROM THE ABELIAN GROUPS:\n C1,  "
        "C2,CS,CI,   C2V,C2H,D2,  D2H");
    EXPECT_EXIT(
        unknown_orbital_label(), ::testing::ExitedWithCode(911 & 255),
        " ORBITAL    4 HAS UNKNOWN SYMMETRY LABEL AG  \n UNABLE TO ASSIGN SYMMETRY TO    1 ORBITAL\\(S\\).\n PLEASE "
        "PROVIDE CRISPLY CONVERGED SCF ORBITALS!");
}

// Water-like orbitals in C2V (one frozen core): occupied A1 A1 B2 B1... and virtual A1 B2 A1 B1.
TEST(EomGuess, ListsOfEachRepresentation) {
    repfix("C2V");
    const std::vector<Lab4> labs = {Lab4("A1"), Lab4("A1"), Lab4("B2"), Lab4("A1"), Lab4("B1"),
                                    Lab4("A1"), Lab4("B2"), Lab4("A1"), Lab4("B1")};
    eom_orbsym(4, 4, 1, labs.data());
    EXPECT_EQ(EOMSYM.orbsym, (std::vector<int32_t>{1, 4, 1, 3, 1, 4, 1, 3}));
    std::vector<int32_t> act(8, 0);
    size_t total = 0;
    for (int r = 1; r <= 4; ++r) {
        const EomGuessSpace s = list12(4, 4, r, 2, 0, act.data());
        EXPECT_TRUE(s.doubles.empty());
        for (auto [i, a] : s.singles)
            EXPECT_TRUE(eom_symprod({EOMSYM.orbsym[size_t(i)], EOMSYM.orbsym[size_t(4 + a)]}, r));
        total += s.singles.size();
    }
    EXPECT_EQ(total, 16u);                                            // every single in exactly one representation
    EXPECT_EQ(list12(4, 4, 2, 2, 0, act.data()).singles.size(), 2u);  // A2: B2 to B1 and B1 to B2

    // One active occupied (B1) and one active virtual (B2): the only double (i,i,a,a) is A1.
    act[3] = act[5] = 1;
    for (int r = 1; r <= 4; ++r) {
        const EomGuessSpace s = list12(4, 4, r, 1, 0, act.data());
        if (r == 1) {
            ASSERT_EQ(s.doubles.size(), 1u);
            EXPECT_EQ(s.doubles[0], (std::array<int, 4>{3, 3, 1, 1}));
        } else {
            EXPECT_TRUE(s.doubles.empty()) << r;
        }
        // The reduced guess keeps only the singles between active orbitals: (4,2) is A2.
        EXPECT_EQ(list12(4, 4, r, 1, 1, act.data()).singles.size(), r == 2 ? 1u : 0u) << r;
    }
    // Two active occupied of one symmetry: i < j lists both virtual orders, i = j only a <= b.
    std::fill(act.begin(), act.end(), 0);
    act[0] = act[2] = act[4] = act[6] = 1;  // A1 A1 | A1 A1
    const EomGuessSpace s = list12(4, 4, 1, 1, 0, act.data());
    EXPECT_EQ(s.doubles.size(), 4u + 2u * 3u);
    // The reduced CIS guess has no active flags to go by: it keeps every single of the symmetry
    // for the trimming that follows.
    std::fill(act.begin(), act.end(), 0);
    EXPECT_EQ(list12(4, 4, 1, 2, 1, act.data()).singles.size(), list12(4, 4, 1, 2, 0, act.data()).singles.size());
    repfix("C1 ");
}

// The reduced guess keeps two rows: the double of the smallest gap, then the singles of the
// smallest gaps (ties in list order); without doubles two singles.
TEST(EomGuess, ReducedGuessFitsTwoRows) {
    const double eo[3] = {-1.0, -0.6, -0.5}, ev[3] = {0.3, 0.1, 0.2};
    struct Row {
        const char* name;
        EomGuessSpace in;
        std::vector<std::array<int, 2>> singles;
        std::vector<std::array<int, 4>> doubles;
    };
    const std::vector<Row> rows = {
        {"singles only", {{{0, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}}, {}}, {{2, 1}, {1, 1}}, {}},
        {"ties kept in list order", {{{1, 2}, {2, 0}, {2, 1}}, {}}, {{2, 1}, {1, 2}}, {}},
        {"singles and doubles",
         {{{0, 0}, {2, 1}}, {{0, 1, 0, 0}, {2, 2, 1, 1}, {1, 2, 1, 2}}},
         {{2, 1}},
         {{2, 2, 1, 1}}},
        {"one single", {{{0, 2}}, {}}, {{0, 2}}, {}},
        {"nothing listed", {}, {}, {}},
    };
    for (const Row& r : rows) {
        EomGuessSpace s = r.in;
        eom_reduced_space(s, eo, ev);
        EXPECT_EQ(s.singles, r.singles) << r.name;
        EXPECT_EQ(s.doubles, r.doubles) << r.name;
    }
}

TEST(EomGuess, ChoiceOfRoots) {
    struct Case {
        std::vector<double> wr, wi;
        int m;
        int err;
        std::vector<int> sel;
    };
    const Case cases[] = {
        {{0.5, 0.3, 0.4}, {0, 0, 0}, 2, 0, {2, 3}},
        {{0.2, 0.2, 0.5, 0.1}, {0.3, -0.3, 0, 0}, 2, 0, {4, 3}},  // a complex pair skipped
        {{-0.1, 0.3, 0.3}, {0, 0, 0}, 3, 0, {1, 2, 3}},           // negative first, ties in order
        {{0.5, 0.3}, {0, 0}, 3, 1, {}},                           // fewer roots than wanted
        {{0.2, 0.2, 0.5}, {0.3, -0.3, 0}, 2, 1, {}},              // too few real roots
        {{0.0, 0.3}, {0, 0}, 2, 1, {}},                           // a root of exactly zero is never taken
    };
    for (const Case& c : cases) {
        std::vector<double> wr = c.wr, wi = c.wi;
        std::vector<int> sel;
        test::Capture out;
        const int err = eorder(int(wr.size()), c.m, wr, wi, sel);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out.text(), err ? " TOO MANY INITIAL VECTORS REQUESTED\n" : "");
        for (size_t p = 0; p < c.sel.size(); ++p) EXPECT_EQ(sel[p], c.sel[p]) << p;
    }
}

// The CIS guess in C1 of a model on the work files: the matrix element by element, then the three
// stored vectors are eigenvectors of it with the three lowest eigenvalues.
TEST(EomGuess, CisGuessOfAModel) {
    const testing_util::ScratchDir scratch("korvid-eomguess-");
    const std::string dir = scratch.path();
    for (const char* n :
         {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE", "EOMHHHH", "EOMSTAR"})
        setenv(n, (dir + "/job." + n).c_str(), 1);
    ENDPAUSE = 0;
    const int no = 2, nu = 3;
    const int64_t o = no, u = nu, ou = o * u, len = ou + ou * ou;
    ccmodel::Model m(no, nu, true);
    cc_open_files(no, nu, 1);
    cc_open(80, len, "EOMSTAR");
    m.write_files();
    std::vector<double> foo(static_cast<size_t>(o * o)), fvv(static_cast<size_t>(u * u)), eo = {-1.1, -0.7},
                                                                                          ev = {0.3, 0.5, 0.9};
    for (int i = 0; i < no; ++i)
        for (int j = 0; j < no; ++j) foo[size_t(i + o * j)] = i == j ? 0.0 : 0.03 * (i + j + 1);
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nu; ++b) fvv[size_t(a + u * b)] = a == b ? 0.0 : 0.02 * (a + b + 1);
    wccfl(72, 5 * o + 2 * u + 1, o * o, foo.data());
    wccfl(72, 5 * o + 2 * u + 2, u * u, fvv.data());
    wccfl(72, 5 * o + 2 * u + 3, ou, m.fov.data());

    // A((i,a),(j,b)) = d_ij d_ab (ev(a) - eo(i)) - d_ab foo(j,i) + d_ij fvv(b,a) + 2 (ia|jb) - (ij|ab).
    std::vector<double> a(size_t(ou * ou));
    for (int b = 0; b < nu; ++b)
        for (int j = 0; j < no; ++j)
            for (int aa = 0; aa < nu; ++aa)
                for (int i = 0; i < no; ++i) {
                    double x = 2 * m.G(i, m.V(aa), j, m.V(b)) - m.G(i, j, m.V(aa), m.V(b));
                    if (i == j && aa == b) x += ev[size_t(aa)] - eo[size_t(i)];
                    if (aa == b) x -= foo[size_t(j + o * i)];
                    if (i == j) x += fvv[size_t(b + u * aa)];
                    a[size_t(i + o * aa + ou * (j + o * b))] = x;
                }
    repfix("C1 ");
    EOMSYM.orbsym.assign(size_t(no + nu), 1);
    std::vector<int32_t> act(size_t(no + nu), 0);
    const EomGuessSpace sp = list12(no, nu, 1, 2, 0, act.data());
    ASSERT_EQ(sp.singles.size(), size_t(ou));
    const std::vector<double> hm = cisfill(no, nu, sp, eo.data(), ev.data());
    // In list order: i outer, a inner.
    for (size_t k = 0; k < size_t(ou); ++k)
        for (size_t l = 0; l < size_t(ou); ++l) {
            const auto [i, x] = sp.singles[k];
            const auto [j, y] = sp.singles[l];
            EXPECT_NEAR(hm[k + size_t(ou) * l], a[size_t(i + o * x + ou * (j + o * y))], 1e-13) << k << " " << l;
        }
    EXPECT_EQ(sp.singles[1], (std::array<int, 2>{0, 1}));

    EOMPAR = Eompar{};
    EOMPAR.group = Word8("C1");
    EOMPAR.nstate = {3, 0, 0, 0, 0, 0, 0, 0};
    CCPAR.ncore = 0;
    SYMTRY.nt = 1;
    {
        test::Capture out;
        eominit(no, nu, eo.data(), ev.data(), 2, 0, nullptr);
        const std::string text = out.text();
        EXPECT_NE(text.find(" THE EOM-CCSD POINT GROUP IS C1 \n DIMENSION OF THE INITIAL GUESS MATRIX=     6\n"
                            "    3 INITIAL VECTORS OF A   SYMMETRY HAVE BEEN FOUND.\n"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(EOMINF.nstot, 3);
    EXPECT_EQ(std::string(EOMWFE.symlab[2].data(), 3), "A  ");

    std::vector<double> sym(a), w(static_cast<size_t>(ou)), work(static_cast<size_t>(10 * ou));
    const int n = int(ou), lw = int(10 * ou);
    int info = 0;
    dsyev_("N", "U", &n, sym.data(), &n, w.data(), work.data(), &lw, &info);
    ASSERT_EQ(info, 0);
    for (int p = 0; p < 3; ++p) {
        std::vector<double> r(static_cast<size_t>(len));
        rstar(p + 1, len, r.data());
        double norm = 0, rq = 0;
        for (int64_t k = 0; k < ou; ++k) norm += r[size_t(k)] * r[size_t(k)];
        for (int64_t k = ou; k < len; ++k) EXPECT_EQ(r[size_t(k)], 0.0);
        for (int64_t k = 0; k < ou; ++k) {
            double ax = 0;
            for (int64_t l = 0; l < ou; ++l) ax += a[size_t(k + ou * l)] * r[size_t(l)];
            rq += r[size_t(k)] * ax;
        }
        ASSERT_GT(norm, 0.0);
        EXPECT_NEAR(rq / norm, w[size_t(p)], 1e-10) << p;  // ascending, the lowest three
        for (int64_t k = 0; k < ou; ++k) {
            double ax = 0;
            for (int64_t l = 0; l < ou; ++l) ax += a[size_t(k + ou * l)] * r[size_t(l)];
            EXPECT_NEAR(ax, w[size_t(p)] * r[size_t(k)], 1e-10) << p << " " << k;
        }
    }
    for (int unit : {70, 71, 72, 73, 74, 75, 76, 77, 80, 85}) cc_close(unit, "DELETE");
    EOMPAR = Eompar{};
}

}  // namespace
}  // namespace korvid
