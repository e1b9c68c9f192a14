// Terms between fragments: the multipole electrostatics in seven families (with the screening
// models of the fragment-fragment SCREEN sections), the first model's fitted repulsion and C6/C8
// dispersion, and the fragment centres of mass they are decided on.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/energy.h"
#include "core/format.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "efp/efelec_pair.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "efp/ewald.h"
#include "integrals/ecp_special.h"
#include "pxj/dlbahead.h"
#include "pxj/pxj.h"

namespace korvid {

// Works out the energies and gradients of the terms between rigid fragments. The centres of mass
// set here decide, through efp_pair, which periodic image of a fragment pair is used, whether it
// counts and how far it is switched off, so they must match the current coordinates before a pair
// routine runs. ffelec and the fitted terms share fragment pairs among processes and sum their
// energies over them, but leave in ffgrad each process's own part of the gradient. ffelec clears
// ffgrad and the others add to it, so it has to come first. spceg and spctgt form a separate path
// through site gradients, complete on each process.
void efcm() {
    const Frginf& f = FRGINF;
    Fgrad& g = FGRAD;
    int p = 0;
    for (int i = 1; i <= f.nfrag; ++i) {
        const int first = p + 1, last = p + f.n_mult_pts[i];
        p = last;
        double m = 0, c[3] = {0, 0, 0};
        for (int k = first; k <= last; ++k) {
            const double w = FRGMSS.mult_mass[k];
            m += w;
            for (int a = 0; a < 3; ++a) c[a] += w * EFMULT.mult_xyz[k][a];
        }
        // Points that are not atoms carry no mass; a fragment of such points alone has no centre.
        if (m == 0)
            efp_stop(fformat("(1X,'*** ERROR *** FRAGMENT',I5,' (',A,') HAS NO MASS: EVERY POINT OF ITS POTENTIAL HAS "
                             "MASS ZERO,',/,1X,'SO IT HAS NO CENTRE OF MASS TO MOVE OR TURN ABOUT.')",
                             {i, FRAGMT.potential_name[i].trimmed()}));
        g.efmass[i] = m;
        const double s = 1.0 / m;
        for (int a = 0; a < 3; ++a) g.efcent[i][a] = c[a] * s;
        double t[6] = {0, 0, 0, 0, 0, 0};
        for (int k = first; k <= last; ++k) {
            const double w = FRGMSS.mult_mass[k];
            const double dx = EFMULT.mult_xyz[k][0] - g.efcent[i][0], dy = EFMULT.mult_xyz[k][1] - g.efcent[i][1],
                         dz = EFMULT.mult_xyz[k][2] - g.efcent[i][2];
            // Inertia tensor about the centre, packed as the lower triangle XX, XY, YY, XZ, YZ,
            // ZZ, with the products of inertia negative. A mass of 2 displaced by (1, 0, 0) adds 2
            // to YY and to ZZ and nothing else.
            t[0] += w * (dy * dy + dz * dz);
            t[1] -= w * dx * dy;
            t[2] += w * (dx * dx + dz * dz);
            t[3] -= w * dx * dz;
            t[4] -= w * dy * dz;
            t[5] += w * (dx * dx + dy * dy);
        }
        for (int a = 0; a < 6; ++a) g.efiner[i][a] = t[a];
    }
}

// Finds the nearest image of fragment j's centre to that of i and the switching factor S for that
// distance, with ds = dS/dr. On a false return the pair is to be skipped and out is only partly
// filled.
bool efp_pair(int i, int j, EfpPair& out) {
    const Efppbc& b = EFPPBC;
    const double box[3] = {b.box_x, b.box_y, b.box_z};
    const double cut[3] = {b.cut_x, b.cut_y, b.cut_z};
    double d2 = 0;
    for (int a = 0; a < 3; ++a) {
        const double d = FGRAD.efcent[i][a] - FGRAD.efcent[j][a];
        double s = 0;
        // A zero box edge means no periodicity along that axis. Otherwise the shift is the
        // separation rounded to whole boxes: with a box of 10, d = 7 gives s = 10 and leaves -3.
        // Halves round away from zero for both signs, so exchanging i and j simply negates the
        // shift and the vector.
        if (box[a] != 0) {
            const double t = d / box[a];
            s = t >= 0 ? box[a] * std::floor(t + 0.5) : -box[a] * std::floor(0.5 - t);
        }
        out.shift[a] = s;
        out.d[a] = d - s;
        if (std::fabs(out.d[a]) > cut[a]) return false;
        d2 += out.d[a] * out.d[a];
    }
    if (d2 > b.rcut_sq) return false;
    out.s = 1;
    out.ds = 0;
    // A switching radius above 1.0e12 stands for no switching: a pair inside the cutoffs then
    // counts in full, with S = 1 and no derivative.
    const bool on = b.swr1 <= 1.0e12 && b.swr2 <= 1.0e12;
    if (!on) return true;
    if (d2 > b.swr2 * b.swr2) return false;
    if (d2 <= b.swr1 * b.swr1) return true;
    const double r = std::sqrt(d2);
    // A fifth-order polynomial in the squared distance, u running from 0 at swr1 to 1 at swr2,
    // with slope zero at both ends. For radii 3 and 5 and d2 = 17, w = 16 and u = 0.5, so S = 1 -
    // 1.25 + 0.9375 - 0.1875 = 0.5. The factor 2r/w in ds is du/dr.
    if (b.iswf == 1) {
        const double w = b.swr2 * b.swr2 - b.swr1 * b.swr1, u = (d2 - b.swr1 * b.swr1) / w;
        out.s = 1 - 10 * u * u * u + 15 * u * u * u * u - 6 * u * u * u * u * u;
        out.ds = 2 * r * (-30 * u * u + 60 * u * u * u - 30 * u * u * u * u) / w;
    } else if (b.iswf == 2) {
        // Half a cosine wave: k maps the switching range onto angles 0 to pi. Midway the angle is
        // pi/2, so S = 0.5 and ds = -k/2.
        const double k = M_PI / (b.swr2 - b.swr1), w = k * (r - b.swr1);
        out.s = (1 + std::cos(w)) / 2;
        out.ds = -std::sin(w) / 2 * k;
    }
    return true;
}

// Accepts exactly one of the orders (i, j) and (j, i), so a pair is computed once although the
// callers loop over all j. An odd sum goes to the larger index, an even one to the smaller: (2, 1)
// and (1, 3) are taken, (1, 2) and (3, 1) are not. This spreads the pairs evenly over the rows
// instead of loading the low ones.
bool efp_takes(int i, int j) { return i != j && (((i + j) % 2 == 1) == (j < i)); }

EfpFragmentRuns::EfpFragmentRuns() {
    const int nfrag = FRGINF.nfrag, nproc = PAR.nproc;
    // Some sixteen runs a process: the run that ends last is short, and the requests (one a
    // run, a round trip to the master's data server) cost little against a run's pairs, whose
    // work grows with the number of fragments. Fewer fragments keep the fixed blocks.
    shared_ = PAR.goparr() && nproc > 1 && nfrag >= 16 * nproc;
    if (!shared_) {
        at_ = EFPAR.first, last_ = EFPAR.last;
        return;
    }
    // With 1000 fragments on 4 processes the length is 1000 / 64 = 15 and the count, rounded up,
    // is 67; the last run then holds just fragments 991 to 1000.
    length_ = std::max(1, nfrag / (16 * nproc));
    count_ = (nfrag + length_ - 1) / length_;
    pxj_dlbreset();
}

// Resets the shared counter only where the constructor did, so that its next user does not carry
// on from this loop's numbers.
EfpFragmentRuns::~EfpFragmentRuns() {
    if (shared_) pxj_dlbreset();
}

// Hands out the fragments of the current run one by one and fetches another run when it is used
// up. After the last run task_ stays at or above count_, so further calls return false without
// another request. An empty fixed block returns false at once.
bool EfpFragmentRuns::next(int& fragment) {
    if (at_ > last_) {
        if (!shared_ || task_ >= count_) return false;
        // The number asked for at the start of the last run is here by now; the next one is
        // asked for at once, its round trip to the counter's server under this run's pairs.
        pxj_dlbnext(task_);
        if (task_ >= count_) return false;
        pxj_dlbahead();
        // Run numbers start at 0 and fragments at 1: with length 15, task 2 covers fragments 31 to
        // 45. The upper end is clipped because the last run may be short.
        at_ = 1 + int(task_) * length_;
        last_ = std::min(FRGINF.nfrag, at_ + length_ - 1);
    }
    fragment = at_++;
    return true;
}

namespace {

using namespace efelec;

Point point(int k) {
    const Efmult& m = EFMULT;
    const Domult& d = DOMULT;
    // The zero start matters: th and om are filled only when their flags are set, yet
    // pair_derivatives contracts them without looking at the flags.
    Point p{};
    for (int a = 0; a < 3; ++a) p.x[a] = m.mult_xyz[k][a];
    p.e = m.mult_charge[k][0];
    p.n = m.mult_charge[k][1];
    p.q = p.e + p.n;
    p.a = m.screen2_bmult[k];
    p.c = m.screen2_amult[k];
    p.dip = d.mult_has_dipole[k] != 0;
    p.quad = d.mult_has_quad[k] != 0;
    p.oct = d.mult_has_oct[k] != 0;
    // A dipole marked absent is forced to zero, because some of the damped charge-dipole terms use
    // mu without testing the flag.
    for (int a = 0; a < 3; ++a) p.mu[a] = p.dip ? m.mult_dipole[k][a] : 0.0;
    if (p.quad) traceless_quad(m.mult_quad[k], p.th);
    if (p.oct) traceless_oct(m.mult_oct[k], p.om);
    return p;
}

}  // namespace

// r = P_k - P_l at the nearest image of the two points; whether that image is not the one of the
// fragment centres in pr.
bool own_image(const double* pk, const double* pl, const EfpPair& pr, double* r) {
    const double box[3] = {EFPPBC.box_x, EFPPBC.box_y, EFPPBC.box_z};
    bool other = false;
    for (int a = 0; a < 3; ++a) {
        const double d = pk[a] - pl[a];
        double s = 0;
        if (box[a] != 0) {
            const double t = d / box[a];
            s = t >= 0 ? box[a] * std::floor(t + 0.5) : -box[a] * std::floor(0.5 - t);
        }
        r[a] = d - s;
        // Exact comparison is sound here, since both shifts come from the same rounding formula as
        // whole multiples of the same box edge. With a box of 10 and centres 4 apart the pair's
        // shift is 0, but two points 5.5 apart get 10 and so count as another image.
        other = other || s != pr.shift[a];
    }
    return other;
}

// The switching part of a pair term's derivatives: e times the gradient of S on the centres.
void efp_switch_gradient(int fi, int fj, const EfpPair& pr, double e) {
    // S depends on the centre distance alone, so its gradient acts along the line of centres,
    // equal and opposite on the two fragments, and gives no torque. Outside the switching range ds
    // is 0; coinciding centres have no direction to divide out.
    const double d = std::sqrt(pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2]);
    if (pr.ds == 0 || d == 0) return;
    for (int a = 0; a < 3; ++a) {
        EFPGES.ffgrad[fi][a] += e * pr.ds * pr.d[a] / d;
        EFPGES.ffgrad[fj][a] -= e * pr.ds * pr.d[a] / d;
    }
}

