// The non-bonded energy terms: the five van der Waals forms over one pair loop, charge-charge,
// charge-dipole and dipole-dipole, each in its energy, gradient and analysis forms, with the
// replica cells of a periodic box.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

namespace {

// Sums the non-bonded pair energies, with gradients, per-atom shares or Hessian rows on request.
// An energy term clears its component, calls switch_ so that SHUNT matches its cutoff, filters
// pairs by group, activity and bonding, and adds to the shared ENERGI, DERIV, INTERT and ANALYZ
// tables. Van der Waals forms share one radial kernel; charge energies and gradients use a
// buffered loop, with a plain evaluator for analysis and replicas; dipole Hessians differentiate
// templated pair gradients with dual numbers. Under the method of lights, periodic images arrive
// as extra entries in place of replica cells. Atom and site indices start at 1.
struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 pos(int i) { return {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]}; }
std::string name3(int i) { return fitted(ATMTYP.name[size_t(i)], 3); }

// Accumulates into the gradient of one component and atom. An atom receives a share from many
// pairs, so clear_comp must have zeroed the rows before the first call of a term.
void add(int comp, int i, V3 g) {
    auto& d = DERIV.d[comp][size_t(i)];
    d[0] += g.x, d[1] += g.y, d[2] += g.z;
}
// Resets one component before its loop. The energy is cleared in any form; the per-atom gradient
// (form 1) or the per-atom shares and the interaction count (form 3) are cleared just when that
// form will refill them, so an energy call leaves an earlier gradient in place.
void clear_comp(int comp, int form) {
    ENERGI.e[size_t(comp)] = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (form == 1) DERIV.d[comp][size_t(i)] = {0, 0, 0};
        if (form == 3) ANALYZ.a[comp][size_t(i)] = 0;
    }
    if (form == 3) ACTION.n[size_t(comp)] = 0;
}
// Replaces d in place by its periodic image. Callers pass cell 0 for the central cell and 1 to
// CELL.ncell for the replica cells, and must rebuild d from the positions before asking for
// another cell.
void imaged(V3& d, int cell) { image(d.x, d.y, d.z, cell); }
bool active(int i) { return USAGE.use[size_t(i)]; }
// Group weight of a pair or a larger interaction; true without groups.
bool weight_of(double& w, int n, int a, int b, int c = 0, int d = 0) {
    // The weight is set before the test, so w is 1 when groups are off and groups() is not called
    // at all. The pair loops use the returned bool to drop a pair; the evaluators ignore it and
    // take just w, because their pairs have already passed that filter.
    w = 1.0;
    return !GROUP.use_group || groups(w, n, a, b, c, d, 0);
}
// Fifth-degree switching polynomial in Horner form, applied between the cut and off distances. Its
// coefficients belong to the term named in the last switch_ call, so that call has to come first.
// dtaper is its derivative; a change here must be carried into dtaper, into the second derivatives
// written out in hessian_rows and echarge2, and into taper_of and dtaper_of.
double taper(double r) {
    const auto& c = SHUNT.c;
    return ((((c[5] * r + c[4]) * r + c[3]) * r + c[2]) * r + c[1]) * r + c[0];
}
double dtaper(double r) {
    const auto& c = SHUNT.c;
    return (((5 * c[5] * r + 4 * c[4]) * r + 3 * c[3]) * r + 2 * c[2]) * r + c[1];
}
// A debug run lists pairs whatever their energy, a verbose run those above the threshold. The
// comparison is signed: with a threshold of 10, a pair at 12 is listed and one at -12 is not. The
// charge and dipole terms compare the absolute value instead.
bool shown(double e, double threshold) { return INFORM.debug || (INFORM.verbose && e > threshold); }

// The values are the integer form codes that evdw and its siblings cast, and clear_comp tests for
// the same 1 and 3. There is no member 2: second derivatives have their own entry points, such as
// evdw2 and echarge2.
enum Form { ENER = 0, GRAD = 1, ANAL = 3 };
enum VdwForm { LJ, BUCK, HAL, GAUSS, MM3 };

// One pair's radial energy and derivative before the taper.
struct Radial {
    // de and d2e are derivatives with respect to the distance r, and d2e is read by the Hessian
    // rows alone. rad is the minimum distance that was really applied, so for a hydrogen bond the
    // analysis prints the hydrogen-bond radius and not the plain one.
    double e = 0, de = 0, d2e = 0, rad = 0;
    bool hbond = false;
    int h = 0, acc = 0, don = 0;  // MM3 hydrogen bond: hydrogen, acceptor, donor
    // Handed from the kernel to hbond_gradient: cosine and sine of the angle at the donor, the
    // present and the ideal donor-hydrogen length, and the attraction w0 without its directional
    // factor. u runs from donor to hydrogen, v from donor to acceptor, and q is v x u. The set is
    // complete just when hbond is true.
    double ct = 0, st = 0, ulen = 0, l0 = 0, w0 = 0;
    V3 u, v, q;
};

// State of one van der Waals evaluation. run and vdw_lights fill guard, red and mark before their
// pair loop; hessian_rows fills guard and mark but expects red from its caller. The kernel reads
// guard and red, so both must be ready before the first pair.
struct VdwLoop {
    Form form = ENER;
    VdwForm vf = LJ;
    const char* label = "";
    double guard = 0;  // wall constant of the exp-6 forms
    std::vector<V3> red;
    // Indexed by atom: +i means excluded from site i, -i a scaled pair, any other value a full
    // pair. Because the number of the current atom is part of the mark, values left by an earlier
    // site match nothing and the array needs no clearing between sites. With v4scale = -1 and i =
    // 7, a 1-4 neighbour holds -7 and takes the scaled path.
    std::vector<int32_t> mark;
    bool header = true;
    bool lit = false;  // partners from the method of lights

    V3 site(int i) const { return red[size_t(i)]; }

    // d: the separation of the two sites as the pair loop formed it (imaged when periodic).
    void kernel(int i, int k, double r2, bool scaled, Radial& o, V3 d, bool from_lights) const {
        const int ci = ATMTYP.cls[size_t(i)], ck = ATMTYP.cls[size_t(k)];
        double rv = VDW.radmin[Vdw::at(ck, ci)], eps = VDW.epsilon[Vdw::at(ck, ci)];
        // The factor divides, so v14scale = 2 halves the well depth. All the forms below are
        // linear in eps, so energy, slope and curvature are scaled together.
        if (scaled) eps /= VDWPOT.v14scale;
        const double r = std::sqrt(r2);
        // Two sites on one point: the repulsive forms are infinite there; the pair pushes along
        // no direction, so it adds no gradient (pair() skips it).
        if (r2 == 0 && (vf == LJ || vf == BUCK || vf == MM3)) {
            // With a zero well depth the energy at contact is taken as 0, since the plain formula
            // would multiply 0 by infinity and put a NaN into the total.
            o.e = eps > 0 ? HUGE_VAL : 0.0;
            o.de = o.d2e = 0;
            o.rad = rv;
            return;
        }
        switch (vf) {
            case LJ: {
                // With p6 = (rv / r)^6 the energy is eps (p6^2 - 2 p6). At r = rv, p6 is 1, which
                // gives e = -eps, de = 0 and a curvature of 12 eps (13 - 7) / r2 = 72 eps / r2, a
                // quick check after any change.
                const double p2 = rv * rv / r2, p6 = p2 * p2 * p2;
                o.e = eps * (p6 * p6 - 2 * p6);
                o.de = -12 * eps * (p6 * p6 - p6) / r;
                o.d2e = 12 * eps * (13 * p6 * p6 - 7 * p6) / r2;
                break;
            }
            case HAL: {
                // The buffers added to r and to r^7 keep both denominators above zero at r = 0 for
                // a positive rv, so the energy stays finite there and this form needs no contact
                // branch. At r = rv, rho is 1.07 rv and dd is 1.12 rv^7, so tau is -1, the
                // prefactor es r7 / rho7 is eps, and the energy is -eps.
                const double r7 = std::pow(rv, 7), es = 1.6057814764784302 * eps;
                const double rho = r + 0.07000000000000006 * rv, rho7 = std::pow(rho, 7), r6 = std::pow(r, 6);
                const double dd = r6 * r + 0.1200000000000001 * r7, tau = 1.12 * r7 / dd - 2;
                const double qq = 1.12 * es * r7 * r7;
                o.e = es * r7 * tau / rho7;
                o.de = -7 * es * r7 * tau / (rho7 * rho) - 7 * qq * r6 / (dd * dd * rho7);
                o.d2e = 56 * es * r7 * tau / (rho7 * rho * rho) + 98 * qq * r6 / (dd * dd * rho7 * rho) +
                        98 * qq * r6 * r6 / (dd * dd * dd * rho7) - 42 * qq * r6 / (r * dd * dd * rho7);
                break;
            }
            case BUCK:
            case MM3: {
                double f = 1.0;
                // A non-zero class entry replaces radius and depth by the hydrogen-bond values,
                // for unscaled pairs alone. The donor is the first neighbour of the hydrogen, and
                // its ideal bond length is looked up at the same position of the bond list, so i12
                // and bndlist must keep the same neighbour order. A hydrogen without a neighbour
                // gives donor 0, which the checks below treat as a plain pair.
                if (vf == MM3 && !scaled && VDW.radhbnd[Vdw::at(ck, ci)] != 0) {
                    rv = VDW.radhbnd[Vdw::at(ck, ci)];
                    eps = VDW.epshbnd[Vdw::at(ck, ci)] / ELECTR.dielec;
                    o.h = ATMTYP.atomic[size_t(i)] == 1 ? i : k;
                    o.acc = o.h == i ? k : i;
                    o.don = COUPLE.i12[size_t(o.h)][1];
                    o.l0 = o.don != 0 ? BOND.bl[size_t(ATMLST.bndlist[size_t(o.h)][1])] : 0.0;
                    if (o.don != 0 && !from_lights) {
                        // The acceptor as the pair sees it: shifted by the lattice vector that the
                        // periodic image added to the separation (none without a box).
                        const V3 shift = d - (red[size_t(i)] - red[size_t(k)]);
                        // Both vectors start at the donor. d runs from k to i, so moving k by a
                        // lattice vector changes d by its negative; that is why the shift is
                        // subtracted when the acceptor is k and added when it is i. Without the
                        // shift, the angle would be measured to an acceptor on the far side of the
                        // box.
                        o.u = pos(o.h) - pos(o.don);
                        o.v = pos(o.acc) + (o.h == i ? -1.0 : 1.0) * shift - pos(o.don);
                    } else if (o.don != 0) {
                        // In the frame of the imaged pair: the acceptor from the hydrogen's site.
                        const V3 h = red[size_t(o.h)] - pos(o.don);
                        o.v = o.h == i ? h - d : h + d;
                        // h ends at the reduced site, which lies at the fraction kred along the
                        // bond. Dividing by kred restores the true bond vector: with kred = 0.9 a
                        // site distance of 0.9 becomes 1.0. A hydrogen that carries its own site
                        // needs no correction.
                        o.u = VDW.ired[size_t(o.h)] != o.h ? (1 / VDW.kred[size_t(o.h)]) * h : h;
                    }
                    const double uu = dot(o.u, o.u), vv = dot(o.v, o.v);
                    // A hydrogen without a bond (or a zero ideal length) has no direction: a plain pair.
                    if (o.don != 0 && o.l0 != 0 && uu > 0 && vv > 0) {
                        o.hbond = true;
                        o.ulen = std::sqrt(uu);
                        o.ct = dot(o.u, o.v) / std::sqrt(uu * vv);
                        // The factor grows with a stretched bond and shrinks with the angle: ulen
                        // = 1.05, l0 = 1.00 and ct = 0.8 give f = 0.84. An acceptor behind the
                        // donor has a negative ct, and the attraction below then turns into a
                        // repulsion.
                        f = o.ulen / o.l0 * o.ct;
                        // Rounding can push the cosine of a straight arrangement slightly past 1;
                        // fabs keeps the square root from receiving a negative number.
                        o.st = std::sqrt(std::fabs(1 - o.ct * o.ct));
                        o.q = cross(o.v, o.u);
                    }
                }
                const double p2 = rv * rv / r2, p6 = p2 * p2 * p2;
                // p2 above 4 means r is below rv / 2, where the exponential stays finite while the
                // r^-6 attraction grows without bound, so an r^-12 wall takes over. At p2 = 4, p6
                // is 64 and p6^2 is 4096, and guard makes both branches give the same energy there
                // when f is 1. The wall has no directional part, hence hbond is switched off.
                if (p2 > 4.0) {
                    o.e = eps * guard * p6 * p6;
                    o.de = -12 * o.e / r;
                    o.d2e = 156 * o.e / r2;
                    o.hbond = false;
                } else {
                    // 1 / sqrt(p2) is r / rv, so the exponent is -bterm at the minimum distance
                    // and -bterm / 2 where the wall begins. The directional factor multiplies the
                    // attraction and leaves the repulsion alone.
                    const double ex = std::exp(-VDWPOT.bterm / std::sqrt(p2));
                    o.e = eps * (VDWPOT.aterm * ex - VDWPOT.cterm * f * p6);
                    o.de = eps * (6 * VDWPOT.cterm * f * p6 / r - VDWPOT.bterm / rv * VDWPOT.aterm * ex);
                    // the directional factor f held at its value
                    o.d2e = eps * ((VDWPOT.bterm / rv) * (VDWPOT.bterm / rv) * VDWPOT.aterm * ex -
                                   42 * VDWPOT.cterm * f * p6 / r2);
                    // The attraction without f. hbond_gradient multiplies it by the derivatives of
                    // f, so this line has to follow a change of the cterm part of the energy
                    // above.
                    o.w0 = eps * VDWPOT.cterm * p6;
                }
                break;
            }
            case GAUSS: {
                o.e = o.de = o.d2e = 0;
                // Under potential smoothing each Gaussian is diffused by the width 4 t D.
                const double wd = WARP.use_smooth ? 4 * WARP.deform * WARP.diffvdw : 0.0;
                for (int j = 1; j <= VDWPOT.ngauss; ++j) {
                    const double a = eps * VDWPOT.ga[size_t(j)];
                    const double b = VDWPOT.gb[size_t(j)] / (rv * rv);
                    // Diffusion widens the Gaussian by t and lowers its height by t^(3/2), which
                    // leaves its integral over space unchanged. Without smoothing wd is 0, t is 1,
                    // and the plain Gaussian remains.
                    const double t = 1 + b * wd;
                    const double x = b * r2 / t;
                    // exp(-50) is about 2e-22, so such a term is dropped before the exponential is
                    // evaluated.
                    if (x >= 50) continue;
                    const double g = a / (t * std::sqrt(t)) * std::exp(-x);
                    o.e += g;
                    o.de += -2 * b * r * g / t;
                    o.d2e += (4 * b * r2 / t - 2) * b * g / t;
                }
                break;
            }
        }
        o.rad = rv;
    }

