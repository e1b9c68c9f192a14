// The relativistic one-electron pieces on small fixtures: p.V.p against psi4's ao_pvp, the
// Jacobi solver's edge cases, the contraction transform, the kinematic forms and the extended
// S and T.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/pool.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Atom;
using testing_shells::ShellSpec;

TEST(RelJacobi, EdgeCases) {
    // Diagonal input: unit vectors, values sorted ascending.
    {
        // Input is the lower triangle packed by rows, so the diagonal sits at offsets 0, 2 and 5
        // and reads 3, 1, 2. The vectors come back by columns: component i of vector k is v[i + 3
        // * k].
        qreal a[6] = {3, 0, 1, 0, 0, 2};
        qreal v[9], e[3];
        qjacdg(a, v, e, 3, 3);
        EXPECT_EQ(double(e[0]), 1.0);
        EXPECT_EQ(double(e[1]), 2.0);
        EXPECT_EQ(double(e[2]), 3.0);
        // Eigenvalue 1 belongs to basis vector 2.
        EXPECT_EQ(double(v[1 + 0 * 3]), 1.0);
        // Value 2 came from basis vector 3 and value 3 from basis vector 1, so the columns must be
        // permuted along with the sorted values. The entries are exactly +1 because a diagonal
        // matrix needs no rotation.
        EXPECT_EQ(double(v[2 + 1 * 3]), 1.0);
        EXPECT_EQ(double(v[0 + 2 * 3]), 1.0);
    }
    // Two equal diagonals coupled: exactly 45 degrees.
    {
        // The matrix {{2, 0.5}, {0.5, 2}} has the eigenvalues 2 - 0.5 and 2 + 0.5.
        qreal a[3] = {2, 0.5, 2};
        qreal v[4], e[2];
        qjacdg(a, v, e, 2, 2);
        EXPECT_NEAR(double(e[0]), 1.5, 1e-15);
        EXPECT_NEAR(double(e[1]), 2.5, 1e-15);
        // The sign of an eigenvector is arbitrary, hence the absolute value. The comparison can be
        // exact because 1/sqrt(2) formed in the wider type rounds to the nearest double, which is
        // this literal.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(std::fabs(double(v[k])), 0.7071067811865476);
    }
    // 1 x 1.
    {
        // With no off-diagonal element there is nothing to rotate, yet the vector must still be
        // set to 1 and the value copied out.
        qreal a[1] = {-7.25}, v[1], e[1];
        qjacdg(a, v, e, 1, 1);
        EXPECT_EQ(double(e[0]), -7.25);
        EXPECT_EQ(double(v[0]), 1.0);
    }
    // A dense matrix against the library solver.
    {
        const int n = 6;
        std::vector<double> p(n * (n + 1) / 2), pe(n), pv(n * n), wrk(8 * n);
        std::vector<int> iw(n);
        std::vector<qreal> q(p.size()), qv(n * n), qe(n);
        // The chained assignment stores the double value in q first and copies it to p, so both
        // solvers start from identical numbers. Adding i to the diagonal of 1/(i+j+1) keeps the
        // eigenvalues well apart.
        for (int i = 0, k = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++k) p[k] = q[k] = 1.0 / (i + j + 1) + (i == j ? i : 0);
        int ierr = 0;
        gldiag(n, n, n, p.data(), wrk.data(), pe.data(), pv.data(), ierr, iw.data());
        qjacdg(q.data(), qv.data(), qe.data(), n, n);
        // Comparing index by index relies on both solvers sorting in the same ascending order.
        // Vectors are left out, being defined up to a sign.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(double(qe[i]), pe[i], 1e-13);
    }
}

// contract_packed forms C^T A C on packed triangles. C is stored by columns with the uncontracted
// index running fastest, and the last argument is 1 for a symmetric matrix and -1 for an
// antisymmetric one.
TEST(RelContram, UnitMatrixLeavesMatrixUnchanged) {
    const int n = 3;
    std::vector<double> c(n * n, 0.0), a = {1, 2, 3, 4, 5, 6}, out(6);
    for (int i = 0; i < n; ++i) c[i + n * i] = 1;
    contract_packed(c.data(), n, n, a.data(), out.data(), 1);
    EXPECT_EQ(out, a);
    // Antisymmetric kind: elements below 1e-10 become 0.
    std::vector<double> z = {0, 1e-12, 0, 0.5, -2, 0};
    // Offsets 1, 3 and 4 are the elements (2,1), (3,1) and (3,2). The 1e-12 lies under the cutoff
    // and must become an exact zero, while 0.5 and -2 pass through with their signs.
    contract_packed(c.data(), n, n, z.data(), out.data(), -1);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[3], 0.5);
    EXPECT_EQ(out[4], -2.0);
    // A real contraction: two functions summed into one.
    std::vector<double> c2 = {1, 2};  // nu = 2, nc = 1
    // Packed, this is A11 = 1, A21 = 0.5, A22 = 3. The off-diagonal element counts twice, so with
    // C = (1, 2) the result is 1 + 2 * (1 * 2 * 0.5) + 4 * 3 = 15.
    std::vector<double> a2 = {1, 0.5, 3}, o2(1);
    contract_packed(c2.data(), 2, 1, a2.data(), o2.data(), 1);
    EXPECT_DOUBLE_EQ(o2[0], 1 + 2 * 2 * 0.5 + 4 * 3);
}

