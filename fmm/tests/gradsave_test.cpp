// The FMM save file: the SCF's multipole set-up and expansions come back unchanged (records
// longer than one physical record among them), the file is gone after the read, and a file
// written for another set-up stops the run instead of being read into arrays of its sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "fmm/exchange.h"
#include "fmm/farfield.h"
#include "fmm/fmm.h"
#include "fmm/gradsave.h"
#include "fmm/tests/molecule_fixture.h"
#include "fmm/tree.h"

namespace korvid {
namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

struct Saved {
    FmmTree t;
    FarField f;
    std::vector<double> dsh, schwarz, density;
};

// Three atoms along a line with s and p shells on each: several finest boxes, coarser levels and
// enough slots at order 20 that the expansion records span several physical records.
Saved set_up(double last_z) {
    fmm_defaults();
    set_molecule({{0.1, -0.2, -5.3}, {-0.3, 0.2, -1.2}, {0.2, 0.1, last_z}}, {{1, {3.0, 0.6}}, {2, {0.9}}});
    QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 3;
    IQMFM.ieps = 12, IQMFM.idpgd = 8;
    OUTPUT.itol = 20;
    initprmt(0);
    const int nbf = INFOA.num;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> d(size_t(nbf * (nbf + 1) / 2));
    for (int mu = 1; mu <= nbf; ++mu)
        for (int nu = 1; nu <= mu; ++nu) d[size_t(mu * (mu - 1) / 2 + nu - 1)] = u(gen) + (mu == nu ? 1.0 : 0.0);
    Saved s;
    s.density = d;
    qfmmup(d.data(), s.t);
    denwzp(s.t, d.data(), nullptr, s.f);
    s.schwarz = schwarz_bounds();
    s.dsh.resize(s.schwarz.size());
    for (double& x : s.dsh) x = u(gen);
    PAR.maswrk = 1;  // the master process keeps the file
    return s;
}

testing_util::ScratchDir bind_dasort(std::string& path) {
    testing_util::ScratchDir dir("korvid-fmmsave-");
    path = dir / "job.DASORT";
    setenv("DASORT", path.c_str(), 1);
    ENDPAUSE = 0;
    return dir;
}

TEST(FmmSaveFile, TheSetUpComesBackAndTheFileIsDeleted) {
    std::string path;
    auto dir = bind_dasort(path);
    const Saved s = set_up(5.1);
    const auto len = fmm_record_lengths();
    ASSERT_GT(len[0], 2 * 2048);  // the expansions take several physical records
    ASSERT_GT(s.t.nb, 2);
    wrtfmm(s.t, s.f, s.dsh, s.schwarz);
    EXPECT_TRUE(exists(path));
    // The physical records follow the record order, each record on a fresh one.
    for (int r = 1; r < Qfmmra::kRecords; ++r)
        EXPECT_EQ(QFMMRA.ioda[size_t(r)] - QFMMRA.ioda[size_t(r - 1)], (len[size_t(r - 1)] + 2047) / 2048) << r;

    FmmTree t;
    FarField f;
    FmmPairTables p;
    redfmm(t, f, p);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(f.np, s.f.np);
    EXPECT_EQ(f.y, s.f.y);
    EXPECT_EQ(f.l, s.f.l);
    EXPECT_EQ(t.order, s.t.order);
    EXPECT_EQ(t.cum_cp, s.t.cum_cp);
    EXPECT_EQ(t.bxyz, s.t.bxyz);
    EXPECT_EQ(t.ws, s.t.ws);
    EXPECT_EQ(t.slots.v, s.t.slots.v);
    EXPECT_EQ(t.fn, s.t.fn);
    EXPECT_EQ(t.box_xyz, s.t.box_xyz);
    EXPECT_EQ(t.per_level, s.t.per_level);
    EXPECT_EQ(t.box_ptr, s.t.box_ptr);
    EXPECT_EQ(t.pop, s.t.pop);
    EXPECT_EQ(t.map.cell, s.t.map.cell);
    EXPECT_EQ(t.boxlist, s.t.boxlist);
    EXPECT_EQ(t.shell_i, s.t.shell_i);
    EXPECT_EQ(t.shell_j, s.t.shell_j);
    EXPECT_EQ(t.prim_g, s.t.prim_g);
    EXPECT_EQ(t.prim_h, s.t.prim_h);
    EXPECT_EQ(t.classes.v, s.t.classes.v);
    EXPECT_EQ(t.sig_list, s.t.sig_list);
    EXPECT_EQ(t.pair_ptr, s.t.pair_ptr);
    EXPECT_EQ(t.sig_ptr, s.t.sig_ptr);
    EXPECT_EQ(p.dsh, s.dsh);
    EXPECT_EQ(p.schwarz, s.schwarz);
    ASSERT_EQ(p.sqrt_table.size(), size_t(2 * QMFM.np + 1));
    EXPECT_DOUBLE_EQ(p.sqrt_table[9], 3.0);
    EXPECT_EQ(t.n, s.t.n);
    EXPECT_EQ(t.nb, s.t.nb);
    EXPECT_EQ(t.nbt, s.t.nbt);
    EXPECT_EQ(t.nc, s.t.nc);
    EXPECT_EQ(t.nslot, s.t.nslot);
    EXPECT_EQ(t.maxn, s.t.maxn);
    EXPECT_EQ(t.maxb, s.t.maxb);
    EXPECT_EQ(QFMMRA.maxn, s.t.maxn);
    // The box lookups and the geometry the file does not carry work as in the SCF's tree.
    for (int x = 1; x <= 8; ++x)
        for (int z = 1; z <= 8; ++z) EXPECT_EQ(t.box_at(3, x, 1, z), s.t.box_at(3, x, 1, z));
    ASSERT_EQ(t.centre.size(), s.t.centre.size());
    for (size_t e = 0; e < t.centre.size(); ++e) EXPECT_NEAR(t.centre[e], s.t.centre[e], 1e-14) << e;
    for (size_t e = 0; e < t.pa.size(); ++e) {
        EXPECT_NEAR(t.pa[e], s.t.pa[e], 1e-14) << e;
        EXPECT_NEAR(t.pb[e], s.t.pb[e], 1e-14) << e;
    }
    EXPECT_EQ(t.expo, s.t.expo);
}

TEST(FmmSaveFile, AFileOfAnotherSetUpStops) {
    std::string path;
    auto dir = bind_dasort(path);
    // Left by the SCF of one geometry; the set-up in memory is then that of another, whose third
    // atom is near enough to the second for more distributions to survive.
    const Saved first = set_up(5.1);
    wrtfmm(first.t, first.f, first.dsh, first.schwarz);
    const Saved second = set_up(1.4);
    ASSERT_NE(FMMDER.ncxyz, first.t.n);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(
        {
            FmmTree t;
            FarField f;
            FmmPairTables p;
            redfmm(t, f, p);
        },
        ::testing::ExitedWithCode(911 & 255), "DOES NOT MATCH THE CURRENT QFMM SET-UP");
    set_unit_stream(6, stdout);
    raclos(20, "DELETE");
    EXPECT_FALSE(exists(path));
}

TEST(FmmSaveFile, EachOfTheFiveSizesIsChecked) {
    std::string path;
    auto dir = bind_dasort(path);
    const Saved s = set_up(5.1);
    wrtfmm(s.t, s.f, s.dsh, s.schwarz);
    const Fmmder kept = FMMDER;
    set_unit_stream(6, stderr);
    struct Case {
        const char* name;
        int32_t Fmmder::*field;
    };
    for (const Case c : {Case{"MAXWS", &Fmmder::maxws}, Case{"NBT", &Fmmder::nbt}, Case{"N", &Fmmder::ncxyz},
                         Case{"NSLOT", &Fmmder::nslot}, Case{"MAXCP", &Fmmder::maxcp}}) {
        FMMDER = kept;
        FMMDER.*c.field += 2;
        EXPECT_EXIT(
            {
                FmmTree t;
                FarField f;
                FmmPairTables p;
                redfmm(t, f, p);
            },
            ::testing::ExitedWithCode(911 & 255), std::string(" ") + c.name + " IS")
            << c.name;
    }
    FMMDER = kept;
    set_unit_stream(6, stdout);
    FmmTree t;
    FarField f;
    FmmPairTables p;
    redfmm(t, f, p);
    EXPECT_EQ(f.y, s.f.y);
    EXPECT_FALSE(exists(path));
}

TEST(FmmSaveFile, TheSCFEndWritesTheFinalDensityOnlyForAGradient) {
    std::string path;
    auto dir = bind_dasort(path);
    const Saved s = set_up(5.1);
    const std::vector<double>& d = s.density;
    std::vector<double> half(d), fa(d.size());
    for (double& x : half) x *= 0.5;
    int64_t nint = 0, nskip = 0;
    auto scf = [&] {
        // The first build sets up the tree from the whole density; the last one, as with FDIFF,
        // sees only a change of it.
        qfmm_scf_start();
        lstwoei(d.data(), nullptr, fa.data(), nullptr, false, nint, nskip);
        lstwoei(half.data(), nullptr, fa.data(), nullptr, false, nint, nskip);
        qfmm_scf_end(d.data(), nullptr, false);
    };
    RUNOPT.runtyp = Word8("ENERGY");
    scf();
    EXPECT_FALSE(exists(path));

    RUNOPT.runtyp = Word8("GRADIENT");
    scf();
    EXPECT_TRUE(exists(path));
    FmmTree t;
    FarField f;
    FmmPairTables p;
    redfmm(t, f, p);
    RUNOPT.runtyp = Word8("ENERGY");
    EXPECT_FALSE(exists(path));
    FmmTree tr;
    FarField fr;
    qfmmup(d.data(), tr);
    denwzp(tr, d.data(), nullptr, fr);
    ASSERT_EQ(f.y.size(), fr.y.size());
    EXPECT_EQ(f.y, fr.y);
    EXPECT_EQ(f.l, fr.l);
    EXPECT_EQ(t.boxlist, tr.boxlist);
    // Shell-pair density maxima of the final density.
    double big = 0;
    for (double x : p.dsh) big = std::max(big, x);
    double dmax = 0;
    for (double x : d) dmax = std::max(dmax, std::fabs(x));
    EXPECT_DOUBLE_EQ(big, dmax);
}

}  // namespace
}  // namespace korvid