    // A pair of sites i (outer) and k at separation d; cell > 0 for a replica pair, -1 for an
    // image entry of the method of lights.
    void pair(int i, int k, V3 d, bool scaled, int cell) {
        const double r2 = dot(d, d);
        // The cutoff test comes before the counters, so a pair out of range appears neither in
        // ACTION nor in the listing.
        if (r2 > SHUNT.off2) return;
        double w = 1;
        Radial o;
        kernel(i, k, r2, scaled, o, d, lit);
        const double r = std::sqrt(r2);
        double e = o.e, de = o.de, t = 1;
        // Gaussian pairs are cut without a taper; the other forms are smoothed between cut and
        // off. de is updated before e, because the product rule needs the energy as it was before
        // smoothing.
        if (vf != GAUSS && r2 > SHUNT.cut2) {
            t = taper(r);
            de = e * dtaper(r) + de * t;
            e *= t;
        }
        if (GROUP.use_group) weight_of(w, 2, i, k);
        e *= w, de *= w;
        // When a site meets its own replica, both ends are the same atom. Half of the energy
        // belongs to this cell, and the pushes on the two ends cancel, so no gradient is added. A
        // self pair with e = -0.4 adds -0.2 to the total and to the share of its atom.
        const bool self = cell > 0 && i == k;
        const double eh = self ? 0.5 * e : e;
        // Scaled pairs are booked in the component next to the main one, so the set-up of both
        // pair loops has to clear the two.
        const int comp = scaled ? T_VDW + 1 : T_VDW;
        ENERGI.e[size_t(comp)] += eh;
        if (form == GRAD) {
            if (!self && r2 > 0) {
                const V3 g = (de / r) * d;
                // d points from k to i, so the same vector goes to i with a plus and to k with a
                // minus sign, and the pair exerts no net force. spread then passes each half to
                // the atoms that define the site.
                spread(comp, i, g);
                spread(comp, k, -1.0 * g);
                // w0 was stored before taper and group weight were applied, so the angular part
                // needs their product as a factor to stay consistent with the energy added above.
                if (o.hbond) hbond_gradient(comp, o, t * w);
            }
            // Replica pairs count as intermolecular outright, pairs of the central cell when their
            // molecules differ. An image entry of the method of lights carries cell -1 and fails
            // both tests.
            if (cell > 0 || (cell == 0 && MOLCUL.molcule[size_t(i)] != MOLCUL.molcule[size_t(k)])) INTERT.einter += eh;
        } else if (form == ANAL) {
            ACTION.n[size_t(comp)] += 1;
            if (self) ANALYZ.a[comp][size_t(i)] += eh;
            else ANALYZ.a[comp][size_t(i)] += 0.5 * e, ANALYZ.a[comp][size_t(k)] += 0.5 * e;
            if (shown(e, 10.0)) {
                if (header)
                    fwrite(IOUNIT.iout, "(/,' Individual van der Waals',' Interactions :',/,/,' Type',11X,'Atom Names',"
                                        "18X,'Minimum',4X,'Actual',6X,'Energy',/)");
                header = false;
                // The format is put together from the label of the form and either the replica
                // note or 12 blanks. Both are 12 characters wide, which keeps the number columns
                // aligned.
                const std::string f = std::string("(' ") + label + "',I5,'-',A3,1X,I5,'-',A3," +
                                      (cell > 0 ? "'   (XTAL)   '" : "12X") + ",2F10.4,F12.4)";
                fwrite(IOUNIT.iout, f, i, name3(i), k, name3(k), o.rad, r, e);
            }
        }
    }

    // Chain rule for a site at kred pos(i) + (1 - kred) pos(p). With kred = 0.9, a site gradient
    // of 1 gives 0.9 to the atom and 0.1 to its parent. The shares sum to 1, so the total force is
    // unchanged.
    void spread(int comp, int i, V3 g) {
        const int p = VDW.ired[size_t(i)];
        if (p == i) add(comp, i, g);
        else {
            const double f = VDW.kred[size_t(i)];
            add(comp, i, f * g);
            add(comp, p, (1 - f) * g);
        }
    }

    // Gradient of the directional factor in the energy part -w f, with f = ulen ct / l0: b carries
    // the change through the bond length, a the change through the angle. The radial part has
    // already gone through spread; these pieces are added directly to hydrogen, acceptor and
    // donor.
    void hbond_gradient(int comp, const Radial& o, double scale) {
        const double w = o.w0 * scale;
        const double a = -(o.ulen / o.l0) * o.st * w, b = o.ct * w / (o.l0 * o.ulen);
        const double qn = std::sqrt(dot(o.q, o.q));
        if (qn == 0) {
            // Collinear donor, hydrogen and acceptor: the angular part vanishes.
            const V3 gh = -b * o.u;
            add(comp, o.h, gh);
            add(comp, o.don, -1.0 * gh);
            return;
        }
        const V3 gh = (a / (dot(o.u, o.u) * qn)) * cross(o.u, o.q) - b * o.u;
        const V3 ga = (-a / (dot(o.v, o.v) * qn)) * cross(o.v, o.q);
        add(comp, o.h, gh);
        add(comp, o.acc, ga);
        // The donor is the origin of both u and v, so it takes the negative sum of the other two
        // gradients, and the three add up to zero.
        add(comp, o.don, -1.0 * (gh + ga));
    }

    // The Hessian rows of atom a (the reduced positions in red): the sites whose reduced
    // position moves with a, each against every site, with the chain rule of the reduction.
    void hessian_rows(int a) {
        const int n = ATOMST.n, ns = VDW.nvdw;
        bool site_a = false;
        for (int s = 1; s <= ns; ++s) site_a = site_a || VDW.ivdw[size_t(s)] == a;
        if (!site_a) return;
        mark.assign(size_t(n + 1), 0);
        switch_("VDW");
        guard = (VDWPOT.aterm * std::exp(-VDWPOT.bterm / 2) - 64 * VDWPOT.cterm) / 4096;
        // The sites that move with a: a itself and the bonded atoms whose reduced position leans
        // on it. For a carbon with three reduced hydrogens the list holds four sites.
        std::vector<int> list{a};
        for (int j = 1; j <= COUPLE.n12[size_t(a)]; ++j) {
            const int b = COUPLE.i12[size_t(a)][size_t(j)];
            if (b != a && VDW.ired[size_t(b)] == a) list.push_back(b);
        }
        const bool periodic = vf != GAUSS;
        // One pair (u outer) at separation d: its 3 x 3 block handed to the atoms that move the two
        // reduced positions, weighted by w, the share of a in u's position.
        auto block = [&](int u, int k, V3 d, bool scaled, double w) {
            const double r2 = dot(d, d);
            // Coinciding sites are skipped because the block divides by r and r2.
            if (r2 > SHUNT.off2 || r2 == 0) return;
            Radial o;
            kernel(u, k, r2, scaled, o, d, false);
            const double r = std::sqrt(r2);
            double de = o.de, d2e = o.d2e;
            if (vf != GAUSS && r2 > SHUNT.cut2) {
                const auto& c = SHUNT.c;
                const double t = taper(r), dt = dtaper(r);
                const double d2t = ((20 * c[5] * r + 12 * c[4]) * r + 6 * c[3]) * r + 2 * c[2];
                // d2e is formed first, since it needs the slope before smoothing; with the two
                // assignments swapped, the cross term would use the smoothed slope.
                d2e = d2e * t + 2 * de * dt + o.e * d2t;
                de = de * t + o.e * dt;
            }
            double gw = 1;
            if (GROUP.use_group) weight_of(gw, 2, u, k);
            de *= gw, d2e *= gw;
            // The block is h d d^T + g I. Along the pair axis it yields h r2 + g = d2e, and across
            // the axis g = de / r, the two curvatures of a central potential.
            const double g = de / r, h = (d2e - g) / r2;
            const double q[3] = {d.x, d.y, d.z};
            double D[3][3];
            for (int m = 0; m < 3; ++m)
                for (int l = 0; l < 3; ++l) D[m][l] = h * q[m] * q[l] + (m == l ? g : 0.0);
            // The Hessian table is indexed by the coordinate of a, then by the other atom, then by
            // the coordinate of that atom. Entries accumulate, as one atom may be reached through
            // several sites.
            auto to = [&](int t, double fct) {
                for (int m = 0; m < 3; ++m)
                    for (int l = 0; l < 3; ++l) HESSN.h[size_t(m)][size_t(t)][size_t(l)] += fct * D[m][l];
            };
            // Passes one end of the pair to the atom and its parent with the same shares as
            // spread. The ends have opposite signs, so a site paired with its own replica cancels
            // exactly, as it should: both ends move together.
            auto side = [&](int s, double sign) {
                const int p = VDW.ired[size_t(s)];
                if (p == s) to(s, sign * w);
                else {
                    const double fs = VDW.kred[size_t(s)];
                    to(s, sign * w * fs);
                    to(p, sign * w * (1 - fs));
                }
            };
            side(u, 1.0);
            side(k, -1.0);
        };
        // How far u moves when a moves by one unit. For a hydrogen with kred = 0.9 leaning on a,
        // this is 0.1; for a itself it is 1, or its own kred when a is a reduced site.
        auto share = [&](int u) {
            if (u != a) return 1 - VDW.kred[size_t(u)];
            return VDW.ired[size_t(a)] == a ? 1.0 : VDW.kred[size_t(a)];
        };
        for (int u : list) {
            const double w = share(u);
            // The inner loop covers all sites and not just those after u, so u has to be marked
            // against itself. The neighbour lists follow in the order 1-2, 1-3, 1-4, and a later
            // list overrides an earlier one.
            mark[size_t(u)] = u;
            for (int j = 1; j <= COUPLE.n12[size_t(u)]; ++j) mark[size_t(COUPLE.i12[size_t(u)][size_t(j)])] = VDWPOT.v2scale * u;
            for (int j : COUPLE.i13[size_t(u)]) mark[size_t(j)] = VDWPOT.v3scale * u;
            for (int j : COUPLE.i14[size_t(u)]) mark[size_t(j)] = VDWPOT.v4scale * u;
            for (int sk = 1; sk <= ns; ++sk) {
                const int k = VDW.ivdw[size_t(sk)];
                double gw;
                if (!weight_of(gw, 2, u, k)) continue;
                if (mark[size_t(k)] == u) continue;
                V3 d = site(u) - site(k);
                if (periodic && BOUND.use_image) imaged(d, 0);
                block(u, k, d, mark[size_t(k)] == -u, w);
            }
        }
        // Replica pairs repeat the sum without exclusion marks, because a bonded neighbour in
        // another cell is an ordinary partner. u meets itself here as well, which the opposite
        // signs in side reduce to nothing.
        if (!periodic || !BOUND.use_replica) return;
        for (int u : list) {
            const double w = share(u);
            for (int sk = 1; sk <= ns; ++sk) {
                const int k = VDW.ivdw[size_t(sk)];
                double gw;
                if (!weight_of(gw, 2, u, k)) continue;
                for (int c = 1; c <= CELL.ncell; ++c) {
                    V3 d = site(u) - site(k);
                    imaged(d, c);
                    block(u, k, d, false, w);
                }
            }
        }
    }

