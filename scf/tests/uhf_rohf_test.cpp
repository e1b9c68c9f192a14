// ROHF operator, open-shell Lagrangian and the final ROHF canonicalisation, against products and
// the coupling table worked out here with plain loops.
#include <gtest/gtest.h>

#include <vector>

#include "scf/scf.h"
#include "scf/tests/uhf_fixture.h"
#include "scf/uhf.h"
#include "scf/uhf_run.h"

using namespace korvid;
using namespace korvid::uhftest;

namespace {

constexpr int n = 6;

// The coupling table written out by orbital class (0 closed, 1 open, 2 virtual) for i >= j.
double table(double a, double b, int ci, int cj, const double* k) {
    if (ci == 0) return k[1] * a + k[4] * b;
    if (ci == 1) return cj == 0 ? b : k[2] * a + k[5] * b;
    return cj == 0 ? 0.5 * (a + b) : cj == 1 ? a : k[3] * a + k[6] * b;
}

// R in the orbital basis built here: F' = C^T F C for both spins, combined by class.
Mat reference_operator(const Mat& fa, const Mat& fb, const Mat& c, int na, int nb, const double* k) {
    const Mat a = mul(mul(c, fa, n, true), c, n), b = mul(mul(c, fb, n, true), c, n);
    if (nb == 0) return a;
    auto cls = [&](int i) { return i < nb ? 0 : i < na ? 1 : 2; };
    Mat r(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            r[i + j * n] = r[j + i * n] = table(a[i + j * n], b[i + j * n], cls(i), cls(j), k);
    return r;
}

struct Fixture {
    Mat s, q, c, fa, fb;
    Fixture() {
        s = random_sym(n, 11, 1.0);
        q = inverse_sqrt(s, n);
        c = orbitals(q, n, 12);
        fa = random_sym(n, 13, -0.5);
        fb = random_sym(n, 14, 0.2);
    }
};

TEST(RohfOperator, CouplingTableByOrbitalClass) {
    const Mat a = random_sym(n, 1), b = random_sym(n, 2);
    const double defaults[7] = {0, -0.5, 0.5, 1.5, 1.5, 0.5, -0.5}, zapt[7] = {0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    struct Case {
        const char* what;
        int na, nb;
        const double* k;
    } cases[] = {{"doublet, default coefficients", 4, 3, defaults},
                 {"triplet, all coefficients 1/2", 4, 2, zapt},
                 {"closed shell as ROHF: no open block", 3, 3, defaults}};
    for (const auto& c : cases) {
        Mat r(n * (n + 1) / 2);
        rohf_operator(r.data(), pack(a, n).data(), pack(b, n).data(), c.k, c.na, c.nb, n);
        auto cls = [&](int i) { return i < c.nb ? 0 : i < c.na ? 1 : 2; };
        size_t ij = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++ij)
                EXPECT_DOUBLE_EQ(r[ij], table(a[i + j * n], b[i + j * n], cls(i), cls(j), c.k))
                    << c.what << " at " << i << "," << j;
    }
    // With the default set the diagonal blocks are -Fa/2 + 3Fb/2 (closed) and 3Fa/2 - Fb/2 (virtual).
    Mat r(n * (n + 1) / 2);
    rohf_operator(r.data(), pack(a, n).data(), pack(b, n).data(), defaults, 3, 1, n);
    EXPECT_DOUBLE_EQ(r[0], -0.5 * a[0] + 1.5 * b[0]);
    EXPECT_DOUBLE_EQ(r[n * (n + 1) / 2 - 1], 1.5 * a[n * n - 1] - 0.5 * b[n * n - 1]);
}

TEST(RohfOperator, BasisFunctionFormReproducesTheOrbitalForm) {
    fresh_run(n);
    const Fixture f;
    const double coef[7] = {0, -0.5, 0.5, 1.5, 1.5, 0.5, -0.5};
    std::copy(coef, coef + 7, SCFWFN.rocoef.begin());
    for (auto [na, nb] : {std::pair{4, 2}, std::pair{1, 0}}) {
        SCOPED_TRACE(nb);
        Mat fa = pack(f.fa, n), fb = pack(f.fb, n), w(n * n), x(n * n), v(8 * n);
        const Mat fb0 = fb;
        rofock(fa.data(), fb.data(), w.data(), f.c.data(), v.data(), pack(f.s, n).data(), x.data(), na, nb, 0, n, n,
               n * (n + 1) / 2, n * n, 0);
        const Mat ref = reference_operator(f.fa, f.fb, f.c, na, nb, coef);
        w.resize(n * (n + 1) / 2);
        EXPECT_LT(max_abs_diff(w, pack(ref, n)), 1e-10);
        // C^T FA C over orthonormal C gives the orbital form back.
        const Mat back = mul(mul(f.c, unpack(fa, n), n, true), f.c, n);
        EXPECT_LT(max_abs_diff(back, ref), 1e-10);
        if (nb > 0) {
            EXPECT_LT(max_abs_diff(fb, pack(mul(mul(f.c, f.fb, n, true), f.c, n), n)), 1e-10);
        } else {
            EXPECT_EQ(fb, fb0);
        }
    }
}

TEST(RohfLagrangian, MinusDensityFockDensityOfBothSpins) {
    fresh_run(n);
    const Fixture f;
    const int l2 = n * (n + 1) / 2;
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        const Mat pa = density(f.c, n, 3), pb = closed ? pa : density(f.c, n, 1);
        const Mat fb = closed ? f.fa : f.fb;
        put(pack(f.fa, n), 14);
        put(pack(pa, n), 16);
        put(pack(fb, n), 18);
        put(pack(pb, n), 20);
        Mat fw(l2), pw(l2), w(n * n), v(n);
        rolag(fw.data(), pw.data(), w.data(), v.data(), n, l2, n * n, 0);
        Mat ref = mul(mul(pa, f.fa, n), pa, n);
        const Mat bterm = mul(mul(pb, fb, n), pb, n);
        for (size_t k = 0; k < ref.size(); ++k) ref[k] = closed ? -2 * ref[k] : -(ref[k] + bterm[k]);
        EXPECT_LT(max_abs_diff(get(l2, 36), pack(ref, n)), 1e-10);
    }
}

// After a first-order ROHF iteration FB holds the beta Fock matrix in the orbital basis; the final
// canonicalisation must still use the operator built from both spins over the basis functions.
TEST(RohfFinalCanonicalisation, UsesBothFockMatricesOverTheBasisFunctions) {
    fresh_run(n);
    const Fixture f;
    const double coef[7] = {0, -0.5, 0.5, 1.5, 1.5, 0.5, -0.5};
    std::copy(coef, coef + 7, SCFWFN.rocoef.begin());
    const int na = 4, nb = 2, l2 = n * (n + 1) / 2;
    uhf_detail::UhfRun r;
    r.rohf = true;
    r.num = r.nqmt = n;
    r.na = na;
    r.nb = nb;
    r.l2 = l2;
    r.l3 = n * n;
    r.s = pack(f.s, n);
    r.q = f.q;
    r.ca = f.c;
    r.ea.assign(n, 0.0);
    r.fa = pack(f.fa, n);
    r.fb = pack(f.fb, n);
    for (auto* w : {&r.w1, &r.w2, &r.w3, &r.w4}) w->assign(n * n, 0.0);
    r.v1.assign(8 * n, 0.0);
    r.iv.assign(n, 0);
    put(r.fa, 14);
    put(r.fb, 18);
    // What the last first-order iteration leaves: the alpha matrix restored, FB in the orbital basis.
    Mat w(n * n), x(n * n), v(8 * n), fa_copy = r.fa;
    rofock(fa_copy.data(), r.fb.data(), w.data(), r.ca.data(), v.data(), r.s.data(), x.data(), na, nb, 0, n, n, l2,
           n * n, 0);

    uhf_detail::final_canonical(r);

    std::vector<double> expect;
    eigen(reference_operator(f.fa, f.fb, f.c, na, nb, coef), n, expect);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(r.ea[i], expect[i], 1e-10) << i;
    // New orbitals stay orthonormal and leave FA and FB over the basis functions.
    const Mat ovl = mul(mul(r.ca, f.s, n, true), r.ca, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_NEAR(ovl[i + j * n], i == j ? 1.0 : 0.0, 1e-10);
    EXPECT_EQ(r.fa, pack(f.fa, n));
    EXPECT_EQ(r.fb, pack(f.fb, n));
}

}  // namespace