TEST(RelKinematics, NoCancellationAtLargeLightSpeed) {
    // E - c^2 formed as c^2 p^2 / (E + c^2): at c = 1e6 the difference form loses digits.
    const double c = 1.0e6, c2 = c * c;
    for (double p2 : {0.7, 2.345678, 13.1}) {
        const double e = c * std::sqrt(p2 + c2);
        // Expansion of c sqrt(p^2 + c^2) - c^2 to second order; the next term, p^6 / (16 c^4), is
        // of order 1e-22 or below relative to the first and cannot be seen in double precision.
        const double exact = p2 / 2 - p2 * p2 / (8 * c2);
        EXPECT_NEAR(kinetic_energy(p2, c2, e), exact, 1e-14 * exact);
        // Near 1e12 neighbouring doubles are about 1.2e-4 apart, so the plain difference is a
        // multiple of that step. A new p2 must not make the exact value fall on such a multiple:
        // p2 = 1 gives 0.5, which the difference reproduces, and this check would fail.
        EXPECT_GT(std::fabs((e - c2) - exact), 1e-6);  // what the difference would give
    }
}

// The fixture of pvp_psi4.in: O with s, p, d primitives and H with s, p primitives.
int pvp_fixture() {
    // These switches are global and change the component normalisation, so they are set before the
    // basis is built instead of being taken over from whatever test ran earlier.
    OUTPUT.normf = 0;
    OUTPUT.normp = 0;
    // The functions come out as 1 O s, 2-4 O p, 5-10 O d (six Cartesian components), 11 H s and
    // 12-14 H p, 14 in total. Each ShellSpec starts with the atom number and the shell type, 1 for
    // s, 2 for p and 3 for d.
    return testing_shells::build({{8.0, 0, 0, 0}, {1.0, 0, 1.4, 1.1}},
                                 {ShellSpec{1, 1, {5.0}, {1.0}, {}}, ShellSpec{1, 2, {1.2}, {1.0}, {}},
                                  ShellSpec{1, 3, {0.8}, {1.0}, {}}, ShellSpec{2, 1, {0.5}, {1.0}, {}},
                                  ShellSpec{2, 2, {0.9}, {1.0}, {}}});
}