    void run() {
        clear_comp(T_VDW, form);
        clear_comp(T_VDW + 1, form);
        const int n = ATOMST.n, ns = VDW.nvdw;
        mark.assign(size_t(n + 1), 0);
        switch_("VDW");
        // This is the exp-6 energy at half the minimum distance, where p6 is 64, divided by p6^2 =
        // 4096. It depends on the term's constants alone and is therefore computed once per
        // evaluation.
        guard = (VDWPOT.aterm * std::exp(-VDWPOT.bterm / 2) - 64 * VDWPOT.cterm) / 4096;
        red.assign(size_t(n + 1), V3{});
        for (int s = 1; s <= ns; ++s) {
            const int i = VDW.ivdw[size_t(s)], p = VDW.ired[size_t(i)];
            // All reduced positions are formed before the pair loop starts, as site() is asked for
            // partners further down the list. They lie on the line from parent to atom, at the
            // fraction kred of the bond.
            red[size_t(i)] = p == i ? pos(i) : pos(p) + VDW.kred[size_t(i)] * (pos(i) - pos(p));
        }
        const bool periodic = vf != GAUSS;
        for (int si = 1; si < ns; ++si) {
            const int i = VDW.ivdw[size_t(si)], pi = VDW.ired[size_t(i)];
            // A move of the parent shifts the reduced site too, so the pair counts as active when
            // the atom or its parent is active. An atom that carries its own site is its own
            // parent.
            const bool usei = active(i) || active(pi);
            for (int j = 1; j <= COUPLE.n12[size_t(i)]; ++j) mark[size_t(COUPLE.i12[size_t(i)][size_t(j)])] = VDWPOT.v2scale * i;
            for (int j : COUPLE.i13[size_t(i)]) mark[size_t(j)] = VDWPOT.v3scale * i;
            for (int j : COUPLE.i14[size_t(i)]) mark[size_t(j)] = VDWPOT.v4scale * i;
            for (int sk = si + 1; sk <= ns; ++sk) {
                const int k = VDW.ivdw[size_t(sk)], pk = VDW.ired[size_t(k)];
                double w;
                if (!weight_of(w, 2, i, k)) continue;
                if (!(usei || active(k) || active(pk))) continue;
                if (mark[size_t(k)] == i) continue;
                V3 d = site(i) - site(k);
                if (periodic && BOUND.use_image) imaged(d, 0);
                pair(i, k, d, mark[size_t(k)] == -i, 0);
            }
        }
        // The replica pass adds the cells around the central one. It applies no exclusions or 1-4
        // scaling, and its inner loop begins at si itself, so that a site also meets its own
        // copies; pair() halves those.
        if (!periodic || !BOUND.use_replica) return;
        for (int si = 1; si <= ns; ++si) {
            const int i = VDW.ivdw[size_t(si)], pi = VDW.ired[size_t(i)];
            const bool usei = active(i) || active(pi);
            for (int sk = si; sk <= ns; ++sk) {
                const int k = VDW.ivdw[size_t(sk)], pk = VDW.ired[size_t(k)];
                double w;
                if (!weight_of(w, 2, i, k)) continue;
                if (!(usei || active(k) || active(pk))) continue;
                for (int c = 1; c <= CELL.ncell; ++c) {
                    // imaged() overwrites its argument, so the separation is rebuilt for each
                    // cell.
                    V3 d = site(i) - site(k);
                    imaged(d, c);
                    pair(i, k, d, false, c);
                }
            }
        }
    }
};

// Separation of two entries of the method of lights, back in Cartesian form.
inline V3 lights_separation(V3 d) {
    // The components here are differences along the box axes. They are folded first and turned
    // into Cartesian form afterwards; after the conversion, the axis lengths would no longer fit
    // the components.
    if (!BOUND.use_image) return d;
    const auto& c = CELL;
    // Folds a difference back by one box length. In a box of 20, a difference of 14 becomes -6. A
    // single step suffices while the difference stays within one and a half box lengths.
    auto once = [](double& v, double half, double full) {
        if (std::fabs(v) > half) v = v > 0 ? v - full : v + full;
    };
    once(d.x, c.xcell2, c.xcell);
    once(d.y, c.ycell2, c.ycell);
    once(d.z, c.zcell2, c.zcell);
    const auto& b = BOXES;
    if (b.monoclinic) {
        // x takes its part of the oblique z before the next statement scales z, so the two
        // statements must keep this order.
        d.x += d.z * b.beta_cos;
        d.z *= b.beta_sin;
    } else if (b.triclinic) {
        // The copy holds the oblique components, so the formulas for x, y and z do not depend on
        // the order in which d is overwritten.
        const V3 o = d;
        d.x = o.x + o.y * b.gamma_cos + o.z * b.beta_cos;
        d.y = o.y * b.gamma_sin + o.z * b.beta_term;
        d.z = o.z * b.gamma_term;
    }
    return d;
}

// Partners of every site from the windows of lights: calls visit(q, v, d) for site position q
// and each entry v in its windows that lies within the cutoff, with the separation d of the two.
template <class F>
void lights_pairs(int ns, const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& zs,
                  F&& visit) {
    const int n = LIGHT.nlight;
    // The y and z positions of the entries in x order, so that the scan along x reads them in turn.
    std::vector<int32_t> py(size_t(n + 1)), pz(size_t(n + 1));
    for (int t = 1; t <= n; ++t) {
        const int v = LIGHT.locx[size_t(t)];
        py[size_t(t)] = LIGHT.rgy[size_t(v)], pz[size_t(t)] = LIGHT.rgz[size_t(v)];
    }
    // A window from first to last, wrapping past the end when first > last: p lies in it when its
    // distance after first (cyclically) is within the window's length.
    auto span = [n](int first, int last) { return last - first < 0 ? last - first + n : last - first; };
    // Ranks are cyclic. With n = 100, first = 95 and last = 10 the length is 15: rank 3 lies 8
    // after first and is inside, rank 50 lies 55 after it and is outside. The result is an int so
    // that the scan can add it to its counter.
    auto inside = [n](int p, int first, int len) {
        const int d = p - first;
        return int((d < 0 ? d + n : d) <= len);
    };
    // The candidates of one site, in scan order: collected without a branch per entry.
    std::vector<int32_t> cand(size_t(n + 1));
    struct Kept {
        int t;
        V3 d;
    };
    std::vector<Kept> kept(size_t(n + 1));
    const double off2 = SHUNT.off2;
    for (int q = 1; q <= ns; ++q) {
        // The coordinate arrays are read by rank along each axis and not by site number; rgx, rgy
        // and rgz translate an entry into its rank. The arrays therefore have to be passed on as
        // the call of lights() left them.
        const double xi = xs[size_t(LIGHT.rgx[size_t(q)])], yi = ys[size_t(LIGHT.rgy[size_t(q)])],
                     zi = zs[size_t(LIGHT.rgz[size_t(q)])];
        const int fy = LIGHT.kby[size_t(q)], ly = span(fy, LIGHT.key[size_t(q)]);
        const int fz = LIGHT.kbz[size_t(q)], lz = span(fz, LIGHT.kez[size_t(q)]);
        int nc = 0;
        auto scan = [&, fy, ly, fz, lz](int t0, int t1) {
            int32_t* out = cand.data();
            const int32_t *yp = py.data(), *zp = pz.data();
            int c = nc;
            for (int t = t0; t <= t1; ++t) {
                // The slot is written in any case and the count moves on by 0 or 1, so a rejected
                // entry is overwritten by the next one. The count cannot exceed the number of
                // entries scanned, which keeps the writes inside cand.
                out[c] = t;
                c += inside(yp[t], fy, ly) & inside(zp[t], fz, lz);
            }
            nc = c;
        };
        const int first = LIGHT.kbx[size_t(q)], last = LIGHT.kex[size_t(q)];
        // The x window leaves out its first rank. When it wraps it is scanned in two parts: with
        // first = 95, last = 10 and n = 100, ranks 1 to 10 and then 96 to 100.
        if (first <= last) scan(first + 1, last);
        else {
            scan(1, last);
            scan(first + 1, n);
        }
        // The candidates within the cutoff, again without a branch per entry, then the visits.
        int nk = 0;
        // The tag decides at compile time whether separations are folded, so a model without a box
        // runs the loop without that work. Like scan, it writes first and counts afterwards.
        auto keep = [&](auto image) {
            for (int c = 0; c < nc; ++c) {
                const int t = cand[size_t(c)];
                V3 d{xi - xs[size_t(t)], yi - ys[size_t(py[size_t(t)])], zi - zs[size_t(pz[size_t(t)])]};
                if constexpr (decltype(image)::value) d = lights_separation(d);
                kept[size_t(nk)] = {t, d};
                nk += dot(d, d) <= off2;
            }
        };
        if (BOUND.use_image) keep(std::true_type{});
        else keep(std::false_type{});
        // The visits for one site q follow each other without a break. vdw_lights and
        // charge_lights depend on this: they set their marks when q changes and assume that it
        // does not come back.
        for (int c = 0; c < nk; ++c) visit(q, LIGHT.locx[size_t(kept[size_t(c)].t)], kept[size_t(c)].d);
    }
}

// Same preparation as VdwLoop::run, with partners from the windows of lights. Images are handled
// as entries, so there is no replica pass, and pair() is called with cell 0 for a real entry and
// -1 for an image.
void vdw_lights(VdwLoop& L) {
    clear_comp(T_VDW, L.form);
    clear_comp(T_VDW + 1, L.form);
    const int n = ATOMST.n, ns = VDW.nvdw;
    // Tells the kernel to derive the hydrogen-bond vectors from the separation d, in the frame of
    // the imaged pair, and not from the raw atom positions.
    L.lit = true;
    L.mark.assign(size_t(n + 1), 0);
    switch_("VDW");
    L.guard = (VDWPOT.aterm * std::exp(-VDWPOT.bterm / 2) - 64 * VDWPOT.cterm) / 4096;
    L.red.assign(size_t(n + 1), V3{});
    std::vector<double> xs(size_t(ns + 1)), ys(size_t(ns + 1)), zs(size_t(ns + 1));
    for (int q = 1; q <= ns; ++q) {
        const int i = VDW.ivdw[size_t(q)], p = VDW.ired[size_t(i)];
        L.red[size_t(i)] = p == i ? pos(i) : pos(p) + VDW.kred[size_t(i)] * (pos(i) - pos(p));
        xs[size_t(q)] = L.red[size_t(i)].x, ys[size_t(q)] = L.red[size_t(i)].y, zs[size_t(q)] = L.red[size_t(i)].z;
    }
    // Both components have been cleared by now, so a model without van der Waals sites ends with
    // zero energy and lights() is not called.
    if (ns == 0) return;
    std::vector<int32_t> map;
    // Fills map, which leads from an entry to its site. The axis arrays are afterwards read by
    // rank, while L.red stays indexed by atom for the kernel.
    lights(ns, map, xs, ys, zs);
    int marked = 0;
    lights_pairs(ns, xs, ys, zs, [&](int q, int v, V3 d) {
        const int i = VDW.ivdw[size_t(q)];
        // Marks are set at the first visit of a site, so a site without partners in range costs
        // nothing. q starts at 1, which makes 0 a valid sign for no site yet.
        if (marked != q) {
            marked = q;
            for (int j = 1; j <= COUPLE.n12[size_t(i)]; ++j)
                L.mark[size_t(COUPLE.i12[size_t(i)][size_t(j)])] = VDWPOT.v2scale * i;
            for (int j : COUPLE.i13[size_t(i)]) L.mark[size_t(j)] = VDWPOT.v3scale * i;
            for (int j : COUPLE.i14[size_t(i)]) L.mark[size_t(j)] = VDWPOT.v4scale * i;
        }
        // Exclusions and 1-4 scaling hold for real entries, which are numbered up to ns. An image
        // gets 0, which equals neither i nor -i as atom numbers start at 1, and so interacts in
        // full.
        const int m = v <= ns ? L.mark[size_t(VDW.ivdw[size_t(v)])] : 0;
        if (m == i) return;
        const int k = VDW.ivdw[size_t(map[size_t(v)])];
        double w;
        if (!weight_of(w, 2, i, k)) return;
        if (!(active(i) || active(VDW.ired[size_t(i)]) || active(k) || active(VDW.ired[size_t(k)]))) return;
        L.pair(i, k, d, m == -i, v <= ns ? 0 : -1);
    });
}

void vdw_term(Form form) {
    const std::string& t = VDWPOT.vdwtyp;
    // Both names are fitted to 13 characters, the length of the longest keywords, before they are
    // compared.
    auto is = [&](const char* name) { return fitted(t, 13) == fitted(name, 13); };
    VdwLoop loop;
    loop.form = form;
    if (is("LENNARD-JONES")) loop.vf = LJ, loop.label = "VDW-LJ   ";
    else if (is("BUCKINGHAM")) loop.vf = BUCK, loop.label = "VDW-Buck ";
    else if (is("MM3-HBOND")) loop.vf = MM3, loop.label = "VDW-MM3  ";
    else if (is("BUFFERED-14-7")) loop.vf = HAL, loop.label = "VDW-MMFF ";
    else if (is("GAUSSIAN")) loop.vf = GAUSS, loop.label = "VDW-Gaus ";
    else return;
    // The plain loop remains in charge of the analysis, with its per-pair listing, and of the
    // Gaussian form, which is evaluated without images.
    if (CUTOFF.use_lights && form != ANAL && loop.vf != GAUSS) vdw_lights(loop);
    else loop.run();
}

