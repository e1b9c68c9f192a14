// kalmix on small decks: the geometry against independent Z-matrix builds, the printed tables,
// the plot-program inputs and the error stops.
#include "tools/kalmix/kalmix.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using V3 = std::array<double, 3>;

// Result of one in-process run: status is what run() returned (0 after a normal end, 1 for the
// deck errors tested below) and out is everything it wrote.
struct Outcome {
    int status;
    std::string out;
};

// Runs a deck from memory, so these tests need neither the KALMIX variable nor a file. The deck is
// copied first because fmemopen takes a writable buffer.
Outcome run_deck(const std::string& deck) {
    std::string in = deck;
    std::FILE* fin = fmemopen(in.data(), in.size(), "r");
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* fout = open_memstream(&buf, &len);
    int st = kalmix::run(fin, fout);
    std::fclose(fin);
    // open_memstream settles buf and len only on a flush or close, so the stream must be closed
    // before the string is built from them. The buffer then belongs to this function and is freed
    // once copied.
    std::fclose(fout);
    Outcome r{st, std::string(buf, len)};
    std::free(buf);
    return r;
}

// Splits at newlines and drops them. A blank line stays as an empty string, so line offsets
// counted from a heading hold, while the newline at the very end adds no extra entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l)) v.push_back(l);
    return v;
}

// The rows of a coordinate table that follows the heading (label, Z, x, y, z), `from` the
// occurrence of the heading counted from 0.
std::vector<std::pair<std::string, V3>> table(const std::string& out, const std::string& heading, int from = 0) {
    std::vector<std::string> l = lines_of(out);
    size_t i = 0;
    // seen starts at -1 and advances only on a line holding the heading, so from = 0 stops at the
    // first match and from = 1 at the second. Without such a match i ends at l.size() and the
    // result is empty.
    for (int seen = -1; i < l.size(); ++i)
        if (l[i].find(heading) != std::string::npos && ++seen == from) break;
    std::vector<std::pair<std::string, V3>> rows;
    // The step of 3 passes the heading and the two lines below it. Rows are then taken until a
    // line is shorter than 66 characters or three numbers cannot be read from column 10 on, which
    // is how the end of the table is found.
    for (i += 3; i < l.size() && l[i].size() >= 66; ++i) {
        V3 x;
        std::istringstream s(l[i].substr(10));
        s >> x[0] >> x[1] >> x[2];
        if (!s) break;
        rows.push_back({l[i].substr(0, 4), x});
    }
    return rows;
}

// Takes the arc cosine of the normalised dot product of the arms b-a and b-c. Both arms need a
// nonzero length, or the quotient becomes 0/0.
double angle(const V3& a, const V3& b, const V3& c) {  // at b, degrees
    double u[3], v[3], uu = 0, vv = 0, uv = 0;
    for (int k = 0; k < 3; ++k) {
        u[k] = a[k] - b[k];
        v[k] = c[k] - b[k];
        uu += u[k] * u[k];
        vv += v[k] * v[k];
        uv += u[k] * v[k];
    }
    return std::acos(uv / std::sqrt(uu * vv)) * 180 / M_PI;
}

// Signed torsion p0-p1-p2-p3 in degrees, positive for a right-handed turn about the direction p1
// to p2. The range of atan2 is -180 to 180, so 120 and -120 stay distinct, which an arc cosine
// could not give.
double dihedral(const V3& p0, const V3& p1, const V3& p2, const V3& p3) {
    double b0[3], b1[3], b2[3], n = 0;
    for (int k = 0; k < 3; ++k) {
        b0[k] = p0[k] - p1[k];
        b1[k] = p2[k] - p1[k];
        b2[k] = p3[k] - p2[k];
        n += b1[k] * b1[k];
    }
    n = std::sqrt(n);
    for (double& x : b1) x /= n;
    double d0 = b0[0] * b1[0] + b0[1] * b1[1] + b0[2] * b1[2], d2 = b2[0] * b1[0] + b2[1] * b1[1] + b2[2] * b1[2];
    double v[3], w[3];
    // v and w are the outer bonds with their parts along the unit axis b1 removed. They need not
    // be normalised: both arguments of atan2 carry the same factor |v||w|, which cancels. An outer
    // atom on the axis would leave a zero vector and no defined torsion.
    for (int k = 0; k < 3; ++k) v[k] = b0[k] - d0 * b1[k], w[k] = b2[k] - d2 * b1[k];
    double c[3] = {b1[1] * v[2] - b1[2] * v[1], b1[2] * v[0] - b1[0] * v[2], b1[0] * v[1] - b1[1] * v[0]};
    return std::atan2(c[0] * w[0] + c[1] * w[1] + c[2] * w[2], v[0] * w[0] + v[1] * w[1] + v[2] * w[2]) * 180 / M_PI;
}

