// The localisation driver on a made-up molecule (random overlap, orbitals and dipole matrices in
// a fresh dictionary file): the records and punch it leaves, the spins, the mask of pairs that
// may not mix, the identification of the LMOs and the dipoles of their charge distributions.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/records/local.h"
#include "core/records/optloc.h"
#include "core/records/symmetry.h"
#include "integrals/prcalc.h"
#include "properties/local.h"
#include "properties/local_internal.h"
#include "properties/tests/prop_fixture.h"
#include "scf/guess.h"
#include "scf/scfmi.h"

namespace korvid::proptest {
namespace {

using loc::tri;

class Local : public PropFixture {
  protected:
    // Three atoms (the first an oxygen: one chemical core), two s functions on each of the others
    // and four on the first; nocc doubly occupied orbitals; random dipole matrices.
    void water_like(int nocc, unsigned seed = 7) {
        molecule({8.0, 1.0, 1.0}, {{{0, 0, 0}}, {{0, 1.4, 1.0}}, {{0, -1.4, 1.0}}},
                 {{1, 1, 1, 1},
                  {1, 1, 1, 1},
                  {1, 1, 1, 1},
                  {1, 1, 1, 1},
                  {2, 1, 1, 1},
                  {2, 1, 1, 1},
                  {3, 1, 1, 1},
                  {3, 1, 1, 1}});
        closed_shell(nocc, seed);
        std::mt19937 rng(seed + 100);
        for (int k = 0; k < 3; ++k) {
            dip_[k] = random_sym(n_, rng, 1.0, 0.0);
            put(pack(dip_[k], n_), 95 + k);
        }
        OPTLOC = Optloc{};
        OPTLOC.cvgloc = 1.0e-8;
        OPTLOC.fcore = 1;
        OPTLOC.nouta = 1;
        OPTLOC.moouta[1] = 1;
        EDCMP = Edcmp{};
        LOCHYP = Lochyp{};
        CTLOPT.loccod = 1;
        std::vector<double> v(size_t(n_) * n_, 0.1);
        lmornd(1.0, v.data(), n_);
    }
    Mat lmo(int rec = 71) { return get(size_t(n_) * n_, rec); }
    // D_k(i,j) = L_i^T A_k L_j over the columns first..last (0-based, inclusive) of l.
    double dipole(const Mat& l, int k, int i, int j) {
        double x = 0;
        for (int a = 0; a < n_; ++a)
            for (int b = 0; b < n_; ++b)
                x += l[a + size_t(i) * n_] * dip_[k][a + size_t(b) * n_] * l[b + size_t(j) * n_];
        return x;
    }
    double overlap(const Mat& l, int i, int j) {
        double x = 0;
        for (int a = 0; a < n_; ++a)
            for (int b = 0; b < n_; ++b) x += l[a + size_t(i) * n_] * s_[a + size_t(b) * n_] * l[b + size_t(j) * n_];
        return x;
    }
    Mat dip_[3];
};

// Boys: the excluded core and the virtual columns keep their canonical coefficients, the others
// are V T with the stored rotation, orthonormal, and every pair of them is stationary for the
// Boys sum built from the AO dipole matrices; the group is punched once.
TEST_F(Local, BoysOrbitalsAreStationaryAndStored) {
    water_like(4);
    ASSERT_TRUE(lmoloc(1));
    const Mat l = lmo();
    for (int c : {0, 4, 5, 6, 7})
        for (int a = 0; a < n_; ++a) EXPECT_EQ(l[a + size_t(c) * n_], c_[a + size_t(c) * n_]) << c;
    const Mat t = get(9, 73);
    for (int j = 0; j < 3; ++j)
        for (int a = 0; a < n_; ++a) {
            double x = 0;
            for (int i = 0; i < 3; ++i) x += c_[a + size_t(i + 1) * n_] * t[i + size_t(j) * 3];
            EXPECT_NEAR(l[a + size_t(j + 1) * n_], x, 1.0e-12);
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(overlap(l, i, j), i == j ? 1.0 : 0.0, 1.0e-12);
    // Stationary to what the sweeps can resolve: the best angle of a pair is about b / a, with a
    // (4 d_ij^2 - (d_ii - d_jj)^2 summed over x, y, z), and a sweep takes no
    // rotation below 1e-8 nor one whose gain, a difference of squares of the O(1) criterion
    // values, is lost in their rounding; so b stops between 1e-9 and a few 1e-8 as the BLAS kernel
    // of the processor rounds (3.3e-8 seen).
    for (int i = 1; i < 4; ++i)
        for (int j = 1; j < i; ++j) {
            double b = 0;
            for (int k = 0; k < 3; ++k) b += dipole(l, k, i, j) * (dipole(l, k, j, j) - dipole(l, k, i, i));
            EXPECT_NEAR(b, 0.0, 1.0e-7) << i << "," << j;
        }
    const std::string p = punch();
    EXPECT_EQ(p.rfind("BOYS LOCALIZED ORBITALS\n $VEC\n 1  1", 0), 0u) << p;
    EXPECT_NE(p.find("\n 4  2"), std::string::npos);
    EXPECT_EQ(p.find("\n 5  1"), std::string::npos);
    EXPECT_EQ(p.substr(p.size() - 6), " $END\n");
    const std::string o = output();
    // 2 NUM^2 + 2 NOCC^2 + NUM(NUM+1)/2 + 5 NUM + NOCC + 3 NOCC(NOCC+1)/2 with NUM 8, NOCC 4
    EXPECT_NE(o.find("THIS LOCALIZATION REQUIRES       270 WORDS OF MEMORY."), std::string::npos) << o;
    EXPECT_NE(o.find("THIS LOCALIZATION HAS   4 ORBITALS, OF WHICH   1 ARE FROZEN."), std::string::npos);
}

// Population: every pair of localized orbitals is stationary for the sum of squared Mulliken
// gross populations, computed here from the overlap and the stored orbitals.
TEST_F(Local, PopulationOrbitalsAreStationary) {
    water_like(4);
    CTLOPT.loccod = 3;
    ASSERT_TRUE(lmoloc(3));
    const Mat l = lmo();
    const std::vector<int> atom = {0, 0, 0, 0, 1, 1, 2, 2};
    auto q = [&](int a, int i, int j) {
        double x = 0;
        for (int m = 0; m < n_; ++m)
            for (int v = 0; v < n_; ++v) {
                const double t = 0.5 * s_[m + size_t(v) * n_];
                if (atom[m] == a)
                    x += t * (l[m + size_t(i) * n_] * l[v + size_t(j) * n_] +
                              l[v + size_t(i) * n_] * l[m + size_t(j) * n_]);
            }
        return x;
    };
    for (int i = 1; i < 4; ++i)
        for (int j = 1; j < i; ++j) {
            double b = 0;
            for (int a = 0; a < 3; ++a) b += q(a, i, j) * (q(a, j, j) - q(a, i, i));
            EXPECT_NEAR(b, 0.0, 1.0e-7) << i << "," << j;  // resolution as for the Boys orbitals
        }
    const std::string o = output();
    EXPECT_NE(o.find("THE PIPEK-MEZEY POPULATION LOCALIZED ORBITALS ARE"), std::string::npos);
    EXPECT_NE(o.find("THIS LOCALIZATION HAD  4 M.O. S (  1 FROZEN) AND  8 BASIS FUNCTIONS"), std::string::npos);
    EXPECT_EQ(punch().rfind("PIPEK-MEZEY POPULATION LOCALIZED ORBITALS\n $VEC\n", 0), 0u);
}

// ROHF: the doubly occupied orbitals (2) and the singly occupied ones (3, 4) are localised apart.
TEST_F(Local, OpenShellsDoNotMixWithClosedShells) {
    water_like(4);
    INFOA.nb = 2;
    WFNOPT.scftyp = Word8("ROHF");
    ASSERT_TRUE(lmoloc(1));
    const Mat t = get(9, 73);  // orbitals 2, 3, 4
    EXPECT_EQ(t[0], 1.0);
    for (int j = 1; j < 3; ++j) {
        EXPECT_EQ(t[0 + size_t(j) * 3], 0.0);
        EXPECT_EQ(t[j], 0.0);
    }
    EXPECT_GT(std::fabs(t[1 + 2 * 3]), 1.0e-3);  // the singly occupied pair did turn
}

// UHF: both spins under their headers, records 71 and 72, one punched group holding the alpha
// orbitals and then the beta ones.
TEST_F(Local, UnrestrictedSpinsGoIntoOneGroup) {
    water_like(4);
    open_shell(4, 3);
    OPTLOC.noutb = 1;
    OPTLOC.mooutb[1] = 1;
    ASSERT_TRUE(lmoloc(1));
    EXPECT_NE(IOFILE.ioda[71], -1);
    EXPECT_NE(IOFILE.ioda[72], -1);
    EXPECT_NE(IOFILE.ioda[74], -1);
    const std::string o = output();
    const size_t a = o.find("***** ALPHA ORBITAL LOCALIZATION *****"),
                 b = o.find("****** BETA ORBITAL LOCALIZATION *****");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    const std::string p = punch();
    EXPECT_EQ(std::count(p.begin(), p.end(), '$'), 2);
    const size_t last_alpha = p.find("\n 4  2"), first_beta = p.find("\n 1  1", last_alpha);
    EXPECT_NE(last_alpha, std::string::npos);
    EXPECT_NE(first_beta, std::string::npos);
    EXPECT_NE(p.find("\n 3  2", first_beta), std::string::npos);
    EXPECT_EQ(p.find("\n 4  1", first_beta), std::string::npos);
}

// When the beta sweeps give up after the alpha orbitals were punched, the group is closed after
// them: the punch stays a readable group, without beta orbitals.
TEST_F(Local, AGroupOpenedForAlphaIsClosedWhenBetaGivesUp) {
    water_like(4);
    open_shell(4, 4);
    // Dipole matrices diagonal in the alpha orbitals: those are localized already. The beta
    // orbitals are a turned set, which one sweep cannot localize.
    const Mat sc = mul(s_, c_, n_);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 3; ++k) {
        Mat d(size_t(n_) * n_, 0.0);
        for (int i = 0; i < n_; ++i) d[i + size_t(i) * n_] = 3.0 * u(rng);
        dip_[k] = mul(mul(sc, d, n_), sc, n_, true);
        put(pack(dip_[k], n_), 95 + k);
    }
    Mat cb = c_;
    const double c = std::cos(0.4), s = std::sin(0.4);
    for (int a = 0; a < n_; ++a) {
        const double x = c_[a + 1 * size_t(n_)], y = c_[a + 2 * size_t(n_)];
        cb[a + 1 * size_t(n_)] = c * x + s * y;
        cb[a + 2 * size_t(n_)] = c * y - s * x;
    }
    put(cb, 19);
    OPTLOC.maxloc = 1;
    OPTLOC.cvgloc = 1.0e-12;
    EXPECT_FALSE(lmoloc(1));
    EXPECT_NE(IOFILE.ioda[71], -1);
    EXPECT_EQ(IOFILE.ioda[72], -1);
    const std::string p = punch();
    EXPECT_EQ(std::count(p.begin(), p.end(), '$'), 2) << p;
    EXPECT_EQ(p.substr(p.size() - 6), " $END\n");
    EXPECT_NE(output().find("LOCALIZATION FAILED --- LOCALIZATION ABORTED"), std::string::npos);
}

// A check run sizes the work and stops there.
TEST_F(Local, CheckRunReadsAndWritesNothing) {
    water_like(4);
    RUNOPT.exetyp = Word8("CHECK");
    EXPECT_TRUE(lmoloc(1));
    EXPECT_EQ(IOFILE.ioda[71], -1);
    EXPECT_EQ(IOFILE.ioda[73], -1);
    EXPECT_EQ(punch(), "");
    EXPECT_EQ(output().find("THIS LOCALIZATION HAS"), std::string::npos);
}

// Without a localisation the driver returns before any analysis (nothing is read: the dictionary
// holds no localized orbitals).
TEST_F(Local, NoSelectorNoAnalyses) {
    water_like(4);
    CTLOPT.loccod = 0;
    EDCMP.moidon = EDCMP.dipdcm = EDCMP.qaddcm = 1;
    lmox();
    EXPECT_EQ(output(), "");
}

TEST_F(Local, NoOrbitalsToLocaliseStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            water_like(2);
            OPTLOC.nouta = 2;
            OPTLOC.moouta[2] = 2;
            set_unit_stream(6, stderr);
            lmoloc(1);
        },
        ::testing::ExitedWithCode(911 & 255),
        "THIS LOCALIZATION HAS   2 ORBITALS, OF WHICH   2 ARE FROZEN.\n\n \\*\\*\\* ERROR \\*\\*\\*\n THIS "
        "LOCALIZATION HAS NO "
        "ORBITALS TO LOCALIZE.\n PLEASE RECONSIDER YOUR FCORE/MOIN/MOOUT INPUT.\n");
}