// The charge pairs of the energy and gradient forms (central cell and method of lights). The
// partners of one site are laid out in a buffer with their cutoff-atom separations, charges
// (already scaled, weighted or zeroed for an excluded pair) and molecule marks; one branch-free
// loop over the buffer forms the pair energies and derivative factors, and a last pass hands
// them to per-site gradient sums. In the central cell the partners of site i are the sites after
// it in order, so the buffer is filled and read back without indirection; the method of lights
// gathers its candidates one by one. These are the loops that dominate a large model.
// OFFSETS: neutral groups put some cutoff atoms apart from their charge atoms.
template <bool GRADIENT, bool OFFSETS>
struct ChargeFast {
    // Indexed by charge site: position of the cutoff atom (c), offset from there to the charge
    // atom (o), charge, and act as 1 or 0. Keeping act as a number lets the row loop test it
    // without going back to the atom tables.
    std::vector<double> cx, cy, cz, ox, oy, oz, q, act;
    std::vector<int32_t> mol;
    // per-site gradient sums at the charge atoms (g) and at the cutoff atoms (h)
    std::vector<double> gx, gy, gz, hx, hy, hz;
    // the partners of the current site
    std::vector<int32_t> bk;
    // Indexed by buffer slot from 0: separation of the cutoff atoms (br) with its square,
    // separation of the charge atoms (bv), partner charge and intermolecular flag as input;
    // energy, Coulomb factor and taper factor as output. Without OFFSETS, bv is not used and br
    // serves both purposes.
    std::vector<double> brx, bry, brz, bvx, bvy, bvz, brc2, bq, binter, be, bsc, bdc;
    // nwindow counts the kept pairs beyond the cut distance. At zero the kernel without taper is
    // chosen, which saves the polynomials for a site whose partners are all close.
    int nb = 0, nwindow = 0;
    double esum = 0, einter = 0, f, s0;
    bool use_group = GROUP.use_group;
    // Copied from SHUNT at construction, so switch_ has to run before the object is built;
    // charge_term does so.
    double off2 = SHUNT.off2, cut2 = SHUNT.cut2, c14 = ELECTR.c14scale;

    ChargeFast(double f_, double s0_, int capacity) : f(f_), s0(s0_) {
        const int nion = CHARGE.nion;
        for (auto* v : {&cx, &cy, &cz, &ox, &oy, &oz, &q, &act}) v->assign(size_t(nion + 1), 0.0);
        mol.assign(size_t(nion + 1), 0);
        for (int s = 1; s <= nion; ++s) {
            const int a = CHARGE.iion[size_t(s)], c = CHARGE.kion[size_t(s)];
            cx[size_t(s)] = ATOMST.x[size_t(c)], cy[size_t(s)] = ATOMST.y[size_t(c)], cz[size_t(s)] = ATOMST.z[size_t(c)];
            ox[size_t(s)] = ATOMST.x[size_t(a)] - cx[size_t(s)], oy[size_t(s)] = ATOMST.y[size_t(a)] - cy[size_t(s)],
            oz[size_t(s)] = ATOMST.z[size_t(a)] - cz[size_t(s)];
            q[size_t(s)] = CHARGE.pchg[size_t(s)];
            mol[size_t(s)] = MOLCUL.molcule[size_t(a)];
            act[size_t(s)] = active(a) || active(c) ? 1.0 : 0.0;
        }
        if (GRADIENT)
            for (auto* v : {&gx, &gy, &gz, &hx, &hy, &hz}) v->assign(size_t(nion + 1), 0.0);
        bk.assign(size_t(capacity), 0);
        for (auto* v : {&brx, &bry, &brz, &bvx, &bvy, &bvz, &brc2, &bq, &binter, &be, &bsc, &bdc})
            v->assign(size_t(capacity), 0.0);
    }

    // Sum of m values in four running parts (a fixed order, so every run adds alike).
    static double sum(const double* v, int m) {
        double a[4] = {0, 0, 0, 0};
        int j = 0;
        for (; j + 4 <= m; j += 4)
            for (int l = 0; l < 4; ++l) a[l] += v[j + l];
        // The remainder goes to the first part: with m = 10, two rounds of four are followed by
        // two values added to a[0].
        for (; j < m; ++j) a[0] += v[j];
        return (a[0] + a[1]) + (a[2] + a[3]);
    }

    // Energies and derivative factors of the m pairs in the buffer for site i; TAPER when some
    // pair lies in the smoothing window.
    template <bool TAPER>
    void kernel(int i, int m) {
        const double fi = f * q[size_t(i)], sh = s0, c2 = cut2;
        const auto& fp = SHUNT.f;
        const auto& c = SHUNT.c;
        const double f0 = fp[0], f1 = fp[1], f2 = fp[2], f3 = fp[3], f4 = fp[4], f5 = fp[5], f6 = fp[6], f7 = fp[7];
        const double c0 = c[0], c1 = c[1], c2c = c[2], c3 = c[3], c4 = c[4], c5 = c[5];
        const double *rc2v = brc2.data(), *qv = bq.data();
        const double *vxv = OFFSETS ? bvx.data() : brx.data(), *vyv = OFFSETS ? bvy.data() : bry.data(),
                     *vzv = OFFSETS ? bvz.data() : brz.data();
        double *ev = be.data(), *scv = bsc.data(), *dcv = bdc.data();
        for (int j = 0; j < m; ++j) {
            const double rc2 = rc2v[j];
            const double r2 = OFFSETS ? vxv[j] * vxv[j] + vyv[j] * vyv[j] + vzv[j] * vzv[j] : rc2;
            const double r = std::sqrt(r2), ir = 1 / r;
            const double fik = fi * qv[j];
            // Coulomb energy shifted by s0; the shift is a constant and drops out of the
            // derivative. de acts between the charge atoms, dc between the cutoff atoms. They are
            // kept apart because the taper depends on the cutoff-atom distance, and its slope has
            // to push along that separation.
            double e = fik * (ir - sh), de = -fik * ir * ir, dc = 0;
            if constexpr (TAPER) {
                // every value formed for every pair, then chosen: no branch in the loop
                const double rcl = OFFSETS ? std::sqrt(rc2) : r;
                const double p = ((((((f7 * rcl + f6) * rcl + f5) * rcl + f4) * rcl + f3) * rcl + f2) * rcl + f1) * rcl + f0;
                const double t = ((((c5 * rcl + c4) * rcl + c3) * rcl + c2c) * rcl + c1) * rcl + c0;
                const bool window = rc2 > c2;
                if constexpr (GRADIENT) {
                    const double dp = (((((7 * f7 * rcl + 6 * f6) * rcl + 5 * f5) * rcl + 4 * f4) * rcl + 3 * f3) * rcl + 2 * f2) * rcl + f1;
                    const double dt = (((5 * c5 * rcl + 4 * c4) * rcl + 3 * c3) * rcl + 2 * c2c) * rcl + c1;
                    const double dcw = (e * dt + fik * dp) / rcl, dew = de * t;
                    // When the cutoff atoms coincide, dcw divides by zero, but window is false for
                    // such a pair and the value is discarded. Both choices are made before e is
                    // replaced below, as they need the energy without smoothing.
                    dc = window ? dcw : 0.0;
                    de = window ? dew : de;
                }
                const double ew = e * t + fik * p;
                e = window ? ew : e;
            }
            // An excluded pair (charge 0 here) adds nothing even on top of its partner.
            const bool used = qv[j] != 0;
            // On top of an excluded partner the formula is 0 times infinity, a NaN that would
            // spoil the whole sum. Choosing by the charge replaces it with 0.
            ev[j] = used ? e : 0.0;
            if constexpr (GRADIENT) {
                // Two charges on one point have no direction to push along.
                const double s = de * ir;
                scv[j] = used && r2 > 0 ? s : 0.0;
                dcv[j] = used ? dc : 0.0;
            }
        }
        esum += sum(ev, m);
        if constexpr (GRADIENT) {
            const double* iv = binter.data();
            // esum already holds the energies, so the buffer can be masked in place and summed
            // again for the intermolecular part.
            for (int j = 0; j < m; ++j) ev[j] = iv[j] != 0 ? ev[j] : 0.0;
            einter += sum(ev, m);
        }
    }

    void kernel_for(int i, int m) {
        if (nwindow > 0) kernel<true>(i, m);
        else kernel<false>(i, m);
        // The count belongs to one site; left standing, it would send the next site through the
        // taper kernel without need.
        nwindow = 0;
    }

    // Gradient factors of pair j as the atom vectors of site i, added to i's running sums and
    // taken from the partner's.
    void scatter_to(int j, double* gi, double& gxk, double& gyk, double& gzk, double& hxk, double& hyk, double& hzk) {
        // The Coulomb factor works along the charge-atom vector and the taper factor along the
        // cutoff-atom vector. gi[0] to gi[2] collect the first for site i, gi[3] to gi[5] the
        // second; the partner gets the opposite sign at once.
        if constexpr (OFFSETS) {
            const double s = bsc[size_t(j)], d = bdc[size_t(j)];
            const double ax = s * bvx[size_t(j)], ay = s * bvy[size_t(j)], az = s * bvz[size_t(j)];
            const double bx = d * brx[size_t(j)], by = d * bry[size_t(j)], bz = d * brz[size_t(j)];
            gi[0] += ax, gi[1] += ay, gi[2] += az, gxk -= ax, gyk -= ay, gzk -= az;
            gi[3] += bx, gi[4] += by, gi[5] += bz, hxk -= bx, hyk -= by, hzk -= bz;
        } else {
            // charge and cutoff atoms coincide
            const double s = bsc[size_t(j)] + bdc[size_t(j)];
            const double ax = s * brx[size_t(j)], ay = s * bry[size_t(j)], az = s * brz[size_t(j)];
            gi[0] += ax, gi[1] += ay, gi[2] += az, gxk -= ax, gyk -= ay, gzk -= az;
            (void)hxk, (void)hyk, (void)hzk;
        }
    }

    void add_to_site(int i, const double* gi) {
        gx[size_t(i)] += gi[0], gy[size_t(i)] += gi[1], gz[size_t(i)] += gi[2];
        hx[size_t(i)] += gi[3], hy[size_t(i)] += gi[4], hz[size_t(i)] += gi[5];
    }

    // Central cell without minimum image or groups: the partners k > i of site i, with fac[k]
    // the exclusion or 1-4 factor of each (0, 1 / scale or 1).
    void row(int i, const std::vector<double>& fac) {
        const int nion = CHARGE.nion, k0 = i + 1, m = nion - i;
        if (m <= 0) return;
        const double xi = cx[size_t(i)], yi = cy[size_t(i)], zi = cz[size_t(i)];
        const double oxi = ox[size_t(i)], oyi = oy[size_t(i)], ozi = oz[size_t(i)];
        const double ai = act[size_t(i)], o2 = off2, w2 = cut2;
        const int moli = mol[size_t(i)];
        int inwin = 0;
        for (int j = 0; j < m; ++j) {
            const size_t k = size_t(k0 + j);
            const double rx = xi - cx[k], ry = yi - cy[k], rz = zi - cz[k];
            const double rc2 = rx * rx + ry * ry + rz * rz;
            brx[size_t(j)] = rx, bry[size_t(j)] = ry, brz[size_t(j)] = rz, brc2[size_t(j)] = rc2;
            if constexpr (OFFSETS)
                bvx[size_t(j)] = rx + (oxi - ox[k]), bvy[size_t(j)] = ry + (oyi - oy[k]), bvz[size_t(j)] = rz + (ozi - oz[k]);
            // a pair of two inactive sites or beyond the cutoff has no charge here
            const bool in = rc2 <= o2 && (ai != 0 || act[k] != 0);
            // A zero charge stands for excluded, inactive and out of range alike, so the buffer
            // keeps its fixed layout: slot j is site i + 1 + j, for i = 3 slot 0 is site 4. The
            // kernel turns a zero charge into zero output.
            bq[size_t(j)] = in ? q[k] * fac[k] : 0.0;
            binter[size_t(j)] = moli != mol[k] ? 1.0 : 0.0;
            inwin += in && rc2 > w2 ? 1 : 0;
        }
        nwindow = inwin;
        kernel_for(i, m);
        if constexpr (GRADIENT) {
            double gi[6] = {0, 0, 0, 0, 0, 0};
            for (int j = 0; j < m; ++j) {
                const size_t k = size_t(k0 + j);
                scatter_to(j, gi, gx[k], gy[k], gz[k], hx[k], hy[k], hz[k]);
            }
            add_to_site(i, gi);
        }
    }

    // Site k as a partner of site i at cutoff-atom separation (rx, ry, rz), scaled or not; inter:
    // whether a pair of different molecules counts as intermolecular (not for an image entry).
    // The pair is written in any case and kept when keep holds and it lies within the cutoff.
    void push(int i, int k, double rx, double ry, double rz, bool scaled, bool inter, double w, bool keep = true) {
        const double rc2 = rx * rx + ry * ry + rz * rz;
        keep = keep && rc2 <= off2;
        const size_t j = size_t(nb);
        // The index is taken before the count moves, and the slot is filled whether or not the
        // pair is kept; the next push overwrites a rejected one. The buffer thus needs one slot
        // more than the largest number of kept pairs, which the capacities nion + 1 and nlight + 1
        // provide.
        nb += keep;
        bk[j] = k;
        brx[j] = rx, bry[j] = ry, brz[j] = rz, brc2[j] = rc2;
        if constexpr (OFFSETS)
            bvx[j] = rx + (ox[size_t(i)] - ox[size_t(k)]), bvy[j] = ry + (oy[size_t(i)] - oy[size_t(k)]),
            bvz[j] = rz + (oz[size_t(i)] - oz[size_t(k)]);
        double qk = q[size_t(k)];
        // Scaling the partner charge scales the whole product: with c14scale = 2 the pair keeps
        // half of its energy and gradient. The group weight enters the same way, so the kernel
        // needs to know about neither.
        if (scaled) qk /= c14;
        if (use_group) qk *= w;
        bq[j] = qk;
        binter[j] = inter && mol[size_t(i)] != mol[size_t(k)] ? 1.0 : 0.0;
        nwindow += keep && rc2 > cut2;
    }

