// The full-CI densities: the working forms of the state-averaged one- and two-particle densities
// against the energy and the particle-number identities, the one-particle density of one vector,
// the two-particle file WORK15 with its buffers and labels, the symmetry sieve and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/tests/det_fixture.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/integrals.h"

using namespace korvid;
using namespace korvid::dettest;

namespace {

// Checks the density routines against facts that hold for any CI vector. working_forms sizes the
// workspace and runs matrds; energy_of and big_gamma then read its packed result, in which an
// element already carries the weight of its equivalent index orders. The DensityFile tests instead
// feed hand-made densities to wtdm12, read back the two-particle file and the dictionary records,
// and provoke its stops. Those tests share global records and unit 15, so the fixture opens the
// files before a test and restores the label size and unit 6 after it.
struct Case {
    const char* name;
    int n, na, nb, ngen, istsym;
    std::vector<int32_t> os;
};
const Case CASES[] = {
    {"C2V 3+3 in 6", 6, 3, 3, 2, 1, {1, 1, 3, 4, 1, 2}},
    {"C2V 3+2 in 6", 6, 3, 2, 2, 3, {1, 1, 3, 4, 1, 2}},
    {"C1 2+1 in 5", 5, 2, 1, 1, 1, {1, 1, 1, 1, 1}},
};

// The densities of nv columns of v with weights w, in the working forms.
void working_forms(const DetSpace& sp, const double* v, int nv, const std::vector<double>& w, std::vector<double>& d1,
                   std::vector<double>& d2) {
    const int n = sp.nact, np = n * (n + 1) / 2, nir = sp.nir;
    d1.assign(size_t(np), 0.0);
    d2.assign(size_t(np) * (np + 1) / 2, 0.0);
    std::vector<int32_t> avg(static_cast<size_t>(nv)), iw2(static_cast<size_t>(nv));
    std::vector<double> wst(MXDETST + 1, 0.0), ww(static_cast<size_t>(nv));
    // States are numbered from 1 and their weights are looked up by that number, so wst has an
    // unused entry 0 and room for MXDETST states.
    for (int k = 0; k < nv; ++k) avg[size_t(k)] = k + 1, wst[size_t(k + 1)] = w[size_t(k)];
    int64_t need = 0;
    // The integer workspace depends on the space: matme2 has to report its length before matrds
    // can be given the array.
    matme2(n, 0, sp.na, sp.nb, sp.ifa, nir, need);
    std::vector<int32_t> iwrk(static_cast<size_t>(need));
    matrds(6, d1.data(), d2.data(), n, 0, sp.na, sp.nb, v, sp.ndet, sp.ifa, iwrk.data(), need, sp.orbsym, sp.ngen,
           sp.istsym, nir, nv, avg.data(), wst.data(), iw2.data(), ww.data());
}

// A plain dot product is enough because the working forms count the equivalent index orders: d1
// holds twice gamma off the diagonal, and d2 includes both the permutations and the factor one
// half of the two-electron energy.
double energy_of(const std::vector<double>& d1, const std::vector<double>& d2, const Integrals& in) {
    double e = 0;
    for (size_t k = 0; k < d1.size(); ++k) e += d1[k] * in.h1[k];
    for (size_t k = 0; k < d2.size(); ++k) e += d2[k] * in.h2[k];
    return e;
}

// Gamma(ij,kl) from the working form, every index order.
double big_gamma(const std::vector<double>& d2, int i, int j, int k, int l) {
    const int p = tri(i, j), q = tri(k, l);
    // Undoes the weight of a unique element. For (11|11) the factor is 2 * 2 * 2 / 4 = 2, for
    // (22|11) it is 2 * 2 / 4 = 1, and for (21|21) 2 / 4 = 0.5. Since tri sorts its arguments, the
    // permuted orders lead to the same element.
    const double mult = (i == j ? 2 : 1) * (k == l ? 2 : 1) * (p == q ? 2 : 1);
    return d2[size_t(tri(p, q) - 1)] * mult / 4.0;
}

}  // namespace