// Deck layout: option card, blank, title, blank, the 0 1 card, one card per atom, a blank that
// ends the atoms, then the variables. The closing 0 on the fourth atom card is the kind, which
// makes DIH a dihedral. The variables may end with the file, without another blank.
const std::string H2O2 =
    "# HF\n \nHydrogen peroxide\n \n0 1\nO\nO 1 ROO\nH 1 ROH 2 AOOH\nH 2 ROH 1 AOOH 3 DIH 0\n\n"
    "ROO 1.45\nROH 0.97\nAOOH 100.0\nDIH 115.0\n";

// Goes through the built executable, so main(), the KALMIX variable, the file reading and the exit
// status are covered together with the numbers. Most other tests call run() directly.
TEST(Kalmix, HydrogenPeroxideFromTheShell) {
    // The process id in the directory name keeps test processes running at the same time out of
    // each other's files.
    const fs::path dir = fs::temp_directory_path() / ("kalmix_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program is started on it.
    std::ofstream(dir / "h2o2.kal") << H2O2;
    const std::string cmd =
        "KALMIX='" + (dir / "h2o2.kal").string() + "' " + KALMIX_PATH + " > '" + (dir / "out.txt").string() + "'";
    int st = std::system(cmd.c_str());
    std::stringstream s;
    s << std::ifstream(dir / "out.txt").rdbuf();
    const std::string out = s.str();
    // The output is already in memory, so the directory is removed before the assertions. A
    // failing ASSERT returns at once and would leave it behind.
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0) << out;

    // A natural-extension-reference-frame build of the same Z-matrix (numpy, run by hand):
    // first O at the origin, second O on +z, the first H in the xz plane.
    const V3 want[4] = {
        {0, 0, 0}, {0, 0, 1.45}, {0.95526352, 0, -0.16843873}, {-0.4037118085, 0.8657627672, 1.6184387323}};
    auto z = table(out, "NUCLEAR COORDINATES IN Z-MATRIX ORIENTATION");
    ASSERT_EQ(z.size(), 4u);
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(z[size_t(a)].second[size_t(k)], want[a][size_t(k)], 1e-6) << a << k;
    // Card 4 gives the torsion 4-2-1-3. Read from the other end it is 3-1-2-4, with the same value
    // and sign, hence the order of indices 2, 0, 1, 3.
    EXPECT_NEAR(dihedral(z[2].second, z[0].second, z[1].second, z[3].second), 115.0, 1e-6);
    // 0.52917724924 sum ZiZj/rij over the same coordinates; centre of mass and principal moments
    // of the inertia tensor from numpy with the program's masses (O 15.99491, H 1.007825).
    EXPECT_NE(out.find("     NUCLEAR REPULSION =     36.8106653155 HARTREE"), std::string::npos);
    // The two O-H groups mirror each other along the O-O bond, so the centre lies at half its
    // length, 1.45 / 2 = 0.725. In x only the hydrogens count: 1.007825 * (0.95526 - 0.40371) /
    // 34.00547 = 0.01635.
    EXPECT_NE(out.find("     AT  X=    0.01634642   Y=    0.02565874  Z=    0.72500000"), std::string::npos);
    EXPECT_NE(out.find(" IXX=    19.045   IYY=    19.732   IZZ=     1.686"), std::string::npos);
    EXPECT_NE(out.find("ROTATING TO DIAGONALIZE THE MOMENT OF INERTIA TENSOR"), std::string::npos);
    // The principal-axis product tensor is diagonal, holding the moments' parts.
    auto p = table(out, "ATOMIC COORDINATES IN PRINCIPAL AXIS SYSTEM");
    ASSERT_EQ(p.size(), 4u);
    // Mass-weighted products of the printed coordinates, which vanish only if the axes are
    // principal and the origin is the centre of mass. The 1e-8 leaves room for rounding in the
    // printed decimals.
    double sxy = 0, sxz = 0, syz = 0;
    const double mass[4] = {15.99491, 15.99491, 1.007825, 1.007825};
    for (int a = 0; a < 4; ++a) {
        const V3& x = p[size_t(a)].second;
        sxy += mass[a] * x[0] * x[1], sxz += mass[a] * x[0] * x[2], syz += mass[a] * x[1] * x[2];
    }
    EXPECT_NEAR(sxy, 0, 1e-8);
    EXPECT_NEAR(sxz, 0, 1e-8);
    EXPECT_NEAR(syz, 0, 1e-8);

    EXPECT_NE(out.find("NATOMS=   4   NKINDS=   2    NBONDS=   3\n"), std::string::npos);
    EXPECT_NE(out.find("O     1   0.30\nH     1   0.23\n"), std::string::npos);
    // Each pair is an atom and the atom its bond length refers to, taken from the cards: 2-1, 3-1
    // and 4-2, the three counted by NBONDS.
    EXPECT_NE(out.find("\nBONDATOMS    2   1     3   1     4   2\n-------- END OF -PLOVAK- INPUT FILE"),
              std::string::npos);
    EXPECT_NE(out.find("-------- START OF -CHEM3D+- INPUT FILE ----------\n  4\nO     1 "), std::string::npos);
    EXPECT_NE(out.find("  82\nH     3 "), std::string::npos);
    EXPECT_NE(out.find("   5\n \n-------- END OF -CHEM3D+- INPUT FILE ----------\n"), std::string::npos);
}

