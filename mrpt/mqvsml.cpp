// The correction for the CSFs left out by the CSF selection: the couplings of every dropped CSF
// with the selected part of the target states, through the active-space Hamiltonian rebuilt
// from the integrals and the CAS-CI coupling constants, divided by shifted zeroth-order energy
// differences.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mqpt.h"
#include "mrpt/mqpt_internal.h"
#include "mrpt/mqtrf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// Builds sigma, the coupling of each dropped CSF (csfsym 0) with the selected part of every target
// state, and folds it into the second-order effective Hamiltonian. Unit 57 supplies the active
// two-electron integrals and the core's mean field. These are summed over the processes, then
// contracted with the coupling records of unit 51 and the CI vectors. mqvsml calls this first,
// then turns products of two sigma columns into a correction of the third n x n slab of heff. Here
// heff is only printed, as the "before" half of a listing that mqvsml completes.
std::vector<double> mq_dropped_sigma(const MqBuild& b, const char* name, int maxeri, int maxcsf,
                                     const std::vector<double>& h, const std::vector<double>& heff) {
    const bool master = PAR.maswrk != 0, parallel = PAR.nproc > 1;
    const MqClasses& cl = b.cl;
    const int na = cl.nmoact, inimo = cl.iniact(), lasmo = cl.lasact(), nmo = cl.nmo();
    const int ncsf = b.sp->ncsf, n = b.nstate, nmoaa = na * (na + 1) / 2;
    if (b.lpout < 0 && master) {
        fwrite(b.iw, "(1X,'*** DEBUG OUTPUT IN SUB.',A,' ***')", name);
        mqdebg(b.iw, {"LUNIII", "LUNFT0", "   NMO", "NMOACT", " INIMO", " LASMO", " NMOAA"},
               {57, 51, nmo, na, inimo, lasmo, nmoaa});
        mqdebg(b.iw, {"  NCSF", "NSTATE", "MAXERI", "MAXCSF", "     -", "     -", "     -"},
               {ncsf, n, maxeri, maxcsf, 0, 0, 0});
    }
    // Pair numbers for either order of the two active orbitals: with na = 3, (3,2) and (2,3) both
    // give 5, and nmoaa is 6. v2 is therefore symmetric within each pair, but not between the two
    // pairs.
    std::vector<int32_t> lij(size_t(na) * na, 0);
    for (int t = 1, k = 0; t <= na; ++t)
        for (int u = 1; u <= t; ++u) {
            ++k;
            lij[size_t(t - 1) + size_t(na) * (u - 1)] = lij[size_t(u - 1) + size_t(na) * (t - 1)] = k;
        }
    std::vector<double> vone(size_t(na) * na, 0.0), vtwo(size_t(nmoaa) * nmoaa, 0.0);
    auto v1 = [&](int t, int u) -> double& { return vone[size_t(t - 1) + size_t(na) * (u - 1)]; };
    auto v2 = [&](int t, int u, int v, int w) -> double& {
        return vtwo[size_t(lij[size_t(t - 1) + size_t(na) * (u - 1)] - 1) +
                    size_t(nmoaa) * size_t(lij[size_t(v - 1) + size_t(na) * (w - 1)] - 1)];
    };
    auto active = [&](int p) { return p >= inimo && p <= lasmo; };
    mq_each_int_block(57, maxeri, [&](const MqIntBlock& blk) {
        const int P = blk.i, Q = blk.j;
        for (size_t e = 0; e < blk.v.size(); ++e) {
            const int r = blk.kl[2 * e], s = blk.kl[2 * e + 1];
            const double v = blk.v[e];
            // Coulomb part of the doubly occupied orbitals below inimo. With inimo = 3, the
            // integral (4 3|1 1) = 0.2 adds 0.4 to v1(2,1) and, because P differs from Q, to
            // v1(1,2) as well.
            if (active(P) && active(Q) && r < inimo && s < inimo && r == s) {
                v1(P - inimo + 1, Q - inimo + 1) += 2 * v;
                if (P != Q) v1(Q - inimo + 1, P - inimo + 1) += 2 * v;
            } else if (active(P) && Q < inimo && active(r) && s == Q) {
                // Exchange with the same internal orbital Q on both sides. Just (P, r) is updated;
                // (r, P) has to come from the block of the pair (r, Q).
                v1(P - inimo + 1, r - inimo + 1) -= v;
            } else if (active(P) && active(Q) && active(r) && active(s)) {
                v2(P - inimo + 1, Q - inimo + 1, r - inimo + 1, s - inimo + 1) = v;
            }
        }
    });
    // Must precede the loop below, which contracts over integrals that other processes may have
    // read. Since this is a sum, an element stored by two processes would count twice.
    if (parallel) pxj_gsumf(2501, vtwo.data(), int64_t(vtwo.size()));
    for (int t = inimo; t <= lasmo; ++t) {
        if (parallel && t % PAR.nproc != PAR.me) continue;
        for (int u = 1; u <= na; ++u) {
            double x = 0;
            // Writing the two-electron operator as a product of two one-particle excitations
            // leaves a one-electron remainder, minus half the sum over w of (u w|w t). It is
            // folded into v1 here.
            for (int w = 1; w <= na; ++w) x += v2(u, w, w, t - inimo + 1);
            v1(u, t - inimo + 1) -= 0.5 * x;
        }
    }
    // One sum gathers both the core terms read from each process's blocks and the columns t shared
    // out above, so vone must not be summed earlier.
    if (parallel) pxj_gsumf(2502, vone.data(), int64_t(vone.size()));
    if (b.lpout < -9 && master) {
        fwrite(b.iw, "(1X,'*** MATRIX LIJMO ***')");
        mqwmai(b.iw, lij.data(), na, na, na, "RECT");
        fwrite(b.iw, "(1X,'*** MATRIX HCORE ***')");
        mqwmag(b.iw, h.data(), nmo, nmo, nmo, "TRIG");
        fwrite(b.iw, "(1X,'*** MATRIX VONEEL ***')");
        mqwmag(b.iw, vone.data(), na, na, na, "RECT");
        if (b.lpout < -99) {
            fwrite(b.iw, "(1X,'*** MATRIX VTWOEL ***')");
            mqwmag(b.iw, vtwo.data(), nmoaa, nmoaa, nmoaa, "RECT");
        }
    }
    if (master) {
        fwrite(b.iw, "(1X,'###   RESULTS   ###')");
        fwrite(b.iw, "(1X,'*** 2ND-ORDER EFFECTIVE HAMILTONIAN (BEFORE SYMMETRIZATION) ***')");
        mqwmag(b.iw, heff.data() + size_t(2) * n * n, n, n, n, "RECT");
        fwrite(b.iw, "(1X,'===>')");
    }
    std::vector<double> sigma(size_t(ncsf) * n, 0.0);
    auto c = [&](int i, int k) { return b.casvec[size_t(i - 1) + size_t(ncsf) * (k - 1)]; };
    auto sg = [&](int i, int k) -> double& { return sigma[size_t(i - 1) + size_t(ncsf) * (k - 1)]; };
    std::vector<int32_t> lab(size_t(4) * std::max(maxcsf, 1) + 4);
    std::vector<double> val(size_t(std::max(maxcsf, 1)) + 1);
    seqrew(51);
    for (int64_t rec = 0; rec < MQFT02.nwft0; ++rec) {
        int32_t head[2] = {0, 0};
        if (!sqread_parts(51, {{head, 8}})) mq_short_file(51);
        const int nent = head[1];
        // maxcsf is only a starting size; a longer record enlarges both buffers, four labels to
        // each value.
        if (size_t(nent) + 1 > val.size()) {
            val.resize(size_t(nent) + 1);
            lab.resize(4 * size_t(nent) + 4);
        }
        mqgenr(51, 4 * int64_t(nent), nent, lab.data(), val.data());
        for (int e = 0; e < nent; ++e) {
            const int I = lab[4 * size_t(e)], J = lab[4 * size_t(e) + 1], p = lab[4 * size_t(e) + 2],
                      q = lab[4 * size_t(e) + 3];
            const double cv = val[size_t(e)];
            if (b.csfsym[I - 1] == 0 && b.csfsym[J - 1] != 0) {
                const double f = cv * (v1(p - inimo + 1, q - inimo + 1) + h[size_t(p - 1) + size_t(nmo) * (q - 1)]);
                for (int k = 1; k <= n; ++k) sg(I, k) += f * c(J, k);
            }
            if (b.csfsym[J - 1] != 0) continue;
            // Two-electron part: e leads from the dropped J to the record's common CSF, e2 from
            // there to the selected J2. That intermediate may itself be dropped or selected. The
            // first labels of e and e2 are not compared, so a record must hold entries of a single
            // I.
            for (int e2 = 0; e2 < nent; ++e2) {
                const int J2 = lab[4 * size_t(e2) + 1];
                if (b.csfsym[J2 - 1] == 0) continue;
                const int r = lab[4 * size_t(e2) + 2], s = lab[4 * size_t(e2) + 3];
                const double f = 0.5 * cv *
                                 v2(p - inimo + 1, q - inimo + 1, r - inimo + 1, s - inimo + 1) * val[size_t(e2)];
                for (int k = 1; k <= n; ++k) sg(J, k) += f * c(J2, k);
            }
        }
    }
    // Each process has added only the records of its own unit 51; after this sum all of them hold
    // the full sigma.
    if (parallel) pxj_gsumf(2503, sigma.data(), int64_t(sigma.size()));
    return sigma;
}