    // The pairs of site i gathered by push.
    void flush(int i) {
        const int m = nb;
        // The buffer is released before the early return, and m keeps the count for this site. The
        // next push therefore starts at slot 0 for another site.
        nb = 0;
        if (m == 0) return;
        kernel_for(i, m);
        if constexpr (GRADIENT) {
            double gi[6] = {0, 0, 0, 0, 0, 0};
            for (int j = 0; j < m; ++j) {
                const size_t k = size_t(bk[size_t(j)]);
                scatter_to(j, gi, gx[k], gy[k], gz[k], hx[k], hy[k], hz[k]);
            }
            add_to_site(i, gi);
        }
    }

    // Hands the running sums to the shared tables and must be called once, after the last row or
    // flush. Sites are translated to atoms here; add() accumulates, so several charges that share
    // one cutoff atom are combined correctly.
    void finish() {
        constexpr int C = T_CHARGE + 1;
        ENERGI.e[C] += esum;
        if constexpr (GRADIENT) {
            INTERT.einter += einter;
            for (int s = 1; s <= CHARGE.nion; ++s) {
                add(C, CHARGE.iion[size_t(s)], {gx[size_t(s)], gy[size_t(s)], gz[size_t(s)]});
                if (OFFSETS) add(C, CHARGE.kion[size_t(s)], {hx[size_t(s)], hy[size_t(s)], hz[size_t(s)]});
            }
        }
    }
};

// The markers of site i (exclusion and 1-4 kind of its partners, the pair rules shared
// with the analysis loop): its reference atom, then its 1-2, 1-3 and 1-4 neighbours.
void mark_site(std::vector<int32_t>& mark, int i) {
    // The neighbours are those of the reference atom, but the mark carries the number of the
    // charge atom. A reader therefore looks up the partner's reference atom and compares the mark
    // with ii. An atom found in both the 1-3 and the 1-4 list keeps the 1-4 mark, since that list
    // is written last.
    const int ii = CHARGE.iion[size_t(i)], xi = CHARGE.jion[size_t(i)];
    mark[size_t(xi)] = ii;
    for (int j = 1; j <= COUPLE.n12[size_t(xi)]; ++j) mark[size_t(COUPLE.i12[size_t(xi)][size_t(j)])] = ELECTR.c2scale * ii;
    for (int j : COUPLE.i13[size_t(xi)]) mark[size_t(j)] = ELECTR.c3scale * ii;
    for (int j : COUPLE.i14[size_t(xi)]) mark[size_t(j)] = ELECTR.c4scale * ii;
}

// Takes one of two routes. Without images and groups, the whole row of later sites is evaluated
// with one factor per partner. Otherwise pairs are filtered one by one, pushed into the buffer and
// flushed per site. Replica cells are left to charge_term.
template <class CF>
void charge_central(std::vector<int32_t>& mark, double f, double s0) {
    const int nion = CHARGE.nion;
    CF cf(f, s0, nion + 1);
    if (!BOUND.use_image && !cf.use_group) {
        // The partners of site i whose reference atom a marker names: the sites of each atom.
        std::vector<std::vector<int32_t>> of_atom(size_t(ATOMST.n + 1));
        // One atom may be the reference of several charge sites, so a neighbour atom has to reach
        // a list of sites and not just one.
        for (int k = 1; k <= nion; ++k) of_atom[size_t(CHARGE.jion[size_t(k)])].push_back(k);
        std::vector<double> fac(size_t(nion + 1), 1.0);
        std::vector<int32_t> touched;
        for (int i = 1; i < nion; ++i) {
            const int ii = CHARGE.iion[size_t(i)], xi = CHARGE.jion[size_t(i)];
            touched.clear();
            auto set = [&](int atom, int m) {
                // The comma expression keeps both the assignment and the note in touched under the
                // test k > i. A 1-4 partner gets 1 / c14, so c14scale = 2 gives a factor of 0.5,
                // and an excluded one gets 0.
                for (int k : of_atom[size_t(atom)])
                    if (k > i) fac[size_t(k)] = m == ii ? 0.0 : m == -ii ? 1 / cf.c14 : 1.0, touched.push_back(k);
            };
            // the same order as the markers, a later list overriding an earlier one
            set(xi, ii);
            for (int j = 1; j <= COUPLE.n12[size_t(xi)]; ++j) set(COUPLE.i12[size_t(xi)][size_t(j)], ELECTR.c2scale * ii);
            for (int j : COUPLE.i13[size_t(xi)]) set(j, ELECTR.c3scale * ii);
            for (int j : COUPLE.i14[size_t(xi)]) set(j, ELECTR.c4scale * ii);
            cf.row(i, fac);
            // Resets just the factors that were changed. fac must be 1 everywhere when the next
            // site starts, and a full pass per site would cost as much as the row itself.
            for (int k : touched) fac[size_t(k)] = 1.0;
        }
        cf.finish();
        return;
    }
    const bool use_image = BOUND.use_image;
    for (int i = 1; i < nion; ++i) {
        const int ii = CHARGE.iion[size_t(i)];
        mark_site(mark, i);
        const bool usei = cf.act[size_t(i)] != 0;
        const double xi0 = cf.cx[size_t(i)], yi0 = cf.cy[size_t(i)], zi0 = cf.cz[size_t(i)];
        for (int k = i + 1; k <= nion; ++k) {
            double w = 1;
            if (cf.use_group && !groups(w, 2, ii, CHARGE.iion[size_t(k)], 0, 0, 0)) continue;
            if (!usei && cf.act[size_t(k)] == 0) continue;
            const int m = mark[size_t(CHARGE.jion[size_t(k)])];
            if (m == ii) continue;
            double rx = xi0 - cf.cx[size_t(k)], ry = yi0 - cf.cy[size_t(k)], rz = zi0 - cf.cz[size_t(k)];
            if (use_image) image(rx, ry, rz, 0);
            cf.push(i, k, rx, ry, rz, m == -ii, true, w);
        }
        // The buffer holds separations measured from site i, so it has to be emptied before the
        // loop moves on.
        cf.flush(i);
    }
    cf.finish();
}

template <class CF>
void charge_lights(std::vector<int32_t>& mark, double f, double s0) {
    const int nion = CHARGE.nion;
    std::vector<double> xs(size_t(nion + 1)), ys(size_t(nion + 1)), zs(size_t(nion + 1));
    std::vector<int32_t> map;
    for (int s = 1; s <= nion; ++s) {
        const int c = CHARGE.kion[size_t(s)];
        xs[size_t(s)] = ATOMST.x[size_t(c)], ys[size_t(s)] = ATOMST.y[size_t(c)], zs[size_t(s)] = ATOMST.z[size_t(c)];
    }
    lights(nion, map, xs, ys, zs);
    // Built after lights(), because LIGHT.nlight bounds the number of partners of a site and sets
    // the buffer size.
    CF cf(f, s0, LIGHT.nlight + 1);
    int marked = 0;
    lights_pairs(nion, xs, ys, zs, [&](int i, int v, V3 rc) {
        const int ii = CHARGE.iion[size_t(i)];
        if (marked != i) {
            // A new site closes the buffer of the one before it; 0 means that no site has been
            // opened yet. The last site has no successor, hence the flush after the loop.
            if (marked != 0) cf.flush(marked);
            marked = i;
            mark_site(mark, i);
        }
        const int m = v <= nion ? mark[size_t(CHARGE.jion[size_t(v)])] : 0;
        const int k = map[size_t(v)];
        double w = 1;
        if (cf.use_group && !groups(w, 2, ii, CHARGE.iion[size_t(k)], 0, 0, 0)) return;
        // Excluded and inactive pairs are passed on with keep false and dropped inside push. Pairs
        // with an image entry are not counted as intermolecular, just as in VdwLoop::pair.
        cf.push(i, k, rc.x, rc.y, rc.z, m == -ii, v <= nion, w, m != ii && (cf.act[size_t(i)] != 0 || cf.act[size_t(k)] != 0));
    });
    if (marked != 0) cf.flush(marked);
    cf.finish();
}

// The central-cell or method-of-lights loop with the kernel that fits the model.
template <bool GRADIENT>
void charge_fast(bool lit, std::vector<int32_t>& mark, double f, double s0) {
    // If every charge atom is its own cutoff atom, one separation per pair is enough and the
    // shorter kernel can be used. A single site that differs selects the kernel with offsets for
    // the whole model.
    bool offsets = false;
    for (int s = 1; s <= CHARGE.nion; ++s) offsets = offsets || CHARGE.kion[size_t(s)] != CHARGE.iion[size_t(s)];
    // type_identity carries the class into the generic lambda as a type, so no ChargeFast object
    // is created before its buffer size is known.
    auto run = [&](auto cf_tag) {
        using CF = typename decltype(cf_tag)::type;
        if (lit) charge_lights<CF>(mark, f, s0);
        else charge_central<CF>(mark, f, s0);
    };
    if (offsets) run(std::type_identity<ChargeFast<GRADIENT, true>>{});
    else run(std::type_identity<ChargeFast<GRADIENT, false>>{});
}