TEST(RelPvp, AgreesWithPsi4) {
    // psi4 1.3.2 ao_pvp / sqrt(S_ii S_jj), from pvp_psi4.in (the ratio is free of the component
    // normalisation conventions).
    static const double ref[] = {
    -2.938846979289691e+02, 0.000000000000000e+00, -7.036312234806357e+01, 9.929988951743695e-03,
    0.000000000000000e+00, -7.059747332032836e+01, 7.802134176370016e-03, 0.000000000000000e+00,
    -1.841329067794855e-01, -7.050779820339032e+01, 1.980381432234244e+01, 0.000000000000000e+00,
    1.202655338306690e-02, 9.449434800981166e-03, -2.439686443890001e+01, 1.983054899155100e+01,
    0.000000000000000e+00, -5.107713848252936e-01, -3.972913160981721e-02, 3.422056856910652e+00,
    -2.477932744870307e+01, 1.982031888853752e+01, 0.000000000000000e+00, -2.661374879684600e-02,
    -3.825020448075783e-01, 3.419091394236990e+00, 3.413265555004162e+00, -2.462778206930649e+01,
    0.000000000000000e+00, -3.985509837465384e-01, 0.000000000000000e+00, 0.000000000000000e+00,
    0.000000000000000e+00, 0.000000000000000e+00, 0.000000000000000e+00, -4.199873655224235e+01,
    0.000000000000000e+00, -3.131472015151373e-01, 0.000000000000000e+00, 0.000000000000000e+00,
    0.000000000000000e+00, 0.000000000000000e+00, 0.000000000000000e+00, -2.215551031627197e-01,
    -4.189083633966310e+01, 3.638313280860078e-02, 0.000000000000000e+00, -3.983269771820402e-01,
    -4.654779503419620e-01, 1.054660174512833e-02, -2.752095916239416e-01, -2.637581644046533e-01,
    0.000000000000000e+00, 0.000000000000000e+00, -4.221354230693020e+01, -3.500760660824282e-02,
    0.000000000000000e+00, -5.710269715274899e+00, -4.486640490573135e+00, 9.302616533119448e-01,
    -3.276794470822975e+00, -1.666951566179512e+00, 0.000000000000000e+00, 0.000000000000000e+00,
    -5.725370323589306e+00, -7.599105970523137e+00, 0.000000000000000e+00, -3.793946842171105e+00,
    0.000000000000000e+00, 0.000000000000000e+00, 0.000000000000000e+00, 0.000000000000000e+00,
    0.000000000000000e+00, -8.820068268000313e+00, -6.930053639143100e+00, 0.000000000000000e+00,
    0.000000000000000e+00, -2.460206083140915e+01, -4.280812049153644e-02, 0.000000000000000e+00,
    1.135989025303644e+01, 1.190658628909164e+01, -1.044240110003957e+00, 2.072422984859680e+00,
    7.167215407181281e+00, 0.000000000000000e+00, 0.000000000000000e+00, 1.117151129158350e+01,
    2.504512472475114e+00, 0.000000000000000e+00, -2.623178113753686e+01, -3.363495181477792e-02,
    0.000000000000000e+00, 1.190658628909165e+01, 5.561228099258044e+00, -8.204743721459661e-01,
    9.630469013362525e+00, -2.370753133901760e+00, 0.000000000000000e+00, 0.000000000000000e+00,
    5.402589891856305e+00, 1.967831228373304e+00, 0.000000000000000e+00, -1.280494526243205e+00,
    -2.560816367345738e+01,
    };
    const int n = pvp_fixture();
    // A fatal check, because the loop below reads n(n+1)/2 = 105 entries of the fixed table and a
    // larger n would run past its end.
    ASSERT_EQ(n, 14);
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> pvp(l2), s(l2);
    int monomer = -1;
    pvpint(pvp.data(), l2, 0, monomer);
    // The argument went in as -1, so the 0 shows that pvpint assigns it.
    EXPECT_EQ(monomer, 0);
    // Null pointers stand for the matrices not wanted. The overlap must come from the same basis
    // as pvp, since its diagonal supplies the divisors.
    one_electron_matrices(nullptr, s.data(), nullptr, nullptr, l2);
    // Here i counts from 0, so the diagonal element is at i(i+1)/2 + i; i = 2 gives offset 5.
    auto d = [&](int i) { return std::sqrt(s[size_t(i) * (i + 1) / 2 + i]); };
    // The tolerance is relative for references above 1 in size and absolute below, so the many
    // zeros of the table are held to 1e-10 and the element of about -294 to about 3e-8.
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k)
            EXPECT_NEAR(pvp[k] / (d(i) * d(j)), ref[k], 1e-10 * std::max(1.0, std::fabs(ref[k]))) << i + 1 << "," << j + 1;
}

TEST(RelPvp, SharesGiveTheWholeMatrix) {
    // Three processes by turn: the shares are disjoint and add up to the matrix of one process.
    const int n = pvp_fixture();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> whole(l2), sum(l2, 0.0), part(l2);
    pvp_share(whole.data(), l2, 1, 0, false);
    for (int me = 0; me < 3; ++me) {
        // The same buffer is used for each process without clearing it here, so pvp_share has to
        // overwrite the whole triangle, with zeros for the elements that belong to other shares.
        pvp_share(part.data(), l2, 3, me, false);
        int nonzero = 0;
        for (int64_t k = 0; k < l2; ++k) {
            // An element counts as computed twice when it is nonzero both in this share and in the
            // sum of the earlier ones, so the test has to come before the addition below.
            if (part[k] != 0.0 && sum[k] != 0.0) ADD_FAILURE() << "element " << k << " computed twice";
            nonzero += part[k] != 0.0;
            sum[k] += part[k];
        }
        EXPECT_GT(nonzero, 0);
    }
    for (int64_t k = 0; k < l2; ++k) EXPECT_NEAR(sum[k], whole[k], 1e-12 * std::max(1.0, std::fabs(whole[k])));
}

