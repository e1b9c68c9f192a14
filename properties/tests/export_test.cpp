// The AIMPAC wave-function file read back by a small reader of its own: the density rebuilt
// from the file alone against the density evaluator of the property step, on water 6-31G(d)
// with a contracted f shell added on oxygen; the header counts, the L and f type lines, the
// energy clipping and the closing line; the open-shell orbital sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/energy.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "input/tests/harness.h"
#include "integrals/prcalc.h"
#include "properties/export.h"
#include "properties/tests/points_fixture.h"
#include "input/symmetry.h"
#include "scf/scf.h"

using namespace korvid;
using namespace korvid::points_testing;

namespace {

// Water 6-31G(d) and a two-primitive f shell on oxygen.
void water_with_f() {
    using testing_shells::build;
    // The two hydrogens share these three contracted primitives, so the shell list below names
    // them once for each atom.
    const std::vector<double> h1 = {18.731137, 2.8253937, 0.6401217};
    const std::vector<double> h1c = {0.0334946, 0.23472695, 0.81375733};
    std::vector<testing_shells::ShellSpec> sh = {
        {1, 1, {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
         {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209}, {}},
        {1, 0, {15.539616, 3.5999336, 1.0137618}, {-0.1107775, -0.1480263, 1.130767}, {0.0708743, 0.3397528, 0.7271586}},
        {1, 0, {0.2700058}, {1.0}, {1.0}},
        {1, 3, {0.8}, {1.0}, {}},
        {1, 4, {1.4, 0.5}, {0.6, 0.5}, {}},
        {2, 1, h1, h1c, {}},
        {2, 1, {0.1612778}, {1.0}, {}},
        {3, 1, h1, h1c, {}},
        {3, 1, {0.1612778}, {1.0}, {}}};
    // Oxygen's shells give 1 + 4 + 4 + 6 + 10 = 25 functions and each hydrogen 2, so the basis has
    // 29 functions. The tests rely on this shell order, because they address primitives by their
    // position in the file.
    build({{8, 0.0, 0.0, 0.2217}, {1, 0.0, 1.4309, -0.8867}, {1, 0.0, -1.4309, -0.8867}}, sh);
}

// What the reader takes from the file.
struct AimFile {
    // These stay zero when no header is found, so the count checks in a test fail instead of the
    // reader running off the text.
    int nmo = 0, nprim = 0, nnuc = 0;
    std::vector<std::array<double, 3>> xyz;
    // One entry per primitive in both lists. Centres count from 1, and a type is used directly as
    // an index into kPowers, whose row 0 is a filler.
    std::vector<int> centre, type;
    std::vector<double> ex, occ, eng;
    // coef[k][e] belongs to orbital k and primitive e, and already multiplies the bare primitive:
    // file_density applies no further norm.
    std::vector<std::vector<double>> coef;
    std::string last;
    bool framed = false;
};

// Cuts by column and not by blanks, since neighbouring numbers may touch. With width 3, "  1 10
// 11" gives 1, 10 and 11. A tail shorter than one field is dropped, while a full field of blanks
// makes std::stod throw.
std::vector<double> fixed_fields(const std::string& s, size_t width) {
    std::vector<double> v;
    for (size_t at = 0; at + width <= s.size(); at += width) v.push_back(std::stod(s.substr(at, width)));
    return v;
}

// Walks the punch once with a single line index, so the sections must come in the order read here:
// header, nuclei, centres, types, exponents, orbitals, closing lines. Only the first data set in
// the text is read.
AimFile read_file(const std::string& punch) {
    AimFile f;
    std::istringstream in(punch);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    size_t i = 0;
    while (i < lines.size() && lines[i].find(" TOP ") == std::string::npos) ++i;
    // The counts stand two lines below the " TOP " line, past the title. Text without that line,
    // or cut short after it, returns the empty AimFile.
    if (i + 2 >= lines.size()) return f;
    const std::string& h = lines[i + 2];
    f.nmo = std::stoi(h.substr(18, 5));
    f.nprim = std::stoi(h.substr(37, 6));
    f.nnuc = std::stoi(h.substr(58, 5));
    i += 3;
    // The header's atom count alone decides how many lines are taken as nuclei; x, y and z are 12
    // columns each from column 24, counted from 0.
    for (int a = 0; a < f.nnuc; ++a, ++i) {
        const std::string& l = lines[i];
        f.xyz.push_back({std::stod(l.substr(24, 12)), std::stod(l.substr(36, 12)), std::stod(l.substr(48, 12))});
    }
    // Each continuation line repeats the label, so the loop ends at the first line with another
    // one. The numbers start after 20 columns here and in the type lines, but after 10 in the
    // exponent lines.
    for (; lines[i].rfind("CENTRE ASSIGNMENTS", 0) == 0; ++i)
        for (double x : fixed_fields(lines[i].substr(20), 3)) f.centre.push_back(int(x));
    for (; lines[i].rfind("TYPE ASSIGNMENTS", 0) == 0; ++i)
        for (double x : fixed_fields(lines[i].substr(20), 3)) f.type.push_back(int(x));
    for (; lines[i].rfind("EXPONENTS", 0) == 0; ++i)
        for (double x : fixed_fields(lines[i].substr(10), 14)) f.ex.push_back(x);
    // An orbital is a heading line, with occupation and energy at fixed columns, followed by its
    // coefficient lines.
    while (lines[i].rfind("MO", 0) == 0) {
        f.occ.push_back(std::stod(lines[i].substr(35, 12)));
        f.eng.push_back(std::stod(lines[i].substr(61, 13)));
        ++i;
        std::vector<double> c;
        // Coefficient lines carry no label, so the primitive count from the header tells where the
        // orbital ends and the next heading begins.
        while (int(c.size()) < f.nprim) {
            for (double x : fixed_fields(lines[i], 16)) c.push_back(x);
            ++i;
        }
        f.coef.push_back(c);
    }
    // The line after END DATA holds the energy and virial, and the one after that must be the
    // closing " END " line for framed to become true.
    if (lines[i] == "END DATA") f.last = lines[i + 1];
    f.framed = i + 2 < lines.size() && lines[i + 2].find(" END ") != std::string::npos;
    return f;
}

// The file's own component order: x^l y^m z^n of types 1..20.
constexpr int kPowers[21][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0},
                                {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3},
                                {2, 1, 0}, {2, 0, 1}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};

// Density of the file's orbitals at p, and a bound of its rounding (the file carries nine digits
// of each coefficient and eight decimals of each occupation).
double file_density(const AimFile& f, const std::array<double, 3>& p, double& bound) {
    // Sums occupation times the squared orbital value. Alongside, a collects the absolute size of
    // each term, because rounding errors of the coefficients do not cancel where the terms
    // themselves do.
    double rho = 0;
    bound = 0;
    for (int k = 0; k < f.nmo; ++k) {
        double v = 0, a = 0;
        for (int e = 0; e < f.nprim; ++e) {
            const auto& c = f.xyz[f.centre[e] - 1];
            const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
            const int* pw = kPowers[f.type[e]];
            // std::pow(0, 0) is 1, so an s primitive keeps its full value at its own nucleus,
            // where three of the test points lie.
            const double g = std::pow(dx, pw[0]) * std::pow(dy, pw[1]) * std::pow(dz, pw[2]) *
                             std::exp(-f.ex[e] * (dx * dx + dy * dy + dz * dz));
            v += f.coef[k][e] * g;
            a += std::fabs(f.coef[k][e] * g) + std::fabs(f.coef[k][e] * g * 1e-7 * f.ex[e]);
        }
        rho += f.occ[k] * v * v;
        // An error in v enters the square as 2|v| times that error, and 5e-9 is half a unit in the
        // eighth decimal of the occupation. With occupation 2, v = 0.5 and a = 1 this adds about
        // 4e-8 + 1.25e-9.
        bound += f.occ[k] * (2 * std::fabs(v) * a + a * a * 1e-8) * 2e-8 + 5e-9 * v * v;
    }
    return rho;
}

// The evaluator's density at p from the packed density d.
double evaluator_density(const double* d, int n, int64_t l2, const std::array<double, 3>& p) {
    std::vector<double> m(l2), work(784);
    // The point is passed through the global XYZPRP.c, so it must be set before prcalc_order and
    // keeps the last point afterwards.
    XYZPRP.c = p;
    prcalc_order(Word8("ELDEN"), 0, m.data(), work.data(), 1, l2, 0);
    return tracep(d, m.data(), n);
}

// Gives each test a fresh run directory and a temporary file in place of unit 7, so that what the
// exporters punch can be read back with text(). The option and energy globals outlive a test,
// hence the reset in SetUp.
class ExportFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = start_run();
        punch = std::tmpfile();
        set_unit_stream(7, punch);
        WFNOPT = Wfnopt{};
        RUNOPT = Runopt{};
        ENRGYS = Enrgys{};
        // The title is ten words of eight characters counted from 1, so "WATER AIMPAC" has to be
        // split over the first two.
        for (int i = 1; i <= 10; ++i) RUNLAB.title[i] = Word8(i == 1 ? "WATER AI" : i == 2 ? "MPAC" : "");
    }
    void TearDown() override {
        // The unit lets go of the stream before it is closed; otherwise unit 7 would still refer
        // to a closed file.
        set_unit_stream(7, nullptr);
        std::fclose(punch);
        end_run();
    }
    // Returns everything punched since the file was created, not just the latest output. A test
    // that wants one export on its own must therefore give unit 7 a new file first, as the
    // open-shell test does.
    std::string text() {
        std::fflush(punch);
        std::rewind(punch);
        std::string s;
        char buf[4096];
        for (size_t k; (k = std::fread(buf, 1, sizeof buf, punch)) > 0;) s.append(buf, k);
        return s;
    }
    const std::vector<std::array<double, 3>> points = {
        {0.0, 0.0, 0.2217}, {0.0, 1.4309, -0.8867}, {0.0, -1.4309, -0.8867}, {0.3, -0.4, 0.5}, {-0.7, 0.9, -0.2}};
    std::string dir;
    std::FILE* punch = nullptr;
};

