// Irreducible representations: every group's matrices form a representation, the characters
// are orthogonal, labels and products of the common groups, the banner, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::read_group;
using test::use_deck;

// Sets up the group and its irreps; returns the printed output.
std::string setup(const std::string& cards) {
    // The group has to be in place before symorb() runs, since symorb() takes no arguments and
    // works on global state. Capture starts after read_group(), so the returned text is that of
    // symorb() alone.
    read_group(cards);
    Capture out;
    symorb();
    return out.text();
}

// axial("CNV", 3) gives the two cards "CNV 3" and "0 0 0 0 0 0".
std::string axial(const char* sym, int n) { return std::string(sym) + " " + std::to_string(n) + "\n0 0 0 0 0 0\n"; }

using Mat3 = std::array<double, 9>;  // row-major
Mat3 opmat(int k) {
    Mat3 m;
    // SYMTRY.t is 1-based and holds nine consecutive numbers per operation, so operation 2 starts
    // at element 10.
    for (int i = 0; i < 9; ++i) m[i] = SYMTRY.t[9 * (k - 1) + 1 + i];
    return m;
}
Mat3 mul3(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
}
// Finds the operation whose matrix equals m and returns its 1-based number. Zero means no match,
// which is how a caller notices a product that falls outside the group.
int find_op(const Mat3& m) {
    for (int k = 1; k <= SYMTRY.nt; ++k) {
        Mat3 o = opmat(k);
        double d = 0;
        for (int i = 0; i < 9; ++i) d = std::max(d, std::fabs(o[i] - m[i]));
        // The tolerance absorbs the rounding of a matrix product.
        if (d < 1e-10) return k;
    }
    return 0;
}
// Irrep r's matrix for operation g, column-major d x d.
std::vector<double> irrep(int r, int g) {
    // The d*d elements of irrep r sit one after another from symrep_first(r). A two-dimensional
    // irrep therefore takes four of them for each operation.
    const int d = SYMREP.tdim[r];
    std::vector<double> m(d * d);
    for (int e = 0; e < d * d; ++e) m[e] = SOSYM.repmat(g, symrep_first(r) + e);
    return m;
}
// Matrix product a*b for the layout irrep() returns: element (i, j) is at i + d*j, unlike the
// row-major mul3().
std::vector<double> mulc(const std::vector<double>& a, const std::vector<double>& b, int d) {
    std::vector<double> c(d * d, 0.0);
    for (int j = 0; j < d; ++j)
        for (int l = 0; l < d; ++l)
            for (int i = 0; i < d; ++i) c[i + d * j] += a[i + d * l] * b[l + d * j];
    return c;
}
// Largest absolute difference between elements; b must be at least as long as a.
double maxdiff(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}
bool complex_group() { return SYMFLG.complex == "COMPLEX"; }
// Weight of an irrep in the sums over a group: a complex group's real E stands for two
// conjugate one-dimensional irreps.
bool paired(int r) { return complex_group() && SYMREP.tdim[r] == 2; }

std::vector<std::string> every_group() {
    std::vector<std::string> g = {"C1\n",
                                  "CS\n0 0 0 0 0 0\n",
                                  "CI\n0 0 0\n",
                                  "T\n0 0 0 0 0 0\n",
                                  "TH\n0 0 0 0 0 0\n",
                                  "TD\n0 0 0 0 0 0\n",
                                  "O\n0 0 0 0 0 0\n",
                                  "OH\n0 0 0 0 0 0\n"};
    // For CN, S2N, DNH and DND, nmax is one below the axis that
    // HighAxesAreNamedGenericallyOrRefused expects to be refused (14, 13, 9 and 11).
    const struct {
        const char* sym;
        int nmax;
    } ax[] = {{"CN", 13}, {"S2N", 12}, {"CNH", 12}, {"CNV", 13}, {"DN", 12}, {"DNH", 8}, {"DND", 10}};
    for (const auto& a : ax)
        for (int n = 1; n <= a.nmax; ++n) g.push_back(axial(a.sym, n));
    return g;
}

