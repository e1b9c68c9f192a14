// The MC-QDPT CAS-CI: the Hamiltonian of the coupling-constant passes against the closed forms
// of CAS(2,2) with and without a core orbital (core energy and the core's one-electron
// operator), the target-space flags, the Davidson solve against the full diagonalisation with
// restarts, and the state choice (KSTATE, maximum overlap) with its stops.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "mrpt/mcqdpt_internal.h"
#include "mrpt/mqcaci.h"

namespace korvid {
namespace {

// Random real integrals with the eightfold symmetry over n orbitals, and a symmetric h.
struct Ints {
    int n;
    std::vector<double> g, h;
    double& at(int i, int j, int k, int l) { return g[((size_t(i) * n + j) * n + k) * n + l]; }
    double operator()(int i, int j, int k, int l) const {
        return g[((size_t(i - 1) * n + j - 1) * n + k - 1) * n + l - 1];
    }
    double hh(int i, int j) const { return h[size_t(i - 1) + size_t(n) * (j - 1)]; }
    Ints(int n_, unsigned seed) : n(n_) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-0.3, 0.3);
        g.assign(size_t(n) * n * n * n, 0.0);
        h.assign(size_t(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                h[i + size_t(n) * j] = h[j + size_t(n) * i] = (i == j ? -2.0 + 0.6 * i : 0.3 * u(rng));
                for (int k = 0; k <= i; ++k)
                    for (int l = 0; l <= (k == i ? j : k); ++l) {
                        // Coulomb-like integrals dominate, as in molecules (Davidson relies on a dominant diagonal).
                        const double x = (i == j && k == l) ? 0.5 + 0.1 * u(rng) : 0.2 * u(rng);
                        for (auto [p, q] : {std::pair{i, j}, {j, i}})
                            for (auto [r, s] : {std::pair{k, l}, {l, k}}) at(p, q, r, s) = at(r, s, p, q) = x;
                    }
            }
    }
    // MCQD57 as the transformation writes it: every pair (i >= j), all (k >= l), one block each.
    void write(int unit) const {
        seqrew(unit);
        const int np = n * (n + 1) / 2;
        int p = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                ++p;
                std::vector<int32_t> lab;
                std::vector<double> v;
                for (int k = 1; k <= n; ++k)
                    for (int l = 1; l <= k; ++l) {
                        lab.push_back(k), lab.push_back(l);
                        v.push_back((*this)(i, j, k, l));
                    }
                const int32_t head[4] = {p == np ? 0 : 1, i, j, int32_t(v.size())};
                sqwrit_parts(unit, {{head, 16}});
                mqgenw(unit, int64_t(lab.size()), int64_t(v.size()), lab.data(), v.data());
            }
        const int32_t end[4] = {0, 0, 0, 0};
        sqwrit_parts(unit, {{end, 16}});
    }
};

class Caci : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("MCQD51", (dir_ + "/f51").c_str(), 1);
        setenv("MCQD57", (dir_ + "/f57").c_str(), 1);
        seqopn(51, "MCQD51", "UNKNOWN", false, "UNFORMATTED");
        seqopn(57, "MCQD57", "UNKNOWN", false, "UNFORMATTED");
        out_ = std::tmpfile();
        set_unit_stream(6, getenv("MQDBG") ? stdout : out_);
    }
    void TearDown() override {
        seqclo(51, "DELETE");
        seqclo(57, "DELETE");
    }
    // The CSF space of nel electrons in ndoub + nact orbitals and its coupling-constant file.
    MqCsfSpace space(int mult, int nel, int ndoub, int nact) {
        seqrew(51);
        MqCsfSpace sp = mq_csf_space(6, 0, mult, nel, ndoub + nact, 200, ndoub, false);
        mqcig1(6, 0, 51, 2048, ndoub, sp);
        return sp;
    }
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char b[512];
        while (std::fgets(b, sizeof b, out_)) s += b;
        return s;
    }
    testing_util::ScratchDir scratch_{"mqcaci"};
    std::string dir_;
    std::FILE* out_ = nullptr;
};