struct RelFixture {
    int n;
    int64_t l2;
    std::vector<double> h, s, t, v, pvp;
};
// Builds the basis and its matrices, then resets RELWFN to a Douglas-Kroll setup with the given
// light speed. A test that needs another method or setting must change RELWFN after this call, or
// the reset discards it.
RelFixture rel_fixture(double clight) {
    RelFixture f;
    f.n = pvp_fixture();
    f.l2 = int64_t(f.n) * (f.n + 1) / 2;
    f.h.resize(f.l2), f.s.resize(f.l2), f.t.resize(f.l2), f.v.resize(f.l2), f.pvp.resize(f.l2);
    one_electron_matrices(f.h.data(), f.s.data(), f.t.data(), nullptr, f.l2);
    // The potential is not computed by itself: h holds T + V, so V is the difference.
    for (int64_t k = 0; k < f.l2; ++k) f.v[k] = f.h[k] - f.t[k];
    int monomer = 0;
    pvpint(f.pvp.data(), f.l2, 0, monomer);
    RELWFN = Relwfn{};
    RELWFN.method = Word8("DK");
    RELWFN.clight = clight;
    // Light speed and its square are separate fields and have to be changed together.
    RELWFN.clight2 = clight * clight;
    RELWFN.modeqr = 1;
    CTLOPT.ispher = -1;
    return f;
}
double maxdiff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0;
    for (size_t k = 0; k < a.size(); ++k) m = std::max(m, std::fabs(a[k] - b[k]));
    return m;
}

// Certain orders must coincide: RESC with order 0 up to rounding, order 4 with order 3 and order
// 12 with order 2 to the bit. The lower bounds further down show that neighbouring orders really
// differ, so the equalities are not met by an operator that ignores its order.
TEST(RelOperators, OrderIdentities) {
    RelFixture f = rel_fixture(137.0359895);
    std::vector<double> resc(f.l2), dk0(f.l2), dk2(f.l2), dk3(f.l2), dk4(f.l2), dk12(f.l2), dk1(f.l2);
    resc_operator(resc.data(), nullptr, f.s.data(), f.t.data(), f.v.data(), f.pvp.data(), f.n, 0);
    for (auto [order, out] : {std::pair{0, &dk0}, {1, &dk1}, {2, &dk2}, {3, &dk3}, {4, &dk4}})
        dk_operator(out->data(), nullptr, f.s.data(), f.t.data(), f.v.data(), f.pvp.data(), f.n, 0, order);
    // Capturing starts after the loop, so the text examined holds the output of the order 12 call
    // alone and not that of order 4.
    testing::internal::CaptureStdout();
    dk_operator(dk12.data(), nullptr, f.s.data(), f.t.data(), f.v.data(), f.pvp.data(), f.n, 0, 12);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(maxdiff(resc, dk0), 1e-10);
    EXPECT_EQ(maxdiff(dk3, dk4), 0.0);
    EXPECT_EQ(maxdiff(dk12, dk2), 0.0);
    // The orders differ where they should.
    EXPECT_GT(maxdiff(dk1, dk2), 1e-8);
    EXPECT_GT(maxdiff(dk2, dk3), 1e-12);
    size_t count = 0;
    for (size_t p = out.find("+++++ CURRENTLY, NOT YET IMPLEMENTED +++++"); p != std::string::npos;
         p = out.find("+++++ CURRENTLY, NOT YET IMPLEMENTED +++++", p + 1))
        ++count;
    // One call with an order that is not available prints the notice twice.
    EXPECT_EQ(count, 2u);
}

TEST(RelOperators, LargeLightSpeedGivesTPlusV) {
    // At c = 1e6 every operator is T + V to order 1/c^2 (about 1e-12 relative here), which the
    // difference form E - c^2 would miss by about 1e-4.
    RelFixture f = rel_fixture(1.0e6);
    std::vector<double> out(f.l2), tr(f.l2);
    double hmax = 0;
    for (double x : f.h) hmax = std::max(hmax, std::fabs(x));
    resc_operator(out.data(), tr.data(), f.s.data(), f.t.data(), f.v.data(), f.pvp.data(), f.n, 0);
    // The bound is scaled by the largest element of H, because small elements carry the rounding
    // of the large ones they are transformed with.
    EXPECT_LT(maxdiff(out, f.h), 1e-9 * hmax);
    // The second output is the transformed kinetic energy, which in this limit must return to the
    // plain T.
    EXPECT_LT(maxdiff(tr, f.t), 1e-9 * hmax);
    for (int order : {1, 2, 3}) {
        dk_operator(out.data(), tr.data(), f.s.data(), f.t.data(), f.v.data(), f.pvp.data(), f.n, 0, order);
        EXPECT_LT(maxdiff(out, f.h), 1e-9 * hmax) << order;
    }
}

