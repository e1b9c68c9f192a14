// Free-monomer capping: the system rewritten to one fragment and its methyl caps, with the caps'
// hydrogens placed tetrahedrally and turned anti to the fragment's atom nearest the bond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

constexpr int kAbnormal = 911 & 0xFF;
constexpr double kPi = 3.14159265358979323846;

// A whole system held in plain arrays, sized as the driver sizes them.
struct System {
    std::vector<int32_t> indat, lbda, lbaa, ibsfmo, icharg, mult, layer, mconfg, molfrg, nopfrg, lbdtyp;
    std::vector<double> zan, c;
    std::vector<Word8> frgnam, scffrg;
    int maxbnd = 4;

    void atom(double z, double x, double y, double zc, int frag) {
        zan.push_back(z);
        c.insert(c.end(), {x, y, zc});
        indat.push_back(frag);
        ibsfmo.push_back(frag == 3 ? 2 : 1);
    }
    void fragments(int n) {
        for (int f = 1; f <= n; ++f) {
            icharg.push_back(f == 1 ? -1 : 0);
            mult.push_back(1);
            layer.push_back(f);
            mconfg.push_back(10 * f);
            molfrg.push_back(f);
            nopfrg.push_back(100 + f);
            char name[16];
            std::snprintf(name, sizeof name, "frg%05d", f);
            frgnam.push_back(Word8(name));
            scffrg.push_back(Word8("MCSCF"));
        }
    }
    // Cut bonds, the bond-detached atom first, with a type per bond in two columns.
    void bond(int d, int a) {
        lbda.push_back(-d);
        lbaa.push_back(a);
    }
    PullfrgArrays arrays() {
        lbda.resize(size_t(maxbnd), 0);
        lbaa.resize(size_t(maxbnd), 0);
        return PullfrgArrays{indat.data(),
                             lbda.data(),
                             lbaa.data(),
                             zan.data(),
                             c.data(),
                             ibsfmo.data(),
                             icharg.data(),
                             mult.data(),
                             frgnam.data(),
                             layer.data(),
                             scffrg.data(),
                             mconfg.data(),
                             molfrg.data(),
                             nopfrg.data(),
                             lbdtyp.data(),
                             maxbnd,
                             2};
    }
    void publish(int nbonds) {
        FMOINF.natfmo = int32_t(zan.size());
        FMOINF.nfg = int32_t(icharg.size());
        FMOINF.nbdfmo = nbonds;
        lbdtyp.assign(size_t(2 * maxbnd), 0);
        for (int b = 0; b < nbonds; ++b) lbdtyp[size_t(b)] = 11 + b, lbdtyp[size_t(maxbnd + b)] = 21 + b;
    }
    const double* at(int i) const { return &c[size_t(3 * (i - 1))]; }
};

double dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double angle(const double* a, const double* o, const double* b) {
    double u[3], v[3];
    for (int q = 0; q < 3; ++q) u[q] = a[q] - o[q], v[q] = b[q] - o[q];
    return std::acos((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) /
                     std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]))) *
           180 / kPi;
}

// Dihedral a-b-c-d, degrees in (-180, 180].
double torsion(const double* a, const double* b, const double* c, const double* d) {
    double b1[3], b2[3], b3[3];
    for (int q = 0; q < 3; ++q) b1[q] = b[q] - a[q], b2[q] = c[q] - b[q], b3[q] = d[q] - c[q];
    auto cross = [](const double* x, const double* y, double* z) {
        z[0] = x[1] * y[2] - x[2] * y[1], z[1] = x[2] * y[0] - x[0] * y[2], z[2] = x[0] * y[1] - x[1] * y[0];
    };
    double n1[3], n2[3], m[3];
    cross(b1, b2, n1);
    cross(b2, b3, n2);
    cross(n1, b2, m);
    const double l2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
    const double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
    const double y = (m[0] * n2[0] + m[1] * n2[1] + m[2] * n2[2]) / l2;
    return std::atan2(y, x) * 180 / kPi;
}

// Ethane (bohr), staggered, cut at its C-C bond: the first carbon and its hydrogens are fragment
// 1 (the bond-detached atom is that carbon), the second carbon's are fragment 2. The bond is
// tilted off the axes so that no placement is helped by a coordinate frame.
System ethane() {
    System s;
    const double cc[3] = {0.6, -0.4, 2.8};  // from the first carbon to the second
    s.atom(6, 0.1, 0.2, -0.3, 1);
    s.atom(1, -1.6, -0.5, -1.1, 1);
    s.atom(1, 1.5, -0.9, -1.2, 1);
    s.atom(1, 0.4, 2.0, -1.0, 1);
    s.atom(6, 0.1 + cc[0], 0.2 + cc[1], -0.3 + cc[2], 2);
    s.atom(1, 2.2, 0.6, 3.3, 2);
    s.atom(1, -1.0, 1.1, 3.4, 2);
    s.atom(1, 0.5, -1.8, 3.5, 2);
    s.fragments(2);
    s.bond(1, 5);
    s.publish(1);
    return s;
}

