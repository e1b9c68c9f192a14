// The snapshot of the placed fragment state and the temperature schedule of $GLOBOP.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "efp/efp.h"
#include "runtypes/runtypes.h"

namespace korvid {
namespace {

// Two fragments (3 and 2 multipole points, 2 and 1 polarisable points, one repulsive point each)
// beside two quantum atoms, every placed value distinct.
void place_two_fragments() {
    // Starts from a zeroed record, so counts from an earlier test cannot leak in. The totals are
    // set by hand and must stay the sums of the per-fragment counts: 3 + 2 = 5, 2 + 1 = 3, 1 + 1 =
    // 2.
    FRGINF = Frginf{};
    FRGINF.nfrag = 2;
    FRGINF.n_mult_pts[1] = 3, FRGINF.n_mult_pts[2] = 2, FRGINF.total_mult_pts = 5;
    FRGINF.n_pol_pts[1] = 2, FRGINF.n_pol_pts[2] = 1, FRGINF.total_pol_pts = 3;
    FRGINF.n_rep_pts[1] = 1, FRGINF.n_rep_pts[2] = 1, FRGINF.total_rep_pts = 2;
    POLTMP.fragtyp_mp2 = 0;
    EFPMP2.fragtyp_mp2new = 0;
    CTLOPT.coordcod = 1;
    INFOA.nat = 2;
    double v = 0.1;
    // Repeatable sequence: v is held by reference, so each call continues from the last value (0.1
    // gives -0.02, then -0.224). Draws lie between -3.5 and 2.5, so the + 6.0 below puts the atoms
    // between 2.5 and 8.5.
    auto next = [&] { return v = std::fmod(v * 1.7 + 0.31, 3.0) - 0.5; };
    for (int i = 1; i <= 2; ++i)
        for (double& x : INFOA.c[i]) x = next() + 6.0;
    for (int g = 1; g <= 5; ++g) {
        // Point 4 has no mass; the others get 2, 3, 4 and 6.
        FRGMSS.mult_mass[g] = g == 4 ? 0.0 : 1.0 + g;
        for (double& x : EFMULT.mult_xyz[g]) x = next();
        for (double& x : EFMULT.mult_dipole[g]) x = next();
        for (double& x : EFMULT.mult_quad[g]) x = next();
        for (double& x : EFMULT.mult_oct[g]) x = next();
    }
    for (int g = 1; g <= 3; ++g) {
        for (double& x : EFPPAR.pol_xyz[g]) x = next();
        for (double& x : EFPPAR.pol_tensor[g]) x = next();
    }
    for (int g = 1; g <= 2; ++g)
        for (double& x : REPPAR.rep_xyz[g]) x = next();
    // Comes last, once masses and coordinates are in place. No line here assigns FGRAD.efcent,
    // which everything() reads.
    efcm();
}

// Flattens the placed state for exact comparison. The loop bounds repeat the counts of
// place_two_fragments() and must change with them. It gives 164 values against 158 in the
// snapshot: the 6 of FGRAD.efcent are not in the snapshot's tally, yet must also match after a
// restore.
std::vector<double> everything() {
    std::vector<double> s;
    for (int i = 1; i <= 2; ++i) s.insert(s.end(), INFOA.c[i].begin(), INFOA.c[i].end());
    for (int g = 1; g <= 5; ++g)
        for (auto* a : {EFMULT.mult_xyz[g].data(), EFMULT.mult_dipole[g].data()}) s.insert(s.end(), a, a + 3);
    for (int g = 1; g <= 5; ++g) {
        s.insert(s.end(), EFMULT.mult_quad[g].begin(), EFMULT.mult_quad[g].end());
        s.insert(s.end(), EFMULT.mult_oct[g].begin(), EFMULT.mult_oct[g].end());
    }
    for (int g = 1; g <= 3; ++g) {
        s.insert(s.end(), EFPPAR.pol_xyz[g].begin(), EFPPAR.pol_xyz[g].end());
        s.insert(s.end(), EFPPAR.pol_tensor[g].begin(), EFPPAR.pol_tensor[g].end());
    }
    for (int g = 1; g <= 2; ++g) s.insert(s.end(), REPPAR.rep_xyz[g].begin(), REPPAR.rep_xyz[g].end());
    for (int k = 1; k <= 2; ++k) s.insert(s.end(), FGRAD.efcent[k].begin(), FGRAD.efcent[k].end());
    return s;
}

TEST(GlobopSnapshot, RestoreUndoesMovesOfEveryFragmentExactly) {
    place_two_fragments();
    const std::vector<double> before = everything();
    const std::vector<double> snap = stcor();
    // 3 per atom, 22 per multipole point, 12 per polarisable point, 3 per repulsive point.
    EXPECT_EQ(snap.size(), size_t(3 * 2 + 22 * 5 + 12 * 3 + 3 * 2));
    rstcor(snap);
    EXPECT_EQ(everything(), before);  // restore right after the store: bit for bit

    const double t1[3] = {0.3, -0.2, 0.7}, r1[3] = {0.4, 0.1, -0.9};
    const double t2[3] = {-1.1, 0.5, 0.2}, r2[3] = {-0.3, 0.8, 0.6};
    efdspl(1, t1, r1);
    efdspl(2, t2, r2);
    // The two efdspl calls address the fragments, so an atom is shifted by hand to exercise the
    // atoms' part of the snapshot.
    for (double& x : INFOA.c[1]) x += 0.05;
    // If nothing had moved, the final comparison would pass without testing the restore, so the
    // test stops here.
    ASSERT_NE(everything(), before);
    rstcor(snap);
    EXPECT_EQ(everything(), before);
}

// A second-model fragment's basis centre and orbital centroid move with it and come back with
// the snapshot.
TEST(GlobopSnapshot, RestoresTheCentresOfSecondModelFragments) {
    place_two_fragments();
    // Both fragments share type 1, which is why n_ao_centers[1] = 1 alone accounts for two basis
    // centres in the expected size. The centres and centroids add 12 values, 158 + 12 = 170.
    FRGTYP.frag_type[1] = FRGTYP.frag_type[2] = 1;
    EFPBAS.n_ao_centers[1] = 1;
    PAULMO.n_lmo[1] = PAULMO.n_lmo[2] = 1;
    EFPBAS.ao_center_xyz[1] = {0.2, 0.1, 0.0};
    EFPBAS.ao_center_xyz[2] = {1.2, 0.4, 5.0};
    PAULMO.lmo_centroid[1] = {0.1, -0.3, 0.2};
    PAULMO.lmo_centroid[2] = {0.9, 0.2, 5.3};
    // everything() does not read these two arrays, so they need their own flattening.
    auto centres = [] {
        std::vector<double> v;
        for (int g = 1; g <= 2; ++g) {
            v.insert(v.end(), EFPBAS.ao_center_xyz[g].begin(), EFPBAS.ao_center_xyz[g].end());
            v.insert(v.end(), PAULMO.lmo_centroid[g].begin(), PAULMO.lmo_centroid[g].end());
        }
        return v;
    };
    const std::vector<double> before = centres();
    const std::vector<double> snap = stcor();
    EXPECT_EQ(snap.size(), size_t(3 * 2 + 22 * 5 + 12 * 3 + 3 * 2 + 2 * 3 + 2 * 3));
    const double t[3] = {0.3, -0.2, 0.7}, r[3] = {0.4, 0.1, -0.9};
    efdspl(1, t, r);
    efdspl(2, t, r);
    ASSERT_NE(centres(), before);
    rstcor(snap);
    EXPECT_EQ(centres(), before);
    // These records are global and place_two_fragments() does not reset them, so the counts are
    // cleared for the tests that follow.
    EFPBAS.n_ao_centers[1] = 0;
    PAULMO.n_lmo[1] = PAULMO.n_lmo[2] = 0;
}

TEST(GlobopSnapshot, LeavesOutTheAtomsOfAFragmentOnlyRun) {
    place_two_fragments();
    // INFOA.nat is still 2: the option, not the atom count, drops the 6 atom values, 158 - 6 =
    // 152.
    CTLOPT.coordcod = 4;
    EXPECT_EQ(stcor().size(), size_t(22 * 5 + 12 * 3 + 3 * 2));
    CTLOPT.coordcod = 1;
}

TEST(GlobopSchedule, TemperaturesFromTempiTempfAndNtemps) {
    struct Case {
        double tempi, tempf;
        int ntemps;
        double gamr, tempf_out;
        int ntemps_out, constant_t;
    };
    // TEMPF = 0 and NTEMPS = 1 act as "not given". Four temperatures make three steps, 0.95^3 =
    // 0.857375, so TEMPF is 17147.5. From 20000 to 1000 the logarithms' ratio is 58.4, truncated
    // to 58, plus 1 = 59. Three temperatures from 1000 to 100 make two steps of sqrt(0.1): 1000,
    // 316.2, 100. Only the first case sets constant_t; equal nonzero ends do not.
    const Case cases[] = {
        {20000, 0, 1, 1.0, 0, 1, 1},                          // the defaults: one temperature, held
        {20000, 0, 4, 0.95, 20000 * 0.857375, 4, 0},          // TEMPF from 0.95 per step
        {500, 500, 1, 0.95, 500, 1, 0},                       // TEMPF = TEMPI: trunc(0) + 1
        {20000, 1000, 1, 0.95, 1000, 59, 0},                  // NTEMPS from ln 0.05 / ln 0.95
        {1000, 100, 3, std::sqrt(0.1), 100, 3, 0},            // GAMR from the two ends
    };
    for (const Case& c : cases) {
        // A fresh input for each case, because globop_schedule writes its results over the fields
        // it reads.
        GlobopInput in;
        in.status = 1;
        in.mcmin = 0;
        in.tempi = c.tempi, in.tempf = c.tempf, in.ntemps = c.ntemps;
        globop_schedule(in, 4);
        EXPECT_NEAR(in.gamr, c.gamr, 1e-14) << c.tempi << " " << c.tempf << " " << c.ntemps;
        EXPECT_NEAR(in.tempf, c.tempf_out, 1e-9);
        EXPECT_EQ(in.ntemps, c.ntemps_out);
        EXPECT_EQ(in.constant_t, c.constant_t);
        EXPECT_EQ(in.irand, 3);  // RAND3 by default
    }
}

}  // namespace
}  // namespace korvid
