// The fragment basis library: the $DATA molecule of a fragment run, one atom for each element,
// basis-set number (".n" in the atom name) and layer ("-n"), indexed by those three; the shells
// and primitives it keeps, and the libraries it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ecp.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

constexpr int kAbnormal = 911 & 0xFF;

struct Shell {
    int atom, kng, kmin, kmax;
};

// The library molecule as the input phase leaves it: atoms, names and the shell table.
void library(const std::vector<std::pair<const char*, double>>& atoms, const std::vector<Shell>& shells) {
    INFOA.nat = int32_t(atoms.size());
    for (size_t a = 0; a < atoms.size(); ++a) {
        RUNLAB.anam[a + 1] = Word8(atoms[a].first);
        INFOA.zan[a + 1] = atoms[a].second;
        ECP2.izcore[a + 1] = 0;
    }
    NSHEL.nshell = int32_t(shells.size());
    int p = 1, f = 1;
    for (size_t s = 0; s < shells.size(); ++s) {
        const size_t h = s + 1;
        NSHEL.katom[h] = shells[s].atom;
        NSHEL.kng[h] = shells[s].kng;
        NSHEL.kmin[h] = shells[s].kmin;
        NSHEL.kmax[h] = shells[s].kmax;
        NSHEL.ktype[h] = shells[s].kmax == 1 ? 1 : 2;
        NSHEL.kstart[h] = p;
        NSHEL.kloc[h] = f;
        for (int k = 0; k < shells[s].kng; ++k, ++p) {
            NSHEL.ex[size_t(p)] = 100.0 / p;
            NSHEL.cs[size_t(p)] = 0.5 + p;
            NSHEL.cp[size_t(p)] = shells[s].kmax == 4 ? 0.25 * p : 0;
        }
        f += shells[s].kmax - shells[s].kmin + 1;
    }
    INFOA.num = f - 1;
}

class FmoLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        PAR.maswrk = 1;
        FMOINF = Fmoinf{};
        FMOINF.nlayer = 2;
        FMODIM = Fmodim{};
        FMODIM.nfmobs = 2;
        FMOSHL = Fmoshl{};
        const size_t n = size_t(NELEM) * 2 * 2;
        lbslib_.assign(n, -1), nshlib_.assign(n, -1), nprlib_.assign(n, -1);
    }
    void save() { fmosavb(0, lbslib_.data(), nshlib_.data(), nprlib_.data()); }
    std::vector<int32_t> lbslib_, nshlib_, nprlib_;
};

TEST_F(FmoLibrary, EveryElementBasisNumberAndLayerFindsItsShells) {
    // H and C of set 1 in layer 1 (6-31G sizes), C of set 2 (a minimal basis), H of layer 2.
    library({{"H", 1}, {"C", 6}, {"C.2", 6}, {"H-2", 1}},
            {{1, 3, 1, 1}, {1, 1, 1, 1}, {2, 6, 1, 1}, {2, 3, 1, 4}, {2, 1, 1, 4}, {3, 3, 1, 1}, {3, 3, 1, 4},
             {4, 1, 1, 1}});
    save();
    struct Case {
        int z, b, l, first, shells, prims;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 2, 4}, {6, 1, 1, 3, 3, 10}, {6, 2, 1, 6, 2, 6}, {1, 1, 2, 8, 1, 1},
        // Combinations the library does not hold.
        {1, 2, 1, 0, 0, 0}, {6, 1, 2, 0, 0, 0}, {8, 1, 1, 0, 0, 0}, {137, 2, 2, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.z * 100 + k.b * 10 + k.l);
        const int64_t at = libidx(k.z, k.b, k.l);
        EXPECT_EQ(lbslib_[size_t(at)], k.first);
        EXPECT_EQ(nshlib_[size_t(at)], k.shells);
        EXPECT_EQ(nprlib_[size_t(at)], k.prims);
    }
    EXPECT_EQ(FMODIM.maxnao, 9);
    EXPECT_EQ(FMOSHL.nat, 4);
    EXPECT_EQ(FMOSHL.nshell, 8);
    EXPECT_EQ(FMOSHL.icode[1], 101);
    EXPECT_EQ(FMOSHL.icode[3], 201);
    EXPECT_EQ(FMOSHL.icode[4], 102);
    // The shells of C.2 rebuilt from the copy are those of the input.
    for (int h = 6; h <= 7; ++h) {
        EXPECT_EQ(FMOSHL.katom[h], 3);
        EXPECT_EQ(FMOSHL.kmax[h], NSHEL.kmax[h]);
        for (int p = FMOSHL.kstart[h]; p < FMOSHL.kstart[h] + FMOSHL.kng[h]; ++p) {
            EXPECT_EQ(FMOSHL.ex[p], NSHEL.ex[p]);
            EXPECT_EQ(FMOSHL.cs[p], NSHEL.cs[p]);
            EXPECT_EQ(FMOSHL.cp[p], NSHEL.cp[p]);
        }
    }
    // The index is rebuilt from the kept copy alone (as a later geometry does).
    std::fill(lbslib_.begin(), lbslib_.end(), -1);
    NSHEL = Nshel{};
    fmosavb(1, lbslib_.data(), nshlib_.data(), nprlib_.data());
    EXPECT_EQ(lbslib_[size_t(libidx(6, 2, 1))], 6);
    EXPECT_EQ(nprlib_[size_t(libidx(1, 1, 2))], 1);
}

TEST_F(FmoLibrary, LibrariesItCannotHoldStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, double>> atoms;
        std::vector<Shell> shells;
        const char* message;
    };
    const Case cases[] = {
        {"two entries for H of set 1, layer 1", {{"H", 1}, {"C", 6}, {"H.1", 1}},
         {{1, 3, 1, 1}, {2, 3, 1, 1}, {3, 1, 1, 1}}, "Redundant basis sets for iat= 1, ibas= 1, ilay= 1"},
        // 501 primitives: the copy would lose the last one.
        {"primitives", {{"H", 1}, {"C", 6}}, {{1, 300, 1, 1}, {2, 201, 1, 1}},
         "Internal buffer too small for primitives: +501 +500"},
        {"basis number beyond the sets in use", {{"H.3", 1}}, {{1, 1, 1, 1}}, "Invalid basis number in the basis library"},
        {"layer beyond the layers", {{"H-3", 1}}, {{1, 1, 1, 1}}, "Invalid layer in the basis library"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                library(k.atoms, k.shells);
                save();
                std::exit(0);
            },
            ::testing::ExitedWithCode(kAbnormal), k.message);
    }
}

}  // namespace
