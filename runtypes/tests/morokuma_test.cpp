// The decomposition's stage rules: the one-electron ranges of each stage and the couplings each
// constrained stage keeps in the basis of the monomer orbitals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/records/moinfo.h"
#include "core/records/molecule.h"
#include "integrals/integrals.h"
#include "runtypes/morokuma.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

// Two STO-3G waters: atoms 1-3 and 4-6, shells 1-4 and 5-8, 7 functions and 5 occupied orbitals
// each. Reference positions: O(1) 1-5, O(2) 6-10, V(1) 11-12, V(2) 13-14.
class Stages : public ::testing::Test {
protected:
    void SetUp() override {
        MOINFO = Moinfo{};
        MOINFO.nmono = 2;
        MOINFO.iatm[1] = 1, MOINFO.iatm[2] = 4;
        MOINFO.ishl[1] = 1, MOINFO.ishl[2] = 5;
        MOINFO.nbf[1] = MOINFO.nbf[2] = 7;
        MOINFO.nel[1] = MOINFO.nel[2] = 10;
        MOINFO.ioff[2] = 7;
        INFOA.nat = 6;
        INFOA.num = 14;
        // Each water: O 1s, O sp (L), H 1s, H 1s.
        NSHEL = Nshel{};
        NSHEL.nshell = 8;
        const int atom[9] = {0, 1, 1, 2, 3, 4, 4, 5, 6}, first[9] = {0, 1, 2, 6, 7, 8, 9, 13, 14};
        for (int sh = 1; sh <= 8; ++sh) {
            const bool l = sh == 2 || sh == 6;
            NSHEL.katom[sh] = atom[sh], NSHEL.kloc[sh] = first[sh], NSHEL.kmin[sh] = 1, NSHEL.kmax[sh] = l ? 4 : 1;
        }
    }
    void TearDown() override {
        MOINFO = Moinfo{};
        NSHEL = Nshel{};
    }
};

TEST_F(Stages, OneElectronRangesOfEachStage) {
    struct Case {
        int stage;
        int ishs, ishe, jshs, ioff, iats, iate, save, l1;
    } cases[] = {
        {0, 1, 8, 1, 0, 1, 6, 1, 14},   // the whole complex, kept as records 311/312
        {1, 1, 4, 1, 0, 1, 3, 0, 7},    // monomer 1 in its own basis
        {2, 5, 8, 5, 7, 4, 6, 0, 7},    // monomer 2: its shells, functions from 8
        {3, 1, 8, 1, 0, 1, 3, 1, 14},   // monomer 1's nuclei in the full basis
        {4, 1, 8, 1, 0, 4, 6, 1, 14},
        {6, 1, 8, 1, 0, 4, 6, 0, 14},   // above 2N: no copy
        {1001, 1, 8, 1, 0, 1, 3, 0, 14},
    };
    for (const Case& c : cases) {
        MOINFO.nmoro = c.stage;
        int a = -1, b = -1, d = -1, o = -1, f = -1, l = -1, s = -1, l1 = -1;
        int64_t l2 = -1;
        stint1(a, b, d, o, f, l, s, l1, l2);
        EXPECT_EQ(a, c.ishs) << c.stage;
        EXPECT_EQ(b, c.ishe) << c.stage;
        EXPECT_EQ(d, c.jshs) << c.stage;
        EXPECT_EQ(o, c.ioff) << c.stage;
        EXPECT_EQ(f, c.iats) << c.stage;
        EXPECT_EQ(l, c.iate) << c.stage;
        EXPECT_EQ(s, c.save) << c.stage;
        EXPECT_EQ(l1, c.l1) << c.stage;
        EXPECT_EQ(l2, int64_t(c.l1) * (c.l1 + 1) / 2) << c.stage;
    }
    // A negative stage sets only the packed length from the caller's order.
    MOINFO.nmoro = -1;
    int a = 9, b = 9, d = 9, o = 9, f = 9, l = 9, s = 9, l1 = 5;
    int64_t l2 = 0;
    stint1(a, b, d, o, f, l, s, l1, l2);
    EXPECT_EQ(l2, 15);
    EXPECT_EQ(a + b + d + o + f + l + s, 63);
}