TEST_F(ExportFiles, RhfFileRebuildsTheDensityOfTheEvaluator) {
    water_with_f();
    const Records r = write_records(5, 31);
    INFOA.na = INFOA.nb = 5;
    INFOA.ne = 10;
    std::vector<double> eps(r.n);
    // Energies rise in steps of 0.25 from -2.0, so the second is -1.75. The first is then replaced
    // by -1500 to force the clipping checked below.
    for (int i = 0; i < r.n; ++i) eps[i] = -2.0 + 0.25 * i;
    eps[0] = -1500.0;
    dawrit(IOFILE.idaf, IOFILE.dir(), eps.data(), r.n, 17, 0);
    // Chosen so that the virial ratio comes out round: the potential part is -30 + 3 - 10 = -37,
    // the kinetic part is 20, and 37 / 20 = 1.85.
    ENRGYS.w[1] = -30.0;
    ENRGYS.w[11] = 3.0;
    ENRGYS.w[12] = -10.0;
    ENRGYS.w[14] = 20.0;
    ENRGYS.w[3] = -76.0123456789;
    {
        test::Capture cap;
        aimmem();
        EXPECT_NE(cap.text().find("AN AIMPAC INPUT FILE IS BEING WRITTEN TO FILE   7"), std::string::npos);
    }
    const std::string out = text();
    const AimFile f = read_file(out);
    // O: s 6, L 3x4 and 1x4, d 6, f 2x10; each H: 3 + 1.
    EXPECT_EQ(f.nmo, 5);
    EXPECT_EQ(f.nprim, 56);
    EXPECT_EQ(f.nnuc, 3);
    ASSERT_EQ(int(f.type.size()), 56);
    ASSERT_EQ(int(f.centre.size()), 56);
    ASSERT_EQ(int(f.coef.size()), 5);
    // The first six entries are the oxygen s shell. The 12 after them are the three-primitive L
    // shell, listed component by component: all primitives of s, then of x, y and z.
    const std::vector<int> ltypes(f.type.begin() + 6, f.type.begin() + 18);
    EXPECT_EQ(ltypes, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
    // The f shell starts after 6 + 12 + 4 + 6 = 28 primitives and takes 2 x 10 entries, each type
    // appearing once per primitive.
    const std::vector<int> ftypes(f.type.begin() + 28, f.type.begin() + 48);
    EXPECT_EQ(ftypes, (std::vector<int>{11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20}));
    // Entry 47 is the last oxygen primitive, 48 the first of atom 2 and 55 the last of atom 3, so
    // these three pin the borders between atoms.
    EXPECT_EQ(f.centre[47], 1);
    EXPECT_EQ(f.centre[48], 2);
    EXPECT_EQ(f.centre[55], 3);
    for (double o : f.occ) EXPECT_EQ(o, 2.0);
    // The energy of -1500 is written as -999, while an ordinary one passes unchanged.
    EXPECT_EQ(f.eng[0], -999.0);
    EXPECT_EQ(f.eng[1], -1.75);
    // The density of the file against the evaluator's trace with record 16.
    for (const auto& p : points) {
        double bound = 0;
        const double got = file_density(f, p, bound);
        const double want = evaluator_density(r.p.data(), r.n, r.l2, p);
        EXPECT_NEAR(got, want, bound + 1e-12) << p[0] << " " << p[1] << " " << p[2];
        // Keeps the comparison above meaningful: a bound that grew large would let a wrong density
        // through.
        EXPECT_LT(bound, 1e-6 * (1 + want));
    }
    EXPECT_EQ(f.last, "RHF      ENERGY =      -76.0123456789   VIRIAL(-V/T)  =   1.85000000");
    EXPECT_TRUE(f.framed);
}

// With the exchange of types 16 and 17 undone, the density no longer matches: the reader is
// sensitive to the f order.
TEST_F(ExportFiles, FOrderExchangeIsWhatMakesTheDensityMatch) {
    water_with_f();
    const Records r = write_records(5, 32);
    INFOA.na = INFOA.nb = 5;
    const std::vector<double> eps(r.n, -0.5);
    dawrit(IOFILE.idaf, IOFILE.dir(), eps.data(), r.n, 17, 0);
    aimmem();
    AimFile f = read_file(text());
    ASSERT_EQ(int(f.type.size()), 56);
    // Within the f shell, types 16 and 17 are the sixth and seventh components, which puts their
    // two primitives each at 28 + 10 = 38 up to 41.
    for (int e = 38; e < 42; ++e) f.type[e] = f.type[e] == 16 ? 17 : 16;
    double worst = 0;
    for (const auto& p : points) {
        double bound = 0;
        worst = std::max(worst, std::fabs(file_density(f, p, bound) - evaluator_density(r.p.data(), r.n, r.l2, p)));
    }
    // The rounding bound is held below 1e-6 (1 + density) in the test above, so a difference of
    // this size can only come from the exchanged types.
    EXPECT_GT(worst, 1e-4);
}

TEST_F(ExportFiles, OpenShellSetsAndCheckRuns) {
    water_with_f();
    const Records r = write_records(5, 33);
    const int n = r.n;
    // ROHF: occupations 2 then 1, energies 0, as many orbitals as alpha electrons.
    WFNOPT.scftyp = Word8("ROHF");
    INFOA.na = 5;
    // Three beta electrons pair with three of the five alpha ones, which gives the occupations 2,
    // 2, 2, 1, 1.
    INFOA.nb = 3;
    aimmem();
    AimFile f = read_file(text());
    EXPECT_EQ(f.nmo, 5);
    EXPECT_EQ(f.occ, (std::vector<double>{2, 2, 2, 1, 1}));
    EXPECT_EQ(f.eng, (std::vector<double>(5, 0.0)));
    EXPECT_EQ(f.last.substr(0, 8), "ROHF    ");

    // UHF: all NUM natural orbitals of the total density; alpha density of 5 orbitals, beta of 3.
    std::fclose(punch);
    // A new file is needed because read_file stops at the first data set, which would still be the
    // ROHF one.
    punch = std::tmpfile();
    set_unit_stream(7, punch);
    WFNOPT.scftyp = Word8("UHF");
    INFOA.nqmt = n;
    // Offsets of the rows in a packed lower triangle: row 4 starts after ia[4] = 6 elements.
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    SYMBLK.nirred = 1;  // one block of n orbitals for the natural-orbital diagonalisation
    SYMQMT.count[1] = n;
    SYMQMT.dim[1] = 1;
    const Mat pa = uhftest::pack(uhftest::density(r.c, n, 5), n);
    const Mat pb = uhftest::pack(uhftest::density(r.c, n, 3), n);
    // Replaces the total density that write_records left in record 16 by the alpha density; beta
    // goes to record 20.
    dawrit(IOFILE.idaf, IOFILE.dir(), pa.data(), r.l2, 16, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), pb.data(), r.l2, 20, 0);
    // Record 45 receives the inverse square root of the overlap as a full n x n matrix, unlike the
    // packed densities.
    const Mat q = uhftest::inverse_sqrt(uhftest::unpack(r.s, n), n);
    dawrit(IOFILE.idaf, IOFILE.dir(), q.data(), int64_t(n) * n, 45, 0);
    aimmem();
    f = read_file(text());
    EXPECT_EQ(f.nmo, n);
    ASSERT_EQ(int(f.occ.size()), n);
    double sum = 0;
    for (double o : f.occ) sum += o;
    // Natural occupations are fractional, but their sum must still be the 5 alpha plus 3 beta
    // electrons.
    EXPECT_NEAR(sum, 8.0, 1e-7);
    Mat pt(r.l2);
    // The file describes both spins together, so the reference is the sum of the two packed
    // densities.
    for (int64_t e = 0; e < r.l2; ++e) pt[e] = pa[e] + pb[e];
    for (const auto& p : points) {
        double bound = 0;
        const double got = file_density(f, p, bound);
        EXPECT_NEAR(got, evaluator_density(pt.data(), n, r.l2, p), bound + 1e-12);
    }

    // EXETYP=CHECK: nothing.
    std::fclose(punch);
    // The UHF text would otherwise still be in the punch, and the check for empty output could not
    // pass.
    punch = std::tmpfile();
    set_unit_stream(7, punch);
    RUNOPT.exetyp = Word8("CHECK");
    aimmem();
    EXPECT_EQ(text(), "");
}

}  // namespace