// For every supported group: each irrep's matrices multiply like the operations (in the
// reversed order, since each matrix is built by multiplying transposed generators from the
// left), the dimensions fill the order, the characters are orthogonal, and each product's
// decomposition has the product's dimension. symorb itself runs the coupling check.
TEST(Irreps, EveryGroupGivesConsistentRepresentations) {
    for (const std::string& cards : every_group()) {
        SCOPED_TRACE(cards);
        // Overwrites the global group and irrep tables, so the values read below belong to these
        // cards.
        setup(cards);
        const int nt = SYMTRY.nt, nirr = SYMBLK.nirred;
        ASSERT_GE(nirr, 1);
        ASSERT_LE(nirr, MXIRP);
        // The squared dimensions must add up to the group order. C3v gives 1 + 1 + 4 = 6. In C3
        // the E counts as two one-dimensional irreps, so the sum is 1 + 2 = 3.
        int order = 0;
        for (int r = 1; r <= nirr; ++r) order += paired(r) ? 2 : SYMREP.tdim[r] * SYMREP.tdim[r];
        EXPECT_EQ(order, nt);
        for (int r = 1; r <= nirr; ++r) {
            const int d = SYMREP.tdim[r];
            for (int a = 1; a <= nt; ++a)
                for (int b = 1; b <= nt; ++b) {
                    // The product of two operations must itself be an operation of the group. The
                    // assertion stops the test before a 0 could be used as an operation number in
                    // irrep().
                    const int ab = find_op(mul3(opmat(a), opmat(b)));
                    ASSERT_GT(ab, 0);
                    ASSERT_LT(maxdiff(irrep(r, ab), mulc(irrep(r, b), irrep(r, a), d)), 1e-10)
                        << "irrep " << r << " ops " << a << " " << b;
                }
        }
        for (int i = 1; i <= nirr; ++i)
            for (int j = 1; j <= nirr; ++j) {
                double s = 0;
                for (int g = 1; g <= nt; ++g) s += symchr(g, i) * symchr(g, j);
                // A real E standing for a conjugate pair has norm 2 instead of 1. In C3 its
                // characters 2, -1, -1 give (4 + 1 + 1) / 3 = 2, while in C3v the three
                // reflections add zeros and (4 + 1 + 1) / 6 = 1.
                const double expect = i == j ? (paired(i) ? 2.0 : 1.0) : 0.0;
                EXPECT_NEAR(s / nt, expect, 1e-10) << i << " " << j;
            }
        for (int i = 1; i <= nirr; ++i)
            for (int j = 1; j <= nirr; ++j) {
                // Each term of mt holds a multiplicity in [0] and an irrep number in [1]. For E x
                // E in C3 the terms 2 A + 1 E give 2*1 + 1*2 = 4 = 2*2.
                int dsum = 0;
                for (int m = 1; m <= SYMMUL.nmt[i][j]; ++m)
                    dsum += SYMMUL.mt[i][j][m][0] * SYMREP.tdim[SYMMUL.mt[i][j][m][1]];
                EXPECT_EQ(dsum, SYMREP.tdim[i] * SYMREP.tdim[j]) << i << " x " << j;
                EXPECT_EQ(SYMMUL.nmt[i][j], SYMMUL.nmt[j][i]);
            }
    }
}

std::vector<std::string> labels() {
    std::vector<std::string> v;
    // Irrep r lands at index r - 1, and labels keep their padding to four characters, so expected
    // values must include the blanks.
    for (int r = 1; r <= SYMBLK.nirred; ++r) v.emplace_back(SYMREP.label[r].sv());
    return v;
}

