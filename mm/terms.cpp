// The bonded energy terms (bond, angle, improper dihedral, improper torsion, torsion) and the
// energy, gradient and analysis drivers.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

namespace {

// Degrees per radian. Multiplying turns an acos result into degrees, and it also turns a
// derivative per degree into one per radian, as the angle term needs; dividing goes from degrees
// to radians.
constexpr double RADIAN = 57.29577951308232;

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Atoms are numbered from 1 throughout, so slot 0 of the coordinate arrays is not read here, and
// the same number indexes USAGE, DERIV and ANALYZ.
V3 pos(int i) { return {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]}; }
std::string name3(int i) { return fitted(ATMTYP.name[size_t(i)], 3); }

// Gradients accumulate, so an atom shared by several interactions collects all their parts. The
// slots must have been zeroed by clear_comp or clear_all before the first call of a pass.
void add(int comp, int i, V3 g) {
    auto& d = DERIV.d[comp][size_t(i)];
    d[0] += g.x, d[1] += g.y, d[2] += g.z;
}
// Every term routine here starts with this, so a term can be called by itself, for example through
// numgrad, without a driver having zeroed the totals. Gradient and analysis arrays are touched
// only on request, which leaves the results of an earlier gradient intact during a plain energy
// call.
void clear_comp(int comp, bool deriv, bool analyz) {
    ENERGI.e[size_t(comp)] = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (deriv) DERIV.d[comp][size_t(i)] = {0, 0, 0};
        if (analyz) ANALYZ.a[comp][size_t(i)] = 0;
    }
    if (analyz) ACTION.n[size_t(comp)] = 0;
}
// One movable atom is enough to keep an interaction. It is dropped only when all its atoms are
// fixed, since its energy then cannot change.
bool any_active(std::initializer_list<int> at) {
    for (int i : at)
        if (USAGE.use[size_t(i)]) return true;
    return false;
}
// The selection of an interaction: the group weight (1 without groups) and the active test.
bool select(double& w, std::initializer_list<int> at) {
    w = 1.0;
    if (GROUP.use_group) {
        int v[5] = {0, 0, 0, 0, 0};
        int k = 0;
        for (int i : at) v[k++] = i;
        if (!groups(w, k, v[0], v[1], v[2], v[3], v[4])) return false;
    }
    return any_active(at);
}
// The mode of a term routine: gradient (form 1) or analysis (form 3).
enum Form { ENER = 0, GRAD = 1, ANAL = 3 };

// A printed interaction when debug is on, or verbose and the energy above the threshold.
bool shown(double e, double threshold) { return INFORM.debug || (INFORM.verbose && e > threshold); }

// Dihedral a-b-c-d: its cosine and sine and the derivatives of an energy with dE/dphi = dedphi.
struct Dihedral {
    V3 ba, cb, dc, t, u;
    double rt2 = 0, ru2 = 0, rtru = 0, rcb = 0, cosine = 1, sine = 0;
    bool ok = false;
    // The vectors run along the chain: ba from a to b, cb from b to c, dc from c to d. t is normal
    // to the plane a-b-c and u to the plane b-c-d, and the angle between these normals is the
    // dihedral.
    Dihedral(int a, int b, int c, int d) {
        ba = pos(b) - pos(a), cb = pos(c) - pos(b), dc = pos(d) - pos(c);
        t = cross(ba, cb), u = cross(cb, dc);
        rt2 = dot(t, t), ru2 = dot(u, u);
        rtru = std::sqrt(rt2 * ru2);
        // A zero product means that three consecutive atoms lie on a line or coincide, so a plane
        // is undefined. ok stays false and rcb stays 0; grad would then divide by zero, so callers
        // must test ok first.
        if (rtru == 0) return;
        ok = true;
        rcb = std::sqrt(dot(cb, cb));
        cosine = dot(t, u) / rtru;
        // The cross product of the two normals lies along the b-c axis, and projecting it on cb
        // gives the sine with its sign. The cosine alone cannot tell +60 from -60 degrees; callers
        // use the sign of the sine to choose.
        sine = dot(cb, cross(t, u)) / (rcb * rtru);
    }
    // Gradients of atoms a, b, c, d.
    void grad(double dedphi, const V3& ra, const V3& rb, const V3& rc, const V3& rd, V3 g[4]) const {
        const V3 ca = rc - ra, db = rd - rb;
        const V3 dedt = (dedphi / (rt2 * rcb)) * cross(t, cb);
        const V3 dedu = (-dedphi / (ru2 * rcb)) * cross(u, cb);
        g[0] = cross(dedt, cb);
        g[1] = cross(ca, dedt) + cross(dedu, dc);
        g[2] = cross(dedt, ba) + cross(db, dedu);
        g[3] = cross(dedu, cb);
    }
};