// The mask: excluded orbitals, the closed/open split, and with SYMLOC the species and component
// of every orbital (a degenerate set counts its partners 1..D, also when sets of different
// dimension follow each other).
TEST_F(Local, MaskOfPairsThatMayNotMix) {
    water_like(4);
    SYMFLG.labels = 1;
    SYMBLK.nirred = 3;
    SYMQMT.label[1] = Lab4("A1");
    SYMQMT.dim[1] = 1;
    SYMQMT.label[2] = Lab4("E");
    SYMQMT.dim[2] = 2;
    SYMQMT.label[3] = Lab4("T2");
    SYMQMT.dim[3] = 3;
    const char* labels[] = {"A1", "E", "E", "T2", "T2", "T2", "A1", "E"};
    std::vector<double> words(n_, 0.0);
    for (int i = 0; i < n_; ++i) std::memcpy(&words[i], Lab4(labels[i]).c, 4);
    dawrit(IOFILE.idaf, IOFILE.dir(), words.data(), n_, 255, 1);
    OPTLOC.symloc = 1;
    OPTLOC.nouta = 0;
    const int nocc = 8;
    std::vector<int32_t> mask(nocc * nocc), label(n_);
    lmofrz(0, 1, 0, nocc, nocc, mask.data(), label.data(), n_);
    const std::vector<int> comp = {0, 1, 2, 1, 2, 3, 0, 1};
    for (int i = 0; i < nocc; ++i)
        for (int j = 0; j < nocc; ++j) {
            const bool free = i != j && std::string(labels[i]) == labels[j] && comp[i] == comp[j];
            if (i != j) {
                EXPECT_EQ(mask[i + j * nocc], free ? 0 : 1) << i << "," << j;
            }
        }
    EXPECT_EQ(mask[0 + 6 * nocc], 0);  // the two a1 orbitals
    EXPECT_EQ(mask[1 + 7 * nocc], 0);  // first components of the two e sets
    // Excluded orbital 3 and a closed/open split after orbital 5 (1 core + 4 closed).
    OPTLOC.symloc = 0;
    OPTLOC.moouta[1] = 3;
    lmofrz(1, 1, 1, 4, nocc, mask.data(), label.data(), n_);
    for (int i = 0; i < nocc; ++i)
        for (int j = 0; j < nocc; ++j) {
            const bool barred = i == 2 || j == 2 || ((i < 5) != (j < 5));
            EXPECT_EQ(mask[i + j * nocc], barred ? 1 : 0) << i << "," << j;
        }
    // A group without orbital labels: the box, and the other constraints only.
    OPTLOC.symloc = 1;
    SYMFLG.labels = 0;
    lmofrz(0, 1, 0, nocc, nocc, mask.data(), label.data(), n_);
    EXPECT_EQ(std::accumulate(mask.begin(), mask.end(), 0), 0);
    EXPECT_NE(output().find(" -SYMLOC- OPTION IS DEACTIVATED.  MAXIMUM LOCALIZATION\n"), std::string::npos);
    SYMFLG.labels = 1;
}