class Caps : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR.maswrk = 1;
        set_unit_stream(6, stdout);
        WFNOPT.scftyp = Word8("RHF");
    }
};

// The three hydrogens of the cap on carbon c, bonded to atom u: 2.0598 bohr from c, 109.47 degrees
// from the bond, 120 degrees apart about it, and the first anti to atom r.
void expect_cap(const System& s, int c, int u, int r) {
    for (int h = c + 1; h <= c + 3; ++h) {
        EXPECT_NEAR(dist(s.at(h), s.at(c)), 2.0598, 1e-4) << "hydrogen " << h;
        EXPECT_NEAR(angle(s.at(h), s.at(c), s.at(u)), 109.47, 0.01) << "hydrogen " << h;
        EXPECT_DOUBLE_EQ(s.zan[size_t(h - 1)], 1.0);
    }
    EXPECT_NEAR(std::fabs(torsion(s.at(c + 1), s.at(c), s.at(u), s.at(c + 2)) -
                          torsion(s.at(c + 1), s.at(c), s.at(u), s.at(c + 3))),
                240.0, 1e-6);
    if (r != 0) {
        EXPECT_NEAR(std::fabs(torsion(s.at(c + 1), s.at(c), s.at(u), s.at(r))), 180.0, 1e-6);
    }
}

