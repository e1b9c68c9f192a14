// Pi orbitals on listed atoms over formaldehyde (angstrom, in the yz plane): the carbon's plane
// normal orients its library pi orbital; the oxygen, with one neighbour, borrows the carbon's
// direction; an explicit $01PIDIR orients both; stops for a bad direction and a library whose
// functions do not match the atom's; no library changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/directions.h"
#include "vb/package.h"
#include "vb/vbogen.h"

namespace korvid {
namespace {

// Checks lpivbo, which fills orbital columns with library pi orbitals turned to a wanted
// direction, on a four-atom molecule whose answers follow by hand. entry formats one library
// record; SetUp fills the global topology and the basis labels; files writes the input deck and a
// two-entry library to their units; run presets the columns to 0.25, so untouched values show, and
// calls lpivbo. files has to come before run, because the units are opened and filled there.
std::vector<std::string> entry(const std::string& name, int z, const std::string& el, const std::vector<std::string>& f,
                               const std::vector<double>& c, const Vec3& dir) {
    // The name is padded by hand to fill the A20 field, so it may have at most 20 characters: the
    // subtraction is unsigned and would wrap for a longer one.
    std::vector<std::string> l{fformat("(1X,A20,I5)", {name + std::string(20 - name.size(), ' '), 2}), "  1",
                               fformat("(I3,3F10.5,I5)", {z, 0.0, 0.0, 0.0, 0}), "", "  1", "  1",
                               fformat("(I3)", {int(f.size())})};
    // With a one-letter element the label is 7 + 1 + 3 + 1 = 12 characters, exactly A12. It says
    // atom 1 for the oxygen too, while bflab_ says atom 4, so a match cannot rest on the atom
    // number.
    for (size_t k = 0; k < f.size(); ++k)
        l.push_back(fformat("(I4,A12,F10.5)", {int(k + 1), "    1  " + el + "   " + f[k], c[k]}));
    l.push_back("");
    l.push_back(fformat("(3F10.5)", {dir[0], dir[1], dir[2]}));
    l.push_back("");
    return l;
}

class Lpivbo : public testing::Test {
  protected:
    void SetUp() override {
        MTOPOL = Mtopol{};
        const std::vector<std::pair<int, Vec3>> atoms{
            {6, {0, 0, 0}}, {1, {0, 0.94, 0.54}}, {1, {0, -0.94, 0.54}}, {8, {0, 0, -1.2}}};
        MTOPOL.nat = 4;
        // Slot 0 is a dummy, so that atoms count from 1 as in the input lists.
        MTOPOL.xyz.assign(1, Vec3{});
        MTOPOL.z.assign(1, 0);
        for (const auto& [z, r] : atoms) {
            MTOPOL.xyz.push_back(r);
            MTOPOL.z.push_back(z);
        }
        // Takes no arguments and works on MTOPOL, so the coordinates must be in place first.
        findnb();
        // Functions per atom, slot 0 unused: 4 + 1 + 1 + 4 = 10 = n. In a column carbon has
        // elements 0 to 3, the hydrogens 4 and 5, oxygen 6 to 9, so x, y, z sit at 1, 2, 3 and at
        // 7, 8, 9.
        nbfat_ = {0, 4, 1, 1, 4};
        bflab_ = {""};
        for (const char* t : {"   s", "   x", "   y", "   z"}) bflab_.push_back(std::string("    1  C") + t);
        bflab_.push_back("    2  H   s");
        bflab_.push_back("    3  H   s");
        for (const char* t : {"   s", "   x", "   y", "   z"}) bflab_.push_back(std::string("    4  O") + t);
        ENDPAUSE = 0;
    }
    // A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
    void files(const std::vector<std::string>& input, const std::vector<std::string>& oxygen_funcs) {
        inp_ = testing::TempDir() + "vb_lpivbo_" + std::to_string(getpid()) + ".V80";
        lib_ = testing::TempDir() + "vb_lpivbo_" + std::to_string(getpid()) + ".lib";
        std::remove(inp_.c_str());
        std::remove(lib_.c_str());
        ASSERT_TRUE(vbopen_text(IOENGI_UNIT, inp_));
        for (const auto& l : input) vbwrite_line(IOENGI_UNIT, l);
        vbrewind(IOENGI_UNIT);
        ASSERT_TRUE(vbopen_text(IOTEMP_UNIT, lib_));
        for (const auto& l : entry("$PI-C-IN-C2H4", 6, "C", {"s", "x", "y", "z"}, {0.1, 0, 0, 0.9}, {0, 0, 1}))
            vbwrite_line(IOTEMP_UNIT, l);
        for (const auto& l : entry("$PI-O-IN-CH2O", 8, "O", oxygen_funcs, {0, 0, 0, 1.0}, {0, 0, 1}))
            vbwrite_line(IOTEMP_UNIT, l);
        vbrewind(IOTEMP_UNIT);
    }
    // Some tests call this themselves before opening the next pair of files, and the framework
    // calls it once more at the end, so it must bear being run twice.
    void TearDown() override {
        vbclose(IOENGI_UNIT);
        vbclose(IOTEMP_UNIT);
        std::remove(inp_.c_str());
        std::remove(lib_.c_str());
    }
    // Group 1: columns 0-1; group 2: column 2 (keeps its 0.25).
    void run(std::vector<double>& orb) {
        orb.assign(size_t(n) * 3, 0.25);
        // Both lists count groups from 1: {0, 0, 2} gives the columns before each group, {0, 2, 1}
        // its number of columns.
        lpivbo(n, orb, {0, 0, 2}, {0, 2, 1}, IOTEMP_UNIT, 2, nbfat_, bflab_);
    }
    std::vector<int32_t> nbfat_;
    std::vector<std::string> bflab_;
    std::string inp_, lib_;
    static constexpr int n = 10;
    const std::vector<std::string> o_funcs_{"s", "x", "y", "z"};
};

TEST_F(Lpivbo, PlaneNormalAndBorrowedDirection) {
    // The oxygen is listed before the carbon it borrows from, so borrowing must not depend on the
    // list order.
    files({"$01PIVBO", "2", "4 1"}, o_funcs_);
    std::vector<double> orb;
    run(orb);
    // Orbital 1 on the oxygen along the carbon's normal (+x), orbital 2 the carbon's own.
    const double want[2][n] = {{0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0}, {0.1, 0.9, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (int k = 0; k < 2; ++k)
        for (int p = 0; p < n; ++p) EXPECT_NEAR(orb[size_t(k) * n + p], want[k][p], 1e-9) << k << " " << p;
    for (int p = 0; p < n; ++p) EXPECT_EQ(orb[size_t(2) * n + p], 0.25);
}

TEST_F(Lpivbo, ExplicitDirectionOrientsEveryListedAtom) {
    // The direction has length 2 but only orients: carbon's 0.9 along z becomes -0.9 on y, and its
    // s part of 0.1 stays.
    files({"$01PIDIR", "0.0 -2.0 0.0", "$01PIVBO", "2", "1 4"}, o_funcs_);
    std::vector<double> orb;
    run(orb);
    const double want[2][n] = {{0.1, 0, -0.9, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, -1.0, 0}};
    for (int k = 0; k < 2; ++k)
        for (int p = 0; p < n; ++p) EXPECT_NEAR(orb[size_t(k) * n + p], want[k][p], 1e-9) << k << " " << p;
}

TEST_F(Lpivbo, DirectionAlongTheLibraryOne) {
    // The fit has no common axis when the wanted direction is the library's (+z) or its opposite:
    // the orbital is taken as it is, or inverted through the atom.
    for (const auto& [dir, sz] : std::vector<std::pair<std::string, double>>{{"0 0 3", 0.9}, {"0 0 -1", -0.9}}) {
        files({"$01PIDIR", dir, "$01PIVBO", "1", "1"}, o_funcs_);
        std::vector<double> orb;
        run(orb);
        const double want[n] = {0.1, 0, 0, sz, 0, 0, 0, 0, 0, 0};
        for (int p = 0; p < n; ++p) EXPECT_NEAR(orb[p], want[p], 1e-9) << dir << " " << p;
        TearDown();
    }
}

TEST_F(Lpivbo, NoLibraryOrNoListChangesNothing) {
    files({"$01PIVBO", "2", "4 1"}, o_funcs_);
    std::vector<double> orb(size_t(n) * 3, 0.25);
    // Unit 0 stands for no library, although the deck does list atoms.
    lpivbo(n, orb, {0, 0, 2}, {0, 2, 1}, 0, 2, nbfat_, bflab_);
    for (double v : orb) EXPECT_EQ(v, 0.25);
    TearDown();
    // A direction without an atom list, so there is no orbital to replace.
    files({"$02PIDIR", "1 0 0"}, o_funcs_);
    run(orb);
    for (double v : orb) EXPECT_EQ(v, 0.25);
}

TEST_F(Lpivbo, Stops) {
    struct Case {
        std::vector<std::string> input, ofuncs;
        const char* code;
    };
    // Each deck gets past the earlier checks to reach its own stop: atom 2 has an explicit
    // direction but no hydrogen entry in the library, three orbitals exceed the two columns of
    // group 1, and atom 5 is beyond the four atoms.
    for (const Case& c : std::vector<Case>{{{"$01PIDIR", "0 0 0", "$01PIVBO", "1", "1"}, o_funcs_, "PIDIRERR"},
                                           {{"$01PIDIR", "one", "$01PIVBO", "1", "1"}, o_funcs_, "PIDIRERR"},
                                           {{"$01PIVBO", "1", "4"}, o_funcs_, "APIDIRERR"},  // no plane, none to borrow
                                           {{"$01PIDIR", "1 0 0", "$01PIVBO", "1", "2"}, o_funcs_, "LOOKPIVB03"},
                                           {{"$01PIVBO", "2", "1 4"}, {"s", "y", "x", "z"}, "LPIVBO01"},
                                           {{"$01PIVBO", "3", "1 4 1"}, o_funcs_, "LPIVBO02"},
                                           {{"$01PIVBO", "two", "1 4"}, o_funcs_, "LPIVBO02"},
                                           {{"$01PIVBO", "1", "5"}, o_funcs_, "LPIVBO03"}}) {
        files(c.input, c.ofuncs);
        std::vector<double> orb;
        // The death test matches stderr, so unit 6 is sent there inside the child process, leaving
        // the parent's stream alone. The extra parentheses keep the comma expression one macro
        // argument. The expected status is 911 & 255 = 143.
        EXPECT_EXIT((set_unit_stream(6, stderr), run(orb)), testing::ExitedWithCode(911 & 255), c.code) << c.code;
        TearDown();
    }
}

}  // namespace
}  // namespace korvid