TEST(RelOperators, CorrectionTimesCSquaredTendsToALimit) {
    // (H(c) - (T + V)) c^2 at c = 2000 and 4000: the 1/c^2 terms agree, the rest is of order
    // (Z/c)^2. The difference form of E - c^2 would add c^4 times the rounding unit here.
    for (int order : {0, 2}) {
        std::vector<std::vector<double>> scaled;
        double big = 0;
        for (double c : {2000.0, 4000.0}) {
            // The operators take no light speed argument; it reaches them through RELWFN, so the
            // fixture is built again for each c.
            RelFixture f = rel_fixture(c);
            std::vector<double> out(f.l2);
            if (order == 0)
                resc_operator(out.data(), nullptr, f.s.data(), f.t.data(), f.v.data(), f.pvp.data(), f.n, 0);
            else
                dk_operator(out.data(), nullptr, f.s.data(), f.t.data(), f.v.data(), f.pvp.data(), f.n, 0, order);
            // If the correction is A/c^2 + B/c^4, this leaves A + B/c^2. Between c = 2000 and c =
            // 4000 the A terms cancel and B times about 1.9e-7 remains, which is what the last
            // check bounds.
            for (int64_t k = 0; k < f.l2; ++k) out[k] = (out[k] - f.h[k]) * c * c;
            for (double x : out) big = std::max(big, std::fabs(x));
            scaled.push_back(out);
        }
        // Makes sure there is a real correction to compare and not just rounding noise magnified
        // by c^2.
        EXPECT_GT(big, 1.0) << order;
        EXPECT_LT(maxdiff(scaled[0], scaled[1]), 1e-3 * big) << order;
    }
}

TEST(RelOperators, RescUnderCheckLeavesH) {
    RelFixture f = rel_fixture(137.0359895);
    // Set after rel_fixture, which would put DK back. Unlike the Douglas-Kroll route, which
    // computes even in a check run, this one must return with H untouched.
    RELWFN.method = Word8("RESC");
    RUNOPT.exetyp = Word8("CHECK");
    std::vector<double> h = f.h;
    rescx(h.data(), f.s.data(), f.t.data(), f.pvp.data(), f.n, f.l2, 0, 0);
    // RUNOPT is global, so the run mode is put back before later tests can see it.
    RUNOPT.exetyp = Word8("RUN");
    EXPECT_EQ(h, f.h);
}

TEST(RelExtended, SAndTAgreeWithDouble) {
    const int n = pvp_fixture();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> s(l2), t(l2);
    std::vector<qreal> qs(l2), qt(l2);
    one_electron_matrices(nullptr, s.data(), t.data(), nullptr, l2);
    qstv_matrices(qs.data(), qt.data(), l2);
    double smax = 0, tmax = 0;
    // Tolerances are taken from the largest element of each matrix, since small elements of the
    // double precision result may come from cancellation and have no full relative accuracy.
    for (int64_t k = 0; k < l2; ++k) smax = std::max(smax, std::fabs(s[k])), tmax = std::max(tmax, std::fabs(t[k]));
    for (int64_t k = 0; k < l2; ++k) {
        EXPECT_NEAR(double(qs[k]), s[k], 1e-14 * smax) << k;
        EXPECT_NEAR(double(qt[k]), t[k], 1e-14 * tmax) << k;
    }
}

TEST(RelExtended, IqtestRefusesANarrowType) {
    EXPECT_LT(double(qepslon(1)), epslon(1.0) / 100);
    testing::internal::CaptureStdout();
    // The epsilon is passed in, so the same routine can be shown the true value of the wide type
    // here and, below, that of a double to provoke the refusal.
    iqtest_with(1, double(qepslon(1)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" 64 BIT EPSILON:"), std::string::npos) << out;
    // A death test matches the message against standard error, so the child process first points
    // descriptor 1 at descriptor 2; the parent keeps its own output. An exit status keeps the low
    // eight bits, and 911 becomes 143.
    EXPECT_EXIT((dup2(2, 1), iqtest_with(1, epslon(1.0))), ::testing::ExitedWithCode(911 & 255),
                "128 BIT PRECISION APPEARS TO BE UNAVAILABLE!");
}