// g = dE/dP_j of a point pair, on the translations and rotations of both fragments.
void efp_point_gradient(int fi, int fj, const double* pj, const double* pl, const double* g, double s) {
    // Both points are passed unshifted, so each lever arm is taken from its own fragment's centre
    // and the periodic shift drops out. Entries 0 to 2 of ffgrad are translations and 3 to 5
    // rotations: a lever (1, 0, 0) with g = (0, 2, 0) adds 2s to the rotation about z.
    double lj[3], ll[3], mg[3];
    for (int a = 0; a < 3; ++a) {
        lj[a] = pj[a] - FGRAD.efcent[fi][a];
        ll[a] = pl[a] - FGRAD.efcent[fj][a];
        mg[a] = -g[a];
        EFPGES.ffgrad[fi][a] += s * g[a];
        EFPGES.ffgrad[fj][a] -= s * g[a];
    }
    cross_to(lj, g, s, EFPGES.ffgrad[fi].data() + 3);
    cross_to(ll, mg, s, EFPGES.ffgrad[fj].data() + 3);
}

// Sums the ten pair sums over all fragment pairs and folds them into seven families. The energies
// returned are totals over the processes; with grad set, this process's part of the gradient is
// left in ffgrad.
void ffelec(double& total, double& ecc, double& ecd, double& ecq, double& eco, double& edd, double& edq, double& eqq,
            bool grad) {
    const Frginf& f = FRGINF;
    // Integer division, so codes 2 and 3 both select model 1. In radials, model 1 uses Gaussian
    // screening, 2 and above exponential screening, and 3 and 5 extend the latter to the higher
    // moments.
    const int model = f.screen_code / 2;
    const double scroff = SCRPAR.scroff;
    EwaldReal ew;
    // Without the Ewald sum the level stays 0, ewald_covered is false for each family, and all of
    // them are switched.
    if (EWALD.ifewld != 0) ew.level = EWALD.level, ew.beta = EWALD.beta;
    double sum[NSUM] = {};
    // Cleared even when no gradient is asked for, so anything added to ffgrad before this call is
    // lost.
    for (int i = 1; i <= MXFRG; ++i) EFPGES.ffgrad[i] = {};
    // Start of each fragment in the common point list, with one further entry as the end of the
    // last: counts 3, 3, 2 give starts 1, 4, 7 and the end 9.
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + f.n_mult_pts[i];
    std::vector<Point> pts(f.total_mult_pts + 1);
    std::vector<Moments<double>> mom(f.total_mult_pts + 1);
    for (int k = 1; k <= f.total_mult_pts; ++k) {
        pts[k] = point(k);
        mom[k] = moments_of<double>(pts[k]);
    }
    EfpFragmentRuns runs;
    for (int fi; runs.next(fi);) {
        for (int fj = 1; fj <= f.nfrag; ++fj) {
            if (!efp_takes(fi, fj)) continue;
            EfpPair pr;
            if (!efp_pair(fi, fj, pr)) continue;
            double ps[NSUM] = {};
            // The switched families carry S in the derivatives, those of the Ewald sum do not.
            double wt[NSUM];
            for (int s2 = 0; s2 < NSUM; ++s2) wt[s2] = ewald_covered(s2, ew.level) ? 1.0 : pr.s;
            // Derivatives of the unswitched pair energy: translation and rotation of fi and fj.
            double gi[6] = {}, gj[6] = {};
            for (int k = first[fi]; k < first[fi + 1]; ++k) {
                const Point& pk = pts[k];
                double lk[3];
                for (int a = 0; a < 3; ++a) lk[a] = pk.x[a] - FGRAD.efcent[fi][a];
                for (int l = first[fj]; l < first[fj + 1]; ++l) {
                    const Point& pl = pts[l];
                    double r[3], ro[3];
                    // The fragment pair's common shift keeps the points of a fragment together, so
                    // no fragment is torn across the box in the switched families.
                    for (int a = 0; a < 3; ++a) r[a] = pk.x[a] - pl.x[a] - pr.shift[a];
                    // The lattice sum is one of point pairs: its real-space part takes each pair at
                    // its own nearest image, which differs from the centres' one when a fragment
                    // reaches across half the box.
                    const bool split = ew.level > 0 && own_image(pk.x, pl.x, pr, ro);
                    if (!split) {
                        pair_terms(r, pk, mom[k], pl, mom[l], model, scroff, ew, ps);
                    } else {
                        // pair_terms adds to its output for all families at once, so each image
                        // gets its own zeroed array. The covered families are then taken from the
                        // points' own image and the others from the centres' image.
                        double pc[NSUM] = {}, po[NSUM] = {};
                        pair_terms(r, pk, mom[k], pl, mom[l], model, scroff, ew, pc);
                        pair_terms(ro, pk, mom[k], pl, mom[l], model, scroff, ew, po);
                        for (int s2 = 0; s2 < NSUM; ++s2) ps[s2] += ewald_covered(s2, ew.level) ? po[s2] : pc[s2];
                    }
                    if (!grad) continue;
                    // dE/dR_k = dE/dr, dE/dR_l = -dE/dr; the rotations of the points' moments.
                    double g[3], tk[3], tl[3];
                    if (!split) {
                        pair_derivatives(r, pk, pl, model, scroff, ew, wt, g, tk, tl);
                    } else {
                        double wc[NSUM], wo[NSUM], go[3], tko[3], tlo[3];
                        // The same choice made through weights: a family has its weight in one of
                        // the two calls and zero in the other, so the summed derivatives match the
                        // energy picked above.
                        for (int s2 = 0; s2 < NSUM; ++s2) {
                            const bool c = ewald_covered(s2, ew.level);
                            wc[s2] = c ? 0.0 : wt[s2];
                            wo[s2] = c ? wt[s2] : 0.0;
                        }
                        pair_derivatives(r, pk, pl, model, scroff, ew, wc, g, tk, tl);
                        pair_derivatives(ro, pk, pl, model, scroff, ew, wo, go, tko, tlo);
                        for (int a = 0; a < 3; ++a) g[a] += go[a], tk[a] += tko[a], tl[a] += tlo[a];
                    }
                    double ll[3], mg[3];
                    for (int a = 0; a < 3; ++a) {
                        ll[a] = pl.x[a] - FGRAD.efcent[fj][a];
                        mg[a] = -g[a];
                        gi[a] += g[a];
                        gj[a] -= g[a];
                        // tk and tl are the turns of the moments themselves; the part due to the
                        // points moving on their lever arms is added by the cross products below.
                        // Both are needed for the rotation of a rigid fragment.
                        gi[3 + a] += tk[a];
                        gj[3 + a] += tl[a];
                    }
                    cross_to(lk, g, 1.0, gi + 3);
                    cross_to(ll, mg, 1.0, gj + 3);
                }
            }
            for (int s2 = 0; s2 < NSUM; ++s2) sum[s2] += (ewald_covered(s2, ew.level) ? 1.0 : pr.s) * ps[s2];
            if (grad) {
                // The product rule for S times E: the pair derivatives already carry S dE, and E
                // dS is added here. That needs the unswitched energy, and only of the families
                // that S multiplies.
                double epair = 0;
                for (int s2 = 0; s2 < NSUM; ++s2)
                    if (!ewald_covered(s2, ew.level)) epair += ps[s2];
                const double d = std::sqrt(pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2]);
                for (int a = 0; a < 6; ++a) {
                    EFPGES.ffgrad[fi][a] += gi[a];
                    EFPGES.ffgrad[fj][a] += gj[a];
                }
                if (pr.ds != 0 && d > 0)
                    for (int a = 0; a < 3; ++a) {
                        EFPGES.ffgrad[fi][a] += epair * pr.ds * pr.d[a] / d;
                        EFPGES.ffgrad[fj][a] -= epair * pr.ds * pr.d[a] / d;
                    }
            }
        }
    }
    // Only the energies are summed here; ffgrad still holds this process's pairs alone.
    if (PAR.goparr()) pxj_gsumf(666, sum, NSUM);
    ecc = sum[CC] + sum[CCS];
    ecd = sum[CD] + sum[CDS];
    ecq = sum[CQ] + sum[CQS];
    eco = sum[CO];
    edd = sum[DD];
    edq = sum[DQ];
    eqq = sum[QQ];
    total = sum[CC] + sum[CCS] + sum[CD] + sum[CDS] + sum[DD] + sum[CQ] + sum[CQS] + sum[CO] + sum[DQ] + sum[QQ];
}