TEST(Kalmix, LabelsAndNegatedSymbolsGiveTheSameModelAsNumbers) {
    // Connections are given by label here and by number in the second deck. H3 uses -D1, so one
    // variable of 120.0 serves both +120 and -120. NOPRINT also separates the decks: the checks
    // below expect no principal-axis part from this one.
    const std::string symbols =
        "NOPRINT\n \nmethanol\n \n0 1\nC\nO C ROC\nH1 C RCH O AHCO\nH2 C RCH O AHCO H1 D1 0\n"
        "H3 C RCH O AHCO H1 -D1 0\nH4 O ROH C AHOC H1 180.0 0\n\nROC 1.43\nRCH 1.09\nAHCO 109.5\nD1 120.0\n"
        "ROH 0.96\nAHOC 108.0\n";
    const std::string numbers =
        "# route\n \nmethanol\n \n0 1\nC\nO 1 1.43\nH1 1 1.09 2 109.5\nH2 1 1.09 2 109.5 3 120.0 0\n"
        "H3 1 1.09 2 109.5 3 -120.0 0\nH4 2 0.96 1 108.0 3 180.0 0\n\n";
    Outcome a = run_deck(symbols), b = run_deck(numbers);
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    auto za = table(a.out, "Z-MATRIX ORIENTATION"), zb = table(b.out, "Z-MATRIX ORIENTATION");
    ASSERT_EQ(za.size(), 6u);
    ASSERT_EQ(zb.size(), 6u);
    // Exact equality is intended: both decks should reduce to the same connections and values
    // before any arithmetic, so even the last printed digit has to agree.
    for (size_t i = 0; i < 6; ++i)
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(za[i].second[k], zb[i].second[k]) << i << k;
    // Atom n's third value is the torsion n-C1-C2-C3.
    EXPECT_NEAR(dihedral(za[3].second, za[0].second, za[1].second, za[2].second), 120.0, 1e-6);
    EXPECT_NEAR(dihedral(za[4].second, za[0].second, za[1].second, za[2].second), -120.0, 1e-6);
    EXPECT_NEAR(angle(za[5].second, za[1].second, za[0].second), 108.0, 1e-6);
    EXPECT_EQ(a.out.find("PRINCIPAL AXIS SYSTEM"), std::string::npos);
    EXPECT_EQ(a.out.find("MOMENTS OF INERTIA"), std::string::npos);
    EXPECT_NE(b.out.find("PRINCIPAL AXIS SYSTEM"), std::string::npos);
    // The substituted Z-matrix shows the connections as numbers.
    EXPECT_NE(a.out.find("H3     1   1.0900000  2  109.5000  3 -120.0000  0\n"), std::string::npos) << a.out;
}