// Sums the stretching energy over all bonds, with de as the derivative with respect to the bond
// length. Bonds that select rejects add nothing and are not counted either.
void bond_term(Form form) {
    const int C = T_BOND;
    clear_comp(C, form == GRAD, form == ANAL);
    // The name is compared at a fixed width of eight, which is why the literal carries trailing
    // blanks. Any other name selects the polynomial form.
    const bool morse = fitted(BNDPOT.bndtyp, 8) == "MORSE   ";
    const double u = BNDPOT.bndunit, cb = BNDPOT.cbnd, qb = BNDPOT.qbnd;
    bool header = false;
    for (int i = 1; i <= BOND.nbond; ++i) {
        const int a = BOND.ibnd[size_t(i)][0], c = BOND.ibnd[size_t(i)][1];
        double w;
        if (!select(w, {a, c})) continue;
        const V3 r3 = pos(a) - pos(c);
        const double r = std::sqrt(dot(r3, r3)), dt = r - BOND.bl[size_t(i)], k = BOND.bk[size_t(i)];
        double e, de;
        if (morse) {
            // The well depth is u*k/4 because the exponent is 2: for a small stretch 1 - ex is
            // about 2*dt, so e is about bde*4*dt*dt, which equals the harmonic u*k*dt*dt.
            const double bde = u * k / 4.0, ex = std::exp(-2.0 * dt);
            e = bde * (1 - ex) * (1 - ex);
            de = 4.0 * bde * ex * (1 - ex);
        } else {
            // A harmonic term with cubic and quartic corrections. With u*k = 1, cb = -2, qb = 0
            // and a stretch of 0.1, e = 0.01 * (1 - 0.2) = 0.008. The factors 1.5 and 2.0 in de
            // come from differentiating dt cubed and dt to the fourth after taking out 2*dt, so
            // the two lines must change together.
            e = u * k * dt * dt * (1 + cb * dt + qb * dt * dt);
            de = 2.0 * u * k * dt * (1 + 1.5 * cb * dt + 2.0 * qb * dt * dt);
        }
        if (GROUP.use_group) e *= w, de *= w;
        ENERGI.e[C] += e;
        if (form == GRAD) {
            // de / r times the separation vector gives the gradient along the bond. Coincident
            // atoms have no direction, so their gradient is set to zero instead of dividing by
            // zero.
            const double g = r == 0 ? 0.0 : de / r;
            add(C, a, g * r3);
            add(C, c, -g * r3);
        } else if (form == ANAL) {
            ++ACTION.n[C];
            // Half the energy goes to each end, so the per-atom values of this component add up to
            // the component's total.
            ANALYZ.a[C][size_t(a)] += 0.5 * e, ANALYZ.a[C][size_t(c)] += 0.5 * e;
            if (shown(e, 5.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Individual Bond Stretching',' Interactions :',/,/,' Type',11X,'Atom Names',20X,"
                                        "'Ideal',4X,'Actual',6X,'Energy',/)");
                header = true;
                fwrite(IOUNIT.iout, "(' Bond     ',I5,'-',A3,1X,I5,'-',A3,12X,2F10.4,F12.4)", a, name3(a), c, name3(c),
                       BOND.bl[size_t(i)], r, e);
            }
        }
    }
}

// Sums the bending energy over all angles. An in-plane angle has a fourth atom d: the central atom
// b is replaced by its projection P on the plane of a, c and d, and the angle is measured at P.
// For an ordinary angle P is b itself, and both cases share the energy code.
void angle_term(Form form) {
    const int C = T_ANGLE;
    clear_comp(C, form == GRAD, form == ANAL);
    const double u = ANGPOT.angunit, c3 = ANGPOT.cang, c4 = ANGPOT.qang, c5 = ANGPOT.pang, c6 = ANGPOT.sang;
    bool header = false;
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        const auto at = ANGLE.iang[size_t(i)];
        const int a = at[0], b = at[1], c = at[2];
        const bool inplane = ANGLE.angin[size_t(i)];
        // Without a fourth atom d repeats b. The activity test is unaffected by the duplicate.
        const int d = inplane ? at[3] : b;
        double w;
        if (!select(w, {a, b, c, d})) continue;
        V3 pa = pos(a), pb = pos(b), pc = pos(c), pd = pos(d), P = pb, T, AD, BD, CD;
        double delta = 0, t2 = 0;
        if (inplane) {
            AD = pa - pd, BD = pb - pd, CD = pc - pd;
            T = cross(AD, CD);
            t2 = dot(T, T);
            // If a, c and d lie on one line they span no plane, so there is nothing to project on
            // and the angle is skipped.
            if (t2 == 0) continue;
            // T is normal to the plane and BD leads from d to b, so delta is the multiple of T
            // that brings b back into the plane. For T = (0,0,2) and BD = (1,1,3), t2 = 4 and
            // delta = -6/4 = -1.5, which moves b by (0,0,-3).
            delta = -dot(T, BD) / t2;
            P = pb + delta * T;
        }
        const V3 A = pa - P, Cv = pc - P;
        const double ra2 = dot(A, A), rc2 = dot(Cv, Cv);
        if (ra2 == 0 || rc2 == 0) continue;
        // Rounding can push the quotient just past 1 or -1 for a straight or folded angle, and
        // acos would then return NaN.
        const double cs = std::clamp(dot(A, Cv) / std::sqrt(ra2 * rc2), -1.0, 1.0);
        const double theta = std::acos(cs) * RADIAN;
        const double dt = theta - ANGLE.anat[size_t(i)], k = ANGLE.acon[size_t(i)];
        double e = u * k * dt * dt * (1 + c3 * dt + c4 * dt * dt + c5 * dt * dt * dt + c6 * dt * dt * dt * dt);
        // The deviation dt is in degrees, so the polynomial's derivative is per degree. The final
        // RADIAN makes it per radian, as the geometric formulas below expect. The factors 2 to 6
        // are the powers of dt in e.
        double de = u * k * dt * (2 + 3 * c3 * dt + 4 * c4 * dt * dt + 5 * c5 * dt * dt * dt + 6 * c6 * dt * dt * dt * dt) * RADIAN;
        if (GROUP.use_group) e *= w, de *= w;
        if (form == GRAD) {
            // The direction of steepest change for each outer atom lies in the angle's plane,
            // perpendicular to its own arm. It is built from the normal N, which vanishes for a
            // straight angle and leaves no such direction.
            const V3 N = cross(Cv, A);
            const double rn = std::sqrt(dot(N, N));
            if (rn == 0) continue;
            ENERGI.e[C] += e;
            const double ta = -de / (ra2 * rn), tc = de / (rc2 * rn);
            const V3 ga = ta * cross(A, N), gc = tc * cross(Cv, N);
            if (!inplane) {
                add(C, a, ga);
                add(C, c, gc);
                add(C, b, -1.0 * (ga + gc));
            } else {
                // This is the gradient at the projected point P. It passes to b unchanged, because
                // it already lies in the plane onto which b is projected.
                const V3 g = -1.0 * (ga + gc);
                const double s = dot(g, T) / t2;
                // P also moves when a, c or d moves, since these atoms define the plane. The terms
                // with delta and s carry that dependence; they vanish when b already lies in the
                // plane, because then delta is 0 and g has no part along T.
                const V3 dga = ga + delta * cross(CD, g) + s * (cross(BD, CD) + (2 * delta) * cross(T, CD));
                const V3 dgc = gc + delta * cross(g, AD) + s * (cross(AD, BD) + (2 * delta) * cross(AD, T));
                add(C, a, dga);
                add(C, c, dgc);
                add(C, b, g);
                // The fourth atom takes the negative sum of the other three, which keeps the total
                // gradient of the angle at zero.
                add(C, d, -1.0 * (dga + dgc + g));
            }
        } else {
            ENERGI.e[C] += e;
            if (form != ANAL) continue;
            ++ACTION.n[C];
            // The whole energy is booked on the central atom, unlike bonds, which are split
            // between their ends.
            ANALYZ.a[C][size_t(b)] += e;
            if (shown(e, 5.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Individual Angle Bending',' Interactions :',/,/,' Type',15X,'Atom Names',16X,"
                                        "'Ideal',4X,'Actual',6X,'Energy',/)");
                header = true;
                fwrite(IOUNIT.iout,
                       inplane ? "(' Angle-IP ',I5,'-',A3,1X,I5,'-',A3,1X,I5,'-',A3,2X,2F10.4,F12.4)"
                               : "(' Angle    ',I5,'-',A3,1X,I5,'-',A3,1X,I5,'-',A3,2X,2F10.4,F12.4)",
                       a, name3(a), b, name3(b), c, name3(c), ANGLE.anat[size_t(i)], theta, e);
            }
        }
    }
}