namespace {

// The bond lines: six pairs on the first line, seven on each continuation, " >" on every line
// that is continued; and the bonded pairs of a chain of atoms, larger number first.
TEST(ExportBonds, BondLinesAndPairs) {
    std::vector<std::array<int32_t, 2>> bonds;
    // Fourteen pairs fill 6 + 7 + 1 places, so one call covers a first line, a full continuation
    // and a short last line.
    for (int i = 2; i <= 15; ++i) bonds.push_back({i, i - 1});
    std::FILE* f = std::tmpfile();
    set_unit_stream(7, f);
    write_bondatoms(7, bonds);
    // Exactly six pairs fill the first line with nothing left over, so it must carry no
    // continuation mark.
    write_bondatoms(7, std::vector<std::array<int32_t, 2>>(bonds.begin(), bonds.begin() + 6));
    set_unit_stream(7, nullptr);
    std::rewind(f);
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf);
    std::fclose(f);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "BONDATOMS    2   1     3   2     4   3     5   4     6   5     7   6   >\n");
    EXPECT_EQ(lines[1], "   8   7     9   8    10   9    11  10    12  11    13  12    14  13   >\n");
    EXPECT_EQ(lines[2], "  15  14\n");
    EXPECT_EQ(lines[3], "BONDATOMS    2   1     3   2     4   3     5   4     6   5     7   6\n");

    // Carbon chain 1.5 angstrom apart with a hydrogen 1.1 from the first carbon and 2.0 from the
    // last one: C-C and C-H bonded, the far pairs not.
    const double b = 1.0 / 0.52917724924;
    INFOA.nat = 4;
    const double z[4] = {6, 6, 6, 1};
    const std::array<double, 3> xyz[4] = {{0, 0, 0}, {1.5 * b, 0, 0}, {3.0 * b, 0, 0}, {0, 1.1 * b, 0}};
    for (int a = 1; a <= 4; ++a) INFOA.zan[a] = z[a - 1], INFOA.c[a] = xyz[a - 1];
    const auto got = export_bonds();
    // The hydrogen, atom 4, stands at a right angle to the chain: it is sqrt(1.5² + 1.1²) = 1.86
    // angstrom from carbon 2, too far for a bond, so its only pair is with carbon 1.
    EXPECT_EQ(got, (std::vector<std::array<int32_t, 2>>{{2, 1}, {3, 2}, {4, 1}}));

    // The plotting files use the property step's bond finder: LiH at 2.0 angstrom is beyond the
    // bonding radii 1.2 x 1.23 + 0.30 and so not bonded (a table of larger radii once bonded it).
    INFOA.nat = 2;
    INFOA.zan[1] = 3, INFOA.zan[2] = 1;
    INFOA.c[1] = {0, 0, 0}, INFOA.c[2] = {0, 0, 2.0 * b};
    EXPECT_TRUE(export_bonds().empty());
    // At 1.6 angstrom the pair is inside the limit of 1.476 + 0.30 = 1.776, so the two distances
    // bracket it.
    INFOA.c[2] = {0, 0, 1.6 * b};
    EXPECT_EQ(export_bonds(), (std::vector<std::array<int32_t, 2>>{{2, 1}}));
}

}  // namespace