TEST(Kalmix, TwoVeskaGeometriesAndTheirArcDistance) {
    // H, then O bonded to it, then H bonded to O with the angle H-O-H.
    const std::string deck =
        "VESKA SDIS\n \nwater 1\n \n0 1\nH\nO 0.96\nH 0.96 0 104.5\n\n"
        "VESKA\n \nwater 2\n \n0 1\nH\nO 0.97\nH 0.97 0 105.0\n\n";
    Outcome r = run_deck(deck);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("water 1"), std::string::npos);
    EXPECT_NE(r.out.find("water 2"), std::string::npos);
    // Occurrences count from 0, so 1 selects the second geometry's table.
    EXPECT_EQ(table(r.out, "PRINCIPAL AXIS SYSTEM", 1).size(), 3u);
    EXPECT_NEAR(
        angle(table(r.out, "Z-MATRIX ORIENTATION", 1)[0].second, table(r.out, "Z-MATRIX ORIENTATION", 1)[1].second,
              table(r.out, "Z-MATRIX ORIENTATION", 1)[2].second),
        105.0, 1e-6);
    // numpy, by hand: each geometry on its own centre of mass and principal axes (eigh, axes
    // matched in order and sign between the two), sqrt(sum m |dr|^2) / 0.52917724924 = 0.029004.
    EXPECT_NE(r.out.find("\n     THE MASS-WEIGHTED ARC DISTANCE IS 0.02900 BOHR*SQRT(AMU)\n"), std::string::npos)
        << r.out.substr(r.out.size() - 300);
}

TEST(Kalmix, AxisPermutationAndBohr) {
    const std::string body = "\n \nwater\n \n0 1\nO\nH 1 1.0\nH 1 1.0 2 90.0\n\n";
    Outcome plain = run_deck("# route" + body), perm = run_deck("AXES Z X Y" + body), bohr = run_deck("BOHR" + body);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(perm.status, 0) << perm.out;
    ASSERT_EQ(bohr.status, 0);
    auto p = table(plain.out, "PRINCIPAL AXIS SYSTEM"), q = table(perm.out, "PRINCIPAL AXIS SYSTEM");
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(q.size(), 3u);
    // Z in the first column, X in the second, Y in the third.
    for (size_t a = 0; a < 3; ++a) {
        // Compared exactly, since a permutation only moves values to other columns and must not
        // recompute them.
        EXPECT_EQ(q[a].second[0], p[a].second[2]);
        EXPECT_EQ(q[a].second[1], p[a].second[0]);
        EXPECT_EQ(q[a].second[2], p[a].second[1]);
    }
    auto b = table(bohr.out, "Z-MATRIX ORIENTATION");
    ASSERT_EQ(b.size(), 3u);
    // A length of 1.0 with BOHR comes out as 0.52917724924 angstrom. The next check shows that the
    // printed Z-matrix is converted too, not just the coordinates.
    EXPECT_NEAR(b[1].second[2], 0.52917724924, 1e-10);
    EXPECT_NE(bohr.out.find("H      1   0.5291772"), std::string::npos);
    // X named twice leaves Z out, so this is no permutation and the run must stop with status 1.
    EXPECT_EQ(run_deck("AXES X X Y" + body).status, 1);
    EXPECT_NE(run_deck("AXES X X Y" + body).out.find(" ERROR READING AXIS PERMUTATION\n"), std::string::npos);
    // A symbol with a leading minus takes the negated variable.
    Outcome neg = run_deck("# r\n \nHH\n \n0 1\nH\nH 1 -R1\n\nR1 1.2\n");
    ASSERT_EQ(neg.status, 0) << neg.out;
    // The second atom sits on the z axis at its bond length, so R1 = 1.2 taken as -R1 puts it at z
    // = -1.2.
    EXPECT_NEAR(table(neg.out, "Z-MATRIX ORIENTATION")[1].second[2], -1.2, 1e-12);
}