// Fourier series in cos(n phi - delta): energy and dE/dphi (per radian).
template <size_t N>
void fourier(const std::array<Fourier, N>& t, int nmax, double c1, double s1, double& e, double& de) {
    double cn[7], sn[7];
    cn[1] = c1, sn[1] = s1;
    cn[2] = c1 * c1 - s1 * s1, sn[2] = 2 * c1 * s1;
    // The addition theorems build each multiple angle from the one before, so neither the angle
    // itself nor further trigonometric calls are needed. Both right-hand sides use index n, so
    // writing cn[n + 1] first does no harm.
    for (int n = 2; n < nmax; ++n) cn[n + 1] = cn[n] * c1 - sn[n] * s1, sn[n + 1] = cn[n] * s1 + sn[n] * c1;
    e = de = 0;
    for (int n = 1; n <= nmax; ++n) {
        const Fourier& f = t[size_t(n)];
        e += f.v * (1 + cn[n] * f.c + sn[n] * f.s);
        de += f.v * n * (cn[n] * f.s - sn[n] * f.c);
    }
}

// Torsion (component 9) and improper torsion (component 8): the same dihedral Fourier form.
void torsion_like(Form form, bool improper) {
    const int C = improper ? T_IMPTOR : T_TORSION;
    clear_comp(C, form == GRAD, form == ANAL);
    const int count = improper ? IMPTOR.nitors : TORST.ntors;
    const double ut = TORPOT.torsunit;
    double damp[7];
    torsion_damping(damp);
    bool header = false;
    for (int i = 1; i <= count; ++i) {
        const auto at = improper ? IMPTOR.iitors[size_t(i)] : TORST.itors[size_t(i)];
        const int a = at[0], b = at[1], c = at[2], d = at[3];
        double w;
        if (!select(w, {a, b, c, d})) continue;
        Dihedral dh(a, b, c, d);
        if (!dh.ok) continue;
        double cs = dh.cosine;
        // Only the analysis takes acos of the cosine, to print the angle, and needs it inside
        // -1..1. The other forms work on the cosine and sine directly.
        if (form == ANAL) cs = std::clamp(cs, -1.0, 1.0);
        double e, de;
        if (improper) {
            fourier(IMPTOR.t[size_t(i)], 3, cs, dh.sine, e, de);
        } else if (WARP.use_smooth) {
            // Smoothing damps every Fourier term, its constant included.
            auto t = TORST.t[size_t(i)];
            // The scaling works on a local copy, so the stored parameters stay undamped and
            // repeated calls do not damp them twice. Improper torsions are not damped.
            for (int k = 1; k <= 6; ++k) t[size_t(k)].v *= damp[k];
            fourier(t, 6, cs, dh.sine, e, de);
        } else {
            fourier(TORST.t[size_t(i)], 6, cs, dh.sine, e, de);
        }
        e *= ut, de *= ut;
        if (GROUP.use_group) e *= w, de *= w;
        ENERGI.e[size_t(C)] += e;
        if (form == GRAD) {
            V3 g[4];
            dh.grad(de, pos(a), pos(b), pos(c), pos(d), g);
            for (int k = 0; k < 4; ++k) add(C, at[size_t(k)], g[k]);
        } else if (form == ANAL) {
            ++ACTION.n[size_t(C)];
            // The energy is shared equally by the two atoms of the central bond; the outer atoms
            // get none.
            ANALYZ.a[C][size_t(b)] += 0.5 * e, ANALYZ.a[C][size_t(c)] += 0.5 * e;
            if (shown(e, improper ? 5.0 : 3.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, improper ? "(/,' Individual Improper Torsional',' Interactions :',/,/,' Type',21X,"
                                                   "'Atom Names',20X,'Angle',6X,'Energy',/)"
                                                 : "(/,' Individual Torsional Angle',' Interactions :',/,/,' Type',21X,"
                                                   "'Atom Names',20X,'Angle',6X,'Energy',/)");
                header = true;
                double phi = std::acos(cs) * RADIAN;
                if (dh.sine < 0) phi = -phi;
                fwrite(IOUNIT.iout,
                       improper ? "(' Improper ',I5,'-',A3,3(1X,I5,'-',A3),2X,F10.4,F12.4)"
                                : "(' Torsion  ',I5,'-',A3,3(1X,I5,'-',A3),2X,F10.4,F12.4)",
                       a, name3(a), b, name3(b), c, name3(c), d, name3(d), phi, e);
            }
        }
    }
}

