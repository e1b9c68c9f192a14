// The extrapolation of the amplitudes and the restart file: the DIIS coefficients, the slots of
// the vector pairs, the convergence measure, a singular system (two identical change vectors),
// the 64-bit buffer layout, the packed restart records with their edge cases, and the phases of
// the orbitals the restart amplitudes are kept in.
#include "cc/ccdiis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

constexpr int kAbnormal = 911 & 0xFF;
constexpr int NO = 2, NU = 3;
constexpr int64_t OV = NO * NU, T2 = OV * OV, LEN = OV + T2;

class CcDiis : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        for (const char* n : {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        cc_open_files(NO, NU, 0);
        CCINFO = Ccinfo{};
        CCINFO.method = 2;
        CCINFO.no = NO;
        CCINFO.nu = NU;
        CCRLE = Ccrle{};
        CCPHAS = Ccphas{};
    }
    void TearDown() override {
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    }
    // Records 1 (input) and 2 (output) of the amplitude files from one vector each.
    void amplitudes(const std::vector<double>& in, const std::vector<double>& out) {
        wo1(1, NO, NU, in.data());
        wo2(1, NO, NU, in.data() + OV);
        wo1(2, NO, NU, out.data());
        wo2(2, NO, NU, out.data() + OV);
    }
    std::vector<double> record1() {
        std::vector<double> v(static_cast<size_t>(LEN));
        ro1(1, NO, NU, v.data());
        ro2(1, NO, NU, v.data() + OV);
        return v;
    }
    testing_util::ScratchDir scratch_{"korvid-ccdiis-"};
    std::string dir_;
};

std::vector<double> vec(double seed) {
    std::vector<double> v(static_cast<size_t>(LEN));
    for (int64_t k = 0; k < LEN; ++k) v[size_t(k)] = std::sin(seed + 0.7 * double(k)) * 0.01;
    return v;
}

TEST(Dodiis, CoefficientsOfTheExtrapolationEquations) {
    // d1 = (1,0), d2 = (0,1): equal weights.
    double b[4] = {1, 0, 0, 1}, q[12], c[2];
    EXPECT_EQ(dodiis(b, q, c, 2, 2), 2);
    EXPECT_NEAR(c[0], 0.5, 1e-14);
    EXPECT_NEAR(c[1], 0.5, 1e-14);
    // d1 = (2,0), d2 = (0,1): the shorter change weighs more; the weights sum to one.
    double b2[4] = {4, 0, 0, 1};
    EXPECT_EQ(dodiis(b2, q, c, 2, 2), 2);
    EXPECT_NEAR(c[0], 0.2, 1e-14);
    EXPECT_NEAR(c[1], 0.8, 1e-14);
    // Tiny overlaps, as near convergence, are no reason to give up.
    double b3[4] = {1e-24, 0, 0, 1e-24};
    EXPECT_EQ(dodiis(b3, q, c, 2, 2), 2);
    EXPECT_NEAR(c[0], 0.5, 1e-12);
}

TEST(Dodiis, IdenticalChangeVectorsDropTheOldestPairs) {
    // Two equal change vectors: the equations are singular; the newest pair alone is the plain
    // update, never a division by a zero pivot.
    double b[4] = {2, 2, 2, 2}, q[12], c[2];
    EXPECT_EQ(dodiis(b, q, c, 2, 2), 1);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 1.0);
    // Three pairs, the oldest distinct and the newer two equal: dropping the oldest leaves the
    // two equal ones, still singular, so the newest is taken.
    double b3[9] = {3, 1, 1, 1, 1, 1, 1, 1, 1}, q3[20], c3[3];
    EXPECT_EQ(dodiis(b3, q3, c3, 3, 3), 1);
    EXPECT_EQ(c3[2], 1.0);
    // All changes zero (amplitudes that no longer move).
    double z[4] = {0, 0, 0, 0};
    EXPECT_EQ(dodiis(z, q, c, 2, 2), 1);
    for (double x : c) EXPECT_TRUE(std::isfinite(x));
}

TEST(RleLayout, BuffersOfLargeCasesIn64Bits) {
    // 200 occupied and 2000 virtual orbitals: the vectors hold 1.6e11 words, far past 2^31.
    const RleLayout r = rle_layout(200, 2000, 5);
    EXPECT_EQ(r.x, 800000000LL);
    EXPECT_EQ(r.y, 160800400000LL);
    EXPECT_EQ(r.coef, 320800800000LL);
    EXPECT_EQ(r.last, 320800800006LL);
    EXPECT_GT(r.last, 0);
}