// Charge-charge: Coulomb at the charge atoms, cutoff and taper at the neutral-group atoms.
void charge_term(Form form) {
    constexpr int C = T_CHARGE + 1;  // energy component 14
    clear_comp(C, form);
    const int n = ATOMST.n, nion = CHARGE.nion;
    const int iw = IOUNIT.iout;
    if (form == ANAL) {
        double xm = 0, ym = 0, zm = 0, wt = 0;
        for (int i = 1; i <= n; ++i) {
            const double m = ATMTYP.mass[size_t(i)];
            xm += m * ATOMST.x[size_t(i)], ym += m * ATOMST.y[size_t(i)], zm += m * ATOMST.z[size_t(i)], wt += m;
        }
        // With no mass at all the origin serves as the reference point, which avoids a division by
        // zero.
        if (wt > 0) xm /= wt, ym /= wt, zm /= wt;
        double q = 0, qx = 0, qy = 0, qz = 0;
        for (int s = 1; s <= nion; ++s) {
            const int a = CHARGE.iion[size_t(s)];
            const double c = CHARGE.pchg[size_t(s)];
            // Positions are taken relative to the centre of mass, since the dipole moment of a
            // system with a net charge depends on the chosen origin.
            q += c, qx += c * (ATOMST.x[size_t(a)] - xm), qy += c * (ATOMST.y[size_t(a)] - ym),
                qz += c * (ATOMST.z[size_t(a)] - zm);
        }
        MOMENT.netchg += q;
        MOMENT.xdpl += 4.8033324 * qx, MOMENT.ydpl += 4.8033324 * qy, MOMENT.zdpl += 4.8033324 * qz;
    }
    if (nion == 0) return;
    std::vector<int32_t> mark(size_t(n + 1), 0);
    const double f = 332.05382 / ELECTR.dielec;
    switch_("CHARGE");
    // The shift is the reciprocal of the midpoint of the smoothing window: cut = 6 and off = 10
    // give 1 / 8 = 0.125.
    const double s0 = 1 / ((SHUNT.off + SHUNT.cut) / 2);
    bool header = true;
    // Evaluates a single pair for the analysis and for replica cells. Its formulas mirror
    // ChargeFast::kernel; a change in one has to be made in the other, or central and replica
    // pairs would follow different potentials.
    auto eval = [&](int i, int k, V3 rc, bool scaled, int cell) {
        const double rc2 = dot(rc, rc);
        if (rc2 > SHUNT.off2) return;
        const int ii = CHARGE.iion[size_t(i)], kk = CHARGE.iion[size_t(k)];
        const int ci = CHARGE.kion[size_t(i)], ck = CHARGE.kion[size_t(k)];
        // rc may already be an image separation. Adding the offsets of the two charge atoms
        // carries the same lattice shift over to them, so a neutral group is moved as a whole;
        // imaging the charge atoms separately could tear it apart.
        const V3 rv = rc + (pos(ii) - pos(ci)) - (pos(kk) - pos(ck));
        const double r2 = dot(rv, rv), r = std::sqrt(r2);
        double fik = f * CHARGE.pchg[size_t(i)] * CHARGE.pchg[size_t(k)];
        if (scaled) fik /= ELECTR.c14scale;
        double e = fik * (1 / r - s0), de = -fik / r2, dc = 0;
        if (rc2 > SHUNT.cut2) {
            const double rcl = std::sqrt(rc2);
            const auto& fp = SHUNT.f;
            double p = 0, dp = 0;
            for (int j = 7; j >= 0; --j) p = p * rcl + fp[size_t(j)];
            for (int j = 7; j >= 1; --j) dp = dp * rcl + j * fp[size_t(j)];
            const double t = taper(rcl), dt = dtaper(rcl);
            // dc, de and e are updated in this order because the first needs the energy before
            // smoothing.
            dc = (e * dt + fik * dp) / rcl;
            de *= t;
            e = e * t + fik * p;
        }
        double w = 1;
        if (GROUP.use_group) weight_of(w, 2, ii, kk);
        e *= w, de *= w, dc *= w;
        const bool self = cell > 0 && ii == kk;
        const double eh = self ? 0.5 * e : e;
        ENERGI.e[C] += eh;
        if (form == GRAD) {
            if (!self) {
                // Two charges on one point have no direction to push along.
                if (r2 > 0) {
                    const V3 g = (de / r) * rv;
                    add(C, ii, g);
                    add(C, kk, -1.0 * g);
                }
                const V3 h = dc * rc;
                add(C, ci, h);
                add(C, ck, -1.0 * h);
            }
            if (cell > 0 || (cell == 0 && MOLCUL.molcule[size_t(ii)] != MOLCUL.molcule[size_t(kk)])) INTERT.einter += eh;
        } else if (form == ANAL) {
            ACTION.n[C] += 1;
            if (self) ANALYZ.a[C][size_t(ii)] += eh;
            else ANALYZ.a[C][size_t(ii)] += 0.5 * e, ANALYZ.a[C][size_t(kk)] += 0.5 * e;
            if (INFORM.debug || (INFORM.verbose && std::fabs(e) > 100.0)) {
                if (header)
                    fwrite(iw, "(/,' Individual Charge-Charge',' Interactions :',/,/,' Type',11X,'Atom Names',16X,"
                               "'Charges',5X,'Distance',5X,'Energy',/)");
                header = false;
                fwrite(iw,
                       cell > 0 ? "(' Charge   ',I5,'-',A3,1X,I5,'-',A3,' (XTAL) ',2F7.2,F10.4,F12.4)"
                                : "(' Charge   ',I5,'-',A3,1X,I5,'-',A3,8X,2F7.2,F10.4,F12.4)",
                       ii, name3(ii), kk, name3(kk), CHARGE.pchg[size_t(i)], CHARGE.pchg[size_t(k)], r, e);
            }
        }
    };
    if (CUTOFF.use_lights && form != ANAL) {
        // Partners by the method of lights over the cutoff atoms; images are entries.
        if (form == GRAD) charge_fast<true>(true, mark, f, s0);
        else charge_fast<false>(true, mark, f, s0);
        // The images were entries of the lists, so going on to the replica loop would count them
        // twice.
        return;
    }
    if (form == ENER) charge_fast<false>(false, mark, f, s0);
    else if (form == GRAD) charge_fast<true>(false, mark, f, s0);
    // The test for the analysis form sits in the loop condition: energy and gradient have been
    // handled by charge_fast and pass straight on to the replica cells.
    for (int i = 1; i < nion && form == ANAL; ++i) {
        const int ii = CHARGE.iion[size_t(i)], xi = CHARGE.jion[size_t(i)], ci = CHARGE.kion[size_t(i)];
        const bool usei = active(ii) || active(ci);
        mark[size_t(xi)] = ii;
        for (int j = 1; j <= COUPLE.n12[size_t(xi)]; ++j) mark[size_t(COUPLE.i12[size_t(xi)][size_t(j)])] = ELECTR.c2scale * ii;
        for (int j : COUPLE.i13[size_t(xi)]) mark[size_t(j)] = ELECTR.c3scale * ii;
        for (int j : COUPLE.i14[size_t(xi)]) mark[size_t(j)] = ELECTR.c4scale * ii;
        for (int k = i + 1; k <= nion; ++k) {
            const int kk = CHARGE.iion[size_t(k)], xk = CHARGE.jion[size_t(k)], ck = CHARGE.kion[size_t(k)];
            double w;
            if (!weight_of(w, 2, ii, kk)) continue;
            if (!(usei || active(kk) || active(ck))) continue;
            if (mark[size_t(xk)] == ii) continue;
            V3 rc = pos(ci) - pos(ck);
            if (BOUND.use_image) imaged(rc, 0);
            eval(i, k, rc, mark[size_t(xk)] == -ii, 0);
        }
    }
    if (!BOUND.use_replica) return;
    for (int i = 1; i <= nion; ++i) {
        const int ii = CHARGE.iion[size_t(i)], ci = CHARGE.kion[size_t(i)];
        const bool usei = active(ii) || active(ci);
        // Starts at i, so that a charge also interacts with its own copies; eval halves such a
        // pair and gives it no gradient.
        for (int k = i; k <= nion; ++k) {
            const int kk = CHARGE.iion[size_t(k)], ck = CHARGE.kion[size_t(k)];
            double w;
            if (!weight_of(w, 2, ii, kk)) continue;
            if (!(usei || active(kk) || active(ck))) continue;
            for (int c = 1; c <= CELL.ncell; ++c) {
                V3 rc = pos(ci) - pos(ck);
                imaged(rc, c);
                eval(i, k, rc, false, c);
            }
        }
    }
}

// Charge-dipole: a point charge against a point dipole along its bond.
void chgdpl_term(Form form) {
    constexpr int C = T_CHGDPL + 1;  // component 15
    clear_comp(C, form);
    const int nion = CHARGE.nion, nd = DIPOLET.ndipole;
    if (nion == 0 || nd == 0) return;
    std::vector<int32_t> mark(size_t(ATOMST.n + 1), 0);
    const double f = 69.12988574348924 / ELECTR.dielec;
    switch_("CHGDPL");
    bool header = true;
    // r runs from the dipole site to the charge and may be imaged, d is the bond vector from the
    // first to the second dipole atom. Unlike the other terms there is no self pair to halve,
    // since the partners are of different kinds.
    auto eval = [&](int j, int k, V3 r, V3 d, int cell) {
        const double rho2 = dot(r, r);
        if (rho2 > SHUNT.off2) return;
        const int c = CHARGE.iion[size_t(j)], a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
        const double s = DIPOLET.sdpl[size_t(k)];
        double w = 1;
        if (GROUP.use_group) weight_of(w, 3, c, a, b);
        const double qq = w * f * CHARGE.pchg[size_t(j)] * DIPOLET.bdpl[size_t(k)];
        const double d2 = dot(d, d), cc = dot(d, r);
        // This is qq (d.r) / (|d| rho^3); the bond length cancels, so just the direction of d
        // matters. With |d| = 1 along r and rho = 2, cc is 2 and the result is qq 2 / (4 x 2) = qq
        // / 4.
        double e = qq * cc / (rho2 * std::sqrt(d2 * rho2));
        const double rho = std::sqrt(rho2);
        double t = 1, dt = 0;
        const bool tapered = rho2 > SHUNT.cut2;
        if (tapered) t = taper(rho), dt = dtaper(rho);
        if (form == GRAD && rho2 > 0) {
            const double p = qq / (rho2 * rho * std::sqrt(d2));
            const V3 gr = p * (d - (3 * cc / rho2) * r), gd = p * (r - (cc / d2) * d);
            // The dipole site is (1 - s) a + s b, so its atoms take the gradient along r in those
            // shares with a minus sign, while d = b - a adds gd with opposite signs. The three
            // vectors sum to zero.
            V3 gc = gr, ga = -(1 - s) * gr - 1.0 * gd, gb = -s * gr + gd;
            if (tapered) {
                // Slope of the taper times the energy before smoothing. For that reason e is
                // multiplied by t after this block and not earlier.
                const V3 tr = (e * dt / rho) * r;
                gc = t * gc + tr;
                ga = t * ga + (-(1 - s)) * tr;
                gb = t * gb + (-s) * tr;
            }
            add(C, c, gc);
            add(C, a, ga);
            add(C, b, gb);
        }
        e *= t;
        ENERGI.e[C] += e;
        if (form == GRAD && (cell > 0 || MOLCUL.molcule[size_t(c)] != MOLCUL.molcule[size_t(a)])) INTERT.einter += e;
        if (form == ANAL) {
            ACTION.n[C] += 1;
            // Half of the energy goes to the charge and a quarter to each dipole atom, so the
            // shares add up to e.
            ANALYZ.a[C][size_t(c)] += 0.5 * e;
            ANALYZ.a[C][size_t(a)] += 0.25 * e;
            ANALYZ.a[C][size_t(b)] += 0.25 * e;
            if (INFORM.debug || (INFORM.verbose && std::fabs(e) > 25.0)) {
                if (header)
                    fwrite(IOUNIT.iout, "(/,' Individual Charge-Dipole',' Interactions :',/,/,' Type',8X,'Charge',11X,"
                                        "'Dipole',17X,'Distance',6X,'Energy',/)");
                header = false;
                fwrite(IOUNIT.iout,
                       cell > 0 ? "(' Chg-Dpl  ',I5,'-',A3,' / ',I5,'-',A3,1X,I5,'-',A3,'  (XTAL)  ',F10.4,F12.4)"
                                : "(' Chg-Dpl  ',I5,'-',A3,' / ',I5,'-',A3,1X,I5,'-',A3,10X,F10.4,F12.4)",
                       c, name3(c), a, name3(a), b, name3(b), rho, e);
            }
        }
    };
    auto geometry = [](int j, int k, V3& r, V3& d) {
        const int c = CHARGE.iion[size_t(j)], a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
        // d comes straight from the bonded atoms and is not imaged; callers apply the image to r
        // alone. This moves the dipole as a unit.
        d = pos(b) - pos(a);
        r = pos(c) - (pos(a) + DIPOLET.sdpl[size_t(k)] * d);
    };
    for (int j = 1; j <= nion; ++j) {
        const int c = CHARGE.iion[size_t(j)];
        mark[size_t(c)] = c;
        // A dipole is left out when one of its atoms is the charge atom or is bonded to it. There
        // is no scaled class in this term, so the mark is plain yes or no, keyed by c to avoid
        // clearing.
        for (int m = 1; m <= COUPLE.n12[size_t(c)]; ++m) mark[size_t(COUPLE.i12[size_t(c)][size_t(m)])] = c;
        for (int k = 1; k <= nd; ++k) {
            const int a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
            double w;
            if (!weight_of(w, 3, c, a, b)) continue;
            if (!(active(c) || active(a) || active(b))) continue;
            if (mark[size_t(a)] == c || mark[size_t(b)] == c) continue;
            V3 r, d;
            geometry(j, k, r, d);
            if (BOUND.use_image) imaged(r, 0);
            eval(j, k, r, d, 0);
        }
    }
    if (!BOUND.use_replica) return;
    for (int j = 1; j <= nion; ++j) {
        const int c = CHARGE.iion[size_t(j)];
        for (int k = 1; k <= nd; ++k) {
            const int a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
            double w;
            if (!weight_of(w, 3, c, a, b)) continue;
            if (!(active(c) || active(a) || active(b))) continue;
            // No exclusion applies across cells: the charge interacts with the copies of its own
            // neighbouring dipoles too.
            for (int cell = 1; cell <= CELL.ncell; ++cell) {
                V3 r, d;
                geometry(j, k, r, d);
                imaged(r, cell);
                eval(j, k, r, d, cell);
            }
        }
    }
}