// A harmonic penalty on the deviation of the signed dihedral from its ideal value. It needs the
// angle itself, not just its cosine, so acos is taken in every form.
void improper_term(Form form) {
    const int C = T_IMPROP;
    clear_comp(C, form == GRAD, form == ANAL);
    bool header = false;
    for (int i = 1; i <= IMPROP.niprop; ++i) {
        const auto at = IMPROP.iiprop[size_t(i)];
        const int a = at[0], b = at[1], c = at[2], d = at[3];
        double w;
        if (!select(w, {a, b, c, d})) continue;
        Dihedral dh(a, b, c, d);
        if (!dh.ok) continue;
        double phi = std::acos(std::clamp(dh.cosine, -1.0, 1.0)) * RADIAN;
        if (dh.sine < 0) phi = -phi;
        // The deviation is taken the short way round the circle. With phi = 170 and an ideal value
        // of -170 the difference is 340, which becomes -20; without this step the term would be
        // huge and would pull the wrong way.
        double dt = phi - IMPROP.vprop[size_t(i)];
        while (dt > 180.0) dt -= 360.0;
        while (dt < -180.0) dt += 360.0;
        // The force constant is applied to radians here, so de is already per radian and needs no
        // further factor, unlike in the angle term.
        const double dtr = dt / RADIAN, k = IMPROP.kprop[size_t(i)];
        double e = k * dtr * dtr, de = 2.0 * k * dtr;
        if (GROUP.use_group) e *= w, de *= w;
        ENERGI.e[C] += e;
        if (form == GRAD) {
            V3 g[4];
            dh.grad(de, pos(a), pos(b), pos(c), pos(d), g);
            for (int m = 0; m < 4; ++m) add(C, at[size_t(m)], g[m]);
        } else if (form == ANAL) {
            ++ACTION.n[C];
            ANALYZ.a[C][size_t(b)] += 0.5 * e, ANALYZ.a[C][size_t(c)] += 0.5 * e;
            if (shown(e, 5.0)) {
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Individual Improper Dihedral',' Interactions :',/,/,' Type',21X,'Atom Names',20X,"
                                        "'Angle',6X,'Energy',/)");
                header = true;
                fwrite(IOUNIT.iout, "(' Improper ',I5,'-',A3,3(1X,I5,'-',A3),2X,F10.4,F12.4)", a, name3(a), b, name3(b), c,
                       name3(c), d, name3(d), phi, e);
            }
        }
    }
}

// Angle brought into -180..180 degrees by one correction.
double wrap180(double x) { return x > 180.0 ? x - 360.0 : x < -180.0 ? x + 360.0 : x; }