// The NESC passes and the contraction transform read and write the dictionary file.
class RelDictionary : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ::setenv("DICTNRY", (dir_ + "/dict").c_str(), 1);
        OUTPUT = Output{};
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        PAR = Par{};
        RELWFN = Relwfn{};
        // A cleared record table lets a test tell from a zero length that a record has not been
        // written.
        DAIOLN = Daioln{};
        int64_t words = 0;
        setfm(words);
        // The file name is taken from DICTNRY, so the variable has to be set before this call.
        openda(0);
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the dictionary is closed and deleted while its
        // scratch directory still exists.
        closda("DELETE");
        int64_t hw = 0;
        bigfm(hw);
    }
    std::vector<double> rec(int r, int64_t n) {
        std::vector<double> v(n);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), n, r, 0);
        return v;
    }
    testing_util::ScratchDir scratch_{"korvid_rel_"};
    std::string dir_;
};

TEST_F(RelDictionary, HandtrPasses) {
    const int n = pvp_fixture();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> h(l2), s(l2), t(l2), pvp(l2);
    one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2);
    int monomer = 0;
    // This copy serves the expected values below; handtr is not given it and has to form p.V.p
    // itself.
    pvpint(pvp.data(), l2, 0, monomer);
    const double c = 3.0;  // small, so that the corrections are large
    RELWFN.clight = c;
    RELWFN.clight2 = c * c;
    // Record 13 starts as 3T: the kinetic pass leaves 3T - T.
    std::vector<double> t3(l2), v(l2), a(l2), k(l2);
    for (int64_t q = 0; q < l2; ++q) t3[q] = 3 * t[q], v[q] = h[q] - t[q];
    // Both passes work on the dictionary, so records 13 and 12 must be there first. Starting from
    // 3T makes a subtraction, which leaves 2T, distinguishable from a pass that merely stores T or
    // zero.
    dawrit(IOFILE.idaf, IOFILE.dir(), t3.data(), l2, 13, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), s.data(), l2, 12, 0);
    handtr(a.data(), v.data(), k.data(), l2, 1, 0, 0);
    const auto r13 = rec(13, l2);
    for (int64_t q = 0; q < l2; ++q) EXPECT_NEAR(r13[q], 2 * t[q], 1e-12 * std::max(1.0, std::fabs(t[q])));
    // The second pass: H = V + T(record 13) + pVp/(4c^2), S = S + T/(2c^2).
    handtr(a.data(), v.data(), k.data(), l2, 0, 0, 0);
    const auto r11 = rec(11, l2), r12 = rec(12, l2);
    for (int64_t q = 0; q < l2; ++q) {
        // Record 13 still holds the 2T of the first pass, so the kinetic term here is 2T and not
        // T. With c = 3 the divisors are 4c^2 = 36 for p.V.p and 2c^2 = 18 for T in the overlap.
        const double hh = h[q] - t[q] + 2 * t[q] + pvp[q] / (4 * c * c);
        EXPECT_NEAR(r11[q], hh, 1e-10 * std::max(1.0, std::fabs(hh))) << q;
        EXPECT_NEAR(r12[q], s[q] + t[q] / (2 * c * c), 1e-12) << q;
    }
}

TEST_F(RelDictionary, DouglasKrollComputesUnderCheckAndWritesTheRelativisticKineticEnergy) {
    RelFixture f = rel_fixture(137.0359895);
    RUNOPT.exetyp = Word8("CHECK");
    // Copies are handed over because qrelx replaces h by the relativistic Hamiltonian, while f.h
    // must stay as it was.
    std::vector<double> h = f.h, pvp = f.pvp, ref(f.l2), tr(f.l2);
    dk_operator(ref.data(), tr.data(), f.s.data(), f.t.data(), f.v.data(), f.pvp.data(), f.n, 0, 2);
    qrelx(h.data(), f.s.data(), f.t.data(), pvp.data(), f.n, f.l2, 0, 0);
    RUNOPT.exetyp = Word8("RUN");
    // Exact equality holds because qrelx, with the order left at its default by rel_fixture, goes
    // through the same second-order arithmetic as the direct call above.
    EXPECT_EQ(h, ref);
    EXPECT_EQ(rec(11, f.l2), ref);
    const auto r13 = rec(13, f.l2);
    EXPECT_EQ(r13, tr);
    EXPECT_GT(maxdiff(r13, f.t), 1e-4);  // not the non-relativistic kinetic energy
    // The A K factor matrix, twice.
    EXPECT_EQ(rec(RELWFN.base, int64_t(f.n) * f.n), rec(RELWFN.base + 1, int64_t(f.n) * f.n));
}