// Dipole-dipole: two point dipoles along their bonds.
void dipole_term(Form form) {
    constexpr int C = T_DIPOLE + 1;  // component 16
    clear_comp(C, form);
    const int nd = DIPOLET.ndipole;
    if (form == ANAL)
        for (int i = 1; i <= nd; ++i) {
            const V3 d = pos(DIPOLET.idpl[size_t(i)][0]) - pos(DIPOLET.idpl[size_t(i)][1]);
            const V3 m = (DIPOLET.bdpl[size_t(i)] / std::sqrt(dot(d, d))) * d;
            MOMENT.xdpl += m.x, MOMENT.ydpl += m.y, MOMENT.zdpl += m.z;
        }
    if (nd == 0) return;
    const double f = 14.392067836797892 / ELECTR.dielec;
    switch_("DIPOLE");
    bool header = true;
    auto bondvec = [](int i) { return pos(DIPOLET.idpl[size_t(i)][1]) - pos(DIPOLET.idpl[size_t(i)][0]); };
    // sdpl places the point dipole on its bond: 0 is the first atom, 1 the second and 0.5 the
    // middle.
    auto sitepos = [&](int i) { return pos(DIPOLET.idpl[size_t(i)][0]) + DIPOLET.sdpl[size_t(i)] * bondvec(i); };
    auto eval = [&](int i, int k, V3 r, int cell) {
        const double rho2 = dot(r, r);
        if (rho2 > SHUNT.off2) return;
        const int ai = DIPOLET.idpl[size_t(i)][0], bi = DIPOLET.idpl[size_t(i)][1];
        const int ak = DIPOLET.idpl[size_t(k)][0], bk = DIPOLET.idpl[size_t(k)][1];
        const double si = DIPOLET.sdpl[size_t(i)], sk = DIPOLET.sdpl[size_t(k)];
        double w = 1;
        if (GROUP.use_group) weight_of(w, 4, ai, bi, ak, bk);
        const V3 di = bondvec(i), dk = bondvec(k);
        const double qq = w * f * DIPOLET.bdpl[size_t(i)] * DIPOLET.bdpl[size_t(k)];
        const double ci = dot(di, r), ck = dot(dk, r), cp = dot(di, dk);
        const double di2 = dot(di, di), dk2 = dot(dk, dk);
        const double root = std::sqrt(di2 * dk2 * rho2);
        // Point-dipole energy, with both bond lengths divided out through root. Two unit vectors
        // in line with r at rho = 2 give cp = 1 and ci = ck = 2, so the bracket is 1 - 3 x 4 / 4 =
        // -2, the divisor is 4 x 2 = 8, and e is -qq / 4.
        double e = qq * (cp - 3 * ci * ck / rho2) / (rho2 * root);
        const double rho = std::sqrt(rho2);
        const bool tapered = rho2 > SHUNT.cut2;
        double t = 1, dt = 0;
        if (tapered) t = taper(rho), dt = dtaper(rho);
        const bool self = cell > 0 && i == k;
        if (form == GRAD && rho2 > 0) {
            const double dd = -qq / (rho2 * rho2 * root);
            const V3 gr = dd * (3 * ck * di + 3 * ci * dk + (3 * cp - 15 * ci * ck / rho2) * r);
            // Gradients along the two bond vectors. The last part of each removes the component
            // along its own bond, because stretching a bond does not change the energy at fixed r
            // and direction.
            const V3 gi = (3 * dd * ck) * r - (dd * rho2) * dk - (e / di2) * di;
            const V3 gk = (3 * dd * ci) * r - (dd * rho2) * di - (e / dk2) * dk;
            // r is site i minus site k, so the atoms of i take the gradient along r with positive
            // shares and those of k with negative ones. For a pair of different dipoles the four
            // vectors sum to zero.
            V3 gai = (1 - si) * gr - 1.0 * gi, gbi = si * gr + gi;
            V3 gak = -(1 - sk) * gr - 1.0 * gk, gbk = -sk * gr + gk;
            if (tapered) {
                // tr is built from e before smoothing, which is why the multiplication by t
                // follows further down.
                const V3 tr = (e * dt / rho) * r;
                gai = t * gai + (1 - si) * tr;
                gbi = t * gbi + si * tr;
                gak = t * gak + (-(1 - sk)) * tr;
                gbk = t * gbk + (-sk) * tr;
            }
            add(C, ai, gai);
            add(C, bi, gbi);
            if (!self) {
                add(C, ak, gak);
                add(C, bk, gbk);
            }
        }
        e *= t;
        // A dipole and its own copy count half. In the analysis its two atoms receive a quarter
        // each, which makes the same half: with e = -2, the atoms get -0.5 each and the total
        // changes by -1.
        const double eh = self ? 0.5 * e : e;
        ENERGI.e[C] += eh;
        if (form == GRAD && (cell > 0 || MOLCUL.molcule[size_t(ai)] != MOLCUL.molcule[size_t(ak)])) INTERT.einter += eh;
        if (form == ANAL) {
            ACTION.n[C] += 1;
            ANALYZ.a[C][size_t(ai)] += 0.25 * e;
            ANALYZ.a[C][size_t(bi)] += 0.25 * e;
            if (!self) {
                ANALYZ.a[C][size_t(ak)] += 0.25 * e;
                ANALYZ.a[C][size_t(bk)] += 0.25 * e;
            }
            if (INFORM.debug || (INFORM.verbose && std::fabs(e) > 10.0)) {
                if (header)
                    fwrite(IOUNIT.iout, "(/,' Individual Dipole-Dipole',' Interactions :',/,/,' Type',12X,'Dipole 1',"
                                        "14X,'Dipole 2',6X,'Distance',6X,'Energy',/)");
                header = false;
                fwrite(IOUNIT.iout, "(' Dipole   ',I5,'-',A3,1X,I5,'-',A3,' / ',I5,'-',A3,1X,I5,'-',A3,F10.4,F12.4)", ai,
                       name3(ai), bi, name3(bi), ak, name3(ak), bk, name3(bk), rho, e);
            }
        }
    };
    // Combines the group filter with the activity test; one active atom among the four is enough
    // to keep the pair.
    auto usable = [&](int i, int k) {
        const int ai = DIPOLET.idpl[size_t(i)][0], bi = DIPOLET.idpl[size_t(i)][1];
        const int ak = DIPOLET.idpl[size_t(k)][0], bk = DIPOLET.idpl[size_t(k)][1];
        double w;
        if (!weight_of(w, 4, ai, bi, ak, bk)) return false;
        return active(ai) || active(bi) || active(ak) || active(bk);
    };
    for (int i = 1; i < nd; ++i)
        for (int k = i + 1; k <= nd; ++k) {
            if (!usable(i, k)) continue;
            const int ai = DIPOLET.idpl[size_t(i)][0], bi = DIPOLET.idpl[size_t(i)][1];
            const int ak = DIPOLET.idpl[size_t(k)][0], bk = DIPOLET.idpl[size_t(k)][1];
            // Dipoles with a common atom do not interact within the central cell. The replica loop
            // has no such test, and it includes k = i, so that a dipole meets its own copies.
            if (ak == ai || ak == bi || bk == ai || bk == bi) continue;
            V3 r = sitepos(i) - sitepos(k);
            if (BOUND.use_image) imaged(r, 0);
            eval(i, k, r, 0);
        }
    if (!BOUND.use_replica) return;
    for (int i = 1; i <= nd; ++i)
        for (int k = i; k <= nd; ++k) {
            if (!usable(i, k)) continue;
            for (int c = 1; c <= CELL.ncell; ++c) {
                V3 r = sitepos(i) - sitepos(k);
                imaged(r, c);
                eval(i, k, r, c);
            }
        }
}

}  // namespace

// The integer becomes a Form without a check: 0 for the energy, 1 for the gradient, 3 for the
// analysis.
void evdw(int form) { vdw_term(Form(form)); }

// Van der Waals Hessian rows of atom i. The arrays must hold the reduced site positions of atoms 1
// to n, because hessian_rows uses them as they are. Rows are added to HESSN and nothing is cleared
// here.
void evdw2(int i, const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& zs) {
    const std::string& t = VDWPOT.vdwtyp;
    auto is = [&](const char* name) { return fitted(t, 13) == fitted(name, 13); };
    VdwLoop loop;
    if (is("LENNARD-JONES")) loop.vf = LJ;
    else if (is("BUCKINGHAM")) loop.vf = BUCK;
    else if (is("MM3-HBOND")) loop.vf = MM3;
    else if (is("BUFFERED-14-7")) loop.vf = HAL;
    else if (is("GAUSSIAN")) loop.vf = GAUSS;
    else return;
    const int n = ATOMST.n;
    loop.red.assign(size_t(n + 1), V3{});
    for (int a = 1; a <= n; ++a) loop.red[size_t(a)] = {xs[size_t(a)], ys[size_t(a)], zs[size_t(a)]};
    loop.hessian_rows(i);
}

// Charge-charge rows of atom i: its first charge site against every site, cutoff and taper at
// the distance of the charge atoms.
void echarge2(int i) {
    const int n = ATOMST.n, nion = CHARGE.nion;
    int a = 0;
    for (int s = 1; s <= nion && a == 0; ++s)
        if (CHARGE.iion[size_t(s)] == i) a = s;
    if (a == 0) return;
    const double fi = 332.05382 * CHARGE.pchg[size_t(a)] / ELECTR.dielec;
    std::vector<int32_t> mark(size_t(n + 1), 0);
    const int xi = CHARGE.jion[size_t(a)];
    // The loop below runs over all charge sites, so the atom's own reference has to be marked to
    // keep the site from pairing with itself in the central cell.
    mark[size_t(xi)] = i;
    for (int j = 1; j <= COUPLE.n12[size_t(xi)]; ++j) mark[size_t(COUPLE.i12[size_t(xi)][size_t(j)])] = ELECTR.c2scale * i;
    for (int j : COUPLE.i13[size_t(xi)]) mark[size_t(j)] = ELECTR.c3scale * i;
    for (int j : COUPLE.i14[size_t(xi)]) mark[size_t(j)] = ELECTR.c4scale * i;
    switch_("CHARGE");
    const double s0 = 1 / ((SHUNT.off + SHUNT.cut) / 2);
    auto block = [&](int k, V3 s, bool scaled) {
        const double r2 = dot(s, s);
        if (r2 > SHUNT.off2 || r2 == 0) return;
        const int kk = CHARGE.iion[size_t(k)];
        double w = 1;
        if (GROUP.use_group) weight_of(w, 2, i, kk);
        const double r = std::sqrt(r2);
        double fik = fi * CHARGE.pchg[size_t(k)];
        if (scaled) fik /= ELECTR.c14scale;
        double de = -fik / r2, d2e = 2 * fik / (r2 * r);
        if (r2 > SHUNT.cut2) {
            const auto& c = SHUNT.c;
            const auto& fp = SHUNT.f;
            const double e0 = fik * (1 / r - s0), t = taper(r), dt = dtaper(r);
            const double d2t = ((20 * c[5] * r + 12 * c[4]) * r + 6 * c[3]) * r + 2 * c[2];
            double dp = 0, d2p = 0;
            for (int j = 7; j >= 1; --j) dp = dp * r + j * fp[size_t(j)];
            for (int j = 7; j >= 2; --j) d2p = d2p * r + j * (j - 1) * fp[size_t(j)];
            // Second derivative of e0 t + fik p by the product rule. It is computed before de is
            // overwritten, since the cross term needs the slope without smoothing.
            d2e = e0 * d2t + 2 * de * dt + d2e * t + fik * d2p;
            de = e0 * dt + de * t + fik * dp;
        }
        de *= w, d2e *= w;
        const double g = de / r, h = (d2e - g) / r2;
        const double q[3] = {s.x, s.y, s.z};
        for (int m = 0; m < 3; ++m)
            for (int l = 0; l < 3; ++l) {
                const double v = h * q[m] * q[l] + (m == l ? g : 0.0);
                // The energy depends on the difference of the two positions alone, so the block of
                // the partner is the negative of the block of i. For a copy of i itself, kk equals
                // i and the two entries cancel.
                HESSN.h[size_t(m)][size_t(i)][size_t(l)] += v;
                HESSN.h[size_t(m)][size_t(kk)][size_t(l)] -= v;
            }
    };
    for (int k = 1; k <= nion; ++k) {
        const int kk = CHARGE.iion[size_t(k)], xk = CHARGE.jion[size_t(k)];
        double w;
        if (!weight_of(w, 2, i, kk)) continue;
        if (mark[size_t(xk)] == i) continue;
        V3 s = pos(i) - pos(kk);
        if (BOUND.use_image) imaged(s, 0);
        block(k, s, mark[size_t(xk)] == -i);
    }
    if (!BOUND.use_replica) return;
    for (int k = 1; k <= nion; ++k) {
        const int kk = CHARGE.iion[size_t(k)];
        double w;
        if (!weight_of(w, 2, i, kk)) continue;
        for (int c = 1; c <= CELL.ncell; ++c) {
            V3 s = pos(i) - pos(kk);
            imaged(s, c);
            block(k, s, false);
        }
    }
}
void echarge_form(int form) { charge_term(Form(form)); }
void echgdpl_form(int form) { chgdpl_term(Form(form)); }
void edipole_form(int form) { dipole_term(Form(form)); }

namespace {

// A value and its derivative along one coordinate: the Hessian rows of the dipole terms are the
// derivatives of their pair gradients, carried through the same formulas.
struct Dual {
    double v = 0, d = 0;
    Dual() = default;
    // The conversion is implicit, so a plain number in a formula acts as a constant with slope 0.
    Dual(double value, double slope = 0) : v(value), d(slope) {}
};
Dual operator+(Dual a, Dual b) { return {a.v + b.v, a.d + b.d}; }
Dual operator-(Dual a, Dual b) { return {a.v - b.v, a.d - b.d}; }
Dual operator-(Dual a) { return {-a.v, -a.d}; }
Dual operator*(Dual a, Dual b) { return {a.v * b.v, a.d * b.v + a.v * b.d}; }
Dual operator/(Dual a, Dual b) { return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)}; }
// The slope divides by twice the root, so the argument has to be above zero. echgdpl2 and edipole2
// return on a zero distance before any dual number is formed.
Dual sqrt(Dual a) {
    const double s = std::sqrt(a.v);
    return {s, a.d / (2 * s)};
}
double value(double a) { return a; }
double value(Dual a) { return a.v; }