// The geometric restraints: atomic positions, flat-bottomed distances and dihedrals, the
// Gaussian basin over all pairs and the spherical wall, in that order. No group weights.
void geom_term(Form form) {
    const int C = T_GEOM;
    clear_comp(C, form == GRAD, form == ANAL);
    const Restrn& R = RESTRN;
    const bool vir = form == GRAD && BATH.isobaric;
    // Adds position times gradient for the three diagonal elements only. It does nothing unless
    // this is a gradient call under constant pressure. The sums are not zeroed here; gradient does
    // that before any term runs.
    auto virial = [&](V3 r, V3 g) {
        if (!vir) return;
        MMVIRIAL.vir[0] += r.x * g.x, MMVIRIAL.vir[1] += r.y * g.y, MMVIRIAL.vir[2] += r.z * g.z;
    };
    const int iw = IOUNIT.iout;
    bool header = false;
    for (size_t k = 0; k < R.ipfix.size(); ++k) {
        const int a = R.ipfix[k];
        // The second end of this restraint is a fixed point in space, so the test concerns a
        // single atom.
        if (!USAGE.use[size_t(a)]) continue;
        const auto& t = R.xyzpos[k];
        const V3 d = pos(a) - V3{t[0], t[1], t[2]};
        const double r2 = dot(d, d), e = t[3] * r2;
        ENERGI.e[C] += e;
        if (form == GRAD) {
            const V3 g = (2.0 * t[3]) * d;
            add(C, a, g);
            virial(d, g);
        } else if (form == ANAL) {
            ++ACTION.n[C];
            ANALYZ.a[C][size_t(a)] += e;
            if (shown(e, 10.0)) {
                if (!header)
                    fwrite(iw, "(/,' Individual Atomic Position Restraint',' Terms :',/,/,' Type',6X,'Atom Name',11X,"
                               "'Target',' Position',7X,'Distance',6X,'Energy',/)");
                header = true;
                fwrite(iw, "(' Position ',I5,'-',A3,2X,4F10.4,F12.4)", a, name3(a), t[0], t[1], t[2], std::sqrt(r2), e);
            }
        }
    }
    header = false;
    for (size_t k = 0; k < R.idfix.size(); ++k) {
        const int a = R.idfix[k][0], b = R.idfix[k][1];
        if (!USAGE.use[size_t(a)] && !USAGE.use[size_t(b)]) continue;
        const double lo = R.dfix[k][0], hi = R.dfix[k][1], f = R.dfix[k][2];
        V3 r3 = pos(a) - pos(b);
        const bool inter = MOLCUL.molcule[size_t(a)] != MOLCUL.molcule[size_t(b)];
        // The separation of atoms in different molecules goes through image before its length is
        // taken. Within one molecule the stored coordinates are used as they are.
        if (BOUND.use_bounds && inter) image(r3.x, r3.y, r3.z, 0);
        const double r = std::sqrt(dot(r3, r3));
        // Zero inside the range, otherwise the signed distance to the nearer limit. With a range
        // of 2 to 4 and f = 10, r = 5 gives dt = 1 and e = 10, while r = 1.5 gives dt = -0.5 and e
        // = 2.5. The sign turns the gradient round, so the atoms are pulled together or pushed
        // apart as needed.
        const double dt = r > hi ? r - hi : r < lo ? r - lo : 0.0;
        const double e = f * dt * dt;
        ENERGI.e[C] += e;
        if (form == GRAD) {
            // Two coincident atoms have no direction; their pull is left out.
            const V3 g = r == 0 ? V3{} : (2.0 * f * dt / r) * r3;
            add(C, a, g);
            add(C, b, -1.0 * g);
            // The energy between molecules is collected only in gradient calls, because gradient
            // is the driver that resets this sum.
            if (inter) INTERT.einter += e;
            virial(r3, g);
        } else if (form == ANAL) {
            ++ACTION.n[C];
            ANALYZ.a[C][size_t(a)] += 0.5 * e, ANALYZ.a[C][size_t(b)] += 0.5 * e;
            if (shown(e, 10.0)) {
                if (!header)
                    fwrite(iw, "(/,' Individual Interatomic Distance',' Restraint Terms :',/,/,' Type',11X,'Atom Names',"
                               "14X,'Ideal Range',4X,'Actual',6X,'Energy',/)");
                header = true;
                fwrite(iw, "(' Distance ',I5,'-',A3,1X,I5,'-',A3,6X,2F8.2,F10.4,F12.4)", a, name3(a), b, name3(b), lo, hi,
                       r, e);
            }
        }
    }
    header = false;
    for (size_t k = 0; k < R.itfix.size(); ++k) {
        const auto& q = R.itfix[k];
        const int a = q[0], b = q[1], c = q[2], d = q[3];
        if (!any_active({a, b, c, d})) continue;
        Dihedral dh(a, b, c, d);
        if (!dh.ok) continue;
        const double lo = R.tfix[k][0], hi = R.tfix[k][1], f = R.tfix[k][2];
        double phi = RADIAN * std::acos(std::clamp(dh.cosine, -1.0, 1.0));
        if (dot(dh.cb, cross(dh.t, dh.u)) < 0) phi = -phi;
        double target;
        // A lower limit above the upper one means the range runs through 180 degrees. With lo =
        // 150 and hi = -150, phi = 170 is inside because it is at least lo.
        if ((lo <= phi && phi <= hi) || (lo > hi && (phi >= lo || phi <= hi))) {
            target = phi;
        } else {
            // Outside the range the nearer limit becomes the target, measured round the circle.
            // For lo = 150, hi = -150 and phi = 100, d1 = -50 and d2 = 250 - 360 = -110, so lo is
            // chosen and dt is -50. One correction suffices as long as the limits lie within
            // -180..180.
            const double d1 = wrap180(phi - lo), d2 = wrap180(phi - hi);
            target = std::fabs(d1) < std::fabs(d2) ? lo : hi;
        }
        const double dt = wrap180(phi - target), e = f * dt * dt;
        ENERGI.e[C] += e;
        const int ma = MOLCUL.molcule[size_t(a)];
        const bool inter = MOLCUL.molcule[size_t(b)] != ma || MOLCUL.molcule[size_t(c)] != ma ||
                           MOLCUL.molcule[size_t(d)] != ma;
        if (form == GRAD) {
            V3 g[4];
            // The constant is 2 * RADIAN: the 2 comes from differentiating the square, and RADIAN
            // turns the derivative per degree into the one per radian that grad expects.
            dh.grad(114.59155902616465 * f * dt, pos(a), pos(b), pos(c), pos(d), g);
            add(C, a, g[0]), add(C, b, g[1]), add(C, c, g[2]), add(C, d, g[3]);
            if (inter) INTERT.einter += e;
            if (vir) {
                // The virial is taken with b as the origin, which is allowed because the four
                // gradients add up to zero. Then a sits at -ba, c at cb and d at cb + dc, so cb
                // multiplies the sum of the gradients of c and d.
                const V3 cd = g[2] + g[3];
                MMVIRIAL.vir[0] += -dh.ba.x * g[0].x + dh.cb.x * cd.x + dh.dc.x * g[3].x;
                MMVIRIAL.vir[1] += -dh.ba.y * g[0].y + dh.cb.y * cd.y + dh.dc.y * g[3].y;
                MMVIRIAL.vir[2] += -dh.ba.z * g[0].z + dh.cb.z * cd.z + dh.dc.z * g[3].z;
            }
        } else if (form == ANAL) {
            ++ACTION.n[C];
            ANALYZ.a[C][size_t(b)] += 0.5 * e, ANALYZ.a[C][size_t(c)] += 0.5 * e;
            if (shown(e, 10.0)) {
                if (!header)
                    fwrite(iw, "(/,' Individual Dihedral Angle Restraint',' Terms :',/,/,' Type',10X,'Atom Numbers',13X,"
                               "'Ideal',' Range',4X,'Actual',6X,'Energy',/)");
                header = true;
                fwrite(iw, "(' Dihedral ',4I5,5X,2F8.2,F10.4,F12.4)", a, b, c, d, lo, hi, phi, e);
            }
        }
    }
    const int n = ATOMST.n;
    if (R.use_basin) {
        header = false;
        const double depth = R.depth, width = R.width;
        // Each unordered pair is visited once, so the cost grows with the square of the atom
        // count: 4 atoms give 6 pairs. Fixed atoms are included, since there is no activity test.
        for (int i = 1; i < n; ++i)
            for (int k = i + 1; k <= n; ++k) {
                const V3 r3 = pos(i) - pos(k);
                // Subtracting depth puts the zero of energy at coinciding atoms. For a positive
                // width the energy tends to -depth at large distance, so a negative depth gives a
                // basin that holds the atoms together.
                const double r2 = dot(r3, r3), ex = std::exp(-width * r2), e = depth * ex - depth;
                ENERGI.e[C] += e;
                if (form == GRAD) {
                    const V3 g = (-2.0 * depth * width * ex) * r3;
                    add(C, i, g);
                    add(C, k, -1.0 * g);
                    virial(r3, g);
                } else if (form == ANAL) {
                    ++ACTION.n[C];
                    ANALYZ.a[C][size_t(i)] += 0.5 * e, ANALYZ.a[C][size_t(k)] += 0.5 * e;
                    if (shown(e, 10.0)) {
                        if (!header)
                            fwrite(iw, "(/,' Individual Gaussian Basin',' Restraint Terms :',/,/,' Type',11X,'Atom Names',"
                                       "20X,'Ideal',4X,'Actual',6X,'Energy',/)");
                        header = true;
                        fwrite(iw, "(' Distance ',I5,'-',A3,1X,I5,'-',A3,12X,2F10.4,F12.4)", i, name3(i), k, name3(k),
                               0.0, std::sqrt(r2), e);
                    }
                }
            }
    }
    if (R.use_wall) {
        header = false;
        for (int i = 1; i <= n; ++i) {
            const V3 p = pos(i);
            // s is the distance from the atom to a shell 2.5 outside rwall, with the origin as
            // centre. The energy is lowest at s = 2, where it is 2048/4096 - 64/64 = -0.5, and it
            // rises steeply as s shrinks towards 0.
            const double r = std::sqrt(dot(p, p)), s = R.rwall + 2.5 - r;
            const double s6 = std::pow(s, 6), e = 2048.0 / (s6 * s6) - 64.0 / s6;
            ENERGI.e[C] += e;
            if (form == GRAD) {
                // An atom at the centre has no outward direction, so it gets no gradient; its
                // energy has already been added.
                if (r == 0) continue;
                // Derivative with respect to r, not s. Since s falls as r grows, the signs are
                // reversed: 24576 is 12 * 2048 and 384 is 6 * 64. At s = 2 both parts are 3 and
                // cancel.
                const double de = 24576.0 / (s6 * s6 * s) - 384.0 / (s6 * s);
                const V3 g = (de / r) * p;
                add(C, i, g);
                virial((s / r) * p, g);
            } else if (form == ANAL) {
                ++ACTION.n[C];
                ANALYZ.a[C][size_t(i)] += e;
                if (shown(e, 10.0)) {
                    if (!header)
                        fwrite(iw, "(/,' Individual Spherical Boundary',' Restraint Terms :',/,/,' Type',11X,'Atom Name',"
                                   "28X,'Distance',6X,'Energy',/)");
                    header = true;
                    fwrite(iw, "(' Wall',10X,I5,'-',A3,27X,F10.4,F12.4)", i, name3(i), r, e);
                }
            }
        }
    }
}

}  // namespace