TEST_F(CcDiis, FirstIterationSlotsAndTheMeasure) {
    CCRLE.mxdiis = 3;
    std::vector<double> x(static_cast<size_t>(LEN)), y(static_cast<size_t>(LEN)), coef(8);
    // Iteration 1: one pair, coefficient 1, record 1 not rewritten.
    std::vector<double> in = vec(0.1), out = in;
    out[3] += 0.25;
    out[17] -= 0.25;  // the same magnitude later: the first one wins
    out[20] += 0.125;
    amplitudes(in, out);
    CCRLE.iter = 1;
    newrle(NO, NU, x.data(), y.data(), coef.data());
    EXPECT_EQ(CCRLE.n, 2);
    EXPECT_EQ(CCRLE.p, 2);
    EXPECT_DOUBLE_EQ(CCENGY.conv, 0.25);  // output minus input, with its sign
    EXPECT_EQ(record1(), in);
    // The pair: the updated amplitudes, then the change.
    std::vector<double> r(static_cast<size_t>(LEN));
    rdrle(CCFILE.diis, 1, LEN, r.data());
    EXPECT_EQ(r, out);
    rdrle(CCFILE.diis, 2, LEN, r.data());
    for (int64_t k = 0; k < LEN; ++k) EXPECT_DOUBLE_EQ(r[size_t(k)], out[size_t(k)] - in[size_t(k)]);

    // Iterations 2 to 6 use the slots 2, 3, 1, 2, 3.
    const int slots[] = {2, 3, 1, 2, 3};
    for (int it = 2; it <= 6; ++it) {
        CCRLE.iter = it;
        EXPECT_EQ(CCRLE.p, slots[it - 2]) << "iteration " << it;
        const std::vector<double> a = vec(double(it)), b = vec(double(it) + 0.5);
        amplitudes(a, b);
        newrle(NO, NU, x.data(), y.data(), coef.data());
        rdrle(CCFILE.diis, 2 * slots[it - 2] - 1, LEN, r.data());
        EXPECT_EQ(r, b) << "iteration " << it;
        EXPECT_EQ(CCRLE.n, std::min(3, it + 1));
    }
}

TEST_F(CcDiis, ExtrapolatesToTheFixedPointOfALinearIteration) {
    // t -> t + d with d = g (t* - t), g < 1 elementwise: two pairs give the fixed point t* when
    // the change vectors span the error (here: every error parallel to one vector e).
    CCRLE.mxdiis = 5;
    std::vector<double> x(static_cast<size_t>(LEN)), y(static_cast<size_t>(LEN)), coef(8);
    const std::vector<double> star = vec(2.0), e = vec(5.0);
    std::vector<double> t(static_cast<size_t>(LEN));
    for (int64_t k = 0; k < LEN; ++k) t[size_t(k)] = star[size_t(k)] + 0.3 * e[size_t(k)];
    for (int it = 1; it <= 2; ++it) {
        std::vector<double> out(static_cast<size_t>(LEN));
        for (int64_t k = 0; k < LEN; ++k) out[size_t(k)] = star[size_t(k)] + 0.5 * (t[size_t(k)] - star[size_t(k)]);
        amplitudes(t, out);
        CCRLE.iter = it;
        newrle(NO, NU, x.data(), y.data(), coef.data());
        t = it == 1 ? out : record1();
    }
    for (int64_t k = 0; k < LEN; ++k) EXPECT_NEAR(t[size_t(k)], star[size_t(k)], 1e-12);
}

TEST_F(CcDiis, StationaryAmplitudesTakeThePlainUpdate) {
    // A restart from converged amplitudes: no change twice, a singular system; the amplitudes of
    // record 1 are the update itself, finite.
    CCRLE.mxdiis = 3;
    std::vector<double> x(static_cast<size_t>(LEN)), y(static_cast<size_t>(LEN)), coef(8);
    const std::vector<double> t = vec(0.3);
    for (int it = 1; it <= 3; ++it) {
        amplitudes(t, t);
        CCRLE.iter = it;
        newrle(NO, NU, x.data(), y.data(), coef.data());
        EXPECT_EQ(CCENGY.conv, 0.0);
        EXPECT_EQ(record1(), t) << "iteration " << it;
    }
}

