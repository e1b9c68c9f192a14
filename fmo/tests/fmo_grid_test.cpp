// The automatic FMO grid, the fragment boxes and the $CUBE and $SCUBE writers: point counts from
// the padded extent, the refusal of a spacing that is not positive, the box indices that bracket a
// fragment, and the record layout of the cube values.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "properties/points.h"

using namespace korvid;

namespace {

constexpr int kAbnormal = 911 & 0xFF;

class Grid : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR.maswrk = 1;
        set_unit_stream(6, stdout);
        GRDPAR = Grdpar{};
        radii.fill(0.0);
    }
    std::array<double, NELEM + 1> radii{};
};

TEST_F(Grid, CountsTruncateTheExtentOverTheSpacingPlusAHalf) {
    // Two carbons 10.2 bohr apart along x with no radius: 10.2/0.5 + 0.5 = 20.9, so 20 points;
    // with radius 1 bohr and scale 2 the extent along y is 4: 4/0.5 + 0.5 = 8.5, so 8.
    const double zan[2] = {6, 6};
    const double c[6] = {-1.0, 3.0, 0.5, 9.2, 3.0, 0.5};
    FMOINF.natfmo = 2;
    GRDPAR.size = 0.5;
    testing::internal::CaptureStdout();
    totgrid(zan, c, radii.data(), 2.0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GRDPAR.na, 20);
    EXPECT_EQ(GRDPAR.nb, 0);
    radii[6] = 1.0;
    testing::internal::CaptureStdout();
    totgrid(zan, c, radii.data(), 2.0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GRDPAR.na, int((10.2 + 4.0) / 0.5 + 0.5));
    EXPECT_EQ(GRDPAR.nb, 8);
    EXPECT_EQ(GRDPAR.nc, 8);
    EXPECT_DOUBLE_EQ(GRDPAR.origin[0], -3.0);
    EXPECT_DOUBLE_EQ(GRDPAR.origin[1], 1.0);
    EXPECT_DOUBLE_EQ(GRDPAR.a[0], 0.5);
    EXPECT_DOUBLE_EQ(GRDPAR.b[1], 0.5);
    EXPECT_DOUBLE_EQ(GRDPAR.c[2], 0.5);
    EXPECT_DOUBLE_EQ(GRDPAR.a[1] + GRDPAR.a[2] + GRDPAR.b[0] + GRDPAR.b[2] + GRDPAR.c[0] + GRDPAR.c[1], 0.0);
    EXPECT_NE(out.find("SIZE=    0.5000 bohr,    28 by     8 by     8 grid points."), std::string::npos) << out;
}

using GridDeath = Grid;

TEST_F(GridDeath, SpacingThatIsNotPositiveStops) {
    const double zan[1] = {1};
    const double c[3] = {0, 0, 0};
    for (double size : {0.0, -0.25}) {
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                FMOINF.natfmo = 1;
                GRDPAR.size = size;
                totgrid(zan, c, radii.data(), 2.0);
            },
            ::testing::ExitedWithCode(kAbnormal), "The automatic FMO grid needs a positive grid spacing SIZE, not")
            << size;
    }
}