namespace {

// One unformatted record of MOGRID: 8-byte length, the bytes, the length again.
std::string next_record(std::FILE* f) {
    int64_t n = 0, m = 0;
    // End of file gives an empty string, which the WORK15 test uses to show that nothing follows
    // the last record. A record of length zero would look the same.
    if (std::fread(&n, 8, 1, f) != 1) return {};
    std::string s(size_t(n), '\0');
    EXPECT_EQ(std::fread(s.data(), 1, size_t(n), f), size_t(n));
    EXPECT_EQ(std::fread(&m, 8, 1, f), 1u);
    // Equal lengths at both ends show that the reader is still in step with the record borders.
    EXPECT_EQ(n, m);
    return s;
}

// An orbital evaluated from the shell table by the test itself.
double orbital_at(const double* c, int n, const std::array<double, 3>& p) {
    double v = 0;
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const auto& a = INFOA.c[NSHEL.katom[s]];
        const double dx = p[0] - a[0], dy = p[1] - a[1], dz = p[2] - a[2];
        for (int comp = NSHEL.kmin[s]; comp <= NSHEL.kmax[s]; ++comp) {
            const CartPow& pw = cart_powers(comp);
            double phi = 0;
            for (int g = NSHEL.kstart[s]; g < NSHEL.kstart[s] + NSHEL.kng[s]; ++g) {
                // Components count through the shell types: 1 is s, 2-4 p, 5-10 d and the rest f.
                // An L shell runs from 1 to 4 and so takes cs for its first component and cp for
                // the other three.
                const double cc = comp == 1 ? NSHEL.cs[g] : comp <= 4 ? NSHEL.cp[g] : comp <= 10 ? NSHEL.cd[g] : NSHEL.cf[g];
                phi += cc * std::exp(-NSHEL.ex[g] * (dx * dx + dy * dy + dz * dz));
            }
            phi *= component_norm(comp) * std::pow(dx, pw.lx) * std::pow(dy, pw.ly) * std::pow(dz, pw.lz);
            // kloc and comp count from 1 and c from 0. For an L shell with kloc = 2 and kmin = 1,
            // the y component (comp = 3) reads c[2 + 3 - 1 - 1] = c[3].
            v += c[NSHEL.kloc[s] + comp - NSHEL.kmin[s] - 1] * phi;
        }
    }
    (void)n;
    return v;
}