TEST_F(Caci, TwoByTwoHamiltonianMatchesTheClosedForm) {
    // Singlet CAS(2,2): CSFs (2,0), (1,1), (0,2). With a doubly occupied core orbital c the
    // active electrons see h' = h + 2(pq|cc) - (pc|cq) and the core adds 2 h_cc + (cc|cc).
    for (int ndoub : {0, 1}) {
        SCOPED_TRACE(ndoub);
        const int n = ndoub + 2;
        Ints I(n, 5 + ndoub);
        I.write(57);
        const MqCsfSpace sp = space(1, 2 + 2 * ndoub, ndoub, 2);
        ASSERT_EQ(sp.ncsf, 3);
        const double enuc = 1.25;
        const MqActiveInts a = mq_active_ints(6, 0, 57, 4096, n, ndoub, 2, I.h, enuc);
        const int c = 1;
        auto hp = [&](int p, int q) { return I.hh(p, q) + (ndoub ? 2 * I(p, q, c, c) - I(p, c, c, q) : 0.0); };
        const double ecore = enuc + (ndoub ? 2 * I.hh(c, c) + I(c, c, c, c) : 0.0);
        EXPECT_NEAR(a.ecore, ecore, 1e-13);
        const int x = ndoub + 1, y = ndoub + 2;
        const double ref[3][3] = {
            {2 * hp(x, x) + I(x, x, x, x), std::sqrt(2.0) * (hp(x, y) + I(x, y, x, x)), I(x, y, x, y)},
            {0, hp(x, x) + hp(y, y) + I(x, x, y, y) + I(x, y, x, y), std::sqrt(2.0) * (hp(x, y) + I(x, y, y, y))},
            {0, 0, 2 * hp(y, y) + I(y, y, y, y)}};
        const std::vector<int32_t> all = {1, 1, 1};
        MqCouplingFile f(51, 2048, false);
        const std::vector<double> h = mq_full_hamiltonian(a, f, 3, all.data());
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j) {
                EXPECT_NEAR(h[size_t(i) + 3 * j], h[size_t(j) + 3 * i], 1e-13);
                // The off-diagonal signs follow the spin coupling; the magnitudes do not.
                EXPECT_NEAR(std::abs(h[size_t(i) + 3 * j]), std::abs(ref[i][j]), 1e-12) << i << j;
            }
        // The middle CSF out of the target space: its row, column and diagonal vanish, the rest
        // stays.
        const std::vector<int32_t> ends = {1, 0, 1};
        MqCouplingFile held(51, 2048, true);
        const std::vector<double> h2 = mq_full_hamiltonian(a, held, 3, ends.data());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(h2[size_t(i) + 3], 0.0);
            EXPECT_EQ(h2[1 + 3 * size_t(i)], 0.0);
        }
        EXPECT_NEAR(h2[0], h[0], 1e-13);
        EXPECT_NEAR(h2[2 + 3 * 2], h[2 + 3 * 2], 1e-13);
        EXPECT_NEAR(h2[2], h[2], 1e-13);
        EXPECT_EQ(held.passes(), 1);
    }
}

MqCaciInput caci_input(const MqCsfSpace& sp, int ndoub, int nact, int nstate) {
    MqCaciInput in;
    in.nmo = ndoub + nact, in.ndoub = ndoub, in.nmoact = nact, in.ncsf = sp.ncsf;
    in.nstci = nstate, in.nstate = nstate, in.nsolut = nstate, in.thrcon = 1e-9, in.enuc = 0.5;
    return in;
}