TEST_F(Caps, DetachedSideKeepsItsAtomsAndGainsAMethylOnTheOtherCarbon) {
    System s = ethane();
    const std::vector<double> c2(s.at(5), s.at(5) + 3);
    testing::internal::CaptureStdout();
    pullfrg(1, s.arrays());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(FMOINF.natfmo, 8);
    EXPECT_EQ(FMOINF.nfg, 2);
    EXPECT_EQ(FMOINF.nbdfmo, 1);
    EXPECT_EQ(s.indat, (std::vector<int32_t>{1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(s.lbda[0], -1);
    EXPECT_EQ(s.lbaa[0], 5);
    EXPECT_EQ(std::vector<double>(s.at(5), s.at(5) + 3), c2);  // the cap carbon stays in place
    EXPECT_EQ(s.frgnam[1], Word8("cap00001"));
    EXPECT_EQ(s.icharg[1], 0);
    EXPECT_EQ(s.mconfg[1], 10);  // the capped fragment's
    EXPECT_EQ(s.molfrg[1], 0);
    EXPECT_EQ(s.nopfrg[1], 0);
    EXPECT_EQ(s.layer[1], 2);  // the layer of the fragment the carbon came from
    EXPECT_EQ(s.scffrg[1], Word8("RHF"));
    // The nearest own atom to the first carbon is its hydrogen 4 (1.95 bohr).
    expect_cap(s, 5, 1, 4);
    EXPECT_NE(out.find("Free monomer    1, ibdg=    1, icap= 1, natc= 4, iatdih=   4, angle="), std::string::npos)
        << out;
    EXPECT_EQ(INFOA.nat, 8);
    EXPECT_DOUBLE_EQ(INFOA.c[6][1], s.at(6)[1]);
}

TEST_F(Caps, AttachedSideIsNumberedFirstAndTheBondKeepsItsDirection) {
    System s = ethane();
    const std::vector<double> c1(s.at(1), s.at(1) + 3), h6(s.at(6), s.at(6) + 3);
    testing::internal::CaptureStdout();
    pullfrg(2, s.arrays());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(FMOINF.natfmo, 8);
    // Fragment 2's atoms come first (its carbon is atom 1 now); the cap carbon is the old atom 1,
    // still the bond-detached atom of the bond.
    EXPECT_EQ(std::vector<double>(s.at(2), s.at(2) + 3), h6);
    EXPECT_EQ(std::vector<double>(s.at(5), s.at(5) + 3), c1);
    EXPECT_EQ(s.lbda[0], -5);
    EXPECT_EQ(s.lbaa[0], 1);
    EXPECT_EQ(s.frgnam[0], Word8("frg00002"));
    EXPECT_EQ(s.icharg[0], 0);
    EXPECT_EQ(s.mconfg[0], 20);
    EXPECT_EQ(s.layer[0], 2);
    EXPECT_EQ(s.layer[1], 1);
    EXPECT_EQ(s.ibsfmo[0], 1);
    // The reference is the old hydrogen 6 (1.88 bohr from its carbon), now atom 2.
    expect_cap(s, 5, 1, 2);
}

// Fragments: 1 = a lone carbon, 2 = a CH2 (the middle), 3 = a methyl; bonds 1-2 and 2-3.
System propane() {
    System s;
    s.atom(6, 0.0, 0.0, 0.0, 1);
    s.atom(6, 2.4, 0.0, 1.7, 2);
    s.atom(1, 2.4, 1.7, 2.9, 2);
    s.atom(1, 2.4, -1.7, 2.9, 2);
    s.atom(6, 4.8, 0.0, 0.0, 3);
    s.atom(1, 4.8, 0.0, -2.06, 3);
    s.atom(1, 6.6, 0.9, 0.6, 3);
    s.atom(1, 4.9, -1.9, 0.8, 3);
    s.fragments(3);
    s.bond(1, 2);
    s.bond(5, 2);
    s.publish(2);
    return s;
}

TEST_F(Caps, BondsAwayFromTheFragmentAreDroppedAndCapsKeepTheirBondNumbers) {
    System s = propane();
    testing::internal::CaptureStdout();
    pullfrg(3, s.arrays());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(FMOINF.nbdfmo, 1);
    EXPECT_EQ(FMOINF.nfg, 2);
    EXPECT_EQ(FMOINF.natfmo, 8);
    EXPECT_EQ(s.frgnam[1], Word8("cap00002"));
    EXPECT_EQ(s.lbda[0], -1);
    EXPECT_EQ(s.lbaa[0], 5);
    // The bond types of bond 2 move to the kept bond's row in both columns.
    EXPECT_EQ(s.lbdtyp[0], 12);
    EXPECT_EQ(s.lbdtyp[size_t(s.maxbnd)], 22);
    EXPECT_EQ(s.ibsfmo[0], 2);
    EXPECT_EQ(s.ibsfmo[4], 1);  // the cap carries the basis-set number of its carbon
}

TEST_F(Caps, TwoCutsGiveTwoCapsInBondOrder) {
    System s = propane();
    s.atom(1, 20.0, 0.0, 0.0, 3);  // room: the capped middle (3 + 8 atoms) must fit
    s.atom(1, 21.0, 0.0, 0.0, 3);
    s.atom(1, 22.0, 0.0, 0.0, 3);
    s.publish(2);
    testing::internal::CaptureStdout();
    pullfrg(2, s.arrays());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(FMOINF.nfg, 3);
    EXPECT_EQ(FMOINF.natfmo, 11);
    EXPECT_EQ(s.frgnam[1], Word8("cap00001"));
    EXPECT_EQ(s.frgnam[2], Word8("cap00002"));
    // Bond 1: the old atom 1 was the detached one and is now the first cap's carbon (atom 4).
    EXPECT_EQ(s.lbda[0], -4);
    EXPECT_EQ(s.lbaa[0], 1);
    EXPECT_EQ(s.lbda[1], -8);
    EXPECT_EQ(s.lbaa[1], 1);
    EXPECT_EQ(s.indat, (std::vector<int32_t>{1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    expect_cap(s, 4, 1, 2);
    expect_cap(s, 8, 1, 2);
}

TEST_F(Caps, OneAtomFragmentIsNotTurned) {
    System s = propane();
    s.atom(1, 20.0, 0.0, 0.0, 3);
    s.publish(2);
    testing::internal::CaptureStdout();
    pullfrg(1, s.arrays());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(FMOINF.natfmo, 5);
    expect_cap(s, 2, 1, 0);
    EXPECT_NE(out.find("iatdih=   0, angle=  0.000000"), std::string::npos) << out;
}

TEST_F(Caps, FragmentWithoutCutsStandsAlone) {
    System s = propane();
    s.publish(0);
    testing::internal::CaptureStdout();
    pullfrg(3, s.arrays());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(FMOINF.nfg, 1);
    EXPECT_EQ(FMOINF.nbdfmo, 0);
    EXPECT_EQ(FMOINF.natfmo, 4);
    EXPECT_DOUBLE_EQ(s.at(2)[2], -2.06);
}

using CapsDeath = Caps;

TEST_F(CapsDeath, PartnerThatIsNotACarbonStops) {
    System s = ethane();
    s.zan[4] = 7.0;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            pullfrg(1, s.arrays());
        },
        ::testing::ExitedWithCode(kAbnormal), "Atom not found in the cap library +7");
}

TEST_F(CapsDeath, CappedSystemLargerThanTheOriginalStopsBeforeWriting) {
    System s = propane();
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            pullfrg(2, s.arrays());
        },
        ::testing::ExitedWithCode(kAbnormal),
        "Oh no! Your tiny molecule generated a larger capped system than the original(.|\n)*"
        "though, if you asked for one. +11 +8 +3 +3");
}

}  // namespace