// Fills a Model directly and calls build(), bypassing the deck reader and the rounding of printed
// output, which permits much tighter tolerances. Unused fields are passed as 0, so a card has
// seven entries even for the first atom.
kalmix::Model zmodel(const std::vector<std::array<double, 7>>& cards) {
    // Each card: C1 R C2 A C3 B K, angles in degrees; atomic number 6 for all.
    kalmix::Model m;
    for (const auto& c : cards) {
        kalmix::Atom a;
        a.label = "C   ";
        a.z = 6;
        a.con[0] = int(c[0]), a.con[1] = int(c[2]), a.con[2] = int(c[4]);
        // build() expects radians. The program's own PI is used here, while the expectations use
        // M_PI; the two differ by about 2e-13, which the 1e-12 tolerances absorb.
        a.val[0] = c[1], a.val[1] = c[3] * kalmix::PI / 180, a.val[2] = c[5] * kalmix::PI / 180;
        a.kind = int(c[6]);
        m.atoms.push_back(a);
    }
    kalmix::build(m);
    return m;
}

TEST(KalmixBuild, WaterAndTheLinearStart) {
    kalmix::Model w = zmodel({{0, 0, 0, 0, 0, 0, 0}, {1, 0.96, 0, 0, 0, 0, 0}, {1, 0.96, 2, 104.5, 0, 0, 0}});
    EXPECT_NEAR(w.atoms[2].x[0], 0.96 * std::sin(104.5 * M_PI / 180), 1e-12);
    EXPECT_EQ(w.atoms[2].x[1], 0.0);
    EXPECT_NEAR(w.atoms[2].x[2], 0.96 * std::cos(104.5 * M_PI / 180), 1e-12);

    // Three atoms in a line along z, then a fourth at 120 degrees from the line: it lies in the
    // xz plane, placed from its bond angle alone.
    kalmix::Model l = zmodel({{0, 0, 0, 0, 0, 0, 0},
                              {1, 1.2, 0, 0, 0, 0, 0},
                              {2, 1.06, 1, 180, 0, 0, 0},
                              {1, 1.06, 2, 180, 3, 0, 0},
                              {2, 1.5, 1, 120, 3, 33, 0}});
    // Atom 3 continues the line beyond atom 2: 1.2 + 1.06 = 2.26. The comparison is exact although
    // the sine of the rounded 180 degrees is about -2e-13 and not 0, so no such residue may reach
    // x or y.
    EXPECT_EQ(l.atoms[2].x, (V3{0, 0, 2.26}));
    EXPECT_EQ(l.atoms[3].x, (V3{0, 0, -1.06}));
    // With atoms 1 to 3 in line there is no plane to measure the dihedral of 33 from, so it has no
    // effect. From atom 2 at z = 1.2 the bond leads to x = 1.5 * sin 120 = 1.299 and z = 1.2 +
    // 0.75 = 1.95.
    EXPECT_NEAR(l.atoms[4].x[0], 1.5 * std::sin(120 * M_PI / 180), 1e-12);
    EXPECT_EQ(l.atoms[4].x[1], 0.0);
    EXPECT_NEAR(angle(l.atoms[4].x, l.atoms[1].x, l.atoms[0].x), 120.0, 1e-9);
}