TEST_F(ExportFiles, MirvenGridsHoldTheOrbitalsWithTheirPhases) {
    water_with_f();
    const Records r = write_records(5, 34);
    INFOA.na = INFOA.nb = 5;
    INFOA.ne = 10;
    const std::string path = dir + "/mogrid";
    setenv("MOGRID", path.c_str(), 1);
    setenv("PRGRID", (dir + "/prgrid").c_str(), 1);
    setenv("COGRID", (dir + "/cogrid").c_str(), 1);
    Molgrf m;
    m.grid3d = 1;
    // Above the limit of 61 points, to see it cut back with a message; the test then sets 9 to
    // keep the grid small.
    m.mesh[0] = 70;
    m.mesh[1] = 6;
    m.mesh[2] = 5;
    m.nplots = 2;
    m.nplt[0] = 3;
    // The minus sign asks for the phase of orbital 5 to be reversed. The grid file still carries
    // the number as 5.
    m.nplt[1] = -5;
    test::Capture cap;
    check_molgrf(m);
    EXPECT_EQ(m.mesh[0], 61);
    // The automatic box: the atoms' extent widened by 3 bohr.
    EXPECT_DOUBLE_EQ(m.bound[0], -3.0);
    // Bounds come as low and high for x, y and z in turn. All atoms have x = 0, which makes the x
    // range -3 to 3 and its length 6.
    EXPECT_DOUBLE_EQ(m.bound[3], 1.4309 + 3.0);
    EXPECT_DOUBLE_EQ(m.bound[4], -0.8867 - 3.0);
    m.mesh[0] = 9;
    mirven(m);
    // Closes the grid unit and keeps the file, so that it can be reopened and read below.
    seqclo(30, "KEEP");
    const std::string out = cap.text();
    EXPECT_NE(out.find("NUMBER OF GRIDS HAS BEEN SET TO 61.     1  70 IS TOO LARGE."), std::string::npos) << out;
    EXPECT_NE(out.find("REQUESTED PHASE CHANGE MADE FOR ORBITAL    5"), std::string::npos);
    const std::string pun = text();
    EXPECT_NE(pun.find(" $MOLGRF  GRID3D=.TRUE.   NATOMS=  3  NAOS=  29\n          MESH(1)= 9, 6, 5  NPLOTS= 2\n"
                       "          NPLT(1)=   3,  -5,\n          BOUND(1)="),
              std::string::npos)
        << pun;
    EXPECT_NE(pun.find("----- COORDINATES FOR MOLGRAPH"), std::string::npos);

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    for (int plot = 0; plot < 2; ++plot) {
        const std::string r1 = next_record(f), r2 = next_record(f), r3 = next_record(f);
        // Three header records precede each grid: three box lengths and the orbital number (24 + 4
        // bytes), three point counts and the occupation (12 + 8), and six integers (24).
        ASSERT_EQ(r1.size(), 28u);
        ASSERT_EQ(r2.size(), 20u);
        ASSERT_EQ(r3.size(), 24u);
        double box[3], noon;
        int32_t orb, nn[3], idx[6];
        std::memcpy(box, r1.data(), 24);
        std::memcpy(&orb, r1.data() + 24, 4);
        std::memcpy(nn, r2.data(), 12);
        // The double starts at byte 12, off its natural alignment, so it is copied out instead of
        // read through a cast pointer.
        std::memcpy(&noon, r2.data() + 12, 8);
        std::memcpy(idx, r3.data(), 24);
        EXPECT_EQ(orb, plot == 0 ? 3 : 5);
        EXPECT_EQ(noon, 2.0);
        EXPECT_EQ(nn[0], 9);
        EXPECT_EQ(nn[2], 5);
        EXPECT_NEAR(box[0], 6.0, 1e-12);
        // The origin is a grid point: x_i = (i0 + i - 1) dx.
        double maxpos = 0, maxneg = 0, worst = 0, sign = 0;
        std::vector<double> got, wanted;
        for (int k = 0; k < nn[2]; ++k)
            for (int j = 0; j < nn[1]; ++j)
                for (int i = 0; i < nn[0]; ++i) {
                    // Each grid value is a record of its own, with x running fastest, then y, then
                    // z.
                    const std::string rec = next_record(f);
                    ASSERT_EQ(rec.size(), 8u);
                    double v;
                    std::memcpy(&v, rec.data(), 8);
                    // Nine points over a length of 6 give a step of 6 / 8 = 0.75; an idx[0] of -5
                    // then places the first point at (-5 + 1) x 0.75 = -3.
                    const std::array<double, 3> p = {(idx[0] + 1 + i) * box[0] / (nn[0] - 1),
                                                     (idx[2] + 1 + j) * box[1] / (nn[1] - 1),
                                                     (idx[4] + 1 + k) * box[2] / (nn[2] - 1)};
                    const double want = orbital_at(r.c.data() + size_t(orb - 1) * r.n, r.n, p);
                    got.push_back(v);
                    wanted.push_back(want);
                    maxpos = std::max(maxpos, v);
                    maxneg = std::max(maxneg, -v);
                }
        // One sign for the whole grid, from the largest amplitude.
        size_t big = 0;
        for (size_t e = 0; e < wanted.size(); ++e)
            if (std::fabs(wanted[e]) > std::fabs(wanted[big])) big = e;
        // An orbital's overall sign is arbitrary, so it is taken where the amplitude is largest;
        // near a node the ratio would be rounding noise. Every point must then agree with that one
        // sign.
        sign = got[big] / wanted[big] > 0 ? 1 : -1;
        for (size_t e = 0; e < wanted.size(); ++e) worst = std::max(worst, std::fabs(got[e] - sign * wanted[e]));
        EXPECT_LT(worst, 1e-10) << plot;
        // A grid of zeros would satisfy the comparison, so a real amplitude is required as well.
        EXPECT_GT(std::fabs(wanted[big]), 0.05);
        // Orbital 3 in its automatic phase, orbital 5 reversed once more.
        if (plot == 0) EXPECT_GE(maxpos, maxneg);
        else EXPECT_GE(maxneg, maxpos);
    }
    std::fclose(f);
}