// Averages the two lowest roots with equal weights, then repeats the calculation for each root
// alone. Energies, averaging and particle counts are separate checks: a wrong weight and a wrong
// index factor would show up in different ones.
TEST(DetDensity, AveragedDensitiesRebuildTheEnergyAndCountTheParticles) {
    for (const Case& c : CASES) {
        DetSpaceStore st;
        make_detspace(st, c.os.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
        const DetSpace& sp = st.sp;
        const Integrals in = random_integrals(c.os, 41);
        std::vector<double> e, v;
        eigenpairs(hamiltonian(sp, in), sp.ndet, e, v);
        const int n = c.n, ne = c.na + c.nb;
        std::vector<double> d1, d2, a1, a2, b1, b2;
        working_forms(sp, v.data(), 2, {0.5, 0.5}, d1, d2);
        working_forms(sp, v.data(), 1, {1.0}, a1, a2);
        // The vectors are stored column by column, so the second root starts ndet elements in.
        working_forms(sp, v.data() + sp.ndet, 1, {1.0}, b1, b2);
        EXPECT_NEAR(energy_of(d1, d2, in), 0.5 * (e[0] + e[1]), 1e-10) << c.name;
        EXPECT_NEAR(energy_of(a1, a2, in), e[0], 1e-10) << c.name;
        // The densities are linear in the weights, so the average must equal half the sum of the
        // single-state results, element by element.
        for (size_t k = 0; k < d1.size(); ++k) EXPECT_NEAR(d1[k], 0.5 * (a1[k] + b1[k]), 1e-12);
        for (size_t k = 0; k < d2.size(); ++k) EXPECT_NEAR(d2[k], 0.5 * (a2[k] + b2[k]), 1e-12);
        // gamma: the diagonal of d1, half its off-diagonal; the pair trace is (N - 1) gamma.
        auto gam = [&](int i, int j) { return i == j ? d1[size_t(tri(i, i) - 1)] : 0.5 * d1[size_t(tri(i, j) - 1)]; };
        // For 3+3 electrons the trace must be 6 and the pair count 6 * 5 = 30; for 2+1 electrons
        // they are 3 and 6.
        double trace = 0, pairs = 0;
        for (int i = 1; i <= n; ++i) trace += gam(i, i);
        EXPECT_NEAR(trace, ne, 1e-11) << c.name;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                double x = 0;
                // Summing out the second electron leaves the other N - 1 times gamma, off the
                // diagonal as well; this catches a wrong factor that the total count would miss.
                for (int k = 1; k <= n; ++k) x += big_gamma(d2, i, j, k, k);
                EXPECT_NEAR(x, (ne - 1) * gam(i, j), 1e-11) << c.name << ' ' << i << ' ' << j;
                pairs += big_gamma(d2, i, i, j, j);
            }
        EXPECT_NEAR(pairs, double(ne) * (ne - 1), 1e-10) << c.name;
        // The one-particle density of one vector, as the natural-orbital step forms it.
        std::vector<double> g(d1.size());
        int64_t need = 0;
        matme1(n, 0, c.na, c.nb, sp.ifa, sp.nir, need);
        std::vector<int32_t> iwrk(static_cast<size_t>(need));
        // matrd1 returns gamma itself and not the working form, so the off-diagonal elements below
        // are compared with half of those in a1.
        matrd1(6, g.data(), int64_t(g.size()), n, 0, c.na, c.nb, v.data(), sp.ndet, sp.ifa, iwrk.data(), need,
               sp.orbsym, sp.ngen, sp.istsym, sp.nir);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j)
                EXPECT_NEAR(g[size_t(tri(i, j) - 1)],
                            i == j ? a1[size_t(tri(i, i) - 1)] : 0.5 * a1[size_t(tri(i, j) - 1)], 1e-12)
                    << c.name;
    }
}