// Identification: the atoms whose normalised gross population reaches VMTOL, charge n/m on each,
// checked against the populations computed here from the stored LMOs.
TEST_F(Local, IdentificationAssignsAtomsByPopulation) {
    water_like(4);
    ASSERT_TRUE(lmoloc(1));
    moidm();
    const Mat l = lmo();
    const std::vector<int> atom = {0, 0, 0, 0, 1, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        double pop[3] = {0, 0, 0};
        for (int m = 0; m < n_; ++m)
            for (int v = 0; v < n_; ++v)
                pop[atom[m]] += l[m + size_t(i) * n_] * s_[m + size_t(v) * n_] * l[v + size_t(i) * n_];
        std::vector<int> want;
        for (int a = 0; a < 3; ++a)
            if (pop[a] >= 0.15) want.push_back(a + 1);
        ASSERT_EQ(EDCMP.natm[i + 1], int(want.size())) << i;
        for (size_t p = 0; p < want.size(); ++p) {
            EXPECT_EQ(EDCMP.iatm[i + 1][p + 1], want[p]);
            EXPECT_DOUBLE_EQ(EDCMP.zatm[i + 1][p + 1], 2.0 / double(want.size()));
        }
        EXPECT_DOUBLE_EQ(EDCMP.occ[i + 1], 2.0);
    }
    EXPECT_EQ(LOCHYP.nlmo, 4);
    EXPECT_NE(output().find(" NORMALIZED MULL. POP. FOR EACH LMO\n"), std::string::npos);
}