TEST_F(Caci, DavidsonMatchesFullDiagonalisation) {
    // CAS(6,5) singlet under one core orbital: 50 CSFs, all in the target space.
    const int ndoub = 1, nact = 5, n = 6;
    Ints I(n, 17);
    I.write(57);
    const MqCsfSpace sp = space(1, 8, ndoub, nact);
    ASSERT_EQ(sp.ncsf, 50);
    const std::vector<int32_t> flags(50, 1);
    std::array<int32_t, MXMQST> kst{};
    std::array<double, MXMQST> w{};
    kst.fill(0);
    for (int k = 0; k < 3; ++k) kst[size_t(k)] = 1, w[size_t(k)] = 1.0 / 3;
    MqCaciInput full = caci_input(sp, ndoub, nact, 3);
    full.mdi = 60;
    const MqCaciResult rf = mqcaci(full, I.h, flags.data(), kst.data(), nullptr, w.data());
    EXPECT_EQ(rf.passes, 1);
    struct Case {
        int mdi, mxbase;
        bool hold;
    };
    for (const Case& c : {Case{8, 20, true}, Case{4, 6, false}, Case{3, 7, false}}) {
        SCOPED_TRACE(c.mdi);
        MqCaciInput dv = caci_input(sp, ndoub, nact, 3);
        dv.mdi = c.mdi, dv.mxbase = c.mxbase, dv.caciop = c.hold;
        const MqCaciResult rd = mqcaci(dv, I.h, flags.data(), kst.data(), nullptr, w.data());
        EXPECT_GT(rd.passes, 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(rd.energy[size_t(k)], rf.energy[size_t(k)], 1e-10) << k;
            EXPECT_LT(rd.energy[size_t(6 + k)], 1e-9);  // residual norm
            double ov = 0;
            for (int i = 0; i < 50; ++i) ov += rd.vec[size_t(i) + 50 * k] * rf.vec[size_t(i) + 50 * k];
            EXPECT_NEAR(std::abs(ov), 1.0, 1e-8);
        }
        EXPECT_NEAR(rd.eav, (rf.energy[0] + rf.energy[1] + rf.energy[2]) / 3, 1e-10);
    }
    // The full diagonalisation reports no change and no residual.
    for (int k = 3; k < 9; ++k) EXPECT_EQ(rf.energy[size_t(k)], 0.0);
    EXPECT_NE(printed().find(" CAS-CI STATES CONVERGED, COUPLING COEFFICIENT FILE 51 WAS READ   1 TIMES."),
              std::string::npos);
}

// Two states whose starting block (MDI) holds all but one CSF: both residuals lie on that CSF,
// so the second state's correction is the first one's to rounding. Dropping it keeps the
// iterations a smooth function of the Hamiltonian: a one-electron operator changed in its last
// bits (as a parallel run's Fock matrix is when the processes' shares are summed in another
// order) moves the vectors by rounding, not by the convergence threshold, and every vector
// keeps its phase (the largest coefficient positive).
TEST_F(Caci, DavidsonFollowsTheHamiltonianSmoothly) {
    const int ndoub = 1, nact = 5, n = 6;
    Ints I(n, 17);
    I.write(57);
    const MqCsfSpace sp = space(1, 8, ndoub, nact);
    const int nci = sp.ncsf;
    ASSERT_EQ(nci, 50);
    const std::vector<int32_t> flags(size_t(nci), 1);
    std::array<int32_t, MXMQST> kst{};
    std::array<double, MXMQST> w{};
    kst[0] = kst[1] = 1, w[0] = w[1] = 0.5;
    MqCaciInput in = caci_input(sp, ndoub, nact, 2);
    in.thrcon = 1e-6, in.mdi = nci - 1;
    const MqCaciResult a = mqcaci(in, I.h, flags.data(), kst.data(), nullptr, w.data());
    EXPECT_GT(a.passes, 3);  // a Davidson solve, not the starting block alone
    struct Case {
        const char* what;
        double scale;
    };
    for (const Case& c : {Case{"one ulp up", 1 + 2.3e-16}, Case{"a few ulps down", 1 - 8.9e-16}}) {
        SCOPED_TRACE(c.what);
        std::vector<double> h = I.h;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) h[size_t(i) + size_t(n) * j] *= c.scale;
        const MqCaciResult b = mqcaci(in, h, flags.data(), kst.data(), nullptr, w.data());
        ASSERT_NE(h, I.h);
        EXPECT_EQ(b.passes, a.passes);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(b.energy[size_t(k)], a.energy[size_t(k)], 1e-12) << k;
            EXPECT_LT(b.energy[size_t(4 + k)], in.thrcon) << k;  // residual norm
            double diff = 0;
            for (int i = 0; i < nci; ++i)
                diff = std::max(diff, std::abs(b.vec[size_t(i) + size_t(nci) * k] - a.vec[size_t(i) + size_t(nci) * k]));
            EXPECT_LT(diff, 1e-11) << k;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const double* v = a.vec.data() + size_t(nci) * k;
        int big = 0;
        for (int i = 1; i < nci; ++i)
            if (std::abs(v[i]) > std::abs(v[big])) big = i;
        EXPECT_GT(v[big], 0.0) << k;
    }
}