TEST(KalmixBuild, TheThirdValueKinds) {
    // A bent frame: atom 3 at 110 degrees from the 1-2 bond.
    auto frame = [](std::array<double, 7> fourth) {
        // Atom 1 is the origin, atom 2 lies on +z and atom 3 in the xz plane at positive x, so y
        // alone tells on which side of the plane the fourth atom falls.
        return zmodel({{0, 0, 0, 0, 0, 0, 0}, {1, 1.5, 0, 0, 0, 0, 0}, {1, 1.4, 2, 110, 0, 0, 0}, fourth});
    };
    for (int k : {1, -1}) {
        kalmix::Model m = frame({1, 1.1, 2, 100, 3, 115, double(k)});
        const V3& r4 = m.atoms[3].x;
        EXPECT_NEAR(std::hypot(std::hypot(r4[0], r4[1]), r4[2]), 1.1, 1e-10);
        EXPECT_NEAR(angle(r4, m.atoms[0].x, m.atoms[1].x), 100.0, 1e-9) << k;
        EXPECT_NEAR(angle(r4, m.atoms[0].x, m.atoms[2].x), 115.0, 1e-9) << k;
        // Two bond angles fix the atom up to a reflection in the plane, and the sign of K picks
        // the side. Here the unit vector has z = cos 100 = -0.174 and x = -0.513, leaving y =
        // +-0.841, or +-0.925 at length 1.1.
        EXPECT_GT(r4[1] * k, 0.1) << "K=" << k << " side of the plane";
    }
    // Two angles that with the 110 degrees between the bonds make 360: in the plane.
    kalmix::Model flat = frame({1, 1.1, 2, 130, 3, 120, 1});
    // 110 + 130 + 120 = 360, so the out-of-plane part is the root of a difference that is zero but
    // for rounding. The exact 0.0 demands that neither a tiny remainder nor a NaN comes through.
    EXPECT_EQ(flat.atoms[3].x[1], 0.0);
    EXPECT_NEAR(angle(flat.atoms[3].x, flat.atoms[0].x, flat.atoms[1].x), 130.0, 1e-9);
    // Any other kind: A the angle towards atom 2, B the angle to the normal of the plane 3-1-2.
    for (int k : {2, -2}) {
        kalmix::Model m = frame({1, 1.1, 2, 100, 3, 60, double(k)});
        const V3& r4 = m.atoms[3].x;
        EXPECT_NEAR(angle(r4, m.atoms[0].x, m.atoms[1].x), 100.0, 1e-9) << k;
        const V3 normal = {0, 1, 0};  // e1 x e2 of this frame points along +y
        EXPECT_NEAR(angle(r4, {0, 0, 0}, normal), 60.0, 1e-9) << k;
        EXPECT_NEAR(std::hypot(std::hypot(r4[0], r4[1]), r4[2]), 1.1, 1e-10);
    }
    // Both signs share y = 1.1 * cos 60 = 0.55 and z = 1.1 * cos 100 = -0.191. What remains free
    // is the sign of x, about +-0.933, and K decides it.
    EXPECT_NE(frame({1, 1.1, 2, 100, 3, 60, 2}).atoms[3].x, frame({1, 1.1, 2, 100, 3, 60, -2}).atoms[3].x);
}

TEST(Kalmix, DummyAndGhostAtoms) {
    // X lies on the bisector of the water angle. Each H makes 52.25 degrees with it, and the 180
    // degree dihedral puts them on opposite sides, so H-O-H is 2 * 52.25 = 104.5.
    const std::string deck =
        "# r\n \nwater with a dummy\n \n0 1\nO\nX 1 1.0\nH 1 0.96 2 52.25\nH 1 0.96 2 52.25 3 180.0 0\n"
        "BQ 1 2.0 2 90.0 3 90.0 0\n\n";
    Outcome r = run_deck(deck);
    ASSERT_EQ(r.status, 0) << r.out;
    auto z = table(r.out, "Z-MATRIX ORIENTATION");
    ASSERT_EQ(z.size(), 3u);                                                 // the dummy and the ghost are not printed
    EXPECT_NEAR(angle(z[1].second, z[0].second, z[2].second), 104.5, 1e-7);  // from 10 printed decimals
    // With a dummy and a ghost in the deck, the PLOVAK part is expected to count the three real
    // atoms but list no bonds, although both H cards refer to O.
    EXPECT_NE(r.out.find("NATOMS=   3   NKINDS=   2    NBONDS=   0\n"), std::string::npos);
    EXPECT_EQ(r.out.find("BONDATOMS"), std::string::npos);
    // CHEM3D counts every entry and keeps the numbers of the real atoms.
    EXPECT_NE(r.out.find("INPUT FILE ----------\n  5\nO     1 "), std::string::npos);
    // The hydrogens are entries 3 and 4 of the deck and keep these numbers; they are not
    // renumbered to 2 and 3 after the dummy is left out.
    EXPECT_NE(r.out.find("\nH     3 "), std::string::npos);
    EXPECT_NE(r.out.find("\nH     4 "), std::string::npos);
}