TEST_F(CcDiis, SinglePairAfterTheFirstIterationIsThePlainUpdate) {
    // With one vector pair kept, record 1 still moves on with the amplitudes of record 2.
    CCRLE.mxdiis = 1;
    std::vector<double> x(static_cast<size_t>(LEN)), y(static_cast<size_t>(LEN)), coef(8);
    amplitudes(vec(0.1), vec(0.2));
    CCRLE.iter = 1;
    newrle(NO, NU, x.data(), y.data(), coef.data());
    const std::vector<double> a = vec(0.4), b = vec(0.6);
    amplitudes(a, b);
    CCRLE.iter = 2;
    newrle(NO, NU, x.data(), y.data(), coef.data());
    const std::vector<double> r = record1();
    for (int64_t k = 0; k < LEN; ++k) EXPECT_NEAR(r[size_t(k)], b[size_t(k)], 1e-15);
}

TEST_F(CcDiis, HeldVectorsGiveTheExtrapolationOfTheFile) {
    // The vectors read where the held file keeps them (the overlaps several at a time, the sum in
    // one pass) against the same iterations through the file: every bit the same, for a space
    // below and above the overlaps taken at once and once the slots roll over.
    std::vector<double> x(static_cast<size_t>(LEN)), y(static_cast<size_t>(LEN)), coef(16);
    for (const int mx : {3, 10}) {
        std::vector<std::vector<double>> first;
        std::vector<double> conv;
        for (const bool held : {false, true}) {
            for (int u : {71, 73, 74}) cc_close(u, "DELETE");
            cc_open_files(NO, NU, 0);
            if (held) cc_hold(CCFILE.diis, (2 * int64_t(mx) + 2) * LEN);
            CCRLE = Ccrle{};
            CCRLE.mxdiis = mx;
            std::vector<double> t = vec(0.2);
            for (int it = 1; it <= 14; ++it) {
                // A contraction towards vec(1) with a different rate on every element.
                std::vector<double> out(static_cast<size_t>(LEN));
                const std::vector<double> star = vec(1.0);
                for (int64_t k = 0; k < LEN; ++k)
                    out[size_t(k)] = star[size_t(k)] + (0.3 + 0.5 * std::cos(double(k))) * (t[size_t(k)] - star[size_t(k)]);
                amplitudes(t, out);
                CCRLE.iter = it;
                newrle(NO, NU, x.data(), y.data(), coef.data());
                if (it == 1) {
                    wo1(1, NO, NU, out.data());
                    wo2(1, NO, NU, out.data() + OV);
                }
                t = record1();
                if (!held) {
                    first.push_back(t);
                    conv.push_back(CCENGY.conv);
                } else {
                    EXPECT_EQ(t, first[size_t(it - 1)]) << "MXDIIS " << mx << ", iteration " << it;
                    EXPECT_EQ(CCENGY.conv, conv[size_t(it - 1)]) << "MXDIIS " << mx << ", iteration " << it;
                }
            }
            if (held) {
                EXPECT_TRUE(cc_held(CCFILE.diis)) << "MXDIIS " << mx;
            }
        }
    }
}

TEST_F(CcDiis, DoublesOnlyWithoutSingles) {
    // LCCD and CCD: the vector is T2 alone, T1 neither read nor written.
    CCINFO.method = 1;
    CCRLE.mxdiis = 3;
    std::vector<double> t1(size_t(OV), 7.0);
    wo1(1, NO, NU, t1.data());
    std::vector<double> x(static_cast<size_t>(LEN)), y(static_cast<size_t>(LEN)), coef(8);
    for (int it = 1; it <= 2; ++it) {
        std::vector<double> a = vec(it), b = vec(it + 0.25);
        wo2(1, NO, NU, a.data());
        wo2(2, NO, NU, b.data());
        CCRLE.iter = it;
        newrle(NO, NU, x.data(), y.data(), coef.data());
    }
    std::vector<double> back(static_cast<size_t>(OV));
    ro1(1, NO, NU, back.data());
    EXPECT_EQ(back, t1);
}