// Product of irreps named a and b as "mult label" terms.
std::vector<std::string> product(const std::string& a, const std::string& b) {
    const auto l = labels();
    // Both names must be labels of the current group; i and j otherwise stay 0, which is no irrep
    // number.
    int i = 0, j = 0;
    for (int r = 1; r <= SYMBLK.nirred; ++r) {
        // Passing the name through Lab4 pads it, so "E" matches the stored "E   ".
        if (l[r - 1] == Lab4(a).sv()) i = r;
        if (l[r - 1] == Lab4(b).sv()) j = r;
    }
    std::vector<std::string> t;
    for (int m = 1; m <= SYMMUL.nmt[i][j]; ++m)
        t.push_back(std::to_string(SYMMUL.mt[i][j][m][0]) + " " +
                    std::string(SYMREP.label[SYMMUL.mt[i][j][m][1]].sv()));
    return t;
}

TEST(Irreps, LabelsCharactersAndProductsOfCommonGroups) {
    setup("CNV 2\n\n");
    EXPECT_EQ(labels(), (std::vector<std::string>{"A1  ", "A2  ", "B1  ", "B2  "}));
    // characters on E, C2, sigma(xz), sigma(yz) (character table of C2v)
    const double chr[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}};
    for (int r = 1; r <= 4; ++r)
        for (int g = 1; g <= 4; ++g) EXPECT_EQ(symchr(g, r), chr[r - 1][g - 1]) << r << " " << g;
    // Multiplying the B1 and B2 rows above gives 1, 1, -1, -1, which is the A2 row.
    EXPECT_EQ(product("B1", "B2"), (std::vector<std::string>{"1 A2  "}));
    EXPECT_TRUE(abelpt());

    setup(axial("DNH", 2));
    // The order matters as well as the names, because irreps are addressed by their position in
    // this list.
    EXPECT_EQ(labels(), (std::vector<std::string>{"AG  ", "AU  ", "B3U ", "B3G ", "B1G ", "B1U ", "B2U ", "B2G "}));

    setup(axial("CNV", 3));
    EXPECT_EQ(product("E", "E"), (std::vector<std::string>{"1 A1  ", "1 A2  ", "1 E   "}));
    EXPECT_FALSE(abelpt());

    const std::string out = setup(axial("CN", 3));
    EXPECT_TRUE(complex_group());
    EXPECT_NE(out.find(" .. THE CHARACTERS OF THE -E- REPRESENTATIONS ARE COMPLEX NUMBERS .."), std::string::npos);
    EXPECT_EQ(labels(), (std::vector<std::string>{"A   ", "E   "}));
    EXPECT_NEAR(symchr(2, 2), -1.0, 1e-12);  // 2 cos(2 pi/3)
    EXPECT_NEAR(symchr(3, 2), -1.0, 1e-12);
    // The squared characters are 4, 1, 1. Projection on A gives 6 / 3 = 2. Projection on E gives
    // (8 - 1 - 1) / 3 = 2, which is halved to 1 because E has norm 2.
    EXPECT_EQ(product("E", "E"), (std::vector<std::string>{"2 A   ", "1 E   "}));

    setup("OH\n0 0 0 0 0 0\n");
    // The dimensions agree: 3*3 = 1 + 2 + 3 + 3. The product of two U irreps contains G irreps
    // only.
    EXPECT_EQ(product("F1U", "F1U"), (std::vector<std::string>{"1 A1G ", "1 EG  ", "1 F1G ", "1 F2G "}));
    setup("TD\n0 0 0 0 0 0\n");
    EXPECT_FALSE(abelpt());
    setup(axial("CNH", 2));
    EXPECT_TRUE(abelpt());

    // double prime after a digit is one double-quote character
    setup(axial("DNH", 3));
    EXPECT_EQ(labels(), (std::vector<std::string>{"A1' ", "A1\" ", "A2' ", "A2\" ", "E'' ", "E'  "}));
}

