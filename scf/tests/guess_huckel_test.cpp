// Extended Hückel guess: every element of the built-in minimal basis gets orthonormal starting
// orbitals, and the parameters follow the element table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basis/basis.h"
#include "core/daf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "scf/guess.h"
#include "scf/scf.h"
#include "scf/tests/uhf_fixture.h"

using namespace korvid;
using namespace korvid::uhftest;

namespace {

// One atom of element z at the origin whose run basis is its MINI set (the Hückel basis itself)
// or MIDI (a split valence set): overlap to record 12, shell table in NSHEL.
int one_atom(int z, int mode) {
    NSHEL = Nshel{};
    INFOA = Infoa{};
    INFOA.nat = 1;
    INFOA.zan[1] = z;
    INFOA.ian[1] = z;
    OUTPUT.normf = 0;
    OUTPUT.normp = 0;
    std::vector<double> cs(MXGTOT + 1), cp(MXGTOT + 1), cd(MXGTOT + 1), cf(MXGTOT + 1);
    std::vector<int32_t> ityp(MXSH + 1), ns(2);
    const double scfac[3] = {0, 0, 0};
    int32_t ovfsh = 0, ovfpr = 0, loc = 0, nprim = 0;
    Nshel& s = NSHEL;
    const int32_t mxg = MXGTOT, mxs = MXSH;
    bashuz(z, mode, &cs[1], &cp[1], &cd[1], &cf[1], scfac, ovfsh, ovfpr, &ityp[1], &NANGM_TAB[1], &NBFS_TAB[1],
           &MINF_TAB[1], &MAXF_TAB[1], loc, nprim, ns.data(), &s.ex[1], &s.cs[1], &s.cp[1], &s.cd[1], &s.cf[1],
           &s.kstart[1], &s.katom[1], &s.ktype[1], &s.kng[1], &s.kloc[1], &s.kmin[1], &s.kmax[1], s.nshell, mxg, mxs);
    fresh_run(loc);
    INFOA.nat = 1;
    INFOA.zan[1] = z;
    INFOA.ian[1] = z;
    const int n = loc;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> h(l2), sv(l2), t(l2);
    one_electron_matrices(h.data(), sv.data(), t.data(), nullptr, l2);
    put(sv, scfrec::OVERLAP);
    put(h, scfrec::HCORE);
    return n;
}

TEST(Hucklm, EveryMiniElementGetsOrthonormalOrbitals) {
    for (int mode : {0, 1}) {
        for (int z = 1; z <= 20; ++z) {
            const int n = one_atom(z, mode);
            WFNOPT.scftyp = Word8("RHF");
            INFOA.na = (z + 1) / 2;  // enough electrons to fill the lower orbitals
            std::vector<double> e(n, 1.0);
            hucklm(e.data(), false, false, false);
            EXPECT_EQ(INFOA.nqmt, n) << "Z=" << z;
            const Mat v = get(size_t(n) * n, scfrec::VECA);
            const Mat s = unpack(get(size_t(n) * (n + 1) / 2, scfrec::OVERLAP), n);
            const Mat vsv = mul(mul(v, s, n, true), v, n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    EXPECT_NEAR(vsv[i + size_t(j) * n], i == j ? 1.0 : 0.0, 1e-9)
                        << "Z=" << z << " mode " << mode << " (" << i << "," << j << ")";
            for (double x : e) EXPECT_EQ(x, 0.0);
        }
    }
}

// With the run's basis equal to the Hückel basis and one doubly occupied orbital, the first
// projected orbital is the lowest Hückel orbital itself, the 1s-like one, and the second the
// 2s-like one (the projection blocks separate them). Their bare-nucleus energies show it: the
// 1s-like orbital lies far below.
TEST(Hucklm, BerylliumOrbitalsAreCoreThenValence) {
    const int n = one_atom(4, 0);
    WFNOPT.scftyp = Word8("RHF");
    INFOA.na = 1;
    std::vector<double> e(n, 0.0);
    hucklm(e.data(), false, false, false);
    const Mat v = get(size_t(n) * n, scfrec::VECA);
    const Mat h = unpack(get(size_t(n) * (n + 1) / 2, scfrec::HCORE), n);
    const Mat vhv = mul(mul(v, h, n, true), v, n);
    EXPECT_LT(vhv[0], vhv[1 + n] - 3.0);  // bare-nucleus energies: 1s about -8.3, 2s about -2
}

struct ParamCase {
    int z, ncore, nval, d1, d2;
    double first, last;  // energies of the first and last table entries in use
};

TEST(Hucklp, CountsAndEnergiesByElement) {
    const ParamCase cases[] = {
        {1, 0, 1, 1, 0, -0.5, -0.5},       {2, 0, 1, 1, 0, -0.918, -0.918},  {3, 1, 1, 1, 0, -2.48, -0.196},
        {6, 1, 2, 1, 3, -11.3, -0.433},    {10, 1, 2, 1, 3, -32.8, -0.85},   {11, 5, 1, 1, 0, -40.5, -0.182},
        {14, 5, 2, 1, 3, -68.8, -0.297},   {18, 5, 2, 1, 3, -118.6, -0.591}, {19, 9, 1, 1, 0, -133.5, -0.1475},
        {20, 9, 1, 1, 0, -149.4, -0.1955},
    };
    for (const auto& c : cases) {
        double eng[19];
        int ncore = -1, nval = -1, nskip = -1, ndval[5] = {};
        hucklp(6, c.z, eng, ncore, nval, ndval, false, nskip);
        EXPECT_EQ(ncore, c.ncore) << c.z;
        EXPECT_EQ(nval, c.nval) << c.z;
        EXPECT_EQ(nskip, 0) << c.z;
        EXPECT_EQ(ndval[1], c.d1) << c.z;
        EXPECT_EQ(ndval[2], c.d2) << c.z;
        EXPECT_DOUBLE_EQ(eng[1], c.first) << c.z;
        int last = 0;
        for (int i = 1; i <= 7; ++i)
            if (eng[i] != 0) last = i;
        EXPECT_DOUBLE_EQ(eng[last], c.last) << c.z;
    }
    double eng[19];
    int ncore = 5, nval = 5, nskip = 5, ndval[5] = {1, 1, 1, 1, 1};
    hucklp(6, 0, eng, ncore, nval, ndval, false, nskip);
    EXPECT_EQ(ncore + nval + nskip + ndval[1], 0);
}

}  // namespace
