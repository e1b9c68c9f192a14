// Orbital directions from the molecular topology: neighbours and bond types, pi normals, the
// second pi orbital, lone pairs and local frames of water, ammonia, ethylene, formaldehyde,
// acetylene and methane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/directions.h"

namespace korvid {
namespace {

struct Atom {
    int z;
    Vec3 r;  // angstrom
};

void molecule(const std::vector<Atom>& atoms) {
    MTOPOL = Mtopol{};
    MTOPOL.nat = int(atoms.size());
    MTOPOL.xyz.assign(1, Vec3{});
    MTOPOL.z.assign(1, 0);
    for (const Atom& a : atoms) {
        MTOPOL.xyz.push_back(a.r);
        MTOPOL.z.push_back(a.z);
    }
    findnb();
}

void expect_dir(const Vec3& got, const Vec3& want, const char* what) {
    Vec3 w = want;
    const double n = std::sqrt(dotprod(w, w));
    const double g = std::sqrt(dotprod(got, got));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k] / g, w[k] / n, 1e-10) << what << " component " << k;
}

// Captures unit 6 for the calls in between.
struct Printed {
    std::FILE* f = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    Printed() { set_unit_stream(6, f); }
    std::string text() {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) s += buf;
        return s;
    }
    ~Printed() {
        set_unit_stream(6, saved);
        std::fclose(f);
    }
};

const std::vector<Atom> WATER{{8, {0, 0, 0}}, {1, {0, 0.757, 0.587}}, {1, {0, -0.757, 0.587}}};
const std::vector<Atom> ETHYLENE{{6, {0, 0, 0.667}}, {6, {0, 0, -0.667}}, {1, {0, 0.923, 1.238}},
                                 {1, {0, -0.923, 1.238}}, {1, {0, 0.923, -1.238}}, {1, {0, -0.923, -1.238}}};
const std::vector<Atom> FORMALDEHYDE{{6, {0, 0, 0}}, {8, {0, 0, 1.205}}, {1, {0, 0.94, -0.587}}, {1, {0, -0.94, -0.587}}};

TEST(VbTopology, NeighboursAndBondTypes) {
    molecule(ETHYLENE);
    EXPECT_EQ((std::vector<int32_t>(MTOPOL.nb[1].begin(), MTOPOL.nb[1].begin() + 4)), (std::vector<int32_t>{3, 2, 3, 4}));
    EXPECT_EQ(MTOPOL.bt[1][1], 2);  // C=C 1.334
    EXPECT_EQ(MTOPOL.bt[1][2], 1);  // C-H
    EXPECT_EQ(MTOPOL.nb[3][0], 1);
    // C=O 1.205: the carbon-oxygen lengths are 1.43, 1.13 and 1.153 (the sum of the triple
    // radii), so the rule calls it triple.
    molecule(FORMALDEHYDE);
    EXPECT_EQ(MTOPOL.bt[1][1], 3);
    struct Case {
        int za, zb;
        double d;
        int type;
    };
    for (const Case& c : {Case{6, 6, 1.54, 1}, Case{6, 6, 1.20, 3}, Case{6, 6, 1.395, 4}, Case{6, 7, 1.16, 3},
                          Case{1, 1, 0.74, 1}, Case{1, 3, 1.6, 0}, Case{6, 8, 1.43, 1}})
        EXPECT_EQ(findbod(c.za, c.zb, c.d), c.type) << c.za << " " << c.zb << " " << c.d;
    int32_t list[] = {2, 5, 3, 4};
    EXPECT_EQ(findbpt(4, list, {0, 6, 8, 1, 8, 7}), 2);  // charge 8 on atoms 2 and 4: the first listed
    EXPECT_EQ(findbpt(0, list, {0, 6, 8, 1, 8, 7}), 0);
}