namespace {

// Element of a pair-fit array X(N, N, P) for point j of fragment I and point l of fragment J:
// the first index runs over the points of the fragment of higher type (of J when equal).
double fit(const double* x, int n, int i, int j, int pj, int pl) {
    const int ti = FRGTYP.frag_type[i], tj = FRGTYP.frag_type[j];
    const int hi = std::max(ti, tj), lo = std::min(ti, tj);
    // Index of the type pair in a packed triangle: types 3 and 2 give 3 * 2 / 2 + 2 = 5, whichever
    // fragment has which type.
    const int p = hi * (hi - 1) / 2 + lo;
    const int a = tj < ti ? pj : pl, b = tj < ti ? pl : pj;
    // First index fastest, counted from 1: n = 10, a = 2, b = 3, p = 5 gives 1 + 20 + 400 = 421.
    // The 64-bit products keep large tables from overflowing an int.
    return x[(a - 1) + int64_t(n) * (b - 1) + int64_t(n) * n * (p - 1)];
}

// The expansion points of a fitted term: the fragment's own points, then its centre of mass.
// term(fi, fj, j, l, r, R, pair) for every point pair, r = P_j - P_l - shift; switched(fi, fj,
// pair) after each fragment pair.
template <typename Fn>
void fitted_pairs(const int32_t* counts, const Pts<3, MXFGPT>& xyz, Fn term) {
    const Frginf& f = FRGINF;
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + counts[i];
    EfpFragmentRuns runs;
    for (int fi; runs.next(fi);) {
        for (int fj = 1; fj <= f.nfrag; ++fj) {
            if (!efp_takes(fi, fj)) continue;
            EfpPair pr;
            if (!efp_pair(fi, fj, pr)) continue;
            // efp_pair applies swr2 only when both radii are below its limit; here it bounds the
            // pair whatever swr1 is.
            if (pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2] > EFPPBC.swr2 * EFPPBC.swr2) continue;
            const int ni = counts[fi], nj = counts[fj];
            // Index ni + 1 is the centre of mass, so the fit arrays must have room for one more
            // point than the fragment's count. A force on the centre has a zero lever arm and
            // turns nothing.
            for (int j = 1; j <= ni + 1; ++j) {
                const double* pj = j <= ni ? xyz[first[fi] + j - 1].data() : FGRAD.efcent[fi].data();
                for (int l = 1; l <= nj + 1; ++l) {
                    const double* pl = l <= nj ? xyz[first[fj] + l - 1].data() : FGRAD.efcent[fj].data();
                    double r[3];
                    // The shift enters only r. term gets pj and pl where they stand, as the lever
                    // arms in efp_point_gradient require.
                    for (int a = 0; a < 3; ++a) r[a] = pj[a] - (pl[a] + pr.shift[a]);
                    term(fi, fj, j, l, pj, pl, r, std::sqrt(dot3(r, r)), pr);
                }
            }
        }
    }
}

