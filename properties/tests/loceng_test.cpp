// The energy localisation's bookkeeping on a made-up UHF wave function: the arrangement of each
// spin's orbitals on record 15, the canonical orbitals back on records 15 and 19 afterwards, the
// localized sets on records 71 and 72 with the excluded orbitals left canonical, one punched $VEC
// group holding both, and the Fock matrix over the localized orbitals on record 285.
#include <algorithm>
#include <cmath>

#include "core/records/optloc.h"
#include "properties/edcomp.h"
#include "properties/local.h"
#include "properties/tests/prop_fixture.h"

namespace korvid::proptest {
namespace {

class ErBookkeeping : public PropFixture {
  protected:
    void SetUp() override {
        PropFixture::SetUp();
        molecule({8.0, 1.0, 1.0}, {{{0, 0, 0}}, {{0, 1.4, 1.0}}, {{0, -1.4, 1.0}}},
                 {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1}});
        open_shell(4, 2);
        // Beta orbitals other than the alpha ones, so that a mix-up of the records shows.
        beta_ = c_;
        for (double& x : beta_) x = -0.5 * x + 0.01;
        put(beta_, 19);
        OPTLOC = Optloc{};
        OPTLOC.nouta = 1;
        OPTLOC.moouta[1] = 2;  // alpha orbital 2 stays out
    }
    Mat col(const Mat& v, int k) const { return Mat(v.begin() + size_t(n_) * k, v.begin() + size_t(n_) * (k + 1)); }
    Mat beta_;
};

TEST_F(ErBookkeeping, RecordsRestoredAndBothSpinsStored) {
    const int n = n_;
    const Mat alpha = c_;
    struct Spin {
        int ispin, nocc, nloc;
        const Mat* canon;
        std::vector<int> order;  // canonical orbital (1-based) of each arranged column
    };
    const std::vector<Spin> spins = {{1, 4, 3, &alpha, {2, 1, 3, 4, 5, 6, 7}},
                                     {2, 2, 2, &beta_, {1, 2, 3, 4, 5, 6, 7}}};
    std::vector<Mat> lmos;
    for (const Spin& sp : spins) {
        SCOPED_TRACE(sp.ispin);
        const int nout = sp.nocc - sp.nloc;
        Mat arranged(size_t(n) * n), eig(n);
        for (int k = 0; k < n; ++k) eig[k] = -1.0 + 0.1 * k;
        Mat fset(size_t(sp.nloc) * (sp.nloc + 1) / 2);
        std::vector<int32_t> idx(sp.nloc);
        locset(sp.ispin, sp.canon->data(), arranged.data(), eig.data(), fset.data(), idx.data(), n, sp.nloc, sp.nocc);
        for (int k = 0; k < n; ++k) EXPECT_EQ(col(arranged, k), col(*sp.canon, sp.order[k] - 1)) << "column " << k;
        EXPECT_EQ(get(size_t(n) * n, 15), arranged) << "the transformation reads the arrangement from record 15";
        if (sp.ispin == 2) {
            EXPECT_EQ(get(size_t(n) * n, 19), alpha) << "alpha orbitals kept on record 19";
        }
        for (int k = 0; k < sp.nloc; ++k) EXPECT_EQ(fset[size_t(k) * (k + 1) / 2 + k], eig[idx[k] - 1]);
        // A made-up localisation of the block: a plane rotation of its first two columns.
        const double c = std::cos(0.3), s = std::sin(0.3);
        Mat t(size_t(sp.nloc) * sp.nloc, 0.0);
        for (int k = 0; k < sp.nloc; ++k) t[k + size_t(sp.nloc) * k] = 1.0;
        t[0] = t[1 + size_t(sp.nloc)] = c;
        t[1] = s;
        t[size_t(sp.nloc)] = -s;
        Mat lmo(size_t(n) * sp.nloc, 0.0);
        for (int k = 0; k < sp.nloc; ++k)
            for (int m = 0; m < sp.nloc; ++m)
                for (int r = 0; r < n; ++r)
                    lmo[r + size_t(n) * k] += arranged[r + size_t(n) * (nout + m)] * t[m + size_t(sp.nloc) * k];
        Mat out(fset.size());
        locana(t.data(), fset.data(), out.data(), sp.nloc, sp.ispin);
        if (sp.ispin == 1) {
            // T^T diag(eps) T over the set: its trace is kept and the rotated pair couples.
            EXPECT_NEAR(out[0] + out[2] + out[5], fset[0] + fset[2] + fset[5], 1e-14);
            EXPECT_NEAR(out[1], c * s * (fset[2] - fset[0]), 1e-14);
        }
        Mat v(size_t(n) * n);
        locfin(sp.ispin, v.data(), lmo.data(), n, sp.nloc, sp.nocc);
        lmos.push_back(lmo);
        const Mat stored = get(size_t(n) * n, sp.ispin == 1 ? 71 : 72);
        int next = 0;
        for (int k = 0; k < n; ++k) {
            const bool out_k = sp.ispin == 1 && k == 1;
            if (k < sp.nocc && !out_k) {
                EXPECT_EQ(col(stored, k), col(lmo, next++)) << "LMO in canonical column " << k;
            } else {
                EXPECT_EQ(col(stored, k), col(*sp.canon, k)) << "canonical column " << k;
            }
        }
        EXPECT_EQ(get(size_t(n) * n, 15), alpha) << "record 15 holds the canonical alpha orbitals again";
        if (sp.ispin == 2) {
            EXPECT_EQ(get(size_t(n) * n, 19), beta_) << "record 19 the canonical beta ones";
        }
    }
    // Record 285 keeps the alpha set (three orbitals): the smaller beta set did not replace it.
    EXPECT_EQ(get(6, 285).size(), size_t(6));
    // One group: header, $VEC, 4 alpha and 2 beta orbitals of two cards each, $END.
    const std::string p = punch();
    EXPECT_EQ(std::count(p.begin(), p.end(), '$'), 2);
    EXPECT_NE(p.find("ENERGY LOCALIZED ORBITALS\n $VEC\n"), std::string::npos);
    EXPECT_NE(p.find(" 2  2"), std::string::npos);
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 2 + 6 * 2 + 1);
}

}  // namespace
}  // namespace korvid::proptest