TEST_F(CcDiis, RestartFileLayoutAndItsEdgeCases) {
    std::vector<double> w(static_cast<size_t>(T2));
    std::vector<int32_t> iw(static_cast<size_t>(T2));
    auto counts = [&] {
        int32_t h[4];
        rccfl(CCFILE.rest, 1, 2, reinterpret_cast<double*>(h));
        return std::pair<int32_t, int32_t>{h[0], h[1]};
    };
    // Zero T1: C1 = 0, record 2 empty, T2 from record 3.
    std::vector<double> t1(size_t(OV), 0.0), t2(size_t(T2), 0.0);
    t2[0] = 0.5, t2[7] = -1.0e-12, t2[20] = 2.0e-14, t2[35] = -0.25;
    wo1(1, NO, NU, t1.data());
    wo2(1, NO, NU, t2.data());
    wrires(NO, NU, w.data(), iw.data());
    EXPECT_EQ(counts(), (std::pair<int32_t, int32_t>{0, 3}));
    std::vector<double> vals(3);
    std::vector<int32_t> pos(3);
    rrres(3, 3, vals.data(), pos.data());
    EXPECT_EQ(vals, (std::vector<double>{0.5, -1.0e-12, -0.25}));
    EXPECT_EQ(pos, (std::vector<int32_t>{1, 8, 36}));
    // Read back: T1 zero, T2 with the value below 1.0E-13 gone.
    std::fill(w.begin(), w.end(), 9.0);
    wo1(1, NO, NU, w.data());
    wo2(1, NO, NU, w.data());
    reares(NO, NU, w.data(), iw.data());
    std::vector<double> b1(static_cast<size_t>(OV)), b2(static_cast<size_t>(T2));
    ro1(1, NO, NU, b1.data());
    ro2(1, NO, NU, b2.data());
    t2[20] = 0.0;
    EXPECT_EQ(b1, t1);
    EXPECT_EQ(b2, t2);
    // AMPTSH zeroes what was stored below it.
    CCINFO.amptsh = 1.0e-3;
    reares(NO, NU, w.data(), iw.data());
    ro2(1, NO, NU, b2.data());
    t2[7] = 0.0;
    EXPECT_EQ(b2, t2);
    CCINFO.amptsh = 0;

    // An all-zero T2 has no chunk to read; it comes back as zeros over whatever record 1 held.
    std::vector<double> s1(static_cast<size_t>(OV));
    for (int64_t k = 0; k < OV; ++k) s1[size_t(k)] = 0.01 * double(k + 1);
    wo1(1, NO, NU, s1.data());
    std::vector<double> zero(size_t(T2), 0.0);
    wo2(1, NO, NU, zero.data());
    wrires(NO, NU, w.data(), iw.data());
    EXPECT_EQ(counts(), (std::pair<int32_t, int32_t>{int32_t(OV), 0}));
    std::vector<double> junk(size_t(T2), 3.0);
    wo2(1, NO, NU, junk.data());
    reares(NO, NU, w.data(), iw.data());
    ro1(1, NO, NU, b1.data());
    ro2(1, NO, NU, b2.data());
    EXPECT_EQ(b1, s1);
    EXPECT_EQ(b2, zero);
}