TEST(Kalmix, ElevenAtomDistanceTableAndNineBonds) {
    // The first three cards have fewer references and are written out; the loop adds atoms 4 to 10
    // as a flat zigzag, for n = 4 the card C 3 1.5 2 112.0 1 180.0 0. The closing blank card is
    // left off so that each run below can end the deck its own way.
    std::string deck = "# r\n \nchain\n \n0 1\nC\nC 1 1.5\nC 2 1.5 1 112.0\n";
    for (int n = 4; n <= 10; ++n)
        deck += "C " + std::to_string(n - 1) + " 1.5 " + std::to_string(n - 2) + " 112.0 " + std::to_string(n - 3) +
                " 180.0 0\n";
    std::string eleven = deck + "CL 10 1.8 9 110.0 8 60.0 0\n\n";
    Outcome r = run_deck(eleven);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> l = lines_of(r.out);
    // Index of the table heading, from which the offsets below count: a rule, the column labels,
    // then rows 1 to 11 at at + 3 to at + 13. The second block starts at at + 14.
    size_t at = 0;
    while (l[at].find("INTERNUCLEAR DISTANCES") == std::string::npos) ++at;
    const std::string rule = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - ";
    EXPECT_EQ(l[at + 1], rule);
    EXPECT_EQ(l[at + 2], "DISTANCE    C       C       C       C       C       C       C       C   ");
    EXPECT_EQ(l[at + 3], "C       0.0000");
    // A row is a 6-character label field and 8 characters per distance, with eight columns to a
    // block.
    EXPECT_EQ(l[at + 13].size(), 6u + 8 * 8);  // row 11 in the first block: columns 1-8
    EXPECT_EQ(l[at + 14], rule);               // the second block, with the same rule
    // Only the lower triangle is printed, so the block for columns 9 to 11 begins with row 9 and
    // has three rows.
    EXPECT_EQ(l[at + 15], "DISTANCE    C       C       CL  ");
    EXPECT_EQ(l[at + 16], "C       0.0000");
    EXPECT_EQ(l[at + 18].substr(0, 6), "CL    ");
    // Cl to C9 follows from the two bonds and the 110 degrees between them: sqrt(1.5^2 + 1.8^2 - 2
    // * 1.5 * 1.8 * cos 110) = 2.7087.
    EXPECT_EQ(l[at + 18].substr(6), "  2.7087  1.8000  0.0000");
    EXPECT_EQ(l[at + 19], "");
    EXPECT_NE(r.out.find("C     1   0.30\nCL    1   0.48\n"), std::string::npos);

    // Ten atoms give nine bonds, more than the six pairs that fit on a BONDATOMS line. The first
    // line then ends in > and the other three pairs follow on the next.
    Outcome ten = run_deck(deck + "\n");
    ASSERT_EQ(ten.status, 0) << ten.out;
    EXPECT_NE(ten.out.find("\nBONDATOMS    2   1     3   2     4   3     5   4     6   5     7   6   >\n"
                           "   8   7     9   8    10   9\n"),
              std::string::npos)
        << ten.out;
}

