// Closing steps of the open-shell SCF: what is handed on for each way the iterations ended, and
// the records left for later steps.
#include <gtest/gtest.h>

#include <vector>

#include "core/energy.h"
#include "input/contrl.h"
#include "scf/scf.h"
#include "scf/tests/uhf_fixture.h"
#include "scf/uhf.h"
#include "scf/uhf_run.h"

using namespace korvid;
using namespace korvid::uhftest;
using korvid::uhf_detail::UhfEnd;

namespace {

// Builds a finished SCF state by hand, passes it to finish, and checks the globals and dictionary
// records it leaves. Each case opens a fresh dictionary, sets the wave function type, builds the
// run and only then calls finish, because building the run already writes records 14 and 18. The
// first test varies how the iterations ended, the second the kind of wave function. Both change
// the global SCFTYP and set it to RHF when done.
constexpr int n = 5, l2 = n * (n + 1) / 2;

// Needs an open dictionary. The matrices come from fixed seeds and are not a converged solution;
// finish is only expected to store and combine them consistently.
uhf_detail::UhfRun make_run(bool rohf, int na, int nb) {
    uhf_detail::UhfRun r;
    r.rohf = rohf;
    r.label = rohf ? "ROHF" : "UHF";
    r.num = r.nqmt = n;
    r.na = na;
    r.nb = nb;
    r.l2 = l2;
    r.l3 = n * n;
    const Mat s = random_sym(n, 41, 1.0);
    r.s = pack(s, n);
    r.q = inverse_sqrt(s, n);
    r.ca = orbitals(r.q, n, 42);
    // ROHF leaves the beta set empty, since both spins share ca; UHF without beta electrons gets
    // zeros of full size instead.
    r.cb = rohf ? Mat{} : nb > 0 ? orbitals(r.q, n, 43) : Mat(n * n, 0.0);
    r.ea = {-2, -1, -0.5, 0.3, 0.9};
    r.eb = rohf ? Mat{} : nb > 0 ? Mat{-1.9, -0.9, 0.1, 0.4, 1.0} : Mat(n, 0.0);
    r.pa = pack(density(r.ca, n, na), n);
    r.pb = pack(density(rohf ? r.ca : r.cb, n, nb), n);
    r.fa = pack(random_sym(n, 44, -0.4), n);
    r.fb = pack(random_sym(n, 45, 0.1), n);
    for (auto* w : {&r.w1, &r.w2, &r.w3, &r.w4}) w->assign(n * n, 0.0);
    r.v1.assign(8 * n, 0.0);
    r.iv.assign(n, 0);
    r.iter = 7;
    // The Lagrangian is formed from the stored Fock matrices, so they must be in the file before
    // finish runs.
    put(r.fa, 14);
    put(r.fb, 18);
    return r;
}

TEST(UhfEnd, WhatIsHandedOnForEachEnd) {
    struct Case {
        const char* what;
        UhfEnd end;
        double etot;
        double funct;
        bool converged;
        int irest;
    } cases[] = {
        {"converged: the energy is the result", UhfEnd::converged, -75.25, -75.25, true, 0},
        // Stopped for time with one test passed: the energy is printed but is not a result.
        {"almost converged", UhfEnd::almost_converged, -75.25, 0.0, false, 3},
        {"failed", UhfEnd::failed, 0.0, 0.0, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_run(n);
        WFNOPT.scftyp = Word8("UHF");
        uhf_detail::UhfRun r = make_run(false, 3, 2);
        r.end = c.end;
        CONV.etot = c.etot;
        // The values preset here and below differ from what a converged end must leave, so a
        // skipped update shows. For the other ends irest must stay 3.
        RESTAR.irest = 3;
        FUNCT.e = 99;
        SCFSTATE.converged = !c.converged;
        double sz = 0, s2 = 0;
        uhf_detail::finish(r, sz, s2);
        EXPECT_EQ(FUNCT.e, c.funct);
        EXPECT_EQ(SCFSTATE.converged, c.converged);
        EXPECT_EQ(RESTAR.irest, c.irest);
        EXPECT_EQ(CONV.etot, c.etot);
        // Sz is (3 - 2) / 2. The separate alpha and beta orbitals push S^2 above the pure doublet
        // value 0.75, whichever way the run ended.
        EXPECT_DOUBLE_EQ(sz, 0.5);
        EXPECT_GT(s2, 0.75);
    }
    WFNOPT.scftyp = Word8("RHF");
}

TEST(UhfEnd, StoredRecordsOfEachKind) {
    struct Case {
        const char* what;
        bool rohf;
        int na, nb;
    } cases[] = {
        {"UHF", false, 3, 2}, {"ROHF keeps one set for both spins", true, 3, 2}, {"UHF without beta electrons", false, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_run(n);
        WFNOPT.scftyp = Word8(c.rohf ? "ROHF" : "UHF");
        uhf_detail::UhfRun r = make_run(c.rohf, c.na, c.nb);
        r.end = UhfEnd::converged;
        CONV.etot = -1.0;
        // Copied before finish, which receives the run by name and may relabel its orbitals.
        const Mat ca = r.ca, ea = r.ea, pa = r.pa, pb = r.pb, fa = r.fa, fb = r.fb;
        const Mat cb = c.rohf ? ca : r.cb, eb = c.rohf ? ea : r.eb;
        double sz = 0, s2 = 0;
        uhf_detail::finish(r, sz, s2);
        // Orbitals come back with their phases fixed by the labelling; compare densities and energies.
        EXPECT_LT(max_abs_diff(get(l2, 16), pa), 1e-12);
        EXPECT_LT(max_abs_diff(get(l2, 20), pb), 1e-12);
        EXPECT_EQ(get(n, 17), ea);
        EXPECT_EQ(get(n, 21), eb);
        // A density is quadratic in each orbital, so a flipped sign cancels and the comparison
        // sees only the occupied space.
        EXPECT_LT(max_abs_diff(pack(density(get(n * n, 15), n, c.na), n), pa), 1e-12);
        EXPECT_LT(max_abs_diff(pack(density(get(n * n, 19), n, c.nb), n), pb), 1e-12);
        if (c.rohf) {
            EXPECT_EQ(get(n * n, 19), get(n * n, 15));
        }
        if (c.nb == 0) {
            EXPECT_EQ(get(n * n, 19), Mat(n * n, 0.0));
            EXPECT_EQ(get(l2, 20), Mat(l2, 0.0));
            // One alpha electron alone gives Sz = 0.5 and S^2 = 0.5 * 1.5.
            EXPECT_DOUBLE_EQ(s2, 0.75);
        }
        // The Lagrangian from the stored Fock matrices and densities.
        Mat ref = mul(mul(unpack(pa, n), unpack(fa, n), n), unpack(pa, n), n);
        const Mat b = mul(mul(unpack(pb, n), unpack(fb, n), n), unpack(pb, n), n);
        // Each P F P product is symmetric, so packing the lower triangle of the sum loses nothing.
        for (size_t k = 0; k < ref.size(); ++k) ref[k] = -(ref[k] + b[k]);
        EXPECT_LT(max_abs_diff(get(l2, 36), pack(ref, n)), 1e-10);
    }
    WFNOPT.scftyp = Word8("RHF");
}

}  // namespace