TEST_F(RelDictionary, HandtrRefusesHShells) {
    testing_shells::build({{1.0, 0, 0, 0}}, {ShellSpec{1, 6, {1.0}, {1.0}, {}}});
    // Shell type 6 is an h shell with 21 Cartesian components, which fixes the size of the packed
    // triangle.
    const int64_t l2 = 21 * 22 / 2;
    std::vector<double> a(l2), v(l2), k(l2);
    EXPECT_EXIT((dup2(2, 1), handtr(a.data(), v.data(), k.data(), l2, 1, 0, 0)), ::testing::ExitedWithCode(911 & 255),
                "HANDTR: CODE IS SPDFG LIMITED");
}

TEST_F(RelDictionary, ContramWithRecord389) {
    // Two uncontracted functions summed into one contracted one; NREC = 0 writes nothing.
    INFOA.num = 1;
    // The matrix going in is over two uncontracted functions and the one coming out over INFOA.num
    // = 1; the stored coefficients therefore take 2 * 1 words.
    RELWFN.nbfs = 2;
    std::vector<double> c = {1, 2};
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), 2, RELWFN.base + 19, 0);
    std::vector<double> a = {1, 0.5, 3}, w(1);
    contram(w.data(), a.data(), 3, 0, 1);
    EXPECT_DOUBLE_EQ(a[0], 15.0);
    EXPECT_DOUBLE_EQ(w[0], 15.0);
    // The length table is indexed by the record number itself, and 0 means nothing was written.
    EXPECT_EQ(DAIOLN.ifilen[11], 0);
    // The first call overwrote a with the contracted result, so the input has to be restored.
    a = {1, 0.5, 3};
    contram(w.data(), a.data(), 3, 11, 1);
    // The record gets the length passed in, 3 words for the uncontracted triangle, although the
    // contracted matrix fills just the first one.
    EXPECT_EQ(DAIOLN.ifilen[11], 3);
    EXPECT_DOUBLE_EQ(rec(11, 1)[0], 15.0);
}