// Subtracts, for each pair of states, the sum over dropped CSFs of sigma(j,l) sigma(j,k) times the
// energy factor. heff needs at least 3 n n elements, as the slab starts at 2 n n: with n = 3,
// element (1,2) is at offset 21.
void mqvsml(const MqBuild& b, int maxeri, int maxcsf, const std::vector<double>& h, std::vector<double>& heff) {
    const int ncsf = b.sp->ncsf, n = b.nstate;
    const std::vector<double> sigma = mq_dropped_sigma(b, "MQVSML", maxeri, maxcsf, h, heff);
    auto sg = [&](int i, int k) { return sigma[size_t(i - 1) + size_t(ncsf) * (k - 1)]; };
    const MqPrep& pr = *b.prep;
    for (int l = 1; l <= n; ++l)
        for (int k = 1; k <= n; ++k) {
            // The energy difference is taken from state k, the column, so the correction is in
            // general not symmetric in l and k.
            const MqDenominator r{b.edshft, b.iw, k};
            for (int j = 1; j <= ncsf; ++j) {
                if (b.csfsym[j - 1] != 0) continue;
                // Both couplings must reach the threshold, so a CSF that couples to just one of
                // the two states never has its denominator evaluated. A NaN fails the comparison
                // and is skipped too.
                if (!(std::fabs(sg(j, l)) >= 1.0e-15 && std::fabs(sg(j, k)) >= 1.0e-15)) continue;
                heff[size_t(l - 1) + size_t(n) * (k - 1) + size_t(2) * n * n] -=
                    sg(j, l) * sg(j, k) * r(pr.econf[size_t(j - 1)] - pr.e0stat[size_t(k - 1)], "DROPPED-CSF", j, 0);
            }
        }
    if (PAR.maswrk) mqwmag(b.iw, heff.data() + size_t(2) * n * n, n, n, n, "RECT");
}

}  // namespace korvid