// A single determinant has densities that can be written down by hand, which tests the signs and
// factors without an eigensolver.
TEST(DetDensity, ClosedShellDeterminant) {
    const std::vector<int32_t> os{1, 1, 1};
    DetSpaceStore st;
    make_detspace(st, os.data(), 3, 2, 2, 1, 1);
    const DetSpace& sp = st.sp;
    std::vector<double> v(size_t(sp.ndet), 0.0);
    // String 1 of either spin fills the lowest orbitals, here 1 and 2. The vector position comes
    // from at() so that the test does not depend on the storage order.
    v[size_t(sp.at(1, 1))] = 1.0;  // orbitals 1 and 2 doubly occupied
    std::vector<double> d1, d2;
    working_forms(sp, v.data(), 1, {1.0}, d1, d2);
    EXPECT_DOUBLE_EQ(d1[size_t(tri(1, 1) - 1)], 2.0);
    EXPECT_DOUBLE_EQ(d1[size_t(tri(2, 2) - 1)], 2.0);
    EXPECT_DOUBLE_EQ(d1[size_t(tri(3, 3) - 1)], 0.0);
    // A doubly occupied orbital contains one pair counted in both orders, hence 2. Two such
    // orbitals give 2 * 2 = 4 for the Coulomb type element, and the exchange of -2 is shared
    // equally by two index orders, hence -1.
    EXPECT_DOUBLE_EQ(big_gamma(d2, 1, 1, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(big_gamma(d2, 1, 1, 2, 2), 4.0);
    EXPECT_DOUBLE_EQ(big_gamma(d2, 1, 2, 1, 2), -1.0);
    EXPECT_DOUBLE_EQ(big_gamma(d2, 2, 1, 2, 1), -1.0);
    const Integrals in = random_integrals(os, 8);
    double e = 0;
    int kind, pair, sign;
    const int32_t s[2] = {1, 2};
    // The same strings on both sides make this the diagonal element, which is the energy of the
    // determinant.
    helem(in.h1.data(), in.h2.data(), 3, 2, 2, s, s, s, s, 0, 1, 1, nullptr, e, kind, pair, sign);
    EXPECT_NEAR(energy_of(d1, d2, in), e, 1e-12);
}

namespace {

// Gives a test an open dictionary and an open unit 15 in a scratch directory. Unit 6 goes to
// stderr for the whole test because the exit tests match their messages there.
class DensityFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        IOFILE = Iofile{};
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        setenv("WORK15", (dir_ + "/job.F15").c_str(), 1);
        openda(0);
        seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        set_unit_stream(6, stderr);
    }
    void TearDown() override {
        // The label size is global and the buffer test leaves it at 2; without the reset later
        // tests in this process would inherit it.
        PCKLAB.labsiz = FILELINKS.labsiz = 1;
        set_unit_stream(6, stdout);
        seqclo(15, "DELETE");
    }
    testing_util::ScratchDir scratch_{"korvid-detden-"};
    std::string dir_;
};

// A two-orbital, two-electron active space after one core orbital: D1 and D2 in working form.
struct Small {
    // As it stands, orbital 1 is doubly occupied and orbital 2 is empty, in different irreps. A
    // test overrides just the elements that matter for the check it wants to reach.
    std::vector<double> d1{2.0, 0.0, 0.0}, d2{4.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::vector<int32_t> sieve{1, 2};
    // full holds the packed triangle over three orbitals, core included; lbuf has two words for
    // each of the four values, enough for either label size.
    std::vector<double> vbuf = std::vector<double>(4), full = std::vector<double>(6);
    std::vector<int32_t> lbuf = std::vector<int32_t>(8);
};

}  // namespace

TEST_F(DensityFile, TwoParticleElementsGoToTheFileInBuffers) {
    // Two active orbitals of different irreps, both half occupied on average: gamma = diag(1, 1),
    // and the allowed Gamma elements (11|11), (22|11), (21|21), (22|22).
    for (int labsiz : {1, 2}) {
        std::vector<double> d1{1.0, 0.0, 1.0};  // the working form holds gamma(ii) on its diagonal
        std::vector<double> d2(6, 0.0);
        d2[size_t(tri(1, 1) - 1)] = 0.5;    // (11|11): Gamma = D2 / 4 * 8
        d2[size_t(tri(3, 1) - 1)] = 1.0;    // (22|11)
        d2[size_t(tri(2, 2) - 1)] = -0.25;  // (21|21)
        d2[size_t(tri(3, 3) - 1)] = 0.5;    // (22|22)
        d2[size_t(tri(3, 2) - 1)] = 1e-13;  // (22|21): forbidden, below the cutoff, dropped
        const int32_t sieve[2] = {1, 2};
        std::vector<double> vbuf(3), full(6);
        std::vector<int32_t> lbuf(6);
        int nbuf = 0;
        int64_t nelem = 0;
        seqrew(15);
        PCKLAB.labsiz = FILELINKS.labsiz = labsiz;  // the run keeps the two alike
        // The buffers hold three values, the core has one orbital and the cutoff is 1e-11. The
        // 1e-13 element lies below that, so it is left out without a symmetry stop.
        wtdm12(Word8("RUN"), d1.data(), d2.data(), sieve, vbuf.data(), lbuf.data(), 3, labsiz, 2, 3, 6, full.data(), 6,
               1, 1e-11, 15, nbuf, nelem);
        EXPECT_EQ(nelem, 4);
        EXPECT_EQ(nbuf, 2);  // three elements, then the last one with minus its count
        seqrew(15);
        std::vector<double> v(3);
        std::vector<int32_t> l(6);
        int32_t count = 0;
        pread(15, v.data(), l.data(), count, 3);
        EXPECT_EQ(count, 3);
        auto label = [&](int e) {
            // With label size 1 the four indices share one word, eight bits each, so (21|21) is
            // 0x02010201; with size 2 a label takes two words with sixteen bits per index. Indices
            // count active orbitals from 1, without the core.
            if (labsiz == 1) return std::vector<int>{l[e] >> 24, (l[e] >> 16) & 255, (l[e] >> 8) & 255, l[e] & 255};
            return std::vector<int>{l[2 * e] >> 16, l[2 * e] & 65535, l[2 * e + 1] >> 16, l[2 * e + 1] & 65535};
        };
        EXPECT_EQ(label(0), (std::vector<int>{1, 1, 1, 1}));
        EXPECT_DOUBLE_EQ(v[0], 0.5 / 4 * 8);
        // The elements follow the packed order of d2, in which (21|21) is number 3 and (22|11)
        // number 4. The file holds Gamma itself, with the weights of the working form removed.
        EXPECT_EQ(label(1), (std::vector<int>{2, 1, 2, 1}));
        EXPECT_DOUBLE_EQ(v[1], -0.25 / 4 * 2);
        EXPECT_EQ(label(2), (std::vector<int>{2, 2, 1, 1}));
        EXPECT_DOUBLE_EQ(v[2], 1.0 / 4 * 4);
        pread(15, v.data(), l.data(), count, 3);
        // The minus sign marks the last buffer and the magnitude is its filling, here one element;
        // a reader has to stop here because a record of another kind comes next.
        EXPECT_EQ(count, -1);
        EXPECT_EQ(label(0), (std::vector<int>{2, 2, 2, 2}));
        // The one-particle density over the core and active orbitals follows the buffers.
        int64_t len = 6;
        std::vector<double> f(6);
        sqread(15, f.data(), len);
        // The core orbital contributes 2 at the front, the active block sits at the end of the
        // packed triangle, and the elements between core and active orbitals are zero.
        EXPECT_EQ(f, (std::vector<double>{2.0, 0.0, 1.0, 0.0, 0.0, 1.0}));
        std::vector<double> r68(6), r320(3);
        daread(IOFILE.idaf, IOFILE.dir(), r68.data(), 6, 68, 0);
        daread(IOFILE.idaf, IOFILE.dir(), r320.data(), 3, 320, 0);
        // The dictionary must agree with the file: record 68 repeats the density with the core,
        // record 320 has the active block by itself.
        EXPECT_EQ(r68, f);
        EXPECT_EQ(r320, (std::vector<double>{1.0, 0.0, 1.0}));
    }
}

// Runs wtdm12 into four different stops. Each call exits in a child process, so nbuf and nelem are
// never read here. Messages about symmetry number the orbitals with the core included, so active
// orbital 2 appears as 3.
TEST_F(DensityFile, SymmetryRefusals) {
    {
        Small s;
        // Irrep 0 means unknown. Orbital 2 is also empty in this data, so the expected message
        // shows that the irreps are tested before the occupations.
        s.sieve[1] = 0;
        int nbuf;
        int64_t nelem;
        EXPECT_EXIT(wtdm12(Word8("RUN"), s.d1.data(), s.d2.data(), s.sieve.data(), s.vbuf.data(), s.lbuf.data(), 4, 1,
                           2, 3, 6, s.full.data(), 6, 1, 1e-11, 15, nbuf, nelem),
                    ::testing::ExitedWithCode(911 & 255),
                    "UNABLE TO SIFT DENSITY MATRIX, ORBITAL    3 HAS UNKNOWN SYMMETRY\\.");
    }
    {
        Small s;
        s.d1 = {2.0, 0.2, 2.0};  // gamma(2,1) between different irreps
        int nbuf;
        int64_t nelem;
        EXPECT_EXIT(
            wtdm12(Word8("RUN"), s.d1.data(), s.d2.data(), s.sieve.data(), s.vbuf.data(), s.lbuf.data(), 4, 1, 2, 3, 6,
                   s.full.data(), 6, 1, 1e-11, 15, nbuf, nelem),
            ::testing::ExitedWithCode(911 & 255),
            "INACCURATE 1ST ORDER DENSITY MATRIX ELEMENT FOUND,\n GAMMA\\(    3    2\\)=(.|\n)*LOSS OF SYMMETRY");
    }
    {
        Small s;
        // This message counts active orbitals, unlike the others, and so names orbital 2.
        s.d1 = {2.0, 0.0, 0.0};  // orbital 2 empty
        int nbuf;
        int64_t nelem;
        EXPECT_EXIT(wtdm12(Word8("RUN"), s.d1.data(), s.d2.data(), s.sieve.data(), s.vbuf.data(), s.lbuf.data(), 4, 1,
                           2, 3, 6, s.full.data(), 6, 1, 1e-11, 15, nbuf, nelem),
                    ::testing::ExitedWithCode(911 & 255),
                    "ACTIVE ORBITAL  2 HAS VERY SMALL OCCUPATION NUMBER(.|\n)*CHECK YOUR ACTIVE SPACE CAREFULLY");
    }
    {
        Small s;
        // Both orbitals are occupied and gamma is diagonal, so the checks on the one-particle
        // density pass and the forbidden two-particle element is reached.
        s.d1 = {2.0, 0.0, 2.0};
        s.d2[size_t(tri(2, 1) - 1)] = 0.3;  // (21|11): forbidden
        int nbuf;
        int64_t nelem;
        EXPECT_EXIT(wtdm12(Word8("RUN"), s.d1.data(), s.d2.data(), s.sieve.data(), s.vbuf.data(), s.lbuf.data(), 4, 1,
                           2, 3, 6, s.full.data(), 6, 1, 1e-11, 15, nbuf, nelem),
                    ::testing::ExitedWithCode(911 & 255),
                    "INACCURATE 2ND ORDER DENSITY MATRIX ELEMENT FOUND,\n GAMMA\\(    3    2    2    2\\)=");
    }
}

// Checks how detgrp turns orbital labels into irrep numbers for the sieve: the normal case, a
// group without symmetry, and the two ways in which a label can fail to fit.
TEST_F(DensityFile, SievingGroupAndOrbitalIrreps) {
    // A C2v molecule: the labels of record 255 give the sieve irreps A1 1, A2 2, B1 3, B2 4.
    SYMMOL.igroup = 7, SYMMOL.naxis = 2;
    SYMTRY.nt = 4;
    SYMFLG.labels = 1;
    SYMBLK.nirred = 4;
    const char* labs[4] = {"A1", "A2", "B1", "B2"};
    for (int p = 1; p <= 4; ++p) SYMQMT.label[size_t(p)] = Lab4(labs[p - 1]), SYMQMT.tdim[size_t(p)] = 1;
    auto put = [&](const std::vector<const char*>& l) {
        std::vector<double> rec(l.size(), 0.0);
        for (size_t i = 0; i < l.size(); ++i) {
            const Lab4 x(l[i]);
            // A label takes the first four bytes of an eight-byte word, so the record has one word
            // per orbital. Each call of put replaces the labels that the next detgrp reads.
            std::memcpy(&rec[i], x.c, 4);
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), rec.data(), int64_t(rec.size()), 255, 1);
    };
    put({"A1", "B2", "A1", "B1", "A2", "B2"});
    int32_t sieve[5], subirr[12], nsub = 0, nlab = 0;
    Lab4 glab[12];
    Word8 gname;
    detgrp(Word8("C2V"), nullptr, sieve, gname, subirr, glab, nsub, nlab, 6, 5, 1);
    EXPECT_TRUE(gname == "C2V");
    EXPECT_EQ(nsub, 4);
    // The first of the six labels belongs to the core orbital and is skipped: B2, A1, B1, A2, B2
    // become 4, 1, 3, 2, 4.
    EXPECT_EQ(std::vector<int32_t>(sieve, sieve + 5), (std::vector<int32_t>{4, 1, 3, 2, 4}));
    // A C1 determinant group sieves nothing.
    detgrp(Word8("C1"), nullptr, sieve, gname, subirr, glab, nsub, nlab, 6, 5, 1);
    EXPECT_TRUE(gname == "C1");
    EXPECT_EQ(std::vector<int32_t>(sieve, sieve + 5), (std::vector<int32_t>{1, 1, 1, 1, 1}));
    // A label the molecule's group does not have: the orbital gets no irrep, on which the sieve
    // stops later; a label of the molecule's group that the sieving group lacks stops at once.
    put({"A1", "B2", "E", "B1", "A2", "B2"});
    detgrp(Word8("C2V"), nullptr, sieve, gname, subirr, glab, nsub, nlab, 6, 5, 1);
    // E is the label of the third orbital, which is the second active one, hence index 1.
    EXPECT_EQ(sieve[1], 0);
    // E now becomes a fifth irrep of the molecule's group, so the label is recognised there but
    // has no counterpart in C2V, and the same record that was accepted above leads to the stop.
    SYMBLK.nirred = 5;
    SYMQMT.label[5] = Lab4("E"), SYMQMT.tdim[5] = 2;
    EXPECT_EXIT(detgrp(Word8("C2V"), nullptr, sieve, gname, subirr, glab, nsub, nlab, 6, 5, 1),
                ::testing::ExitedWithCode(911 & 255),
                "MO=    3 HAS A SYMMETRY LABEL E    UNKNOWN IN GROUP C2V(.|\n)*CONFUSION WITH GROUPS IN -DETGRP-");
}