TEST(Kalmix, InputErrorsStopWithTheirMessages) {
    // A deck that must stop with status 1, and the messages that must all appear in its output.
    struct Case {
        std::string deck;
        std::vector<std::string> messages;
    };
    // The cards between the option card and the atoms: blank, title, blank and the 0 1 card. Each
    // case puts its own option card in front.
    const std::string head = " \nt\n \n0 1\n";
    const std::vector<Case> cases = {
        {"DIS" + std::string("\n") + head + "H\n\n", {" UNRECOGNIZED OPTION=DIS \n"}},
        {"# r\n" + head + "O\nQQ 1 1.0\n\n", {"*** ERROR *** ILLEGAL CHEMICAL SYMBOL, QQ   USED\n"}},
        // Duplicates and variable faults are all counted before the one stop.
        {"# r\n" + head + "O\nH 1 R\nH 1 R 1 A\n\nR 1.0\nB 2.0\n",
         {"*** ERROR *** Z-MATRIX CARD   3 HAS DUPLICATE ATOM INTEGERS\n",
          "*** ERROR *** VALUE GIVEN FOR B       , THIS SYMBOL WAS NOT IN THE Z-MATRIX.\n",
          "*** ERROR *** SYMBOL A        IN THE Z-MATRIX WAS NOT GIVEN A VALUE.\n",
          "\n    OOPS!    FIX ALL THE ERRORS, AND TRY AGAIN.\n"}},
        {"# r\n" + head + "O\nH O 1.0\nH N 1.0 1 100.0\n\n", {"Z-MATRIX CARD   3 NAMES ATOM N   "}},
        {"# r\n" + head + "O\nH 1 1.0\nH 1 1.0 2 100.0\n", {"END OF FILE AFTER Z-MATRIX CARD   3"}},
        {"# r\n" + head + "O\nH 1 R\n\nR ABC\n", {" **** ERROR READING VARIABLE AVAR     CHECK COLUMN  3\n"}},
        {"# r\n" + head, {"END OF FILE AFTER Z-MATRIX CARD   0"}},
        {"# r\n \n", {"END OF FILE WHERE THE TITLE CARD WAS EXPECTED"}},
    };
    for (const Case& c : cases) {
        Outcome r = run_deck(c.deck);
        EXPECT_EQ(r.status, 1) << c.deck;
        for (const std::string& m : c.messages) EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
        // The stop has to come before any coordinates are built or printed from a faulty deck.
        EXPECT_EQ(r.out.find("NUCLEAR COORDINATES"), std::string::npos) << c.deck;
    }
    std::string big = "CART\n" + head;
    // One atom more than the table holds. Each gets its own z, so the atoms do not coincide and
    // the count is the only fault in the deck.
    for (int i = 0; i < kalmix::MXATM + 1; ++i) big += "H 1 0.0 0.0 " + std::to_string(i) + ".0\n";
    Outcome r = run_deck(big + "\n");
    EXPECT_EQ(r.status, 1);
    // The limit is written out as text here, while the loop uses MXATM; a change of that constant
    // needs this string changed as well.
    EXPECT_NE(r.out.find("MORE THAN          500  ATOMS"), std::string::npos) << r.out.substr(0, 300);
}

TEST(Kalmix, WithoutItsInputFile) {
    // env -u removes KALMIX even if the shell running the tests has it set. Status 2 tells a
    // missing or unopenable file from an error in the deck, which gives 1.
    int st = std::system(("env -u KALMIX " + std::string(KALMIX_PATH) + " > /dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(st), 2);
    FILE* p = popen(("env -u KALMIX " + std::string(KALMIX_PATH)).c_str(), "r");
    char buf[256];
    std::string out;
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    // Each line carries one blank more than the text passed to say() in main(), hence one before
    // YOU and four before SETENV.
    EXPECT_EQ(out, " YOU MUST ASSIGN KALMIX TO YOUR INPUT FILE BY A\n    SETENV KALMIX INPUT_FILE_NAME\n");
    st = std::system(("KALMIX=/nonexistent/deck " + std::string(KALMIX_PATH) + " > /dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(st), 2);
}

TEST(KalmixJacobi, EigenpairsOfASymmetricMatrix) {
    // jacob1 overwrites a, so keep holds the original matrix for the check of A v = lambda v.
    double a[9] = {4, 1, -2, 1, 2, 0.5, -2, 0.5, 3}, keep[9];
    std::copy(a, a + 9, keep);
    double v[9];
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    kalmix::jacob1(out, a, v, 3, 1e-13);
    std::fclose(out);
    EXPECT_EQ(std::string(buf, len), "");  // trace and norm kept
    std::free(buf);
    for (int c = 0; c < 3; ++c) {
        // Index 4 * c is c + 3 * c, the diagonal element of column c. The eigenvalues come
        // unsorted, so each is checked against its own column of v and no order is assumed.
        const double lam = a[4 * c];
        for (int r = 0; r < 3; ++r) {
            double av = 0;
            for (int k = 0; k < 3; ++k) av += keep[r + 3 * k] * v[k + 3 * c];
            EXPECT_NEAR(av, lam * v[r + 3 * c], 1e-12);
        }
        for (int d = 0; d < 3; ++d) {
            double dot = 0;
            for (int k = 0; k < 3; ++k) dot += v[k + 3 * c] * v[k + 3 * d];
            // The columns must be orthonormal: 1 with themselves, 0 with each other. The
            // eigenvalue equation alone would also accept a zero or unscaled vector.
            EXPECT_NEAR(dot, c == d ? 1.0 : 0.0, 1e-12);
        }
    }
    // Rotations keep the trace, so the eigenvalues add up to 4 + 2 + 3 = 9.
    EXPECT_NEAR(a[0] + a[4] + a[8], 9.0, 1e-12);
}

}  // namespace
