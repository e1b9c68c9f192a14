// Valence-bond steps on model integrals (random non-orthogonal orbitals, symmetric two-electron
// integrals of low rank): six electrons in six orbitals, the five singlet Rumer structures (the
// benzene pi problem's shape) and the 175 structures of CASVB(6,6); the integral transformation
// to the group orbitals over a larger function space. Wall seconds per call, best of three.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/structures.h"
#include "vb/symgroup.h"
#include "vb/transform.h"
#include "vb/vbhess.h"
#include "vb/vbscf.h"

using namespace korvid;

namespace {

// Keeps the smallest of three timings, so a slow first call or a passing disturbance does not
// count. The callable runs three times on whatever it captures by reference, so anything one call
// leaves behind is there for the next.
double best_of_three(const std::function<void()>& f) {
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Overlap s and one-electron h as packed lower triangles, and two-electron g as a packed triangle
// over pairs of those. Loops count from 1, so each vector has one word more than its triangle: for
// n = 6 there are 21 pairs, giving 22 words for s and h and 21*22/2 + 1 = 232 for g.
struct Model {
    std::vector<double> s, h, g;
};

// The generator is taken by reference and advanced, so the order of the calls in main fixes the
// numbers each model gets; an added draw changes all later data.
Model model(int n, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    const int J = n * (n + 1) / 2;
    Model m{std::vector<double>(J + 1), std::vector<double>(J + 1), std::vector<double>(size_t(J) * (J + 1) / 2 + 1)};
    std::vector<double> a(size_t(n) * (n + 2));
    for (auto& x : a) x = u(gen);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            double v = 0;
            for (int k = 0; k < n + 2; ++k) v += a[(i - 1) * (n + 2) + k] * a[(j - 1) * (n + 2) + k];
            // A Gram matrix plus the identity is positive definite, so random orbitals cannot
            // become linearly dependent. The diagonal lies between 1 and 2, hence the orbitals are
            // not normalised.
            m.s[ij00(i, j)] = v / (n + 2) + (i == j ? 1.0 : 0.0);
            m.h[ij00(i, j)] = -std::abs(u(gen)) * (i == j ? 2.0 : 0.3);
        }
    // Each g(p,q) is a sum of six products b(p) b(q), so g is symmetric in the pairs, of rank at
    // most 6 and has no negative diagonal element.
    const int naux = 6;
    std::vector<double> b(size_t(naux) * (J + 1));
    for (auto& x : b) x = 0.3 * u(gen);
    for (int p = 1; p <= J; ++p)
        for (int q = 1; q <= p; ++q) {
            double v = 0;
            for (int x = 0; x < naux; ++x) v += b[x * (J + 1) + p] * b[x * (J + 1) + q];
            m.g[ij00(p, q)] = v;
        }
    return m;
}

}  // namespace

int main() {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/vb_steps_bench";
    setvbpath(dir);
    vb_fill_invers();
    yanghui();
    setabl();
    std::mt19937 gen(2026);
    const int nel = 6, ngrp = 6;
    const Model m = model(ngrp, gen);
    std::vector<std::vector<int32_t>> rumer;
    rumervb(nel, 0, {1, 2, 3, 4, 5, 6}, 20000, rumer);
    std::vector<int32_t> str;
    // The structures are laid end to end in one flat array, the form in which the kernels take
    // them together with the count nstr.
    for (const auto& r : rumer) str.insert(str.end(), r.begin(), r.end());
    const int nstr = int(rumer.size());
    std::vector<double> c(nstr, 1.0);
    const GroupStructures cas = setcasvb(nel, 0, ngrp, 2, "$02", false);
    std::vector<double> ccas(cas.count, 1.0);
    const BrillouinTable bt = britab(ngrp, ngrp);
    // Called once ahead of the timings, so that first-time work on the tables does not fall into
    // the figures below.
    ensure_tables(nel, 0);
    std::printf("%-52s %12s\n", "step", "seconds");
    std::printf("%-52s %12.6f\n", "MAP file 6 electrons, 2S = 0 (load)", best_of_three([&] {
                    // Emptying the table in memory makes each repeat fill it again; otherwise
                    // later repeats would start with what the one before had left.
                    LTAB = Ltab{};
                    ensure_tables(nel, 0);
                }));
    std::printf("%-52s %12.6f\n", "vbmatr, 5 Rumer structures",
                best_of_three([&] { vbmatr(nel, 0, ngrp, nstr, str, c, m.s, m.h, m.g, 4000000); }));
    std::printf("%-52s %12.6f\n", "vbmatr, CASVB(6,6) 175 structures",
                best_of_three([&] { vbmatr(nel, 0, ngrp, cas.count, cas.table, ccas, m.s, m.h, m.g, 4000000); }));
    std::printf("%-52s %12.6f\n", "vbhess gradient, 5 structures, 30 rotations",
                best_of_three([&] { vbhess(nel, 0, nstr, str, c, ngrp, bt, ngrp, m.s, m.h, m.g, 1, 4000000); }));
    std::printf("%-52s %12.6f\n", "vbhess gradient and Hessian, 5 structures",
                best_of_three([&] { vbhess(nel, 0, nstr, str, c, ngrp, bt, ngrp, m.s, m.h, m.g, 2, 4000000); }));
    for (int nbf : {30, 66}) {
        // Model and coefficients are built outside the timed call, so only the transformation is
        // measured.
        const Model big = model(nbf, gen);
        std::vector<double> cc(size_t(nbf) * ngrp);
        for (auto& x : cc) x = std::uniform_real_distribution<double>(-1, 1)(gen);
        char label[64];
        std::snprintf(label, sizeof label, "trann2e %d functions to 6 orbitals", nbf);
        std::printf("%-52s %12.6f\n", label, best_of_three([&] { trann2e(nbf, ngrp, big.g, cc); }));
    }
    VbscfResult r;
    // r is overwritten by each repeat, so the printed pass count is that of the last run, while t
    // is the time of the fastest.
    const double t = best_of_three([&] { r = vbscf_core(nel, 0, ngrp, nstr, str, c, m.s, m.h, m.g, 1e-6, 30, true, 2); });
    std::printf("%-52s %12.6f  (%d passes)\n", "vbscf_core, 5 structures, 6 orbitals", t, r.passes);
    return 0;
}