TEST_F(CcDiis, RestartAmplitudesFollowTheReadersOrbitalPhases) {
    // Five orbitals (NO = 2 occupied, NU = 3 virtual) over four basis functions, in the phases of
    // the rule; a run holds them with the signs flip[p]. Amplitudes in a run's phases are those of
    // the rule's times the signs of their orbitals.
    const int n = 4, nmo = NO + NU;
    const double rule[nmo][n] = {{0.9, 0.1, 0.0, -0.2},
                                 {-0.3, 0.8, -0.5, 0.0},
                                 {0.0, 0.6, -0.6 - 1.0e-13, 0.1},
                                 {-0.2, 0.1, 0.7, 0.4},
                                 {0.1, 0.0, 0.2, 0.95}};
    std::vector<double> t1(static_cast<size_t>(OV)), t2(static_cast<size_t>(T2));
    for (int64_t k = 0; k < OV; ++k) t1[size_t(k)] = 0.01 * double(k + 1);
    for (int64_t k = 0; k < T2; ++k) t2[size_t(k)] = 0.001 * double(k + 1) * (k % 3 == 0 ? -1 : 1);
    auto phases = [&](const std::vector<int>& flip) {
        std::vector<double> v(size_t(n) * (nmo + 1), 0.0);  // one leading orbital outside the set
        for (int p = 0; p < nmo; ++p)
            for (int m = 0; m < n; ++m) v[size_t(n) * (p + 1) + m] = flip[size_t(p)] * rule[p][m];
        ccphas_set(v.data(), n, n, 1, nmo);
        return std::vector<int>(CCPHAS.sign.begin(), CCPHAS.sign.end());
    };
    auto in_phases = [&](const std::vector<int>& flip, std::vector<double>& a1, std::vector<double>& a2) {
        a1 = t1, a2 = t2;
        for (int a = 0; a < NU; ++a)
            for (int i = 0; i < NO; ++i) a1[size_t(i + NO * a)] *= flip[size_t(i)] * flip[size_t(NO + a)];
        for (int j = 0; j < NO; ++j)
            for (int b = 0; b < NU; ++b)
                for (int a = 0; a < NU; ++a)
                    for (int i = 0; i < NO; ++i)
                        a2[size_t(i + NO * (a + NU * (b + NU * j)))] *=
                            flip[size_t(i)] * flip[size_t(NO + a)] * flip[size_t(NO + b)] * flip[size_t(j)];
    };
    struct Case {
        const char* what;
        std::vector<int> writer, reader;
    };
    const Case cases[] = {
        {"the same phases", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
        {"an occupied orbital turned in the reader", {1, 1, 1, 1, 1}, {1, -1, 1, 1, 1}},
        {"a virtual orbital turned in the writer", {1, 1, -1, 1, 1}, {1, 1, 1, 1, 1}},
        {"every orbital turned in both", {-1, -1, -1, -1, -1}, {1, -1, -1, 1, -1}},
    };
    std::vector<double> w(static_cast<size_t>(T2));
    std::vector<int32_t> iw(static_cast<size_t>(T2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> a1, a2;
        EXPECT_EQ(phases(c.writer), c.writer);  // the sign turns each orbital back to the rule's
        in_phases(c.writer, a1, a2);
        wo1(1, NO, NU, a1.data());
        wo2(1, NO, NU, a2.data());
        wrires(NO, NU, w.data(), iw.data());
        phases(c.reader);
        reares(NO, NU, w.data(), iw.data());
        in_phases(c.reader, a1, a2);
        std::vector<double> b1(static_cast<size_t>(OV)), b2(static_cast<size_t>(T2));
        ro1(1, NO, NU, b1.data());
        ro2(1, NO, NU, b2.data());
        EXPECT_EQ(b1, a1);
        EXPECT_EQ(b2, a2);
    }
}

TEST_F(CcDiis, ChunksOfTheRestartFile) {
    // 8095 values take one record, 8096 one full chunk and one empty one.
    const int64_t c = CCFILE.chunk;
    std::vector<double> v(static_cast<size_t>(c));
    std::vector<int32_t> iv(static_cast<size_t>(c));
    std::iota(iv.begin(), iv.end(), 1);
    for (int64_t k = 0; k < c; ++k) v[size_t(k)] = 1.0 + double(k);
    int64_t r = 2;
    vripakres(r, c - 1, v.data(), iv.data());
    EXPECT_EQ(r, 3);
    r = 5;
    vripakres(r, c, v.data(), iv.data());
    EXPECT_EQ(r, 7);
    std::vector<double> back(static_cast<size_t>(c));
    std::vector<int32_t> ib(static_cast<size_t>(c));
    r = 5;
    reapakres(r, c, back.data(), ib.data());
    EXPECT_EQ(r, 7);
    EXPECT_EQ(back, v);
    EXPECT_EQ(ib, iv);
}

TEST_F(CcDiis, RestartFilesThatDoNotFitStopTheRun) {
    std::vector<double> w(static_cast<size_t>(T2));
    std::vector<int32_t> iw(static_cast<size_t>(T2));
    // No amplitudes on the file at all.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            reares(NO, NU, w.data(), iw.data());
        },
        ::testing::ExitedWithCode(kAbnormal), "CCREST HOLDS NO AMPLITUDES");
    // More doubles than this calculation has, and positions past its end.
    const int32_t head[4] = {0, int32_t(T2 + 1), 0, 0};
    wccfl(CCFILE.rest, 1, 2, reinterpret_cast<const double*>(head));
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            reares(NO, NU, w.data(), iw.data());
        },
        ::testing::ExitedWithCode(kAbnormal), "DOES NOT HOLD THE AMPLITUDES");
    const int32_t head2[4] = {0, 2, 0, 0};
    wccfl(CCFILE.rest, 1, 2, reinterpret_cast<const double*>(head2));
    const double vals[2] = {1.0, 2.0};
    const int32_t pos[2] = {5, int32_t(T2 + 9)};
    wwres(3, 2, vals, pos);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            reares(NO, NU, w.data(), iw.data());
        },
        ::testing::ExitedWithCode(kAbnormal), "DOES NOT HOLD THE AMPLITUDES");
}

}  // namespace
}  // namespace korvid