TEST_F(Stages, CouplingsEachConstrainedStageKeeps) {
    struct Case {
        int stage, p, q;
        bool keep;
    } cases[] = {
        // monomer 1's occupied orbitals into the partner's virtual ones (BSSE VIR)
        {5, 13, 1, true}, {5, 11, 1, false}, {5, 13, 6, false}, {5, 6, 1, false}, {5, 2, 1, true},
        {5, 14, 13, true}, {5, 13, 11, false},
        // rotations among the occupied orbitals only (BSSE OCC)
        {7, 6, 1, true}, {7, 12, 11, false}, {7, 12, 12, true}, {7, 13, 1, false},
        // monomer 2's occupied orbitals into every virtual one (BSSE WITH ALL VIR)
        {10, 11, 6, true}, {10, 13, 6, true}, {10, 11, 1, false}, {10, 13, 11, true}, {10, 6, 1, false},
        // charge transfer from monomer 1 without polarisation
        {1001, 2, 1, true}, {1001, 7, 6, false}, {1001, 6, 6, true}, {1001, 12, 11, false},
        {1001, 14, 13, true}, {1001, 13, 1, true}, {1001, 11, 1, false}, {1001, 13, 6, false},
        // polarisation of monomer 1 alone
        {1201, 11, 1, true}, {1201, 13, 6, false}, {1201, 12, 11, true}, {1201, 14, 13, false},
        {1201, 13, 13, true}, {1201, 13, 1, false},
        // every occupied orbital into monomer 2's virtual ones (CTPLX)
        {1004, 13, 1, true}, {1004, 11, 1, false}, {1004, 14, 13, true}, {1004, 12, 11, false},
        // RVS: monomer 2 relaxed alone; monomer 2's occupied orbitals into every virtual one
        {1204, 13, 6, true}, {1204, 11, 6, false}, {1204, 7, 6, true}, {1204, 2, 1, false},
        {1006, 11, 6, true}, {1006, 11, 1, false}, {1006, 12, 11, true},
        // unconstrained stages keep everything
        {0, 13, 1, true}, {3, 11, 6, true}, {100, 13, 6, true}, {200, 6, 1, true},
    };
    for (const Case& c : cases) EXPECT_EQ(ctkeep(c.stage, c.p, c.q), c.keep) << c.stage << " " << c.p << "," << c.q;
}