// These wrappers fix the form: no suffix means energy only, 1 adds the gradient and 3 the
// analysis. Having no arguments, the plain ones can also be handed to numgrad as its energy
// function.
void ebond() { bond_term(ENER); }
void eangle() { angle_term(ENER); }
void etors() { torsion_like(ENER, false); }
void eimptor() { torsion_like(ENER, true); }
void eimprop() { improper_term(ENER); }
void ebond1() { bond_term(GRAD); }
void ebond3() { bond_term(ANAL); }
void eangle1() { angle_term(GRAD); }
void eangle3() { angle_term(ANAL); }
void etors1() { torsion_like(GRAD, false); }
void etors3() { torsion_like(ANAL, false); }
void eimptor1() { torsion_like(GRAD, true); }
void eimptor3() { torsion_like(ANAL, true); }
void eimprop1() { improper_term(GRAD); }
void eimprop3() { improper_term(ANAL); }
void egeom() { geom_term(ENER); }
void egeom1() { geom_term(GRAD); }
void egeom3() { geom_term(ANAL); }

// The extra-term hooks: a model's own additional term would go here; none is computed.
void extrat() { ENERGI.e[T_EXTRA] = 0; }
// With the term switched on the drivers still call these hooks, so they must leave the component's
// energy and arrays at zero and not at old values.
void extra1() { clear_comp(T_EXTRA, true, false); }
void extra2(int /*i*/) {}
void extra3() { clear_comp(T_EXTRA, false, true); }

// Returns the signed angle in degrees, from -180 to 180. An undefined dihedral also gives 0, so a
// caller cannot tell it from a true zero angle.
double dihedral(int a, int b, int c, int d) {
    Dihedral dh(a, b, c, d);
    if (!dh.ok) return 0;
    double phi = std::acos(std::clamp(dh.cosine, -1.0, 1.0)) * RADIAN;
    return dh.sine < 0 ? -phi : phi;
}

// Angle at the middle atom b, in degrees from 0 to 180. Both a and c must be apart from b, since
// their distances to it form the divisor.
double bndangle_deg(int a, int b, int c) {
    const V3 A = pos(a) - pos(b), C = pos(c) - pos(b);
    return std::acos(std::clamp(dot(A, C) / std::sqrt(dot(A, A) * dot(C, C)), -1.0, 1.0)) * RADIAN;
}

namespace {
// Needed besides clear_comp because switched-off terms never run: without it their old values
// would enter the sums over all components. The counts in ACTION are not touched here.
void clear_all(bool deriv, bool analyz) {
    ENERGI.e.fill(0);
    for (int c = 1; c <= NCOMP; ++c)
        for (int i = 1; i <= ATOMST.n; ++i) {
            if (deriv) DERIV.d[c][size_t(i)] = {0, 0, 0};
            if (analyz) ANALYZ.a[c][size_t(i)] = 0;
        }
}
// Adds the components in index order from 1; slot 0 is not part of the energy.
double total() {
    double e = 0;
    for (int c = 1; c <= NCOMP; ++c) e += ENERGI.e[size_t(c)];
    return e;
}

// The non-bonded terms after the bonded ones, in the drivers' order.
void nonbonded(int form) {
    if (POTENT.use[T_VDW]) evdw(form);
    if (POTENT.use[T_CHARGE]) {
        if (!WARP.use_smooth) echarge_form(form);
        else if (form == 0) echarge6();
        else if (form == 1) echarge7();
        else echarge9();
    }
    if (POTENT.use[T_CHGDPL]) echgdpl_form(form);
    if (POTENT.use[T_DIPOLE]) edipole_form(form);
    if (POTENT.use[T_MPOLE] || POTENT.use[T_POLAR]) {
        if (form == 0) empole();
        else if (form == 1) empole1();
        else empole3();
    }
    if (POTENT.use[T_RXNFLD]) {
        if (form == 0) erxnfld();
        else if (form == 1) erxnfld1();
        else erxnfld3();
    }
    if (POTENT.use[T_SOLV]) {
        if (form == 0) esolv();
        else if (form == 1) esolv1();
        else esolv3();
    }
}
}  // namespace

