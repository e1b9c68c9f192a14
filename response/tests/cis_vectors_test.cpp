// CI-singles vector handling without integrals: the spin of determinant states, the folding of a
// determinant state into a spin-adapted one, the space-symmetry label of a state, and the $CISVEC
// group written and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/cispar.h"
#include "input/cardio.h"
#include "input/contrl.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "response/cis.h"
#include "response/cis_internal.h"
#include "scf/scf.h"

namespace korvid {
namespace {

TEST(CisVectors, DeterminantSpinFromTheLargestAlphaCoefficient) {
    // nov = 3; the largest alpha coefficient (position 2) decides, against its beta partner.
    const int64_t nov = 3;
    const std::vector<double> b = {0.1, -0.6, 0.2, 0.1, -0.6, 0.2,     // same sign: singlet
                                   0.1, 0.6, -0.2, 0.1, -0.6, -0.2,    // opposite: triplet
                                   0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::vector<int32_t> lab(3, -1);
    cisspn(b.data(), lab.data(), nov, 2 * nov, 2, true, 1);
    EXPECT_EQ(lab[0], 0);
    EXPECT_EQ(lab[1], 1);
    // Spin-adapted states take the label of MULT whatever their coefficients.
    cisspn(b.data(), lab.data(), nov, nov, 3, false, 3);
    EXPECT_EQ(lab[0], 1);
    EXPECT_EQ(lab[2], 1);
}

TEST(CisVectors, FoldingSetsTheSpinFactor) {
    const double r = 1 / std::sqrt(2.0);
    struct Case {
        int32_t label;
        double first, f;
        int32_t mult;
    };
    for (const Case& c : {Case{0, (0.5 + 0.3) * r, 2.0, 1}, Case{1, (0.5 - 0.3) * r, 0.0, 0}}) {
        std::vector<double> x = {0.5, -0.2, 0.3, 0.2};
        double f = 1.0;
        const int32_t labels[2] = {7, c.label};
        ciscmb(x.data(), labels, 2, 2, f);
        EXPECT_NEAR(x[0], c.first, 1e-15) << c.label;
        EXPECT_DOUBLE_EQ(f, c.f);
        EXPECT_EQ(CISMLT.mult, c.mult);
    }
}

class CisSymmetry : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = SYMMUL;
        // An Abelian group of four representations: the product is the exclusive or.
        for (int a = 1; a <= 4; ++a)
            for (int b = 1; b <= 4; ++b) SYMMUL.mt[a][b][1][1] = ((a - 1) ^ (b - 1)) + 1;
    }
    void TearDown() override { SYMMUL = saved_; }
    Symmul saved_;
};

TEST_F(CisSymmetry, StateLabels) {
    // Two active occupied (MOs 2, 3 after one core), two virtuals (MOs 4, 5); representations of
    // MOs 1..5: 1, 1, 2, 3, 4. Products: (2,4) 3, (2,5) 4, (3,4) 4, (3,5) 3.
    const std::vector<int32_t> irrep = {1, 1, 2, 3, 4};
    struct Case {
        std::vector<double> x;  // (a, i) at i*2 + a
        int label;
        bool broken;
    };
    const Case cases[] = {
        {{0.9, 0.0, 0.0, 0.3}, 3, false},   // two excitations of one symmetry
        {{0.0, 0.9, 0.3, 0.0}, 4, false},
        {{0.9, 0.2, 0.0, 0.0}, 1, true},    // two symmetries above the threshold
        {{0.01, 0.04, 0.0, 0.02}, 4, false}, // none reaches it: the largest one decides
    };
    for (const Case& c : cases) {
        bool broken = false;
        EXPECT_EQ(cis_state_irrep(c.x.data(), 2, 2, 1, 3, irrep, 0.05, broken), c.label);
        EXPECT_EQ(broken, c.broken);
    }
}

TEST(CisVectors, CisvecGroupRoundTrip) {
    const int64_t ncfg = 1234;
    const int nstate = 3;
    std::vector<double> b(size_t(ncfg) * nstate);
    for (size_t k = 0; k < b.size(); ++k) b[k] = std::sin(0.37 * double(k) + 0.1) / double(1 + k % 7);
    const double e[3] = {-75.1, -75.0, -74.9};
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    set_unit_stream(37, f);
    cisvpu(37, false, nstate, ncfg, e, b.data());
    set_unit_stream(37, nullptr);
    std::rewind(f);
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    std::fclose(f);
    // Name card, count card, then per state one energy card and ceil(1234/5) = 247 coefficient cards.
    const size_t first = text.find('\n'), second = text.find('\n', first + 1);
    EXPECT_EQ(text.substr(0, first), " $CISVEC");
    EXPECT_EQ(text.substr(first + 1, second - first - 1), "      1234 SAPS,   3 STATES");
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 2u + 3u * (1u + 247u) + 1u);

    // Read back for two states through the input unit.
    const int ir = IOFILE.ir;
    IOFILE.ir = 38;
    bind_card_text(38, " $CONTRL $END\n" + text);
    cisvrd(false, ncfg, 2);
    unbind_card_text(38);
    IOFILE.ir = ir;
    const std::vector<double>& r = cis_saved_vectors();
    ASSERT_EQ(r.size(), size_t(ncfg) * 2);
    for (size_t k = 0; k < r.size(); ++k) EXPECT_NEAR(r[k], b[k], 1e-6 * std::fabs(b[k]) + 1e-300) << k;
}

TEST(CisVectors, SupermatrixFileIsRefusedBeforeAnyWork) {
    // The Fock-like builds of transition densities need (ij|kl) integrals, which a P/K
    // supermatrix file does not hold; a stored run with one stops at once.
    WFNOPT.cityp = Word8("CIS");
    WFNOPT.scftyp = Word8("RHF");
    OPTSCF.dirscf = 0;
    PKFIL.pk = 1;
    IOFILE.iw = 6;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(wfncis(), ::testing::ExitedWithCode(911 & 255), "WFNCIS: ERROR, A -PK- FILE SHOULD NOT BE USED");
    set_unit_stream(6, stdout);
    PKFIL.pk = 0;
}

}  // namespace
}  // namespace korvid