// Three monomers of three functions and one occupied orbital each: O(1..3) at 1-3, V(1) 4-5,
// V(2) 6-7, V(3) 8-9. The split stages count from 1000 and 1200, which three does not divide, so
// these cases fail when a stage's monomer is reduced from the stage number itself.
TEST(ThreeMonomerStages, SplitStagesConstrainTheirOwnMonomer) {
    MOINFO = Moinfo{};
    MOINFO.nmono = 3;
    for (int i = 1; i <= 3; ++i) MOINFO.nbf[i] = 3, MOINFO.nel[i] = 2, MOINFO.ioff[i] = 3 * (i - 1);
    struct Case {
        int stage, p, q;
        bool keep;
    } cases[] = {
        // charge transfer from monomer 2: into V(1) and V(3), partners' virtual spaces coupled
        {1002, 4, 2, true}, {1002, 8, 2, true}, {1002, 6, 2, false}, {1002, 4, 1, false},
        {1002, 8, 4, true}, {1002, 6, 4, false}, {1002, 7, 6, false}, {1002, 6, 6, true}, {1002, 5, 4, true},
        {1002, 2, 1, false},
        // every occupied orbital into monomer 2's virtual ones (CTPLX, 1000+N+2)
        {1005, 6, 1, true}, {1005, 6, 3, true}, {1005, 4, 1, false}, {1005, 7, 6, true}, {1005, 5, 4, false},
        // monomer 3's occupied orbital into every virtual one (RVS CT, 1000+2N+3)
        {1009, 4, 3, true}, {1009, 8, 3, true}, {1009, 4, 1, false}, {1009, 5, 4, true},
        // polarisation of monomer 1 alone, and its RVS relaxation
        {1201, 4, 1, true}, {1201, 6, 2, false}, {1201, 5, 4, true}, {1201, 7, 6, false},
        {1204, 4, 1, true}, {1204, 8, 3, false}, {1204, 5, 4, true}, {1204, 9, 8, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ctkeep(c.stage, c.p, c.q), c.keep) << c.stage << " " << c.p << "," << c.q;
    MOINFO = Moinfo{};
}

// The same three monomers, one atom and one shell each: a split stage's one-electron step
// attracts the electrons to its own monomer's nucleus (stage 1001 reduced by N itself would give
// monomer 2, 1201 monomer 1 only by chance of 1200 = 400 N).
TEST(ThreeMonomerStages, SplitStagesAttractToTheirOwnMonomer) {
    MOINFO = Moinfo{};
    MOINFO.nmono = 3;
    for (int i = 1; i <= 3; ++i)
        MOINFO.nbf[i] = 3, MOINFO.nel[i] = 2, MOINFO.ioff[i] = 3 * (i - 1), MOINFO.iatm[i] = i, MOINFO.ishl[i] = i;
    INFOA.nat = 3;
    INFOA.num = 9;
    NSHEL = Nshel{};
    NSHEL.nshell = 3;
    for (int sh = 1; sh <= 3; ++sh) NSHEL.katom[sh] = sh, NSHEL.kloc[sh] = 3 * sh - 2, NSHEL.kmin[sh] = 2, NSHEL.kmax[sh] = 4;
    struct Case {
        int stage, atom;
    } cases[] = {{4, 1}, {8, 2}, {12, 3}, {1001, 1}, {1002, 2}, {1003, 3}, {1005, 2}, {1009, 3},
                 {1201, 1}, {1203, 3}, {1204, 1}, {1206, 3}};
    for (const Case& c : cases) {
        MOINFO.nmoro = c.stage;
        int a = -1, b = -1, d = -1, o = -1, f = -1, l = -1, s = -1, l1 = -1;
        int64_t l2 = -1;
        stint1(a, b, d, o, f, l, s, l1, l2);
        EXPECT_EQ(f, c.atom) << c.stage;
        EXPECT_EQ(l, c.atom) << c.stage;
        EXPECT_EQ(l1, 9) << c.stage;
        EXPECT_EQ(s, c.stage <= 6 ? 1 : 0) << c.stage;
    }
    MOINFO = Moinfo{};
}

// The constrained matrix is V^T F V with the forbidden elements zero; what a split stage keeps
// inside one monomer below 1e-11 becomes 0.
TEST_F(Stages, ConstrainedMatrixIsTheTransformedOneWithCouplingsRemoved) {
    const int n = 14;
    std::vector<double> f(n * n), v(n * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) f[i + n * j] = f[j + n * i] = std::sin(1.0 + i + 2.0 * j) / (1 + i + j);
    // Monomer orbitals: each column lives on its monomer's functions.
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            const int mon_c = c < 5 ? 1 : c < 10 ? 2 : c < 12 ? 1 : 2;
            const int mon_r = r < 7 ? 1 : 2;
            if (mon_c == mon_r) v[r + n * c] = std::cos(0.3 * r + 0.7 * c);
        }
    std::vector<double> full(n * n, 0.0);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) full[p + n * q] += v[a + n * p] * f[a + n * b] * v[b + n * q];
    for (int stage : {0, 5, 7, 1001, 1202, 1006}) {
        const std::vector<double> w = ctmotr(stage, f, v, n);
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) {
                const double x = w[(p - 1) + n * (q - 1)];
                EXPECT_EQ(x, w[(q - 1) + n * (p - 1)]);
                if (ctkeep(stage, p, q)) EXPECT_NEAR(x, full[(p - 1) + n * (q - 1)], 1e-12) << stage;
                else EXPECT_EQ(x, 0.0) << stage << " " << p << "," << q;
            }
    }
    // A tiny kept element of a split stage is dropped; the same element elsewhere stays.
    std::vector<double> tiny(n * n, 0.0), unit(n * n, 0.0);
    for (int i = 0; i < n; ++i) unit[i + n * i] = 1;
    tiny[0 + n * 1] = tiny[1 + n * 0] = 5e-12;
    EXPECT_EQ(ctmotr(1001, tiny, unit, n)[1], 0.0);
    EXPECT_EQ(ctmotr(7, tiny, unit, n)[1], 5e-12);
}