// CHECK prints every primitive and every contracted function on the grid, then the amplitudes;
// the two scratch grids are gone once the plot is made.
TEST_F(ExportFiles, MirvenCheckPrintsEveryGridAndDropsItsScratchFiles) {
    water_with_f();
    write_records(5, 34);
    INFOA.na = INFOA.nb = 5;
    INFOA.ne = 10;
    const std::string pr = dir + "/prgrid", co = dir + "/cogrid";
    setenv("MOGRID", (dir + "/mogrid2").c_str(), 1);
    setenv("PRGRID", pr.c_str(), 1);
    setenv("COGRID", co.c_str(), 1);
    Molgrf m;
    m.grid3d = 1;
    m.check = 1;
    m.mesh[0] = 3, m.mesh[1] = 2, m.mesh[2] = 2;
    m.bound[0] = -1, m.bound[1] = 1, m.bound[2] = -1, m.bound[3] = 1, m.bound[4] = -1, m.bound[5] = 1;
    m.nplots = 1;
    m.nplt[0] = 5;
    test::Capture cap;
    check_molgrf(m);
    mirven(m);
    seqclo(30, "KEEP");
    const std::string out = cap.text();
    int prims = 0, funs = 0;
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const int ncomp = NSHEL.kmax[sh] - NSHEL.kmin[sh] + 1;
        funs += ncomp;
        // Every component is printed once per primitive and once contracted. This basis gives 56
        // primitive and 29 contracted grids, 85 in all.
        prims += ncomp * NSHEL.kng[sh];
    }
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("GRID FOR SUBSPECIES"), prims + funs);
    EXPECT_EQ(count(") OF SHELL"), prims);
    EXPECT_EQ(count("AMPLITUDE GRID FOR MOLECULAR ORBITAL   5"), 1);
    // Each grid: one plane header per z plane and one row per y.
    EXPECT_EQ(count("\n          1     2     3\n"), 2 * (prims + funs + 1)) << out.substr(0, 2000);
    EXPECT_NE(out.find("EXITING PROGRAM MIRVEN NORMALLY"), std::string::npos);
    EXPECT_EQ(std::fopen(pr.c_str(), "rb"), nullptr);
    EXPECT_EQ(std::fopen(co.c_str(), "rb"), nullptr);
}