TEST_F(Grid, CubeRecordsRunOverSixValuesAndTakeThreeDigitExponents) {
    // 1 x 2 x 7 points: two records, each a line of six values and a line of one.
    GRDPAR.na = 1, GRDPAR.nb = 2, GRDPAR.nc = 7;
    GRDPAR.origin = {-1, -2, -3};
    GRDPAR.a = {0.5, 0, 0}, GRDPAR.b = {0, 0.5, 0}, GRDPAR.c = {0, 0, 0.5};
    std::vector<double> dens(14);
    for (size_t k = 0; k < dens.size(); ++k) dens[k] = 0.125 * double(k + 1);
    dens[13] = 1.0e-120;
    const double zan[1] = {8};
    const double c[3] = {0.1, 0.2, 0.3};
    const std::string path = testing::TempDir() + "fmo_grid_cube.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    set_unit_stream(7, f);
    makecube(0, 2, 1, zan, c, dens.data());
    std::fflush(f);
    std::fclose(f);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), size_t(3 + 4 + 1 + 4 + 1));
    EXPECT_EQ(lines[0], " $CUBE2");
    EXPECT_EQ(lines[1], " DENSITY: full system, created by KORVID (FMO).");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "    1   -1.000000   -2.000000   -3.000000");
    EXPECT_EQ(lines[5], "    2    0.000000    0.500000    0.000000");
    EXPECT_EQ(lines[7], "    8    8.000000    0.100000    0.200000    0.300000");
    std::istringstream first(lines[8]);
    int n = 0;
    for (double v; first >> v;) ++n;
    EXPECT_EQ(n, 6);
    EXPECT_EQ(lines[9], "  0.87500E+00");
    EXPECT_EQ(lines[11].substr(lines[11].size() - 13), "  0.10000-119");
    EXPECT_EQ(lines[12], " $END");
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST_F(Grid, BoxBracketsThePaddedExtentAndIsClippedToTheGrid) {
    // Unit steps from 0: an atom at 3 with radius 1 spans 2..4 along each axis, which gives the
    // points 3..6 (the point at 2.0 up to one beyond the extent at 5.0).
    GRDPAR.origin = {0, 0, 0};
    GRDPAR.a = {1, 0, 0}, GRDPAR.b = {0, 1, 0}, GRDPAR.c = {0, 0, 1};
    GRDPAR.na = 10, GRDPAR.nb = 5, GRDPAR.nc = 10;
    INFOA.nat = 1;
    INFOA.ian[1] = 6;
    INFOA.c[1] = {3.0, 3.0, 3.0};
    radii[6] = 0.5;
    int32_t box[6];
    testing::internal::CaptureStdout();
    grdbox(box, radii.data(), 2.0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<int32_t>(box, box + 6), (std::vector<int32_t>{3, 6, 3, 5, 3, 6}));  // axis 2 clipped at 5
    EXPECT_EQ(out, " Reduced grid to    3    6    3    5    3    6\n");
    // An origin below the padded extent starts the box at 1.
    INFOA.c[1] = {0.5, 3.0, 3.0};
    testing::internal::CaptureStdout();
    grdbox(box, radii.data(), 2.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[1], 3);
    // An atom beyond the grid along axis 3: that axis is empty and the box is reported.
    INFOA.c[1] = {3.0, 3.0, 40.0};
    testing::internal::CaptureStdout();
    grdbox(box, radii.data(), 2.0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(box[4], 1);
    EXPECT_EQ(box[5], 0);
    EXPECT_EQ(box_points(box), 0);
    EXPECT_NE(out.find(" : empty box!"), std::string::npos) << out;
}

TEST_F(Grid, SparseCubeHoldsEachBoxAfterItsIndexLine) {
    // Two fragments with boxes of 2 x 2 x 2 and 3 x 3 x 3 points, one atom each.
    GRDPAR.na = 4, GRDPAR.nb = 4, GRDPAR.nc = 4;
    GRDPAR.a = {0.5, 0, 0}, GRDPAR.b = {0, 0.5, 0}, GRDPAR.c = {0, 0, 0.5};
    FMOINF.nfg = 2;
    FMOINF.natfmo = 2;
    const int32_t layer[2] = {1, 1}, iatfrg[2] = {1, 2}, ioff[2] = {1, 9};
    const int32_t ibox[12] = {1, 2, 1, 2, 1, 2, 2, 4, 2, 4, 2, 4}, maxbox[3] = {3, 3, 3};
    const double zan[2] = {1, 8}, c[6] = {0, 0, 0, 1, 1, 1};
    std::vector<double> dens(35);
    for (size_t k = 0; k < dens.size(); ++k) dens[k] = double(k + 1);
    const std::string path = testing::TempDir() + "fmo_grid_scube.txt";
    auto punch = [&](int iflag, int num) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        set_unit_stream(7, f);
        makescube(iflag, num, 2, layer, iatfrg, zan, c, dens.data(), ioff, ibox, maxbox);
        std::fflush(f);
        std::fclose(f);
        return read_lines(path);
    };
    std::vector<std::string> l = punch(1, 0);
    ASSERT_EQ(l.size(), size_t(3 + 4 + 2 + 1 + 4 + 1 + 9 + 1));
    EXPECT_EQ(l[0], " $SCUBE2");
    EXPECT_EQ(l[1], " DENSITY: sparse, full system, created by KORVID (FMO).");
    EXPECT_EQ(l[3], "     2     2    0.000000    0.000000    0.000000");
    EXPECT_EQ(l[4], "     3     4    0.500000    0.000000    0.000000");
    EXPECT_EQ(l[8], "     2     8    8.000000    1.000000    1.000000    1.000000");
    EXPECT_EQ(l[9], "     1     1     1     2     1     2     1     2");
    EXPECT_EQ(l[10], "  0.10000E+01  0.20000E+01");
    EXPECT_EQ(l[13], "  0.70000E+01  0.80000E+01");
    EXPECT_EQ(l[14], "     2     1     2     4     2     4     2     4");
    EXPECT_EQ(l[15], "  0.90000E+01  0.10000E+02  0.11000E+02");
    EXPECT_EQ(l[23], "  0.33000E+02  0.34000E+02  0.35000E+02");
    EXPECT_EQ(l[24], " $END");
    // The pieces of a zero-body run: the header with the marker 0, a lone end line, and the block
    // of fragment 1 under the monomer's marker.
    l = punch(0, 1);
    ASSERT_EQ(l.size(), size_t(3 + 4 + 2 + 1));
    EXPECT_EQ(l[0], " $SCM0");
    EXPECT_EQ(l[1], " DENSITY: sparse, free monomer, created by KORVID (FMO).");
    EXPECT_EQ(l[9], " $END");
    l = punch(0, 12);
    EXPECT_EQ(l, std::vector<std::string>{" $END"});
    l = punch(1, 12);
    ASSERT_EQ(l.size(), size_t(1 + 1 + 4 + 1));
    EXPECT_EQ(l[0], " $SCM12");
    EXPECT_EQ(l[1], "     1     1     1     2     1     2     1     2");
}

}  // namespace