// Overrides of the table: an atom and a charge for a slot, an atom count for an LMO (0 removes
// all its atoms); a count that reaches an empty slot stops the run.
TEST_F(Local, IdentificationOverrides) {
    water_like(4);
    ASSERT_TRUE(lmoloc(1));
    EDCMP.ijmo[1] = 2, EDCMP.ijmo[2] = 3;  // entry 1: slot 2 of LMO 3
    EDCMP.moij[1] = 3;
    EDCMP.zij[1] = 0.25;
    EDCMP.nmoij[3] = 2;
    EDCMP.nmoij[1] = 0;
    moidm();
    EXPECT_EQ(EDCMP.natm[3], 2);
    EXPECT_EQ(EDCMP.iatm[3][2], 3);
    EXPECT_DOUBLE_EQ(EDCMP.zatm[3][2], 0.25);
    EXPECT_EQ(EDCMP.natm[1], 0);
    EXPECT_NE(output().find(" ORBITAL   1 BELONGS TO ATOM(S) \n"), std::string::npos);
}

TEST_F(Local, IdentificationOfTooManyOrbitalsStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            water_like(4);
            INFOA.na = 501;
            set_unit_stream(6, stderr);
            moidm();
        },
        ::testing::ExitedWithCode(911 & 255), "ERROR! THE LMO IDENTIFICATION HOLDS AT MOST 500 LOCALIZED ORBITALS");
}