// The counts an RHF SCF of each stage runs with: the complex's (restored) at stage 0 and above
// 1000, the monomer's electrons in its own or the complex's basis, the first occupied orbital
// and the constraint flag of the constrained stages; other stages leave INFOA alone. The record
// sizes are always the complex's.
TEST_F(Stages, RhfCountsOfEachStage) {
    SVINFO.num = 14, SVINFO.na = SVINFO.nb = 10, SVINFO.ne = 20;
    struct Case {
        int stage, num, na, ne, first, flag;
    } cases[] = {
        {0, 14, 10, 20, 1, 0},    {1, 7, 5, 10, 1, 0},     {2, 7, 5, 10, 1, 0},     {4, 14, 5, 10, 1, 0},
        {5, 14, 5, 10, 1, 1},     {6, 14, 5, 10, 6, 1},    {10, 14, 5, 10, 6, 1},   {1001, 14, 10, 20, 1, 1},
        {1204, 14, 10, 20, 1, 1}, {11, -3, -4, -6, 1, 0},  {100, -3, -4, -6, 1, 0}, {-1, -3, -4, -6, 1, 0},
    };
    for (const Case& c : cases) {
        MOINFO.nmoro = c.stage;
        int32_t num = -3, na = -4, nb = -5, ne = -6;
        int first = -1, l1s = 0, l2s = 0, l3s = 0, flag = -1;
        strhf(num, na, nb, ne, first, l1s, l2s, l3s, flag);
        EXPECT_EQ(num, c.num) << c.stage;
        EXPECT_EQ(na, c.na) << c.stage;
        EXPECT_EQ(nb, c.na < 0 ? -5 : c.na) << c.stage;
        EXPECT_EQ(ne, c.ne) << c.stage;
        EXPECT_EQ(first, c.first) << c.stage;
        EXPECT_EQ(flag, c.flag) << c.stage;
        EXPECT_EQ(l1s, 14);
        EXPECT_EQ(l2s, 105);
        EXPECT_EQ(l3s, 196);
    }
    // The end of every SCF gives back the complex's counts at a nonzero stage and keeps the first
    // iteration's energy at any stage.
    MOINFO.nmoro = 3;
    int32_t num = 7, na = 5, nb = 5, ne = 10;
    edrhf(num, na, nb, ne, -1.5);
    EXPECT_EQ(num, 14);
    EXPECT_EQ(na + nb + ne, 40);
    EXPECT_EQ(SVINFO.e1st, -1.5);
    MOINFO.nmoro = 0;
    num = 9, na = nb = ne = 1;
    edrhf(num, na, nb, ne, -2.5);
    EXPECT_EQ(num, 9);
    EXPECT_EQ(SVINFO.e1st, -2.5);
    SVINFO = Svinfo{};
}

// The $VEC group a stage reads: its monomer's own, with the monomer's occupied orbitals over its
// own functions, placed from its offset in the complex's basis (monomer 1 and the own-basis
// stages from row 1); other stages read the ordinary group.
TEST_F(Stages, VecGroupOfEachStage) {
    struct Case {
        int stage;
        const char* group;
        int norbs, offset, nrow;
        bool cleared;
    } cases[] = {
        {1, " $VEC1  ", 5, 0, 7, true},  {2, " $VEC2  ", 5, 0, 7, true}, {3, " $VEC1  ", 5, 0, 7, true},
        {4, " $VEC2  ", 5, 7, 7, true},  {0, " $VEC", 10, 0, 14, false}, {5, " $VEC", 10, 0, 14, false},
        {1001, " $VEC", 10, 0, 14, false},
    };
    for (const Case& c : cases) {
        MOINFO.nmoro = c.stage;
        int norbs = 10, offset = 0, nrow = 14;
        Word8 group(" $VEC");
        std::vector<double> v(196, 1.0);
        strdmo(norbs, group, v.data(), offset, nrow, int64_t(v.size()));
        EXPECT_EQ(group, Word8(c.group)) << c.stage;
        EXPECT_EQ(norbs, c.norbs) << c.stage;
        EXPECT_EQ(offset, c.offset) << c.stage;
        EXPECT_EQ(nrow, c.nrow) << c.stage;
        EXPECT_EQ(v[195], c.cleared ? 0.0 : 1.0) << c.stage;
    }
}