TEST_F(Caci, StateChoice) {
    const int ndoub = 1, nact = 5, n = 6;
    Ints I(n, 23);
    I.write(57);
    const MqCsfSpace sp = space(1, 8, ndoub, nact);
    const std::vector<int32_t> flags(size_t(sp.ncsf), 1);
    std::array<double, MXMQST> w{};
    w[0] = w[1] = 0.5;
    // All roots, then KSTATE=1,0,1 takes the first and the third.
    std::array<int32_t, MXMQST> kst{};
    kst[0] = kst[1] = kst[2] = 1;
    MqCaciInput in = caci_input(sp, ndoub, nact, 3);
    in.mdi = 100;
    const MqCaciResult all = mqcaci(in, I.h, flags.data(), kst.data(), nullptr, w.data());
    kst[1] = 0;
    in.nstate = 2;
    const MqCaciResult pick = mqcaci(in, I.h, flags.data(), kst.data(), nullptr, w.data());
    EXPECT_DOUBLE_EQ(pick.energy[0], all.energy[0]);
    EXPECT_DOUBLE_EQ(pick.energy[1], all.energy[2]);
    EXPECT_NEAR(pick.eav, 0.5 * (all.energy[0] + all.energy[2]), 1e-12);
    // Maximum overlap with the vectors of roots 3 and 1 gives them back in that order.
    std::vector<double> ref(size_t(sp.ncsf) * 2);
    std::copy(all.vec.begin() + 2 * sp.ncsf, all.vec.begin() + 3 * sp.ncsf, ref.begin());
    std::copy(all.vec.begin(), all.vec.begin() + sp.ncsf, ref.begin() + sp.ncsf);
    in.maxovl = 1, in.nsolut = 3;
    const MqCaciResult ov = mqcaci(in, I.h, flags.data(), kst.data(), ref.data(), w.data());
    EXPECT_DOUBLE_EQ(ov.energy[0], all.energy[2]);
    EXPECT_DOUBLE_EQ(ov.energy[1], all.energy[0]);
    EXPECT_NE(printed().find("          1         3 1.000D+00"), std::string::npos);
}

using CaciDeathTest = Caci;

TEST_F(CaciDeathTest, Stops) {
    const int ndoub = 1, nact = 5, n = 6;
    struct Case {
        const char* name;
        int mdi, mxbase, nstop, nstci;
        bool overlap_twice;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"mxbase", 4, 5, 100, 3, false,
         "MXBASE DEFINED AT SUB.MQCACI MUST NOT BE LESS THAN TWICE OF NSOLUT.\n NSOLUT  =         3 MXBASE =         "
         "5"},
        {"nstop", 4, 6, 1, 3, false, "NSTOP  =  1 NOWBAS =  6\n ENERGY\\(  1\\) ="},
        {"kstate", 100, 6, 100, 2, false, "INPUT KSTATE\\(\\*\\) IS INVALID.\n N =  2  NSTATE =  3"},
        {"overlap", 100, 6, 100, 3, true, "MAXIMUM OVERLAP SORTING WAS FAILED."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&] {
            Ints I(n, 29);
            I.write(57);
            const MqCsfSpace sp = space(1, 8, ndoub, nact);
            const std::vector<int32_t> flags(size_t(sp.ncsf), 1);
            std::array<int32_t, MXMQST> kst{};
            std::array<double, MXMQST> w{};
            kst[0] = kst[1] = kst[2] = 1;
            MqCaciInput in = caci_input(sp, ndoub, nact, 3);
            in.mdi = c.mdi, in.mxbase = c.mxbase, in.nstop = c.nstop, in.nstci = c.nstci;
            std::vector<double> ref(size_t(sp.ncsf) * 3, 0.0);
            if (c.overlap_twice) {
                in.maxovl = 1;
                for (int k = 0; k < 3; ++k) ref[size_t(sp.ncsf) * k] = 1.0;  // the same reference thrice
            }
            set_unit_stream(6, stderr);
            mqcaci(in, I.h, flags.data(), kst.data(), ref.data(), w.data());
            std::fflush(stderr);
            std::_Exit(0);
        };
        EXPECT_EXIT(
            run(), [](int st) { return !(WIFEXITED(st) && WEXITSTATUS(st) == 0); }, c.message);
    }
}

}  // namespace
}  // namespace korvid