TEST(Irreps, BannerAndC1) {
    const std::string out = setup("CNV 2\n\n");
    // The rule is as long as the text between the rules: 42 characters here, and 32 for the cubic
    // group below, whose banner lacks the ten characters of " NAXIS= 2,".
    const std::string rule = "     " + std::string(42, '-');
    EXPECT_NE(out.find("\n" + rule + "\n     THE POINT GROUP IS CNV, NAXIS= 2, ORDER= 4\n" + rule + "\n"),
              std::string::npos)
        << out;
    const std::string cub = setup("OH\n0 0 0 0 0 0\n");
    const std::string rule32 = "     " + std::string(32, '-');
    EXPECT_NE(cub.find(rule32 + "\n     THE POINT GROUP IS OH , ORDER=48\n" + rule32), std::string::npos) << cub;

    setup("C1\n");
    EXPECT_EQ(SYMBLK.nirred, 1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"A   "}));
    EXPECT_EQ(symchr(1, 1), 1.0);
}

// NPRINT=1 lists generators, matrices, characters, operations and products. C3v by hand:
// the E generator is the rotation by 2 pi/3, rows (cos, -sin) and (sin, cos); E x E = A1 + A2 + E.
TEST(Irreps, DebugListingWithNprint1) {
    OUTPUT.nprint = 1;
    const std::string out = setup("CNV 3\n\n");
    // OUTPUT is global, so the level is set back at once to keep the listing out of later tests.
    OUTPUT.nprint = 7;
    const char* const want[] = {
        "\n -- GENERATORS OF THE GROUP AND IRREDUCIBLE REPRESENTATIONS --\n",
        "\n    2 A2                   1.000000                -1.000000\n",
        "\n    3 E              -0.500000 -0.866025       1.000000  0.000000\n"
        "                      0.866025 -0.500000       0.000000 -1.000000\n",
        "\n   OPS   A1      A2      E\n    1   1.000   1.000   2.000\n    2   1.000   1.000  -1.000\n",
        "\n SYMMETRY OPERATION   2 WHOSE INVERSE IS OP   3\n",
        "\n E    * E    =   1 A1   +  1 A2   +  1 E\n",
    };
    // The expected strings end their lines without padding, so they match only after this
    // trimming. Text after the last newline would be dropped.
    std::string trimmed;  // trailing blanks dropped line by line
    {
        std::string line;
        for (char c : out) {
            if (c == '\n') {
                while (!line.empty() && line.back() == ' ') line.pop_back();
                trimmed += line + "\n";
                line.clear();
            } else {
                line += c;
            }
        }
    }
    for (const char* w : want) EXPECT_NE(trimmed.find(w), std::string::npos) << w << "\n" << trimmed;
}

