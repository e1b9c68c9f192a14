// The split of effective fragments over processes, the pool layout of an FMO run with fragments
// (which process takes which fragments, where the arrays and save areas fall) and where each
// n-mer's induced dipoles start.
#include <gtest/gtest.h>

#include <vector>

#include "core/records/efp.h"
#include "core/records/efpfmo.h"
#include "core/records/fmoinf.h"
#include "efp/efpfmo.h"

namespace korvid {
namespace {

struct Block {
    int count, first, last;
};

TEST(EfpSplit, ContiguousBlocksTheLastProcessesTakeOneMore) {
    struct Case {
        int nfrag, nproc;
        std::vector<Block> want;
    };
    const std::vector<Case> cases = {
        {10, 4, {{2, 1, 2}, {2, 3, 4}, {3, 5, 7}, {3, 8, 10}}},
        // Fewer fragments than processes: rank 0 has none (count 0, first 1, last 0).
        {3, 4, {{0, 1, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}}},
        {8, 4, {{2, 1, 2}, {2, 3, 4}, {2, 5, 6}, {2, 7, 8}}},
        {5, 1, {{5, 1, 5}}},
    };
    for (const Case& c : cases) {
        int next = 1;
        for (int me = 0; me < c.nproc; ++me) {
            Block b{};
            efp_split(c.nfrag, c.nproc, me, b.count, b.first, b.last);
            const Block& w = c.want[size_t(me)];
            EXPECT_EQ(b.count, w.count) << c.nfrag << " on " << c.nproc << ", rank " << me;
            EXPECT_EQ(b.first, w.first) << c.nfrag << " on " << c.nproc << ", rank " << me;
            EXPECT_EQ(b.last, w.last) << c.nfrag << " on " << c.nproc << ", rank " << me;
            // Every fragment once, in order.
            if (b.count > 0) EXPECT_EQ(b.first, next);
            next += b.count;
        }
        EXPECT_EQ(next, c.nfrag + 1);
    }
}

void fragments(int nfrag, int npol, int nrep, int has_repulsion) {
    FRGINF = Frginf{};
    FRGINF.nfrag = nfrag;
    FRGINF.total_pol_pts = npol;
    FRGINF.has_repulsion = has_repulsion;
    for (int i = 1; i <= nfrag; ++i) FRGINF.n_rep_pts[i] = nrep;
    FRGTYP.n_types = 1;
    PAULMO.total_lmo = 0;
    POLTMP.fragtyp_mp2 = 0;
    FMOINF.nbody = 2;
}

TEST(Efpmem, LayoutWithAndWithoutDerivatives) {
    fragments(3, 5, 4, 1);
    int64_t end = 101, len = 0;
    efpmem(0, end, len);
    const Effmop& m = EFFMOP;
    EXPECT_EQ(m.static_field, 101);
    EXPECT_EQ(m.induced_field, 116);
    EXPECT_EQ(m.ind_dip2_conj, 101 + 5 * 15);
    // Energy only: no gradient arrays; the save areas follow the six field and dipole arrays.
    EXPECT_EQ(m.pol_grad, 101 + 6 * 15);
    EXPECT_EQ(m.fmo_force, m.pol_grad);
    EXPECT_EQ(m.fmo_torque, m.pol_grad);
    EXPECT_EQ(EFFMIO.sav_rep_pairs, m.pol_grad);
    // Record 75: two blocks of (R+1)^2 per type pair.
    EXPECT_EQ(EFFMIO.n_rep_pairs, 2 * 25);
    EXPECT_EQ(len, 6 * 15 + 50);
    EXPECT_EQ(end, 101 + len);

    end = 101;
    efpmem(1, end, len);
    EXPECT_EQ(m.fmo_force, m.pol_grad + 6 * 3);
    EXPECT_EQ(m.fmo_torque, m.fmo_force + 3 * 3 * 2);
    EXPECT_EQ(EFFMIO.sav_rep_pairs, m.fmo_torque + 3 * 3 * 2);
    EXPECT_EQ(len, 6 * 15 + 6 * 3 + 2 * 18 + 50);
}

TEST(Efpmem, RepulsionRecordOnlyWhenTheRunHasIt) {
    // One fragment: no pair fits to keep.
    fragments(1, 2, 4, 1);
    int64_t end = 1, len = 0;
    efpmem(0, end, len);
    EXPECT_EQ(EFFMIO.n_rep_pairs, 0);
    EXPECT_EQ(len, 6 * 6);
    // Several fragments without the fitted repulsion (NOEXREP, charges only): never written.
    fragments(4, 0, 3, 0);
    end = 1;
    efpmem(0, end, len);
    EXPECT_EQ(EFFMIO.n_rep_pairs, 0);
    EXPECT_EQ(len, 0);
}

// Two points: point i's dipole component a is base + 10 i + a, the conjugate that plus 100.
void set_dipoles(double base) {
    for (int i = 1; i <= 2; ++i)
        for (int a = 0; a < 3; ++a) {
            EFPPAR.induced_dipole[i][a] = base + 10 * i + a;
            EFPPAR.induced_dipole_conj[i][a] = base + 100 + 10 * i + a;
        }
}

// The dipoles hold base_sum + 10 i + a (conjugates + 100 more).
void expect_dipoles(double base, const char* what) {
    for (int i = 1; i <= 2; ++i)
        for (int a = 0; a < 3; ++a) {
            EXPECT_DOUBLE_EQ(EFPPAR.induced_dipole[i][a], base + 10 * i + a) << what << ", point " << i << " " << a;
            EXPECT_DOUBLE_EQ(EFPPAR.induced_dipole_conj[i][a], base + 100 + 10 * i + a)
                << what << ", point " << i << " " << a;
        }
}

void nmer(int step, int i, int j, int k) {
    FMORUN.istepf = step;
    FMORUN.ifrun = i;
    FMORUN.jfrun = j;
    FMORUN.kfrun = k;
    efp_dipole_start_nmer();
}

TEST(DipoleStart, MonomersFromTheirLastCycleNmersFromTheSum) {
    fragments(2, 2, 0, 0);
    FMOINF.nfg = 3;
    EFPFMO.fmoefp_on = 1;
    // The layer's fragment-only dipoles: base 1.
    set_dipoles(1.0);
    efp_dipole_start_layer();
    // First cycle: every monomer from the layer's, whatever the last n-mer left.
    nmer(2, 1, 0, 0);
    expect_dipoles(1.0, "monomer 1, first cycle");
    set_dipoles(5.0);  // monomer 1 converged
    nmer(2, 2, 0, 0);
    expect_dipoles(1.0, "monomer 2, first cycle");
    set_dipoles(7.0);  // monomer 2 converged
    // Second cycle: monomer 1 from its own.
    nmer(2, 1, 0, 0);
    expect_dipoles(5.0, "monomer 1, second cycle");
    set_dipoles(6.0);  // monomer 1 converged again: this set replaces the first
    // The same n-mer once more (another one-electron step of it) keeps what it has.
    nmer(2, 1, 0, 0);
    expect_dipoles(6.0, "monomer 1 again");
    nmer(2, 2, 0, 0);
    expect_dipoles(7.0, "monomer 2, second cycle");
    set_dipoles(9.0);
    // Pair 1-2: 6 + 9 - 1, each component (the 10 i + a parts too: (6+x) + (9+x) - (1+x)).
    nmer(4, 2, 1, 0);
    for (int i = 1; i <= 2; ++i)
        for (int a = 0; a < 3; ++a) {
            EXPECT_DOUBLE_EQ(EFPPAR.induced_dipole[i][a], 14.0 + 10 * i + a);
            EXPECT_DOUBLE_EQ(EFPPAR.induced_dipole_conj[i][a], 114.0 + 10 * i + a);
        }
    // A pair with a monomer whose SCF did not run here (another group's): the layer's.
    set_dipoles(3.0);
    nmer(4, 3, 1, 0);
    expect_dipoles(1.0, "pair with monomer 3");
    // A pair does not become a monomer's kept set.
    set_dipoles(4.0);
    nmer(2, 2, 0, 0);
    expect_dipoles(9.0, "monomer 2 after the pairs");
    // Steps without an SCF of their own leave the dipoles alone.
    set_dipoles(2.0);
    nmer(6, 1, 2, 0);
    expect_dipoles(2.0, "electrostatic pair");
    // A new layer forgets the monomers.
    set_dipoles(0.5);
    efp_dipole_start_layer();
    nmer(2, 1, 0, 0);
    expect_dipoles(0.5, "monomer 1, new layer");
    EFPFMO.fmoefp_on = 0;
}

TEST(DipoleStart, TrimerFromItsThreeMonomers) {
    fragments(2, 2, 0, 0);
    FMOINF.nfg = 3;
    EFPFMO.fmoefp_on = 1;
    set_dipoles(1.0);
    efp_dipole_start_layer();
    const double conv[3] = {2.0, 4.0, 8.0};
    for (int m = 1; m <= 3; ++m) {
        nmer(2, m, 0, 0);
        set_dipoles(conv[m - 1]);
    }
    // 2 + 4 + 8 - 2 * 1, the 10 i + a parts once.
    nmer(8, 1, 2, 3);
    for (int i = 1; i <= 2; ++i)
        for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(EFPPAR.induced_dipole[i][a], 12.0 + 10 * i + a);
    // Without fragments in the FMO run nothing is touched.
    EFPFMO.fmoefp_on = 0;
    set_dipoles(3.0);
    nmer(2, 1, 0, 0);
    expect_dipoles(3.0, "FMO without fragments");
}

}  // namespace
}  // namespace korvid