// C (1 - A exp(-B r)) / r^m: the bracket damps the term at short range, and the sign of the energy
// comes from the fitted C.
double dispersion_term(const double* b, const double* a, const double* c, int n, int i, int j, int pj, int pl, double r,
                       int m) {
    return fit(c, n, i, j, pj, pl) * (1 - fit(a, n, i, j, pj, pl) * std::exp(-fit(b, n, i, j, pj, pl) * r)) /
           std::pow(r, m);
}

}  // namespace

// Sum of beta exp(-alpha r) over the point pairs. It also adds the switching part of the gradient
// to ffgrad, because the unswitched t is at hand here.
void erepul(double& e, const double* alpha, const double* beta, int n) {
    double s = 0;
    fitted_pairs(FRGINF.n_rep_pts.data(), REPPAR.rep_xyz,
                 [&](int i, int j, int pj, int pl, const double*, const double*, const double*, double r,
                     const EfpPair& pr) {
                     const double t = fit(beta, n, i, j, pj, pl) * std::exp(-fit(alpha, n, i, j, pj, pl) * r);
                     s += pr.s * t;
                     efp_switch_gradient(i, j, pr, t);
                 });
    if (PAR.goparr()) pxj_gsumf(2101, &s, 1);
    e = s;
}

// Adds the part S dE only; the E dS part comes from erepul, so a full gradient under switching
// needs both calls, each once.
void drepul(const double* alpha, const double* beta, int n) {
    fitted_pairs(FRGINF.n_rep_pts.data(), REPPAR.rep_xyz,
                 [&](int i, int j, int pj, int pl, const double* xj, const double* xl, const double* r, double rr,
                     const EfpPair& pr) {
                     const double al = fit(alpha, n, i, j, pj, pl);
                     // This is dE/dr divided by r, so that multiplying by the vector r gives the
                     // Cartesian gradient.
                     const double k = -al * fit(beta, n, i, j, pj, pl) * std::exp(-al * rr) / rr;
                     const double g[3] = {k * r[0], k * r[1], k * r[2]};
                     efp_point_gradient(i, j, xj, xl, g, pr.s);
                 });
}