TEST(VbDirections, WaterAndAmmonia) {
    molecule(WATER);
    Vec3 d;
    sigmadir(1, 2, d);
    expect_dir(d, {0, 0.757, 0.587}, "O->H");
    int n = 0, err = 1;
    std::array<int, 3> type{};
    std::array<Vec3, 3> lp{};
    findlpdir(1, n, type, lp, err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(n, 2);
    expect_dir(lp[0], {0, 0, -1}, "water lone pair 1: the bisector away from the hydrogens");
    expect_dir(lp[1], {1, 0, 0}, "water lone pair 2: normal to the plane");
    EXPECT_EQ(type[0], 1);
    EXPECT_EQ(type[1], 2);
    // Ammonia: the pyramid axis, signed by the axis rule, whichever way the molecule is turned.
    for (double s : {1.0, -1.0}) {
        molecule({{7, {0, 0, 0}}, {1, {0.94, 0, -0.38 * s}}, {1, {-0.47, 0.814, -0.38 * s}}, {1, {-0.47, -0.814, -0.38 * s}}});
        int t = 0;
        lpdir(1, 1, d, t, err);
        EXPECT_EQ(t, 1);
        expect_dir(d, {0, 0, 1}, s > 0 ? "ammonia, hydrogens below" : "ammonia, hydrogens above");
    }
    ENDPAUSE = 0;
    EXPECT_EXIT((set_unit_stream(6, stderr), lpdir(1, 2, d, n, err)), testing::ExitedWithCode(911 & 255), "LPDIR02");
}

TEST(VbDirections, PiOrbitals) {
    molecule(ETHYLENE);
    Vec3 d;
    int err = 1;
    pibdir(1, 2, 1, d, err);
    EXPECT_EQ(err, 0);
    expect_dir(d, {1, 0, 0}, "ethylene pi");
    ENDPAUSE = 0;
    EXPECT_EXIT((set_unit_stream(6, stderr), pibdir(1, 2, 2, d, err)), testing::ExitedWithCode(911 & 255),
                "IT SEEMS ONLY ONE PI ORBITAL ON THIS ATOM(.|\n)*PIBDIR01");
    // Formaldehyde: the carbon's plane for pi 1; for pi 2 the oxygen clears the flag, the
    // hydrogens have no plane, and the axis construction gives the in-plane direction.
    molecule(FORMALDEHYDE);
    pibdir(1, 2, 1, d, err);
    expect_dir(d, {1, 0, 0}, "formaldehyde pi 1");
    pibdir(1, 2, 2, d, err);
    EXPECT_EQ(err, 0);
    expect_dir(d, {0, 1, 0}, "formaldehyde pi 2");
    // Acetylene: no plane anywhere; the two pi directions are perpendicular to the axis and to
    // each other.
    molecule({{6, {0, 0, 0.6}}, {6, {0, 0, -0.6}}, {1, {0, 0, 1.66}}, {1, {0, 0, -1.66}}});
    Vec3 p1, p2;
    pibdir(1, 2, 1, p1, err);
    pibdir(1, 2, 2, p2, err);
    expect_dir(p1, {1, 0, 0}, "acetylene pi 1");
    expect_dir(p2, {0, 1, 0}, "acetylene pi 2");
    EXPECT_EXIT((set_unit_stream(6, stderr), pibdir(1, 2, 3, d, err)), testing::ExitedWithCode(911 & 255),
                "UNKNOWN PI DIR, STOP(.|\n)*PIBDIR04");
    EXPECT_EXIT((set_unit_stream(6, stderr), pibdir(1, 0, 1, d, err)), testing::ExitedWithCode(911 & 255), "PIBDIR00");
}

TEST(VbDirections, TerminalAtomsAndFrames) {
    // Carbonyl oxygen on a planar carbon: along C->O, in the plane normal to the bond, normal to
    // the plane.
    molecule(FORMALDEHYDE);
    int n = 0, err = 1;
    std::array<int, 3> type{};
    std::array<Vec3, 3> lp{};
    findlpdir(2, n, type, lp, err);
    ASSERT_EQ(n, 3);
    expect_dir(lp[0], {0, 0, 1}, "carbonyl lone pair 1");
    expect_dir(lp[1], {0, -1, 0}, "carbonyl lone pair 2");
    expect_dir(lp[2], {1, 0, 0}, "carbonyl lone pair 3");
    EXPECT_EQ(type, (std::array<int, 3>{1, 2, 2}));
    // A hydrogen of methane: the carbon has four neighbours (warning lines, no plane), so the
    // local frame of the bond gives the other two directions.
    molecule({{6, {0, 0, 0}}, {1, {0.629, 0.629, 0.629}}, {1, {-0.629, -0.629, 0.629}}, {1, {-0.629, 0.629, -0.629}},
              {1, {0.629, -0.629, -0.629}}});
    {
        Printed out;
        findlpdir(2, n, type, lp, err);
        const std::string p = out.text();
        EXPECT_NE(p.find("WARNING: THIS IS A RARE CASE, PLEASE MAKE SURE\n          YOUR INPUT IS CORRECT."), std::string::npos)
            << p;
        // The carbon itself has four neighbours: no lone pairs.
        int n2 = 0;
        findlpdir(1, n2, type, lp, err);
        EXPECT_EQ(err, 1);
        EXPECT_NE(out.text().find(" ** THERE MAYBE AN ERROR IN THE INPUT !!! - NBONDS =    4"), std::string::npos);
    }
    ASSERT_EQ(n, 3);
    molecule({{6, {0, 0, 0}}, {1, {0.629, 0.629, 0.629}}, {1, {-0.629, -0.629, 0.629}}, {1, {-0.629, 0.629, -0.629}},
              {1, {0.629, -0.629, -0.629}}});
    {
        Printed out;
        findlpdir(2, n, type, lp, err);
    }
    for (int k = 0; k < 3; ++k)
        for (int q = k + 1; q < 3; ++q) EXPECT_NEAR(dotprod(lp[k], lp[q]), 0.0, 1e-12) << k << q;
    // locxyz: right-handed orthonormal frames, with and without a third atom.
    molecule(WATER);
    for (int c : {0, 3}) {
        Vec3 u, v, w, x;
        locxyz(1, 2, c, u, v, w);
        EXPECT_NEAR(dotprod(u, v), 0, 1e-12);
        EXPECT_NEAR(dotprod(v, w), 0, 1e-12);
        EXPECT_NEAR(dotprod(v, v), 1, 1e-12);
        xprod(u, v, x);
        expect_dir(x, w, "u x v = w");
    }
    Vec3 tiny{1e-4, 0, 0};
    int flag = 1;
    vecnorm(tiny, flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(tiny[0], 1e-4);
}

}  // namespace
}  // namespace korvid