// The steps of a constrained SCF that read the reference orbitals from the dictionary: the
// packed constrained Fock matrix (record 316, the RVS stages record 314) and the orbitals and
// density taken back to the AOs.
class StageRecords : public Stages {
protected:
    void SetUp() override {
        Stages::SetUp();
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        IOFILE = Iofile{};
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        openda(0);
        set_unit_stream(6, stderr);
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) {
                const int mon_c = c < 5 ? 1 : c < 10 ? 2 : c < 12 ? 1 : 2;
                if (mon_c == (r < 7 ? 1 : 2)) v316[r + n * c] = std::cos(0.3 * r + 0.7 * c);
                v314[r + n * c] = std::sin(0.2 * r + 0.5 * c + 0.1);
            }
        dawrit(IOFILE.idaf, IOFILE.dir(), v316.data(), n * n, 316, 0);
        // The same orbitals compact: occupied of monomer 1 and 2, then their virtual ones, each
        // over its own monomer's 7 functions.
        std::vector<double> compact;
        for (int c = 0; c < n; ++c) {
            const int first = (c < 5 || (c >= 10 && c < 12)) ? 0 : 7;
            compact.insert(compact.end(), v316.begin() + n * c + first, v316.begin() + n * c + first + 7);
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), compact.data(), int64_t(compact.size()), 315, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), v314.data(), n * n, 314, 0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) f[i + n * j] = f[j + n * i] = std::sin(1.0 + i + 2.0 * j) / (1 + i + j);
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        Stages::TearDown();
    }
    std::vector<double> packed(const std::vector<double>& a) const {
        std::vector<double> t;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) t.push_back(a[i + n * j]);
        return t;
    }
    static constexpr int n = 14;
    std::vector<double> v316 = std::vector<double>(n * n, 0.0), v314 = std::vector<double>(n * n, 0.0),
                        f = std::vector<double>(n * n, 0.0);
    testing_util::ScratchDir scratch_{"korvid-morokuma-"};
    std::string dir_;
};

// The split stages' blocks come from the compact orbitals, the others from the full set; all
// equal the square form on the same orbitals.
TEST_F(StageRecords, PackedConstrainedFockReadsTheStagesOrbitals) {
    std::vector<double> w(n * n), v(n * n), r(n * n);
    // stage -> the orbitals it must have used (nothing at a stage without a constraint)
    const struct {
        int stage;
        const std::vector<double>* orbitals;
    } cases[] = {{0, nullptr}, {3, nullptr}, {100, nullptr}, {5, &v316}, {1001, &v316}, {1002, &v316}, {1201, &v316}, {1202, &v316},
                 {1005, &v314}, {1203, &v314}, {1204, &v314}};
    for (const auto& c : cases) {
        MOINFO.nmoro = c.stage;
        std::vector<double> fp = packed(f);
        ctmotr(w.data(), fp.data(), v.data(), r.data(), n);
        const std::vector<double> want = c.orbitals ? packed(ctmotr(c.stage, f, *c.orbitals, n)) : packed(f);
        ASSERT_EQ(fp.size(), want.size());
        for (size_t k = 0; k < fp.size(); ++k) EXPECT_NEAR(fp[k], want[k], 1e-13) << c.stage << " " << k;
    }
}

TEST_F(StageRecords, OrbitalsAndDensityGoBackToTheAos) {
    // Reference-basis orbitals c; over the AOs they are V c, and the density is 2 (V c)(V c)^T
    // over the first three.
    std::vector<double> c(n * n), d(n * n), v(n * n), r(n * n), occ(n, 0.0);
    for (int k = 0; k < n * n; ++k) c[k] = std::cos(0.11 * k);
    for (int i = 0; i < 3; ++i) occ[i] = 2;
    for (int stage : {1001, 1204}) {
        MOINFO.nmoro = stage;
        const std::vector<double>& vref = stage == 1204 ? v314 : v316;
        dnmoao(d.data(), v.data(), c.data(), r.data(), occ.data(), 3, n);
        std::vector<double> ao(n * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
                for (int a = 0; a < n; ++a) ao[i + n * k] += vref[i + n * a] * c[a + n * k];
        for (int k = 0; k < n * n; ++k) EXPECT_NEAR(r[k], ao[k], 1e-12) << stage;
        for (int i = 0, t = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++t) {
                double x = 0;
                for (int o = 0; o < 3; ++o) x += 2 * ao[i + n * o] * ao[j + n * o];
                EXPECT_NEAR(d[t], x, 1e-12) << stage << " " << i << "," << j;
            }
    }
}

}  // namespace
}  // namespace korvid
