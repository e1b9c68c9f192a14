// Near-field part of the multipole SCF gradient: the derivative integrals over exactly the
// primitive pairs of near distributions, walked box by box as the near-field Fock build walks them.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/cpu.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmm/gradient.h"
#include "fmm/near.h"
#include "fmm/walks.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

void ledshl(int i, int j, const std::vector<std::pair<int, int>>& prims, double tol, double pcut,
            std::vector<PrimPair>& out) {
    out.clear();
    const int si = NSHEL.kstart[size_t(i)] - 1, sj = NSHEL.kstart[size_t(j)] - 1;
    PrimPair r;
    for (const auto& [g, h] : prims) {
        if (prim_pair_record(i, j, si + g, sj + h, tol, pcut, r)) out.push_back(r);
        if (i == j && h < g && prim_pair_record(i, j, si + h, sj + g, tol, pcut, r)) out.push_back(r);
    }
}

namespace {

constexpr double kTwoPi25 = 34.98683665525;
// Quartet screens: the Schwarz product, then the product times the largest density factor.
constexpr double kT1 = 1.0e-10, kT2 = 0.5 * kT1;

// One list of distributions grouped by shell pair (ascending first shell, then second).
std::vector<PairList> group_rows(const FmmTree& t, const std::vector<int32_t>& rows) {
    std::vector<std::tuple<int, int, int, int>> keys;
    keys.reserve(rows.size());
    for (int32_t r : rows) {
        const size_t k = size_t(t.boxlist[size_t(r)] - 1);
        keys.emplace_back(t.shell_i[k], t.shell_j[k], t.prim_g[k], t.prim_h[k]);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    std::vector<PairList> out;
    for (const auto& [i, j, g, h] : keys) {
        if (out.empty() || out.back().i != i || out.back().j != j) out.push_back(PairList{i, j, {}});
        out.back().prims.push_back({g, h});
    }
    return out;
}

struct GradPass {
    const NearGradInput& in;
    double* grad;
    double tol, pcut, cut2, ryscut;
    bool debug;
    RysWork work;
    std::vector<double> dab;
    double norm[36];
    DerQuartet q;
    std::vector<PrimPair> bra, ket;

    GradPass(const NearGradInput& input, double* g) : in(input), grad(g) {
        tol = OUTPUT.itol * 2.30258;
        pcut = std::pow(10.0, -OUTPUT.itol);
        cut2 = pcut * pcut;
        double emax = 0;
        for (int s = 1; s <= NSHEL.nshell; ++s)
            for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) emax = std::max(emax, NSHEL.ex[p]);
        ryscut = rys_primitive_cutoff(emax);
        debug = RUNOPT.exetyp == "DEBUG";
        int lmax = 0;
        baschk(lmax);
        work.size_for(lmax, 85);
        const int maxc = std::max(4, (lmax + 1) * (lmax + 2) / 2);
        dab.assign(size_t(maxc) * maxc * maxc * maxc + 16, 0.0);
        for (int c = 1; c <= 35; ++c) norm[c] = component_norm(c);
        q.list.reserve(dab.size());
    }

    double bound(int i, int j) const { return in.schwarz ? in.schwarz[pair_index(i, j)] : 1.0; }

    void refuse_open_coulomb() const {
        if (in.refuse_open_coulomb) {
            fwrite(6, "(1X,'QFMM GRADIENT NOT CODED')");
            abrt();
        }
    }

    // The quartet of the bra and ket tables now in hand; swap: the tables in exchanged roles.
    void quartet(const PairList& b, const PairList& k, bool swap) {
        const std::vector<PrimPair>& tb = swap ? ket : bra;
        const std::vector<PrimPair>& tk = swap ? bra : ket;
        const PairList& pb = swap ? k : b;
        const PairList& pk = swap ? b : k;
        const double x = bound(pb.i, pb.j) * bound(pk.i, pk.j);
        if (x < kT1 || tb.empty() || tk.empty()) return;
        q.sh[0] = pb.i, q.sh[1] = pb.j, q.sh[2] = pk.i, q.sh[3] = pk.j;
        jkdatm(q, debug);
        if (q.dcase == 1) return;  // four shells on one atom
        jkdshl_ndx(q);
        refuse_open_coulomb();
        const double dmax = dabclu(q, in.dtot, in.dspin, in.open, norm, in.xf, 1.0, dab.data());
        if (x * dmax < kT2) return;
        jkdspd(q, tb.data(), int64_t(tb.size()), tk.data(), int64_t(tk.size()), dab.data(), kTwoPi25, cut2, ryscut,
               dmax, work, grad);
    }

    // A time limit reached part way would leave the gradient incomplete: stop the run instead.
    static void time_check() {
        double cpu = 0;
        tsecnd(cpu);
        if (cpu >= RESTAR.timlim) texit(1, 1);
    }

    // The groups of one box with each other, the ket group not after the bra group.
    void core(const std::vector<PairList>& gs) {
        for (size_t g = 0; g < gs.size(); ++g) {
            ledshl(gs[g].i, gs[g].j, gs[g].prims, tol, pcut, bra);
            for (size_t m = 0; m <= g; ++m) {
                ledshl(gs[m].i, gs[m].j, gs[m].prims, tol, pcut, ket);
                quartet(gs[g], gs[m], false);
            }
            time_check();
        }
    }
    // Every bra group with every ket group; the same shell pair from two sets takes both roles.
    void neighbours(const std::vector<PairList>& bras, const std::vector<PairList>& kets) {
        for (const auto& b : bras) {
            ledshl(b.i, b.j, b.prims, tol, pcut, bra);
            for (const auto& k : kets) {
                ledshl(k.i, k.j, k.prims, tol, pcut, ket);
                quartet(b, k, false);
                if (b.i == k.i && b.j == k.j) quartet(b, k, true);
            }
            time_check();
        }
    }
};

}  // namespace

void nrjder(const FmmTree& t, const NearGradInput& in, double* grad) {
    GradPass pass(in, grad);
    walk_boxes(
        t, [&](const std::vector<int32_t>& rows) { return group_rows(t, rows); },
        [&](const std::vector<PairList>& gs) { pass.core(gs); },
        [&](const std::vector<PairList>& bras, const std::vector<PairList>& kets) { pass.neighbours(bras, kets); });
}

}  // namespace korvid