void edispr(double& e, const double* b, const double* a, const double* c, int n, double power) {
    // An exact 8.0 selects the eighth power and any other value the sixth. Pass 6.0 or 8.0, since
    // ddispr also uses power itself in its derivative.
    const int m = power == 8.0 ? 8 : 6;
    double s = 0;
    fitted_pairs(POLTMP.n_disp_pts.data(), POL2.disp_xyz,
                 [&](int i, int j, int pj, int pl, const double*, const double*, const double*, double r,
                     const EfpPair& pr) {
                     const double t = dispersion_term(b, a, c, n, i, j, pj, pl, r, m);
                     s += pr.s * t;
                     efp_switch_gradient(i, j, pr, t);
                 });
    if (PAR.goparr()) pxj_gsumf(2102, &s, 1);
    e = s;
}

// As with the repulsion, edispr supplies the switching part of the gradient and this routine the
// part S dE.
void ddispr(const double* b, const double* a, const double* c, int n, double power) {
    const int m = power == 8.0 ? 8 : 6;
    fitted_pairs(POLTMP.n_disp_pts.data(), POL2.disp_xyz,
                 [&](int i, int j, int pj, int pl, const double* xj, const double* xl, const double* r, double rr,
                     const EfpPair& pr) {
                     const double ea = fit(a, n, i, j, pj, pl) * std::exp(-fit(b, n, i, j, pj, pl) * rr);
                     // (dE/dr) / r for the damped form. Check with A = 0, C = -64, m = 6, r = 2:
                     // (0 - 3) * (-1) / 2 = 1.5, so the gradient has length 3, which equals 6 * 64
                     // / 2^7.
                     const double k = (ea * (fit(b, n, i, j, pj, pl) + power / rr) - power / rr) *
                                      (fit(c, n, i, j, pj, pl) / std::pow(rr, m)) / rr;
                     const double g[3] = {k * r[0], k * r[1], k * r[2]};
                     efp_point_gradient(i, j, xj, xl, g, pr.s);
                 });
}