// Energy-only driver. The coordinates are brought into bounds and piscf runs before any term, then
// each switched-on term writes its own component, and the sum is taken last. gradient and analysis
// follow the same order, so a new term has to be added to all three.
double energy() {
    ENERGI.e.fill(0);
    if (BOUND.use_bounds) bounds();
    if (POTENT.use[T_ORBIT]) piscf();
    if (POTENT.use[T_BOND]) ebond();
    if (POTENT.use[T_ANGLE]) eangle();
    if (POTENT.use[T_STRBND]) estrbnd();
    if (POTENT.use[T_UREY]) eurey();
    if (POTENT.use[T_ANGANG]) eangang();
    if (POTENT.use[T_OPBEND]) eopbend();
    if (POTENT.use[T_IMPROP]) eimprop();
    if (POTENT.use[T_IMPTOR]) eimptor();
    if (POTENT.use[T_TORSION]) etors();
    if (POTENT.use[T_STRTOR]) estrtor();
    nonbonded(ENER);
    if (POTENT.use[T_GEOM]) egeom();
    if (POTENT.use[T_EXTRA]) extrat();
    return total();
}

void gradient(double& e, std::vector<double>& derivs) {
    clear_all(true, false);
    // Both this sum and the virial below are only added to by the terms, so they have to start
    // from zero for every gradient.
    INTERT.einter = 0;
    if (BATH.isobaric) MMVIRIAL.vir = {0, 0, 0};
    if (BOUND.use_bounds) bounds();
    if (POTENT.use[T_ORBIT]) piscf();
    if (POTENT.use[T_BOND]) ebond1();
    if (POTENT.use[T_ANGLE]) eangle1();
    if (POTENT.use[T_STRBND]) estrbnd1();
    if (POTENT.use[T_UREY]) eurey1();
    if (POTENT.use[T_ANGANG]) eangang1();
    if (POTENT.use[T_OPBEND]) eopbend1();
    if (POTENT.use[T_IMPROP]) eimprop1();
    if (POTENT.use[T_IMPTOR]) eimptor1();
    if (POTENT.use[T_TORSION]) etors1();
    if (POTENT.use[T_STRTOR]) estrtor1();
    nonbonded(GRAD);
    if (POTENT.use[T_GEOM]) egeom1();
    if (POTENT.use[T_EXTRA]) extra1();
    e = total();
    const int n = ATOMST.n;
    // The result is a flat array without the unused slot 0: component j of atom i lands at 3 * (i
    // - 1) + j, so y of atom 2 is at index 4. Earlier contents and size of derivs are discarded.
    derivs.assign(size_t(3 * n), 0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int c = 1; c <= NCOMP; ++c) s += DERIV.d[c][size_t(i)][size_t(j)];
            derivs[size_t(3 * (i - 1) + j)] = s;
        }
}

// Central differences: with a coordinate of 1.0 and eps = 0.001, efunc is evaluated at 0.9995 and
// 1.0005. It is called six times per atom and must read its coordinates from ATOMST; eps must not
// be zero. Fixed atoms get a derivative as well.
void numgrad(double (*efunc)(), std::vector<double>& g, double eps) {
    const int n = ATOMST.n;
    g.assign(size_t(3 * n), 0.0);
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    for (int i = 1; i <= n; ++i)
        for (int j = 0; j < 3; ++j) {
            const double c = xyz[j][i];
            xyz[j][i] = c - 0.5 * eps;
            const double e0 = efunc();
            xyz[j][i] += eps;
            const double e1 = efunc();
            // Putting back the saved value, instead of subtracting the step, keeps rounding errors
            // from building up in the coordinates.
            xyz[j][i] = c;
            g[size_t(3 * (i - 1) + j)] = (e1 - e0) / eps;
        }
}

// Fills the per-component energies, the per-atom shares and the interaction counts, and may print
// single interactions on the way. The derivative arrays are not cleared here.
void analysis(double& e) {
    clear_all(false, true);
    MOMENT = Moment{};
    if (BOUND.use_bounds) bounds();
    if (POTENT.use[T_ORBIT]) piscf();
    if (POTENT.use[T_BOND]) ebond3();
    if (POTENT.use[T_ANGLE]) eangle3();
    if (POTENT.use[T_STRBND]) estrbnd3();
    if (POTENT.use[T_UREY]) eurey3();
    if (POTENT.use[T_ANGANG]) eangang3();
    if (POTENT.use[T_OPBEND]) eopbend3();
    if (POTENT.use[T_IMPROP]) eimprop3();
    if (POTENT.use[T_IMPTOR]) eimptor3();
    if (POTENT.use[T_TORSION]) etors3();
    if (POTENT.use[T_STRTOR]) estrtor3();
    nonbonded(ANAL);
    if (POTENT.use[T_GEOM]) egeom3();
    if (POTENT.use[T_EXTRA]) extra3();
    e = total();
}