TEST_F(RelDictionary, OnbasKeepsItsEigenpairsAndXForTheGradient) {
    // Eigenvalues 1e-7, 1 and 2 - 1e-7: the first is dropped below the threshold 1e-6.
    const int n = 3;
    // The first two functions overlap by 1 - 1e-7, which gives the eigenvalues 1 - (1 - 1e-7) and
    // 1 + (1 - 1e-7); the third function stands alone with eigenvalue 1.
    const std::vector<double> s0 = {1, 1 - 1e-7, 1, 0, 0, 1};
    const int b = RELWFN.base;
    // The energy run has to come first: both passes share one dictionary, and records left by the
    // gradient run would spoil the check that nothing was written.
    for (const char* runtyp : {"ENERGY", "GRADIENT"}) {
        RUNOPT.runtyp = Word8(runtyp);
        std::vector<double> s = s0, x;
        int nq = 0;
        onbas(s.data(), x, n, nq, 1e-6, false);
        EXPECT_EQ(nq, 2);
        if (std::string(runtyp) == "ENERGY") {
            // Unlike the length table, the directory counts from 0, so record r is at r - 1; -1
            // marks a record without a place in the file.
            for (int r : {b + 7, b + 8, b + 12}) EXPECT_EQ(IOFILE.dir()[r - 1], -1) << r;  // not written
            continue;
        }
        const auto e = rec(b + 7, n), v = rec(b + 8, n * n), xs = rec(b + 12, n * n);
        EXPECT_NEAR(e[2], 1e-7, 1e-12);  // the dropped one last
        EXPECT_GT(std::min(e[0], e[1]), 0.99);
        for (int j = 0; j < n; ++j) {
            // S v_j = e_j v_j, and column j of X is v_j / sqrt(e_j).
            const double* vj = &v[size_t(n) * j];
            const double sv[3] = {vj[0] + (1 - 1e-7) * vj[1], (1 - 1e-7) * vj[0] + vj[1], vj[2]};
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(sv[i], e[j] * vj[i], 1e-12) << j;
                // Division uses the stored e[j], not the nominal 1e-7. For the dropped vector
                // 1/sqrt(e) is about 3162, and a rounding error of 1e-16 in e would already shift
                // X by more than this tolerance.
                EXPECT_NEAR(xs[i + size_t(n) * j], vj[i] / std::sqrt(e[j]), 1e-9) << j;
                EXPECT_EQ(xs[i + size_t(n) * j], x[i + size_t(n) * j]);
            }
        }
    }
    RUNOPT.runtyp = Word8("ENERGY");
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// f and g shells: a Z = 35 centre with s, d, f and two g primitives and a hydrogen with s and g,
// the elements of p.V.p and T that couple the g components with every kind of partner on both
// centres, against psi4 1.3.2 ao_pvp and ao_kinetic over the square roots of the overlap diagonal
// (pvpg_psi4.in). Indices 1-based in korvid's component order: 1 s, 2-7 d, 8-17 f, 18-32 g(0.4),
// 33-47 g(6.0), 48 H s, 49-63 H g(0.9).
TEST(RelPvp, FAndGShellsAgreeWithPsi4) {
    struct Case {
        int i, j;
        double pvp, kin;
    };
    // Some rows have a zero kinetic part but a nonzero p.V.p. For (26, 16), a g and an f component
    // on the same centre, parity removes T and the contribution of that nucleus, so the value
    // tests the attraction of the hydrogen nucleus alone.
    static const Case cases[] = {
        {26, 20, -1.031658288580264e-01, 0.000000000000000e+00},
        {32, 23, -7.971148949233006e+00, 2.683281572999748e-01},
        {43, 42, -4.209409170791761e-01, 3.333333333333329e-01},
        {34, 27, 7.691078736021183e+00, -1.014388846812268e-01},
        {26, 16, -3.570005420977070e-01, 0.000000000000000e+00},
        {43, 3, 6.633724822068567e+01, -6.453351515940841e-01},
        {44, 1, 2.006562301945443e+02, -3.583934704692159e-01},
        {10, 9, 8.195686525901215e-02, 0.000000000000000e+00},
        {48, 29, -7.596582311422655e+00, 2.595877477151605e-01},
        {48, 39, -1.002721591176363e+01, 5.607637804384518e-02},
        {60, 30, 8.210306342398205e-01, -2.727349747841397e-02},
        {63, 38, 8.826497980030814e+01, -7.447531688573976e-01},
        {50, 49, 7.358546218120331e+00, -1.928571428571428e-01},
        {59, 14, 1.819348685422328e+00, -3.823473975950827e-02},
        {61, 7, -7.242535274468413e+00, 9.933620630099672e-02},
        {55, 1, -1.269779009869781e+02, 9.821540517198969e-01},
        {47, 47, -3.030142752397120e+03, 2.500000000000000e+01},
        {63, 63, -1.491415523318924e+02, 3.750000000000000e+00},
    };
    OUTPUT.normf = 0;
    OUTPUT.normp = 0;
    const int n = testing_shells::build({{35.0, 0, 0, 0}, {1.0, 0, 1.4, 1.1}},
                                        {ShellSpec{1, 1, {5.0}, {1.0}, {}}, ShellSpec{1, 3, {0.8}, {1.0}, {}},
                                         ShellSpec{1, 4, {0.5}, {1.0}, {}}, ShellSpec{1, 5, {0.4}, {1.0}, {}},
                                         ShellSpec{1, 5, {6.0}, {1.0}, {}}, ShellSpec{2, 1, {0.5}, {1.0}, {}},
                                         ShellSpec{2, 5, {0.9}, {1.0}, {}}});
    // The shells contribute 1 + 6 + 10 + 15 + 15 + 1 + 15 functions. The indices in the table
    // depend on this order, so a change to the shell list means new indices.
    ASSERT_EQ(n, 63);
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> pvp(l2), s(l2), t(l2);
    int monomer = -1;
    pvpint(pvp.data(), l2, 0, monomer);
    one_electron_matrices(nullptr, s.data(), t.data(), nullptr, l2);
    auto at = [](const std::vector<double>& m, int i, int j) {
        // Just the lower triangle is stored, and the matrices read here are symmetric, so the
        // indices may come in either order.
        if (i < j) std::swap(i, j);
        return m[size_t(i) * (i - 1) / 2 + j - 1];
    };
    auto d = [&](int i) { return std::sqrt(at(s, i, i)); };
    for (const Case& c : cases) {
        const double norm = d(c.i) * d(c.j);
        EXPECT_NEAR(at(pvp, c.i, c.j) / norm, c.pvp, 1e-11 * std::max(1.0, std::fabs(c.pvp))) << c.i << "," << c.j;
        // On the diagonal the divisor is S_ii itself, and T_ii / S_ii grows linearly with the
        // exponent: 25 at exponent 6.0 for function 47 and 3.75 at 0.9 for function 63 are both
        // 25/6 times the exponent.
        EXPECT_NEAR(at(t, c.i, c.j) / norm, c.kin, 1e-12 * std::max(1.0, std::fabs(c.kin))) << c.i << "," << c.j;
    }
}

}  // namespace
}  // namespace korvid