template <class S>
struct Vec {
    S x, y, z;
};
template <class S>
Vec<S> operator+(Vec<S> a, Vec<S> b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class S>
Vec<S> operator-(Vec<S> a, Vec<S> b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Scalar and vector must share the type S for the template to match. This is why the gradient
// formulas wrap their constants as S(...): a bare double times a Vec<Dual> would not compile.
template <class S>
Vec<S> operator*(S s, Vec<S> a) {
    return {s * a.x, s * a.y, s * a.z};
}
template <class S>
S dotv(Vec<S> a, Vec<S> b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Same polynomials as taper and dtaper, for either number type. With dual numbers, the slope of
// dtaper_of supplies the second derivative of the taper, so it is not written out for the dipole
// terms.
template <class S>
S taper_of(S r) {
    const auto& c = SHUNT.c;
    return ((((S(c[5]) * r + S(c[4])) * r + S(c[3])) * r + S(c[2])) * r + S(c[1])) * r + S(c[0]);
}
template <class S>
S dtaper_of(S r) {
    const auto& c = SHUNT.c;
    return (((S(5 * c[5]) * r + S(4 * c[4])) * r + S(3 * c[3])) * r + S(2 * c[2])) * r + S(c[1]);
}

// Gradient of one charge-dipole pair at the charge (g[0]) and the dipole's atoms (g[1], g[2]):
// r from the dipole site to the charge, d the bond vector, qq the weighted product.
template <class S>
void chgdpl_pair_gradient(Vec<S> r, Vec<S> d, double s, double qq, bool tapered, Vec<S> g[3]) {
    // The formulas repeat the gradient part of chgdpl_term. They have to be changed together, or
    // the Hessian would belong to a different gradient. Whether to taper is decided by the caller
    // from the plain distance, so the choice itself is not differentiated.
    const S rho2 = dotv(r, r), d2 = dotv(d, d), cc = dotv(d, r);
    const S rho = sqrt(rho2);
    const S e = S(qq) * cc / (rho2 * sqrt(d2 * rho2));
    const S p = S(qq) / (rho2 * rho * sqrt(d2));
    const Vec<S> gr = p * (d - (S(3) * cc / rho2) * r), gd = p * (r - (cc / d2) * d);
    g[0] = gr;
    g[1] = S(-(1 - s)) * gr - gd;
    g[2] = S(-s) * gr + gd;
    if (tapered) {
        const S t = taper_of(rho);
        const Vec<S> tr = (e * dtaper_of(rho) / rho) * r;
        g[0] = t * g[0] + tr;
        g[1] = t * g[1] + S(-(1 - s)) * tr;
        g[2] = t * g[2] + S(-s) * tr;
    }
}

// Gradient of one dipole-dipole pair at a_i, b_i, a_k, b_k: r from site k to site i.
template <class S>
void dipole_pair_gradient(Vec<S> r, Vec<S> di, Vec<S> dk, double si, double sk, double qq, bool tapered, Vec<S> g[4]) {
    // Counterpart of the gradient block in dipole_term, with the same order of atoms: first and
    // second of dipole i, then first and second of dipole k.
    const S rho2 = dotv(r, r), ci = dotv(di, r), ck = dotv(dk, r), cp = dotv(di, dk);
    const S di2 = dotv(di, di), dk2 = dotv(dk, dk);
    const S root = sqrt(di2 * dk2 * rho2), rho = sqrt(rho2);
    const S e = S(qq) * (cp - S(3) * ci * ck / rho2) / (rho2 * root);
    const S dd = S(-qq) / (rho2 * rho2 * root);
    const Vec<S> gr = dd * (S(3) * ck * di + S(3) * ci * dk + (S(3) * cp - S(15) * ci * ck / rho2) * r);
    const Vec<S> gi = (S(3) * dd * ck) * r - (dd * rho2) * dk - (e / di2) * di;
    const Vec<S> gk = (S(3) * dd * ci) * r - (dd * rho2) * di - (e / dk2) * dk;
    g[0] = S(1 - si) * gr - gi;
    g[1] = S(si) * gr + gi;
    g[2] = S(-(1 - sk)) * gr - gk;
    g[3] = S(-sk) * gr + gk;
    if (tapered) {
        const S t = taper_of(rho);
        const Vec<S> tr = (e * dtaper_of(rho) / rho) * r;
        // Rates at which r follows each of the four atoms. The slope of the taper acts along r and
        // is shared out by them; they sum to zero.
        const double share[4] = {1 - si, si, -(1 - sk), -sk};
        for (int j = 0; j < 4; ++j) g[j] = t * g[j] + S(share[j]) * tr;
    }
}

// Gives slope to component m alone. The slope is the rate at which that component follows
// coordinate m of the atom whose rows are wanted; the other components stay constant.
Vec<Dual> seeded(V3 v, int m, double slope) {
    Vec<Dual> o{Dual(v.x), Dual(v.y), Dual(v.z)};
    (m == 0 ? o.x : m == 1 ? o.y : o.z).d = slope;
    return o;
}

// Reads the slopes of a gradient, which are second derivatives of the energy: coordinate m of the
// chosen atom against x, y and z of the given atom. The values are not needed.
void add_row(int m, int atom, const Vec<Dual>& g) {
    auto& h = HESSN.h[size_t(m)][size_t(atom)];
    h[0] += g.x.d, h[1] += g.y.d, h[2] += g.z.d;
}

}  // namespace

// Charge-dipole rows of atom A: the pairs in which A holds the charge, then those in which it is
// a dipole atom; each pair's gradient differentiated along the coordinates of A.
void echgdpl2(int A) {
    const int n = ATOMST.n, nion = CHARGE.nion, nd = DIPOLET.ndipole;
    if (nion == 0 || nd == 0) return;
    const double f = 69.12988574348924 / ELECTR.dielec;
    switch_("CHGDPL");
    auto geometry = [](int j, int k, V3& r, V3& d) {
        const int c = CHARGE.iion[size_t(j)], a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
        d = pos(b) - pos(a);
        r = pos(c) - (pos(a) + DIPOLET.sdpl[size_t(k)] * d);
    };
    // role: A as the charge (0), the first (1) or the second (2) dipole atom
    auto visit = [&](int j, int k, V3 r, V3 d, int role) {
        const double rho2 = dot(r, r);
        if (rho2 > SHUNT.off2 || rho2 == 0) return;
        const int c = CHARGE.iion[size_t(j)], a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
        const double s = DIPOLET.sdpl[size_t(k)];
        double w = 1;
        if (GROUP.use_group) weight_of(w, 3, c, a, b);
        const double qq = w * f * CHARGE.pchg[size_t(j)] * DIPOLET.bdpl[size_t(k)];
        // alpha and beta are the rates at which r and d follow A. The charge moves r by 1 and
        // leaves d alone; the first dipole atom moves them by -(1 - s) and -1, the second by -s
        // and 1. With s = 0.5, either dipole atom moves r by -0.5.
        const double alpha = role == 0 ? 1.0 : role == 1 ? -(1 - s) : -s, beta = role == 0 ? 0.0 : role == 1 ? -1.0 : 1.0;
        const bool tapered = rho2 > SHUNT.cut2;
        for (int m = 0; m < 3; ++m) {
            Vec<Dual> g[3];
            // One evaluation per coordinate of A yields the second derivatives against all three
            // atoms of the pair at once.
            chgdpl_pair_gradient(seeded(r, m, alpha), seeded(d, m, beta), s, qq, tapered, g);
            add_row(m, c, g[0]);
            add_row(m, a, g[1]);
            add_row(m, b, g[2]);
        }
    };
    // mark is keyed by the charge atom and mark2 by the number of the dipole, so neither has to be
    // cleared between rounds.
    std::vector<int32_t> mark(size_t(n + 1), 0), mark2(size_t(n + 1), 0);
    for (int j = 1; j <= nion; ++j) {
        const int c = CHARGE.iion[size_t(j)];
        if (c != A) continue;
        mark[size_t(c)] = c;
        for (int m = 1; m <= COUPLE.n12[size_t(c)]; ++m) mark[size_t(COUPLE.i12[size_t(c)][size_t(m)])] = c;
        for (int k = 1; k <= nd; ++k) {
            const int a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
            double w;
            if (!weight_of(w, 3, c, a, b)) continue;
            if (mark[size_t(a)] == c || mark[size_t(b)] == c) continue;
            V3 r, d;
            geometry(j, k, r, d);
            if (BOUND.use_image) imaged(r, 0);
            visit(j, k, r, d, 0);
        }
    }
    for (int k = 1; k <= nd; ++k) {
        const int a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
        if (a != A && b != A) continue;
        // The exclusion seen from the dipole: charges on atoms bonded to either end are skipped.
        // The ends of a bond are neighbours of each other, so a charge on one of them is caught as
        // well. This matches the rule used from the charge's side.
        for (int atom : {a, b})
            for (int m = 1; m <= COUPLE.n12[size_t(atom)]; ++m) mark2[size_t(COUPLE.i12[size_t(atom)][size_t(m)])] = k;
        for (int j = 1; j <= nion; ++j) {
            const int c = CHARGE.iion[size_t(j)];
            double w;
            if (!weight_of(w, 3, c, a, b)) continue;
            if (mark2[size_t(c)] == k) continue;
            V3 r, d;
            geometry(j, k, r, d);
            if (BOUND.use_image) imaged(r, 0);
            visit(j, k, r, d, a == A ? 1 : 2);
        }
    }
    if (!BOUND.use_replica) return;
    for (int j = 1; j <= nion; ++j) {
        const int c = CHARGE.iion[size_t(j)];
        for (int k = 1; k <= nd; ++k) {
            const int a = DIPOLET.idpl[size_t(k)][0], b = DIPOLET.idpl[size_t(k)][1];
            if (c != A && a != A && b != A) continue;
            double w;
            if (!weight_of(w, 3, c, a, b)) continue;
            for (int cell = 1; cell <= CELL.ncell; ++cell) {
                V3 r, d;
                geometry(j, k, r, d);
                imaged(r, cell);
                if (c == A) visit(j, k, r, d, 0);
                // Across cells A can hold the charge and belong to the dipole too. The two roles
                // are visited in turn, since the derivatives through r and d add up.
                if (a == A || b == A) visit(j, k, r, d, a == A ? 1 : 2);
            }
        }
    }
}

// Dipole-dipole rows of atom A: the pairs of every dipole A belongs to, each pair's gradient
// differentiated along the coordinates of A.
void edipole2(int A) {
    const int nd = DIPOLET.ndipole;
    if (nd == 0) return;
    const double f = 14.392067836797892 / ELECTR.dielec;
    switch_("DIPOLE");
    auto bondvec = [](int i) { return pos(DIPOLET.idpl[size_t(i)][1]) - pos(DIPOLET.idpl[size_t(i)][0]); };
    auto sitepos = [&](int i) { return pos(DIPOLET.idpl[size_t(i)][0]) + DIPOLET.sdpl[size_t(i)] * bondvec(i); };
    auto visit = [&](int i, int k, V3 r) {
        const double rho2 = dot(r, r);
        if (rho2 > SHUNT.off2 || rho2 == 0) return;
        const int ai = DIPOLET.idpl[size_t(i)][0], bi = DIPOLET.idpl[size_t(i)][1];
        const int ak = DIPOLET.idpl[size_t(k)][0], bk = DIPOLET.idpl[size_t(k)][1];
        const double si = DIPOLET.sdpl[size_t(i)], sk = DIPOLET.sdpl[size_t(k)];
        double w = 1;
        if (GROUP.use_group) weight_of(w, 4, ai, bi, ak, bk);
        const double qq = w * f * DIPOLET.bdpl[size_t(i)] * DIPOLET.bdpl[size_t(k)];
        // A is one of the atoms of dipole i by the choice of the caller. sigma is its share in the
        // site of i and so in r, tau the sign with which it enters the bond vector.
        const double sigma = ai == A ? 1 - si : si, tau = ai == A ? -1.0 : 1.0;
        const bool tapered = rho2 > SHUNT.cut2;
        for (int m = 0; m < 3; ++m) {
            Vec<Dual> g[4];
            const V3 dk = bondvec(k);
            // The second dipole is passed with zero slopes. If A belongs to it as well, that
            // contribution is made when the outer loop reaches this dipole as i.
            dipole_pair_gradient(seeded(r, m, sigma), seeded(bondvec(i), m, tau), Vec<Dual>{Dual(dk.x), Dual(dk.y), Dual(dk.z)},
                                 si, sk, qq, tapered, g);
            add_row(m, ai, g[0]);
            add_row(m, bi, g[1]);
            add_row(m, ak, g[2]);
            add_row(m, bk, g[3]);
        }
    };
    for (int i = 1; i <= nd; ++i) {
        const int ai = DIPOLET.idpl[size_t(i)][0], bi = DIPOLET.idpl[size_t(i)][1];
        if (ai != A && bi != A) continue;
        // All dipoles are partners here, not just later ones, because the rows are needed from the
        // side of A whichever number is lower. The test for a common atom also removes k = i.
        for (int k = 1; k <= nd; ++k) {
            const int ak = DIPOLET.idpl[size_t(k)][0], bk = DIPOLET.idpl[size_t(k)][1];
            double w;
            if (!weight_of(w, 4, ai, bi, ak, bk)) continue;
            if (ak == ai || ak == bi || bk == ai || bk == bi) continue;
            V3 r = sitepos(i) - sitepos(k);
            if (BOUND.use_image) imaged(r, 0);
            visit(i, k, r);
        }
        // This continues and does not return, since A may belong to further dipoles whose central
        // pairs are still to come.
        if (!BOUND.use_replica) continue;
        for (int k = 1; k <= nd; ++k) {
            const int ak = DIPOLET.idpl[size_t(k)][0], bk = DIPOLET.idpl[size_t(k)][1];
            double w;
            if (!weight_of(w, 4, ai, bi, ak, bk)) continue;
            for (int cell = 1; cell <= CELL.ncell; ++cell) {
                V3 r = sitepos(i) - sitepos(k);
                imaged(r, cell);
                visit(i, k, r);
            }
        }
    }
}

}  // namespace korvid