TEST_F(ExportFiles, MolgrfOrbitalChecks) {
    water_with_f();
    INFOA.ne = 10;
    Molgrf m;
    m.grid3d = 1;
    m.bound[0] = -1, m.bound[1] = 2, m.bound[2] = -1, m.bound[3] = 1, m.bound[4] = -2, m.bound[5] = 2;
    test::Capture cap;
    check_molgrf(m);
    // No orbital was asked for, so the check falls back to a single plot of orbital 5, the highest
    // doubly occupied one for ten electrons.
    EXPECT_EQ(m.nplots, 1);
    EXPECT_EQ(m.nplt[0], 5);
    EXPECT_EQ(m.bound[1], 2.0);  // a box given in full is kept
    EXPECT_NE(cap.text().find("NUMBER OF ORBITALS IS NOT REASONABLE (.LT.11).  NPLOTS=   0"), std::string::npos);
}

}  // namespace

namespace {

// WORK15 read back record by record: an odd electron count, an L shell and an f shell.
TEST_F(ExportFiles, Work15Records) {
    water_with_f();
    const Records r = write_records(5, 35);
    const int n = r.n;
    // Nine electrons are the ten nuclear charges less the charge of 1, split into 5 alpha and 4
    // beta, which is a doublet.
    INFOA.ne = 9;
    INFOA.na = 5;
    INFOA.nb = 4;
    INFOA.ich = 1;
    INFOA.mul = 2;
    ENRGYS.w[3] = -75.5;
    std::vector<double> eps(n);
    for (int i = 0; i < n; ++i) eps[i] = 0.1 * i - 1;
    const std::string path = dir + "/work15";
    setenv("WORK15", path.c_str(), 1);
    test::Capture cap;
    rpac15(r.c.data(), eps.data(), n);
    seqclo(15, "KEEP");
    EXPECT_NE(cap.text().find("YOU MUST SAVE -WORK15- AND -AOINTS- FOR RPAC."), std::string::npos);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const std::string r1 = next_record(f);
    // An 8-character label, the 80-character title and 25 characters of program name, date and
    // time make 113 bytes.
    ASSERT_EQ(r1.size(), 113u);
    EXPECT_EQ(r1.substr(0, 16), "**SCF2**WATER AI");
    EXPECT_EQ(r1.substr(88), "KORVID   MM/DD/YYHH:MM:SS");
    const std::string r2 = next_record(f);
    ASSERT_EQ(r2.size(), 36u);
    int32_t mol[9];
    std::memcpy(mol, r2.data(), 36);
    EXPECT_EQ(std::vector<int32_t>(mol, mol + 9), (std::vector<int32_t>{3, 1, 2, n, 4, n - 4, 5, 4, 9}));
    const std::string r3 = next_record(f);
    // An atom takes 28 bytes, three doubles and the nuclear charge as an integer, without padding.
    // Atom 2 therefore starts at byte 28 and its charge at byte 52.
    ASSERT_EQ(r3.size(), 3u * 28);
    double xyz[3];
    int32_t z;
    std::memcpy(xyz, r3.data() + 28, 24);
    std::memcpy(&z, r3.data() + 52, 4);
    EXPECT_EQ(xyz[1], 1.4309);
    EXPECT_EQ(z, 1);
    const std::string r4 = next_record(f), r5 = next_record(f);
    ASSERT_EQ(r4.size(), size_t(n) * n * 8);
    // Orbitals and energies must pass through unrounded, so they are compared byte for byte.
    EXPECT_EQ(std::memcmp(r4.data(), r.c.data(), r4.size()), 0);
    ASSERT_EQ(r5.size(), size_t(n) * 8);
    EXPECT_EQ(std::memcmp(r5.data(), eps.data(), r5.size()), 0);
    EXPECT_EQ(next_record(f).size(), 8u);  // 1, 1
    // Oxygen: five shells S, L, L, D, F; the hydrogens two S shells each.
    const int32_t want_codes[5] = {1, 3, 3, 4, 5};
    for (int a = 1; a <= 3; ++a) {
        int32_t ns;
        std::memcpy(&ns, next_record(f).data(), 4);
        ASSERT_EQ(ns, a == 1 ? 5 : 2);
        for (int s = 0; s < ns; ++s) {
            int32_t head[2];
            std::memcpy(head, next_record(f).data(), 8);
            EXPECT_EQ(head[1], a == 1 ? want_codes[s] : 1);
            // Maps an atom and its local shell to the number in NSHEL: oxygen has 1 to 5, the
            // first hydrogen 6 and 7, the second 8 and 9.
            const int sh = a == 1 ? s + 1 : 6 + 2 * (a - 2) + s;
            ASSERT_EQ(head[0], NSHEL.kng[sh]);
            for (int p = 0; p < head[0]; ++p) {
                double prim[3];
                std::memcpy(prim, next_record(f).data(), 24);
                const int g = NSHEL.kstart[sh] + p;
                EXPECT_EQ(prim[0], NSHEL.ex[g]);
                const int code = head[1];
                // Each primitive has two coefficient places. An L shell (code 3) fills them with
                // its s and p coefficients; the other types repeat their single one.
                const double c1 = code == 1 || code == 3 ? NSHEL.cs[g] : code == 4 ? NSHEL.cd[g] : NSHEL.cf[g];
                const double c2 = code == 1 ? NSHEL.cs[g] : code == 3 ? NSHEL.cp[g] : c1;
                EXPECT_EQ(prim[1], c1);
                EXPECT_EQ(prim[2], c2);
            }
        }
    }
    double e;
    std::memcpy(&e, next_record(f).data(), 8);
    EXPECT_EQ(e, -75.5);
    int32_t lbuf;
    std::memcpy(&lbuf, next_record(f).data(), 4);
    EXPECT_EQ(lbuf, INTFIL.nintmx * 3 + 1);
    // Nothing may follow the buffer length, so the next read has to meet the end of the file.
    EXPECT_TRUE(next_record(f).empty());
    std::fclose(f);
}

}  // namespace