// More than five atoms over VMTOL: the five with the largest populations are kept, in atom order,
// sharing the electrons; the line ends with " ...". Twelve atoms print their populations on two
// lines.
TEST_F(Local, IdentificationKeepsFiveAtoms) {
    std::vector<double> zan(12, 1.0);
    std::vector<std::array<double, 3>> xyz;
    std::vector<Shell> shells;
    for (int a = 0; a < 12; ++a) {
        xyz.push_back({double(a), 0.0, 0.0});
        shells.push_back({a + 1, 1, 1, 1});
    }
    molecule(zan, xyz, shells);
    closed_shell(2);
    // LMO 1 spread evenly over atoms 1-6 and 7-12 with weights that fall off; the identity overlap
    // makes the gross populations the squares.
    Mat c(size_t(n_) * n_, 0.0);
    const double w[12] = {0.2, 0.5, 0.3, 0.4, 0.25, 0.35, 0.1, 0.05, 0.02, 0.01, 0.01, 0.01};
    double norm = 0;
    for (double x : w) norm += x * x;
    for (int a = 0; a < 12; ++a) c[a] = w[a] / std::sqrt(norm);
    for (int j = 1; j < n_; ++j) c[j + size_t(j) * n_] = 1.0;  // not orthogonal to LMO 1; unused
    Mat s(size_t(n_) * n_, 0.0);
    for (int a = 0; a < n_; ++a) s[a + size_t(a) * n_] = 1.0;
    put(pack(s, n_), 12);
    put(c, 71);
    put(Mat(1, 1.0), 73);
    OPTLOC = Optloc{};
    OPTLOC.nouta = 1;
    EDCMP = Edcmp{};
    LOCHYP = Lochyp{};
    LOCHYP.vmtol = 0.05;
    moidm();
    EXPECT_EQ(EDCMP.natm[1], 5);
    EXPECT_EQ(std::vector<int32_t>(EDCMP.iatm[1].begin() + 1, EDCMP.iatm[1].end()),
              (std::vector<int32_t>{2, 3, 4, 5, 6}));
    EXPECT_DOUBLE_EQ(EDCMP.zatm[1][1], 0.4);
    const std::string o = output();
    EXPECT_NE(o.find(" ORBITAL   1 BELONGS TO ATOM(S)   2  3  4  5  6 ...\n"), std::string::npos) << o;
    // the populations of LMO 1: eleven on the first line, the twelfth on the next
    const auto lines = output_lines();
    auto it = std::find(lines.begin(), lines.end(), " NORMALIZED MULL. POP. FOR EACH LMO");
    ASSERT_NE(it, lines.end());
    EXPECT_EQ(it[1].substr(0, 6), "   1  ");
    EXPECT_EQ(it[1].size(), 6u + 11u * 6u);
    EXPECT_EQ(it[2].size(), 12u);
    EXPECT_EQ(it[2].substr(0, 6), "      ");
}