void analyze() {
    const int iw = IOUNIT.iout;
    lwrite(iw, "n on entry to analyze ", ATOMST.n);
    lwrite(iw, " debug  verbose ", INFORM.debug, INFORM.verbose);
    double e = 0;
    // The breakdown below must be printed before gradient is called, since that clears ENERGI and
    // overwrites e. The interaction counts come from this call alone.
    analysis(e);
    if (std::fabs(e) >= 1e10) fwrite(iw, "(/,' Total Potential Energy :',6X,D16.4,' Kcal/mole')", e);
    else fwrite(iw, "(/,' Total Potential Energy :',6X,F16.4,' Kcal/mole')", e);
    fwrite(iw, "(/,' Energy Component Breakdown :',9X,'Kcal/mole',6X,'Interactions',/)");
    // The table fixes the order of the printed lines. Entries without a third string keep their F
    // format whatever the size; the D format exists because F16.4 holds ten digits before the
    // point plus a sign, so values from 1e10 on may not fit.
    static const struct {
        int comp;
        const char* fmt;
        const char* big = nullptr;  // the form of a value of 1e10 or more
    } lines[] = {{T_BOND, "(' Bond Stretching',15X,F16.4,I14)"},    {T_ANGLE, "(' Angle Bending',17X,F16.4,I14)"},
                 {T_STRBND, "(' Stretch-Bend',18X,F16.4,I14)"},     {T_UREY, "(' Urey-Bradley',18X,F16.4,I14)"},
                 {T_ANGANG, "(' Angle-Angle',19X,F16.4,I14)"},      {T_OPBEND, "(' Out-of-Plane Bend',13X,F16.4,I14)"},
                 {T_IMPROP, "(' Improper Dihedral',13X,F16.4,I14)"}, {T_IMPTOR, "(' Improper Torsion',14X,F16.4,I14)"},
                 {T_TORSION, "(' Torsional Angle',15X,F16.4,I14)"},
                 {T_STRTOR, "(' Stretch-Torsion',15X,F16.4,I14)"},
                 {T_VDW + 1, "(' 1-4 van der Waals',13X,F16.4,I14)"},
                 {T_VDW, "(' Other van der Waals',11X,F16.4,I14)", "(' Other van der Waals',11X,D16.4,I14)"},
                 {T_CHARGE + 1, "(' Charge-Charge',17X,F16.4,I14)", "(' Charge-Charge',17X,D16.4,I14)"},
                 {T_CHGDPL + 1, "(' Charge-Dipole',17X,F16.4,I14)", "(' Charge-Dipole',17X,D16.4,I14)"},
                 {T_DIPOLE + 1, "(' Dipole-Dipole',17X,F16.4,I14)", "(' Dipole-Dipole',17X,D16.4,I14)"},
                 {T_MPOLE + 1, "(' Atomic Multipoles',13X,F16.4,I14)", "(' Atomic Multipoles',13X,D16.4,I14)"},
                 {T_POLAR + 1, "(' Polarization',18X,F16.4,I14)", "(' Polarization',18X,D16.4,I14)"},
                 {T_RXNFLD + 1, "(' Reaction Field',16X,F16.4,I14)"},
                 {C_SOLV, "(' Macroscopic Solvation',9X,F16.4,I14)"},
                 {T_GEOM, "(' Geometric Restraints',10X,F16.4,I14)"}};
    // Energy components 12 to 20 follow their switches one place down (13 is the 1-4 part).
    auto switch_of = [](int comp) { return comp >= T_VDW + 1 && comp <= C_SOLV ? comp - 1 : comp; };
    for (const auto& l : lines) {
        // Both van der Waals parts hang on the one switch T_VDW, while for example component
        // T_CHARGE + 1 leads back to the switch T_CHARGE.
        const int sw = l.comp == T_VDW + 1 || l.comp == T_VDW ? T_VDW : switch_of(l.comp);
        // The switch is tested as well as the count, because a term that did not run may still
        // hold a count from an earlier analysis.
        if (!POTENT.use[size_t(sw)] || ACTION.n[size_t(l.comp)] == 0) continue;
        const double v = ENERGI.e[size_t(l.comp)];
        fwrite(iw, l.big != nullptr && std::fabs(v) >= 1e10 ? l.big : l.fmt, v, ACTION.n[size_t(l.comp)]);
    }
    int nact = 0;
    for (int i = 1; i <= ATOMST.n; ++i) nact += USAGE.use[size_t(i)] ? 1 : 0;
    std::vector<double> g;
    gradient(e, g);
    double norm = 0;
    // The norm covers active atoms only, to match nact in the average below, although the table
    // lists every atom.
    for (int i = 1; i <= ATOMST.n; ++i)
        if (USAGE.use[size_t(i)])
            for (int j = 0; j < 3; ++j) norm += g[size_t(3 * (i - 1) + j)] * g[size_t(3 * (i - 1) + j)];
    norm = std::sqrt(norm);
    // Large energies have their own forms in the lines above; an energy that is no number has none.
    if (!(std::isfinite(e) && std::isfinite(norm))) {
        fwrite(iw, "(/,' THE MM ENERGY',1P,E14.6,' KCAL/MOL IS NO FINITE ENERGY: CHECK THE MM ATOMS',"
                   "' OF $FELXYZ OR $DATA',/)", e);
        fatal();
    }
    // With no active atom there is no gradient to average.
    const double rms = nact > 0 ? norm / std::sqrt(double(nact)) : 0.0;
    fwrite(iw, "(25X,' **** FELDOR Gradient (kcal/mol/ang) **** ',/,15X,'dE/dx ',15X,'dE/dy',15X,'dE/dz')");
    for (int i = 1; i <= ATOMST.n; ++i)
        fwrite(iw, "(10X,F12.8,10X,F12.8,10X,F12.8)", g[size_t(3 * (i - 1))], g[size_t(3 * (i - 1) + 1)],
               g[size_t(3 * (i - 1) + 2)]);
    // Near a minimum the gradient would print as zeros or a few digits with four decimals, so the
    // D form is used for it while the energy keeps F.
    if (rms <= 0.0001)
        fwrite(iw, "(/,'            MM Energy (kcal/mol) : ',F15.4,/,'            MM RMS Gradient      : ',D15.4,/,"
                   "'            MM Gradient Norm     : ',D15.4,/)",
               e, rms, norm);
    else if (std::fabs(e) >= 1e10 || norm >= 1e10)
        // As the lines above: figures past the F field in the D form.
        fwrite(iw, "(/,'            MM Energy (kcal/mol) : ',D15.4,/,'            MM RMS Gradient      : ',D15.4,/,"
                   "'            MM Gradient Norm     : ',D15.4,/)",
               e, rms, norm);
    else
        fwrite(iw, "(/,'            MM Energy (kcal/mol) : ',F15.4,/,'            MM RMS Gradient      : ',F15.4,/,"
                   "'            MM Gradient Norm     : ',F15.4,/)",
               e, rms, norm);
    fwrite(iw, "(/,/,/)");
}

}  // namespace korvid