// Energy and site gradient of a model with point charges on the sites and one Lennard-Jones centre
// per fragment, its first site. Results replace what was in ptforc and FUNCT.e.
void spceg() {
    constexpr double sigma2 = 35.78475250758956, eps4 = 0.00099054640722857;
    const Frginf& f = FRGINF;
    auto& g = FGRAD.ptforc;
    for (int k = 1; k <= MXFGPT; ++k) g[k] = {0, 0, 0};
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + f.n_mult_pts[i];
    double ec = 0, elj = 0;
    // Every process takes every pair: the dynamics steps need the whole gradient everywhere.
    for (int fi = 1; fi <= f.nfrag; ++fi)
        for (int fj = fi + 1; fj <= f.nfrag; ++fj) {
            EfpPair pr;
            if (!efp_pair(fi, fj, pr)) continue;
            if (pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2] > EFPPBC.swr2 * EFPPBC.swr2) continue;
            double sc = 0, slj = 0;
            for (int a = first[fi]; a < first[fi + 1]; ++a)
                for (int b = first[fj]; b < first[fj + 1]; ++b) {
                    double r[3];
                    for (int c = 0; c < 3; ++c) r[c] = EFMULT.mult_xyz[a][c] - EFMULT.mult_xyz[b][c] - pr.shift[c];
                    const double r2 = dot3(r, r);
                    double e_lj = 0, f_lj = 0;
                    if (a == first[fi] && b == first[fj]) {
                        // t is (sigma / r)^6, so at r2 = sigma2 it is 1 and the energy crosses
                        // zero. f_lj is again the derivative divided by r, -6 eps4 / r2 at that
                        // point.
                        const double t = std::pow(sigma2 / r2, 3);
                        e_lj = eps4 * (t * t - t);
                        f_lj = -6 * eps4 * (2 * t * t - t) / r2;
                    }
                    const double e_c = EFMULT.mult_charge[a][0] * EFMULT.mult_charge[b][0] / std::sqrt(r2);
                    // The Coulomb energy goes as 1/r, so its derivative over r is -e_c / r2. S is
                    // folded in here, while e_c and e_lj stay unswitched for the switching
                    // gradient below.
                    const double fr = (f_lj - e_c / r2) * pr.s;
                    for (int c = 0; c < 3; ++c) {
                        g[a][c] += fr * r[c];
                        g[b][c] -= fr * r[c];
                    }
                    sc += e_c;
                    slj += e_lj;
                }
            ec += pr.s * sc;
            elj += pr.s * slj;
            // The switching gradient shared out over the sites by their masses.
            const double d = std::sqrt(dot3(pr.d, pr.d));
            if (pr.ds == 0 || d == 0) continue;
            for (int c = 0; c < 3; ++c) {
                // A centre of mass moves by m / M of a site's displacement, so each site receives
                // that fraction of E dS. The fractions of a fragment add up to 1, and the whole
                // switching gradient is kept.
                const double ds = (sc + slj) * pr.ds * pr.d[c] / d;
                for (int a = first[fi]; a < first[fi + 1]; ++a) g[a][c] += ds * FRGMSS.mult_mass[a] / FGRAD.efmass[fi];
                for (int b = first[fj]; b < first[fj + 1]; ++b) g[b][c] -= ds * FRGMSS.mult_mass[b] / FGRAD.efmass[fj];
            }
        }
    // No sum over processes follows, since each has already added all the pairs; summing would
    // count the energy once per process.
    FUNCT.e = elj + ec;
}

// Reduces the site gradients of spceg to a resultant and a moment about the centre for each
// fragment. ptforc holds dE/dx, so force and torq carry the sign of the gradient, opposite to that
// of a physical force.
void spctgt() {
    const Frginf& f = FRGINF;
    // Runs on through all fragments without a reset, following the common point list in fragment
    // order.
    int k = 0;
    for (int i = 1; i <= f.nfrag; ++i) {
        FGRAD.force[i] = {0, 0, 0};
        FGRAD.torq[i] = {0, 0, 0};
        for (int j = 0; j < f.n_mult_pts[i]; ++j) {
            ++k;
            const double* gk = FGRAD.ptforc[k].data();
            double l[3];
            for (int c = 0; c < 3; ++c) {
                FGRAD.force[i][c] += gk[c];
                l[c] = EFMULT.mult_xyz[k][c] - FGRAD.efcent[i][c];
            }
            cross_to(l, gk, 1.0, FGRAD.torq[i].data());
        }
    }
}

}  // namespace korvid