// With EDCMP the LMOs are sorted by their atoms (an empty slot before any atom, ties in their
// order), and the stored orbitals and rotation follow.
TEST_F(Local, EnergyDecompositionOrderSortsByAtoms) {
    water_like(4);
    ASSERT_TRUE(lmoloc(1));
    const Mat before = lmo();
    const Mat tbefore = get(9, 73);
    EDCMP.edcomp = 1;
    OPTLOC.fcore = 0;
    OPTLOC.nouta = 1;
    moidm();
    std::vector<std::vector<int>> keys;
    for (int k = 1; k <= 4; ++k) {
        std::vector<int> key(5, 0);
        for (int p = 1; p <= EDCMP.natm[k]; ++p) key[p - 1] = EDCMP.iatm[k][p];
        keys.push_back(key);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    const Mat after = lmo();
    const Mat t = get(9, 73);
    for (int k = 1, m = 0; k <= 4; ++k) {
        const int from = GSSORD.iorder[k];
        for (int a = 0; a < n_; ++a) EXPECT_EQ(after[a + size_t(k - 1) * n_], before[a + size_t(from - 1) * n_]);
        // the rotation covers LMOs 2-4 as they were: its columns follow those LMOs
        if (from > 1) {
            for (int r = 0; r < 3; ++r) EXPECT_EQ(t[r + size_t(m) * 3], tbefore[r + size_t(from - 2) * 3]);
            ++m;
        }
    }
    EXPECT_EQ(GSSORD.norder, 1);
    EXPECT_NE(output().find("THE LMOS HAVE BEEN REORDERED BASED ON THEIR"), std::string::npos);
}

// Dipoles of the charge distributions: the centroid c = <i|r|i> plus the origin of the dipole
// integrals, and mu = 2.541766 sum_p z_p (R_p - c); centroids stored in record 250 and LOCHYP.
TEST_F(Local, ChargeDistributionDipoles) {
    water_like(4);
    ASSERT_TRUE(lmoloc(1));
    XYZPRP.c = {0.1, -0.2, 0.3};
    EDCMP.natm[1] = 1, EDCMP.iatm[1][1] = 1, EDCMP.zatm[1][1] = 2.0;  // a lone pair on atom 1
    EDCMP.natm[2] = 2, EDCMP.iatm[2][1] = 1, EDCMP.iatm[2][2] = 2, EDCMP.zatm[2][1] = EDCMP.zatm[2][2] = 1.0;
    EDCMP.natm[3] = 0;
    EDCMP.natm[4] = 1, EDCMP.iatm[4][1] = 3, EDCMP.zatm[4][1] = 2.0;
    diplmm();
    const Mat l = lmo();
    const Mat cent = get(12, 250);
    for (int i = 0; i < 4; ++i) {
        double c[3], mu[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) c[k] = dipole(l, k, i, i) + XYZPRP.c[k];
        for (int p = 1; p <= EDCMP.natm[i + 1]; ++p)
            for (int k = 0; k < 3; ++k)
                mu[k] += 2.541766 * EDCMP.zatm[i + 1][p] * (INFOA.c[EDCMP.iatm[i + 1][p]][k] - c[k]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(cent[3 * i + k], c[k], 1.0e-12);
            EXPECT_EQ(LOCHYP.cent[i + 1][k], cent[3 * i + k]);
        }
        const auto row =
            numbers_after(" LMO    XP        YP        ZP        MUX       MUY       MUZ     TOTAL", i + 1);
        ASSERT_EQ(row.size(), 8u);
        EXPECT_EQ(row[0], i + 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(row[4 + k], mu[k], 6.0e-6);
        if (i == 2) {
            EXPECT_EQ(row[7], 0.0);
        }
    }
}

}  // namespace
}  // namespace korvid::proptest