TEST(Irreps, HighAxesAreNamedGenericallyOrRefused) {
    const std::string out = setup(axial("CN", 10));
    EXPECT_NE(out.find(" GROUPS -CN - WITH N .GT. 10 ARE NOT NAMED WELL. ARBITRARY IRREP NAMES WILL BE GENERATED"),
              std::string::npos)
        << out;
    EXPECT_EQ(std::string(SYMREP.label[1].sv()), "K1  ");
    // Entry 14 lies beyond the irreps of C10, which has two one-dimensional ones and four paired E
    // (2 + 4*2 = 10), so the generic names fill more of the table than the group uses.
    EXPECT_EQ(std::string(SYMREP.label[14].sv()), "K14 ");
    struct Case {
        const char* sym;
        int n;
        const char* message;
    } cases[] = {{"CN", 14, "ROTATION AXIS TOO HIGH FOR -CN-"},
                 {"S2N", 13, "ROTATION AXIS TOO HIGH FOR -S2N-"},
                 {"DNH", 9, "ROTATION AXIS TOO HIGH FOR -DNH-"},
                 {"DND", 11, "ROTATION AXIS TOO HIGH FOR -DND-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sym);
        // Reading the group happens in the test process; only symorb() has to end the child.
        read_group(axial(c.sym, c.n));
        // EXPECT_EXIT matches the message against stderr, hence unit 6 is redirected there. An
        // exit status keeps eight bits, so 911 arrives as 143. The changed settings stay in the
        // child.
        EXPECT_EXIT(
            {
                ENDPAUSE = 0;
                set_unit_stream(6, stderr);
                symorb();
            },
            ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

// Matrices that do not carry the products the characters promise fail the coupling check.
TEST(Irreps, CouplingCheckRefusesInconsistentMatrices) {
    setup(axial("CNV", 3));
    std::vector<double> chr(MXOPS * MXIRP, 0.0);
    // Characters are stored with the operation running fastest and MXOPS entries per irrep, both
    // counted from 0 here.
    for (int r = 1; r <= SYMBLK.nirred; ++r)
        for (int g = 1; g <= SYMTRY.nt; ++g) chr[(g - 1) + MXOPS * (r - 1)] = symchr(g, r);
    {
        Capture out;
        symcup(chr.data(), false, true);  // the matrices as built pass
    }
    // Irrep 3 of C3v is E with its 2*2 elements. chr was filled beforehand, so it still promises
    // the products that the zeroed matrices cannot supply.
    for (int g = 1; g <= SYMTRY.nt; ++g)
        for (int e = 0; e < 4; ++e) SOSYM.repmat(g, symrep_first(3) + e) = 0.0;  // E wiped out
    EXPECT_EXIT(
        {
            ENDPAUSE = 0;
            set_unit_stream(6, stderr);
            symcup(chr.data(), false, true);
        },
        ::testing::ExitedWithCode(911 & 255), "ERROR IN -SYMCUP- NOT ENOUGH COUPLING VECTORS FOUND.");
}

TEST(Irreps, SymoffAndSymonRestoreEvenWhenNested) {
    setup(axial("CNV", 2));
    // Recognisable values, so that the checks can tell the state symoff() installs from the one
    // symon() brings back.
    SYMBLK.nsalc = 7;
    SYMREP.ipa[1] = 4;
    SYMQMT.label[1] = Lab4("A1");
    SYMQMT.count[1] = 3;
    SYMQMT.dim[1] = SYMQMT.tdim[1] = 1;
    // Copies by value, taken before symoff() changes the globals.
    const Symrep rep0 = SYMREP;
    const Symqmt q0 = SYMQMT;
    symoff();
    EXPECT_EQ(SYMBLK.nirred, 1);
    EXPECT_EQ(SYMTRY.nt, 1);
    // With symmetry off, the single irrep A takes over the whole nsalc count of 7 in place of the
    // 4 set above.
    EXPECT_EQ(SYMREP.ipa[1], 7);
    EXPECT_EQ(std::string(SYMQMT.label[1].sv()), "A   ");
    symoff();  // nested pair inside
    symon();
    EXPECT_EQ(SYMBLK.nirred, 1) << "inner symon must not switch symmetry back on";
    // The second symon() matches the first symoff(), so this is the call that restores C2v.
    symon();
    EXPECT_EQ(SYMBLK.nirred, 4);
    EXPECT_EQ(SYMTRY.nt, 4);
    EXPECT_EQ(SYMREP.ipa[1], rep0.ipa[1]);
    EXPECT_EQ(SYMREP.label[1], rep0.label[1]);
    EXPECT_EQ(SYMQMT.count[1], q0.count[1]);
    EXPECT_EQ(SYMQMT.label[1], q0.label[1]);
    symon();  // unmatched: nothing changes
    EXPECT_EQ(SYMBLK.nirred, 4);

    // In C1 there is no symmetry to switch off, yet symoff() still has to leave a saved state for
    // symon() to return to.
    setup("C1\n");
    symoff();
    EXPECT_EQ(SYMBLK.nirred, 1);
    EXPECT_EQ(SYMSAV.nirred, 1);
    symon();
    EXPECT_EQ(SYMTRY.nt, 1);
}

}  // namespace
}  // namespace korvid
