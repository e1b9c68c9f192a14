// The package's dynamics library: removal of the overall motion, RATTLE, the Beeman and
// velocity-Verlet integrators, the weak-coupling thermostat and block statistics.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "mm/fileio.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

// Removes the centre-of-mass drift from the velocities and then, outside periodic boundaries, the
// rigid rotation too. Atom indices run from 1, so slot 0 of the arrays is never touched. Inactive
// atoms are treated like the others here, which is why mdinit calls it only when the whole model
// moves.
void mdrest() {
    const int n = ATOMST.n;
    const bool talk = INFORM.verbose && mm_master();
    auto& v = MOLDYN.v;
    double M = 0, V[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        M += m;
        for (int j = 0; j < 3; ++j) V[j] += m * v[size_t(i)][size_t(j)];
    }
    // An empty or massless model leaves here, before the division by M.
    if (M == 0) return;
    for (double& x : V) x /= M;
    const double etrans = 0.5 * M * (V[0] * V[0] + V[1] * V[1] + V[2] * V[2]) * 1.1950286806883364e-27;
    for (int i = 1; i <= n; ++i)
        for (int j = 0; j < 3; ++j) v[size_t(i)][size_t(j)] -= V[j];
    if (talk)
        fwrite(IOUNIT.iout, "(/,' Linear Velocity of CM : ',3D12.2,/,' Translational Kinetic Energy :',F20.4,' Kcal/mole')",
               V[0], V[1], V[2], etrans);
    // In a periodic box the coordinates have no fixed centre to turn about, so only the
    // translation is taken out.
    if (BOUND.use_bounds) return;
    const double* x[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    double R[3] = {0, 0, 0}, L[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        const double* w = v[size_t(i)].data();
        for (int j = 0; j < 3; ++j) R[j] += m * x[j][i];
        L[0] += m * (x[1][i] * w[2] - x[2][i] * w[1]);
        L[1] += m * (x[2][i] * w[0] - x[0][i] * w[2]);
        L[2] += m * (x[0][i] * w[1] - x[1][i] * w[0]);
    }
    for (double& r : R) r /= M;
    // The velocities carry no translation any more, so this is already the angular momentum about
    // the centre of mass; taking M (R x V) off once more would leave a rotation behind.
    double I[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // column-major 3 x 3
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        // The tensor is taken about the centre of mass R, so the coordinates must be shifted here
        // although the sums for L above use them unshifted.
        const double d[3] = {x[0][i] - R[0], x[1][i] - R[1], x[2][i] - R[2]};
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) I[c * 3 + r] += m * ((r == c ? d2 : 0.0) - d[r] * d[c]);
    }
    // A one-atom or linear model has a singular inertia tensor and no rotation to remove about
    // its axis; inverting it would divide by zero, so its velocities keep their rotation.
    const double det = I[0] * (I[4] * I[8] - I[7] * I[5]) - I[3] * (I[1] * I[8] - I[7] * I[2]) +
                       I[6] * (I[1] * I[5] - I[4] * I[2]);
    const double tr = I[0] + I[4] + I[8];
    // The determinant grows as the cube of the trace, so comparing the two makes the test
    // independent of model size and units. Two atoms on the z axis give a diagonal (q, q, 0),
    // hence det = 0 and a return; one atom gives tr = 0. The negated comparison also catches a NaN
    // trace.
    if (!(tr > 0) || std::fabs(det) <= 1e-12 * tr * tr * tr) return;
    invert(3, 3, I);
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = I[r] * L[0] + I[3 + r] * L[1] + I[6 + r] * L[2];
    // The product w.L is twice the rotational energy; the missing half is already inside the
    // conversion factor.
    const double erot = (w[0] * L[0] + w[1] * L[1] + w[2] * L[2]) * 1.1950286806883364e-27;
    for (int i = 1; i <= n; ++i) {
        const double d[3] = {x[0][i] - R[0], x[1][i] - R[1], x[2][i] - R[2]};
        auto& u = v[size_t(i)];
        // Subtracts w x d, the velocity that a rigid rotation would give an atom at offset d from
        // the centre.
        u[0] -= w[1] * d[2] - w[2] * d[1];
        u[1] -= w[2] * d[0] - w[0] * d[2];
        u[2] -= w[0] * d[1] - w[1] * d[0];
    }
    if (talk)
        fwrite(IOUNIT.iout, "(/,' Angular Velocity of CM : ',3D12.2,/,' Rotational Kinetic Energy :',3X,F20.4,' Kcal/mole')",
               w[0], w[1], w[2], erot);
}

}  // namespace korvid

namespace korvid {

std::string keyword_of(const std::string& line, int& next);

namespace {

void add_constraint(int a, int b, double d) {
    // The list has a fixed size in the package's file formats; a longer one stops here.
    if (int(SHAKE.irat.size()) >= MAXFIX_RATTLE) {
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' SHAKEUP  --  Too many RATTLE Distance',' Constraints; Increase MAXFIX')");
        fatal();
    }
    // The pair and its length go into parallel lists, so index k means the same constraint in
    // irat, in krat and in the ratimage list that shakeup fills afterwards.
    SHAKE.irat.push_back({a, b});
    SHAKE.krat.push_back(d);
}

// The ideal length of the bond between a and b, or 0 when they are not bonded.
double ideal_length(int a, int b) {
    // Position k in the neighbour list i12 and in bndlist refers to the same bond, so finding b
    // among the neighbours also yields the bond number that indexes the length.
    for (int k = 1; k <= COUPLE.n12[size_t(a)]; ++k)
        if (COUPLE.i12[size_t(a)][size_t(k)] == b) return BOND.bl[size_t(ATMLST.bndlist[size_t(a)][size_t(k)])];
    return 0;
}
// Takes the bond to the first listed neighbour, so it is meant for end atoms with one bond, where
// the first is the only one. An atom without bonds has no valid entry to read.
double first_bond_length(int a) { return BOND.bl[size_t(ATMLST.bndlist[size_t(a)][1])]; }
double third_side(double a, double b, double theta) {
    // Law of cosines with theta in degrees: sides of 1 and 1 at 120 degrees give sqrt(1 + 1 + 1) =
    // 1.732. This turns a fixed angle into a fixed distance between the outer atoms, the one kind
    // of constraint the solver knows.
    return std::sqrt(a * a + b * b - 2 * a * b * std::cos(theta * 0.017453292519943295));
}

}  // namespace

void shakeup() {
    // Starting from an empty record keeps a second call from appending to the constraints of the
    // first. Several keyword lines within one call do add up.
    SHAKE = Shake{};
    SHAKE.use_rattle = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        if (k == "RATTLE") {
            const std::string mode = upcase(getword(line, next, 9));
            // Compares only the first n characters, so WATERS selects WATER, while the shorter WAT
            // matches nothing and falls through to the default branch.
            auto is = [&](const char* w, size_t n) { return mode.compare(0, n, std::string(w).substr(0, n)) == 0 && mode.size() >= n; };
            if (is("BONDS", 5)) {
                for (int n = 1; n <= BOND.nbond; ++n) add_constraint(BOND.ibnd[size_t(n)][0], BOND.ibnd[size_t(n)][1], BOND.bl[size_t(n)]);
            } else if (is("ANGLES", 6)) {
                for (int n = 1; n <= ANGLE.nangle; ++n) {
                    const int i = ANGLE.iang[size_t(n)][0], j = ANGLE.iang[size_t(n)][1], l = ANGLE.iang[size_t(n)][2];
                    // The middle atom j only supplies the two side lengths. The constraint joins
                    // the outer atoms, and this mode does not add the bonds themselves.
                    add_constraint(i, l, third_side(ideal_length(j, i), ideal_length(j, l), ANGLE.anat[size_t(n)]));
                }
            } else if (is("DIATOMIC", 8)) {
                for (int n = 1; n <= BOND.nbond; ++n) {
                    const int a = BOND.ibnd[size_t(n)][0], b = BOND.ibnd[size_t(n)][1];
                    // When both ends have a single neighbour, the bond is the whole molecule.
                    if (COUPLE.n12[size_t(a)] == 1 && COUPLE.n12[size_t(b)] == 1) add_constraint(a, b, BOND.bl[size_t(n)]);
                }
            } else if (is("TRIATOMIC", 9)) {
                for (int n = 1; n <= ANGLE.nangle; ++n) {
                    const int i = ANGLE.iang[size_t(n)][0], j = ANGLE.iang[size_t(n)][1], l = ANGLE.iang[size_t(n)][2];
                    // In a bonded angle the ends have at least one neighbour and the centre at
                    // least two, so a sum of 4 can only be 1 + 2 + 1, an isolated three-atom
                    // chain. A three-membered ring gives 6 and is passed over.
                    if (COUPLE.n12[size_t(i)] + COUPLE.n12[size_t(j)] + COUPLE.n12[size_t(l)] != 4) continue;
                    const double a = first_bond_length(i), b = first_bond_length(l);
                    add_constraint(i, j, a);
                    add_constraint(j, l, b);
                    // With both bonds fixed, this third distance fixes the angle as well, and the
                    // molecule becomes a rigid triangle.
                    add_constraint(i, l, third_side(a, b, ANGLE.anat[size_t(n)]));
                }
            } else if (is("WATER", 5)) {
                for (int n = 1; n <= ANGLE.nangle; ++n) {
                    const int i = ANGLE.iang[size_t(n)][0], j = ANGLE.iang[size_t(n)][1], l = ANGLE.iang[size_t(n)][2];
                    // Selects angles by atomic number, hydrogen-oxygen-hydrogen with the oxygen in
                    // the middle.
                    if (ATMTYP.atomic[size_t(i)] != 1 || ATMTYP.atomic[size_t(j)] != 8 || ATMTYP.atomic[size_t(l)] != 1) continue;
                    const double a = first_bond_length(i), b = first_bond_length(l);
                    add_constraint(i, j, a);
                    add_constraint(j, l, b);
                    add_constraint(i, l, third_side(a, b, ANGLE.anat[size_t(n)]));
                }
            } else {
                // Any other mode word, or none, constrains the bonds that have a hydrogen at one
                // end or both.
                for (int n = 1; n <= BOND.nbond; ++n) {
                    const int a = BOND.ibnd[size_t(n)][0], b = BOND.ibnd[size_t(n)][1];
                    if (ATMTYP.atomic[size_t(a)] == 1 || ATMTYP.atomic[size_t(b)] == 1) add_constraint(a, b, BOND.bl[size_t(n)]);
                }
            }
        } else if (k == "RATTLE-BOND") {
            int32_t a = 0, b = 0;
            double d = 0;
            // next counts from 1 and may lie past the end of the line; the clamp keeps substr from
            // throwing and leaves an empty list instead.
            FreeList fl(line.substr(size_t(std::min<int>(next - 1, int(line.size())))));
            // A line without two readable atom numbers is ignored, whereas numbers out of range
            // stop the run below.
            if (!(fl.integer(a) && fl.integer(b))) continue;
            fl.real(d);
            // Atoms outside the model would index past the structure.
            if (a < 1 || b < 1 || a > ATOMST.n || b > ATOMST.n) {
                if (mm_master()) fwrite(IOUNIT.iout, "(/,' SHAKEUP  --  Atom outside the Model :',/,1X,A)", line);
                fatal();
            }
            // Zero stands for a length that was not given. The bond's ideal length is tried first,
            // and since ideal_length returns 0 for an unbonded pair, bndleng then supplies the
            // value.
            if (d == 0) d = ideal_length(a, b);
            if (d == 0) d = bndleng(a, b);
            add_constraint(a, b, d);
        }
    }
    // Filled after the list is complete, one flag per constraint in the same order. A pair inside
    // one molecule uses plain coordinate differences, so its atoms must not be wrapped to opposite
    // sides of the box; a pair across two molecules takes the periodic image.
    for (const auto& p : SHAKE.irat)
        SHAKE.ratimage.push_back(BOUND.use_bounds && MOLCUL.molcule[size_t(p[0])] != MOLCUL.molcule[size_t(p[1])]);
    // With nothing to constrain, the integrators skip both RATTLE stages.
    if (SHAKE.irat.empty()) SHAKE.use_rattle = false;
}

}  // namespace korvid

namespace korvid {

namespace {

constexpr double kConvert = 4.184e26;       // kcal/mol/A over g/mol -> A/s^2
constexpr double kEkin = 1.1950286806883364e-27;  // g/mol A^2/s^2 -> kcal/mol, with the 1/2
constexpr double kGas = 0.00198717623;      // kcal/mol/K
constexpr int kMaxPasses = 100;
// Used on two scales: in rattle it bounds the error of the squared distance, in rattle2 a ratio
// without dimension. For a length of 1 A, the first allows an error of about 5e-7 A.
constexpr double kTol = 0.000001;

double* coord(int j) { return j == 0 ? ATOMST.x.data() : j == 1 ? ATOMST.y.data() : ATOMST.z.data(); }

// Inverse mass of an atom that moves; an inactive atom takes the whole correction on its partner.
double inverse_mass(int i) {
    const double m = ATMTYP.mass[size_t(i)];
    // Zero acts as infinite mass: the atom is never shifted, and its partner's share grows because
    // the sum of the inverse masses shrinks. When both are zero that sum cannot be divided by, so
    // the callers skip the pair.
    return USAGE.use[size_t(i)] && m > 0 ? 1.0 / m : 0.0;
}

// Writes the vector from the first atom to the second. The coordinates are arguments so that
// rattle can ask for the same pair before and after the move.
void separation(int k, const double* px, const double* py, const double* pz, double r[3]) {
    const auto [a, b] = SHAKE.irat[size_t(k)];
    r[0] = px[b] - px[a], r[1] = py[b] - py[a], r[2] = pz[b] - pz[a];
    if (SHAKE.ratimage[size_t(k)]) image(r[0], r[1], r[2], 0);
}

// Ek over the active atoms and the temperature of the model's free degrees.
void kinetic(double& ek, double& temp) {
    ek = 0;
    int nact = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        if (!USAGE.use[size_t(i)]) continue;
        ++nact;
        const auto& v = MOLDYN.v[size_t(i)];
        ek += ATMTYP.mass[size_t(i)] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    ek *= kEkin;
    // Each constraint removes one degree of freedom, and six more go for the overall motion. Three
    // active atoms with three constraints leave 9 - 3 - 6 = 0, and the temperature is then
    // reported as 0 instead of dividing by it.
    const int nfree = 3 * nact - (SHAKE.use_rattle ? int(SHAKE.irat.size()) : 0) - 6;
    temp = nfree > 0 ? 2 * ek / (nfree * kGas) : 0.0;
}

}  // namespace

// Position stage, run after the atoms have moved and before the new forces. The old coordinates
// must be those from the start of the step, because corrections are applied along the old bond
// directions. Constraints are handled one after another in place, so fixing one may disturb a
// neighbour, and sweeps repeat until one finds nothing to correct.
void rattle(double dt, const double* xold, const double* yold, const double* zold) {
    const int nrat = int(SHAKE.irat.size());
    double* p[3] = {coord(0), coord(1), coord(2)};
    int pass = 0;
    bool done = false;
    while (!done && pass < kMaxPasses) {
        done = true;
        ++pass;
        for (int k = 0; k < nrat; ++k) {
            const auto [a, b] = SHAKE.irat[size_t(k)];
            const double rma = inverse_mass(a), rmb = inverse_mass(b);
            // Neither atom can move, so the pair is left as it is and does not count as unmet.
            if (rma + rmb == 0) continue;
            double r[3], o[3];
            separation(k, p[0], p[1], p[2], r);
            const double d0 = SHAKE.krat[size_t(k)];
            const double delta = d0 * d0 - (r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            if (std::fabs(delta) <= kTol) continue;
            done = false;
            separation(k, xold, yold, zold, o);
            const double dot = r[0] * o[0] + r[1] * o[1] + r[2] * o[2];
            if (dot == 0) continue;  // cannot move along the old bond; counted as unmet
            // Shifting by o * term * (rma + rmb) changes the squared length by about 2 * term *
            // (rma + rmb) * dot; setting that equal to delta gives term. With r = 1.1, o = 1, d0 =
            // 1 and both inverse masses 1, delta is -0.21, term is -0.0477, and the new length is
            // 1.0045. The remainder is second order and is left to the next sweep.
            const double term = delta / (2 * (rma + rmb) * dot);
            for (int j = 0; j < 3; ++j) {
                const double t = o[j] * term;
                // Opposite shifts weighted by inverse mass leave the centre of mass of two moving
                // atoms in place.
                p[j][a] -= t * rma;
                p[j][b] += t * rmb;
                // The velocity receives the same displacement divided by dt, so that it agrees
                // with the corrected path; dt must not be zero.
                MOLDYN.v[size_t(a)][size_t(j)] -= t * rma / dt;
                MOLDYN.v[size_t(b)][size_t(j)] += t * rmb / dt;
            }
        }
    }
    // Reached when the last permitted sweep still corrected a pair or met one it could not
    // correct.
    if (!done) {
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' RATTLE  --  Warning, Position Constraints',' not Satisfied')");
        prterr();
        fatal();
    }
    if (INFORM.debug && mm_master())
        fwrite(IOUNIT.iout, "(' RATTLE   --  Position Constraints met at',I6,' Iterations')", pass);
}

// Velocity stage, run once the second velocity update is complete. It removes the relative
// velocity along each constraint, which would otherwise stretch the pair in the next step.
// Positions are read but not changed.
void rattle2(double dt) {
    const int nrat = int(SHAKE.irat.size());
    double* p[3] = {coord(0), coord(1), coord(2)};
    int pass = 0;
    bool done = false;
    while (!done && pass < kMaxPasses) {
        done = true;
        ++pass;
        for (int k = 0; k < nrat; ++k) {
            const auto [a, b] = SHAKE.irat[size_t(k)];
            const double rma = inverse_mass(a), rmb = inverse_mass(b);
            if (rma + rmb == 0) continue;
            double r[3];
            separation(k, p[0], p[1], p[2], r);
            const auto& va = MOLDYN.v[size_t(a)];
            const auto& vb = MOLDYN.v[size_t(b)];
            const double dot = r[0] * (vb[0] - va[0]) + r[1] * (vb[1] - va[1]) + r[2] * (vb[2] - va[2]);
            // The target length stands in for the current one, which holds because rattle has just
            // brought the distances within tolerance.
            const double d2 = SHAKE.krat[size_t(k)] * SHAKE.krat[size_t(k)];
            // The relative velocity along the constraint, as a length change per step over d^2.
            if (std::fabs(dot * dt / d2) <= kTol) continue;
            done = false;
            // Chosen so that the relative velocity along r becomes zero: with dot = 0.2, d2 = 1
            // and both inverse masses 0.5, term is -0.2, the atoms change by +0.1 and -0.1 along
            // r, and the closing speed of -0.2 cancels the 0.2.
            const double term = -dot / ((rma + rmb) * d2);
            for (int j = 0; j < 3; ++j) {
                const double t = r[j] * term;
                MOLDYN.v[size_t(a)][size_t(j)] -= t * rma;
                MOLDYN.v[size_t(b)][size_t(j)] += t * rmb;
                // The constraint force on b, m dv / dt, enters the internal virial (kcal/mol).
                if (BATH.isobaric) MMVIRIAL.vir[size_t(j)] -= r[j] * t / dt / kConvert;
            }
        }
    }
    if (!done) {
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' RATTLE2  --  Warning, Velocity Constraints',' not Satisfied')");
        prterr();
        fatal();
    }
    if (INFORM.debug && mm_master())
        fwrite(IOUNIT.iout, "(' RATTLE2  --  Velocity Constraints met at',I6,' Iterations')", pass);
}

void temper(double dt, double& temp) {
    // A model at rest has no temperature to divide by, so a small one is put in its place, also in
    // the caller's variable.
    if (temp == 0) temp = 0.1;
    // Weak coupling: the kinetic energy closes the fraction dt / tau of its gap to the target in
    // each step. tautemp is in picoseconds and dt in seconds. With dt = 1e-15, tau = 0.1, a target
    // of 300 and a current 250, the root is of 1 + 0.01 * 0.2, a factor of about 1.001.
    const double scale = std::sqrt(1 + (dt / (BATH.tautemp * 1e-12)) * (BATH.kelvin / temp - 1));
    for (int i = 1; i <= ATOMST.n; ++i)
        if (USAGE.use[size_t(i)])
            for (double& v : MOLDYN.v[size_t(i)]) v *= scale;
}

namespace {

// Running sums and sums of squares over the current block, enough to give mean and fluctuation
// without storing the steps.
struct BlockSums {
    double etot = 0, etot2 = 0, epot = 0, epot2 = 0, ekin = 0, ekin2 = 0, einter = 0, einter2 = 0;
    double temp = 0, temp2 = 0, pres = 0, pres2 = 0, dens = 0, dens2 = 0;
};
BlockSums g_block;

void block_line(const char* label, int blanks, double sum, double sum2, const char* vfmt, const char* unit,
                int ublanks, const char* ffmt) {
    // The divisor is the fixed block length of 100 steps, the same as in mdstat_block; the two
    // must change together. The variance is the mean square minus the squared mean, and rounding
    // can push it slightly below zero for a constant quantity, hence the guard before the root.
    const double avg = sum / 100, f2 = sum2 / 100 - avg * avg;
    const double fluct = f2 > 0 ? std::sqrt(f2) : 0.0;
    // For the total energy this builds (' Total Energy
    // :',4X,F15.4,1X,'Kcal/mole',3X,'(+/-',F9.4,')'). A blank count of 0 leaves the X item out.
    const std::string fmt = std::string("(' ") + label + "'," + (blanks ? std::to_string(blanks) + "X," : "") + vfmt +
                            ",1X,'" + unit + "'," + std::to_string(ublanks) + "X,'(+/-'," + ffmt + ",')')";
    fwrite(IOUNIT.iout, fmt, avg, fluct);
}

}  // namespace

void mdstat_block(int istep, double dt, double etot, double epot, double ekin, double temp, double pres, double vol);
void prtdyn();

// Instantaneous pressure from the kinetic energy and the internal virial, then the weak-coupling
// pressure bath scales the box and the active atoms.
void pressure(double dt, double& pres, double& vol, double ekin) {
    // The volume is computed before the scaling below, so the caller gets the one that belongs to
    // the forces and positions just evaluated.
    auto& b = BOXES;
    if (b.orthogonal)
        vol = b.xbox * b.ybox * b.zbox;
    else if (b.monoclinic)
        vol = b.beta_sin * b.xbox * b.ybox * b.zbox;
    else if (b.triclinic)
        vol = b.gamma_sin * b.gamma_term * b.xbox * b.ybox * b.zbox;
    else if (b.octahedron)
        vol = 0.5 * b.xbox * b.ybox * b.zbox;
    const auto& w = MMVIRIAL.vir;
    // The virial is subtracted from twice the kinetic energy, so vir must already hold this step's
    // values, including what rattle2 adds. A zero volume yields zero pressure.
    pres = vol > 0 ? (2 * ekin - (w[0] + w[1] + w[2])) / (3 * vol) * 68569.5 : 0.0;
    // The bracket is the factor for the volume, so its cube root scales a length: 1.003 becomes
    // about 1.001. With positive coefficients, a pressure above the target enlarges the box.
    const double scale = std::cbrt(1 + BATH.compress * dt / BATH.taupres * (pres - BATH.atmsph));
    b.xbox *= scale, b.ybox *= scale, b.zbox *= scale;
    // Half lengths and box34 are stored copies derived from the edges and must be renewed with
    // them. The angle terms stay valid because the cell keeps its shape.
    b.xbox2 = 0.5 * b.xbox, b.ybox2 = 0.5 * b.ybox, b.zbox2 = 0.5 * b.zbox;
    if (b.octahedron) b.box34 = 0.75 * b.xbox;
    for (int i = 1; i <= ATOMST.n; ++i)
        if (USAGE.use[size_t(i)]) ATOMST.x[size_t(i)] *= scale, ATOMST.y[size_t(i)] *= scale, ATOMST.z[size_t(i)] *= scale;
}

void mdstat(int istep, double dt, double etot, double epot, double ekin, double temp, double pres, double vol,
            int iprint) {
    // Runs before the early return so that the block sums receive each step, whatever the frame
    // interval.
    mdstat_block(istep, dt, etot, epot, ekin, temp, pres, vol);
    if (iprint < 1 || istep % iprint != 0) return;
    // Numbering continues after the frames that mdinit found: with nprior = 4, an interval of 100
    // and step 300, the suffix is 007.
    if (mm_master()) {
        // The frame: base name, a point and the frame number in three digits, as a new version.
        std::string name = fitted(mmio::base_name() + "." + numeral(FILES.nprior + istep / iprint, 3), 60), st = "new";
        version(name, st);
        name = mmio::trimmed(name);
        if (std::FILE* f = std::fopen(name.c_str(), "w")) {
            const int unit = freeunit();
            set_unit_stream(unit, f);
            prtxyz(unit);
            // The unit is detached before the close, so it does not keep pointing at a closed
            // stream.
            set_unit_stream(unit, nullptr);
            std::fclose(f);
        }
        prtdyn();
    }
    // The stop file is looked for only at frame steps, after the restart file has been written, so
    // the state of this step is on disk. The test is not limited to the master, so other processes
    // act on it too.
    if (mmio::file_present(mmio::trimmed(mmio::base_name() + ".end"))) {
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' Molecular Dynamics run Terminating due to',' User Request')");
        fatal();
    }
}

void mdstat_block(int istep, double dt, double etot, double epot, double ekin, double temp, double pres, double vol) {
    const bool talk = mm_master();
    if (INFORM.verbose && talk) {
        if (BATH.isobaric)
            fwrite(IOUNIT.iout, "(I10,2F14.4,F12.4,2F11.2)", istep, etot, epot, ekin, temp, pres);
        else
            fwrite(IOUNIT.iout, "(I10,2F14.4,F12.4,F11.2)", istep, etot, epot, ekin, temp);
    }
    // Clears the sums on steps 1, 101, 201 and so on; steps 101 to 200 form one block, printed at
    // 200. This relies on steps being numbered from 1 and passed in without gaps.
    if (istep % 100 == 1) g_block = BlockSums{};
    double mass = 0;
    for (int i = 1; i <= ATOMST.n; ++i) mass += ATMTYP.mass[size_t(i)];
    const double dens = vol > 0 ? mass / vol * 1.6605654723603027 : 0.0;
    auto add = [](double& s, double& s2, double v) { s += v, s2 += v * v; };
    add(g_block.etot, g_block.etot2, etot);
    add(g_block.epot, g_block.epot2, epot);
    add(g_block.ekin, g_block.ekin2, ekin);
    add(g_block.einter, g_block.einter2, INTERT.einter);
    add(g_block.temp, g_block.temp2, temp);
    add(g_block.pres, g_block.pres2, pres);
    add(g_block.dens, g_block.dens2, dens);
    if (istep % 100 != 0 || !talk) return;
    fwrite(IOUNIT.iout, "(/,' Values over the last',I3,' out of',I8,' Dynamics Steps')", 100, istep);
    fwrite(IOUNIT.iout, "(/,' Cumulative Time :',1X,F15.4,' Picosecond')", istep * dt * 1e12);
    block_line("Total Energy :", 4, g_block.etot, g_block.etot2, "F15.4", "Kcal/mole", 3, "F9.4");
    block_line("Potential Energy :", 0, g_block.epot, g_block.epot2, "F15.4", "Kcal/mole", 3, "F9.4");
    block_line("Kinetic Energy :", 2, g_block.ekin, g_block.ekin2, "F15.4", "Kcal/mole", 3, "F9.4");
    // Left out for a single molecule, which has no partner, and when each atom is its own
    // molecule.
    if (MOLCUL.nmol > 1 && MOLCUL.nmol < ATOMST.n)
        block_line("Intermolecular :", 2, g_block.einter, g_block.einter2, "F15.4", "Kcal/mole", 3, "F9.4");
    block_line("Temperature :", 5, g_block.temp, g_block.temp2, "F15.2", "Kelvin", 6, "F9.2");
    if (BATH.isobaric) {
        block_line("Pressure :", 8, g_block.pres, g_block.pres2, "F15.2", "Atmosphere", 2, "F9.2");
        block_line("Density :", 9, g_block.dens, g_block.dens2, "F15.4", "Grams/cc", 4, "F9.4");
    }
}

namespace {

// One step of either integrator; beeman keeps the previous acceleration.
void md_step(bool beeman_form, int istep, double dt, double cv, double cx, int iprint) {
    // With a constant acceleration a, the Beeman form adds 4a * cv twice to the velocity and 4a *
    // cx to the position, so exact motion needs cv = dt / 8 and cx = dt^2 / 8. The Verlet form
    // adds a * cv twice, which calls for dt / 2 and dt^2 / 2.
    const int n = ATOMST.n;
    std::vector<double> xo(size_t(n) + 1), yo(size_t(n) + 1), zo(size_t(n) + 1);
    double* p[3] = {coord(0), coord(1), coord(2)};
    for (int i = 1; i <= n; ++i) {
        // Saved before inactive atoms are skipped, since rattle also reads the old position of a
        // fixed partner.
        xo[size_t(i)] = p[0][i], yo[size_t(i)] = p[1][i], zo[size_t(i)] = p[2][i];
        if (!USAGE.use[size_t(i)]) continue;
        auto& v = MOLDYN.v[size_t(i)];
        const auto& a = MOLDYN.a[size_t(i)];
        const auto& ao = MOLDYN.aold[size_t(i)];
        for (int j = 0; j < 3; ++j) {
            const double acc = beeman_form ? 5 * a[size_t(j)] - ao[size_t(j)] : a[size_t(j)];
            // The position must advance before the velocity is touched, as it uses the velocity
            // from the start of the step.
            p[j][i] += v[size_t(j)] * dt + acc * cx;
            v[size_t(j)] += acc * cv;
        }
    }
    // The forces below have to be taken at positions that satisfy the constraints, so this comes
    // before gradient.
    if (SHAKE.use_rattle) rattle(dt, xo.data(), yo.data(), zo.data());
    double epot = 0;
    std::vector<double> g;
    gradient(epot, g);
    for (int i = 1; i <= n; ++i) {
        if (!USAGE.use[size_t(i)]) continue;
        auto& v = MOLDYN.v[size_t(i)];
        auto& a = MOLDYN.a[size_t(i)];
        auto& ao = MOLDYN.aold[size_t(i)];
        const double m = ATMTYP.mass[size_t(i)];
        for (int j = 0; j < 3; ++j) {
            // The gradient array counts atoms from 0 with three values each, so atom 2 starts at
            // index 3. The minus sign turns the slope of the energy into a force.
            const double an = -kConvert * g[size_t(3 * (i - 1) + j)] / m;
            if (beeman_form) {
                // The order matters: the current acceleration is saved before it is overwritten,
                // and the velocity line then uses both.
                ao[size_t(j)] = a[size_t(j)];
                a[size_t(j)] = an;
                v[size_t(j)] += (3 * an + ao[size_t(j)]) * cv;
            } else {
                a[size_t(j)] = an;
                v[size_t(j)] += an * cv;
            }
        }
    }
    if (SHAKE.use_rattle) rattle2(dt);
    double ekin = 0, temp = 0;
    // Measured after rattle2, so motion along the constraints no longer counts.
    kinetic(ekin, temp);
    const double etot = epot + ekin;
    double pres = 0, vol = 0;
    // The bath gets a copy because temper may alter a zero temperature. The energies and
    // temperature reported are those measured before the velocities are rescaled.
    double tnow = temp;
    if (BATH.isothermal) temper(dt, tnow);
    if (BATH.isobaric) pressure(dt, pres, vol, ekin);
    mdstat(istep, dt, etot, epot, ekin, temp, pres, vol, iprint);
}

}  // namespace

void beeman(int istep, double dt, double cv, double cx, int iprint) { md_step(true, istep, dt, cv, cx, iprint); }
void verlet(int istep, double dt, double cv, double cx, int iprint) { md_step(false, istep, dt, cv, cx, iprint); }

}  // namespace korvid


namespace korvid {

using mmio::base_name;
using mmio::trimmed;

// The numbers keep their 26 columns but carry 17 significant digits: with 16 a double does not
// always read back to itself, and a restarted run would drift from the uninterrupted one.
void prtdyn() {
    // The layout written here is what readdyn expects line by line: a heading and atom count, a
    // heading with two box lines, then four blocks of one heading and n atom lines.
    if (!mm_master()) return;
    const int unit = freeunit();
    const std::string name = trimmed(base_name() + ".dyn");
    // Opening for writing replaces the previous restart file, so it holds the latest saved state
    // only.
    std::FILE* f = std::fopen(name.c_str(), "w");
    if (f == nullptr) {
        fwrite(IOUNIT.iout, "(/,' PRTDYN  --  Unable to Open Dynamics Restart File ',A)", name);
        // A failure here is reported and the run goes on.
        return;
    }
    set_unit_stream(unit, f);
    const int n = ATOMST.n;
    fwrite(unit, "(' Number of Atoms and Title :')");
    if (TITLES.ltitle == 0)
        fwrite(unit, "(I6)", n);
    else
        fwrite(unit, "(I6,2X,A)", n, TITLES.title.substr(0, size_t(TITLES.ltitle)));
    fwrite(unit, "(' Periodic Box Dimensions :')");
    fwrite(unit, "(3D26.17)", BOXES.xbox, BOXES.ybox, BOXES.zbox);
    fwrite(unit, "(3D26.17)", BOXES.alpha, BOXES.beta, BOXES.gamma);
    fwrite(unit, "(' Current Atomic Positions :')");
    for (int i = 1; i <= n; ++i)
        fwrite(unit, "(3D26.17)", ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]);
    const char* heads[3] = {"(' Current Atomic Velocities :')", "(' Current Atomic Accelerations :')",
                            "(' Previous Atomic Accelerations :')"};
    const std::array<std::array<double, 3>, MAXATM + 1>* rows[3] = {&MOLDYN.v, &MOLDYN.a, &MOLDYN.aold};
    for (int s = 0; s < 3; ++s) {
        fwrite(unit, heads[s]);
        for (int i = 1; i <= n; ++i) {
            const auto& r = (*rows[s])[size_t(i)];
            fwrite(unit, "(3D26.17)", r[0], r[1], r[2]);
        }
    }
    set_unit_stream(unit, nullptr);
    std::fclose(f);
}

void readdyn(int32_t& unit) {
    mmio::UnitFile file;
    if (!file.open(unit, ".dyn", "old")) {
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' READDYN  --  Unable to Open Dynamics',' Restart File')");
        fatal();
    }
    // Captured by reference, so the error message names the atom being read; 0 means the trouble
    // was in the header or a block heading.
    int32_t at = 0;
    auto fail = [&]() {
        file.close();
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' READDYN  --  Error in Dynamics Restart',' File at Atom',I6)", at);
        fatal();
    };
    std::string line;
    // Reads one line and needs at least three numbers on it; further tokens are ignored.
    auto three = [&](double v[3]) {
        if (!mmio::next_line(unit, line)) return false;
        const auto t = mmio::tokens(line);
        return t.size() >= 3 && mmio::as_real(t[0], v[0]) && mmio::as_real(t[1], v[1]) && mmio::as_real(t[2], v[2]);
    };
    int32_t count = 0;
    // The first line is the heading and is dropped; the second carries the count, and a title
    // after the number is not looked at.
    if (!mmio::next_line(unit, line) || !mmio::next_line(unit, line)) fail();
    {
        const auto t = mmio::tokens(line);
        if (t.empty() || !mmio::as_integer(t[0], count)) fail();
    }
    // Checked before any coordinate is stored, so a file for a different model does not overwrite
    // part of this one.
    if (count != ATOMST.n) {
        file.close();
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' READDYN  --  Restart File has Incorrect',' Number at Atoms')");
        fatal();
    }
    double b[3], g[3];
    if (!mmio::next_line(unit, line) || !three(b) || !three(g)) fail();
    BOXES.xbox = b[0], BOXES.ybox = b[1], BOXES.zbox = b[2];
    BOXES.alpha = g[0], BOXES.beta = g[1], BOXES.gamma = g[2];
    std::array<std::array<double, 3>, MAXATM + 1>* rows[3] = {&MOLDYN.v, &MOLDYN.a, &MOLDYN.aold};
    // Block 0 holds the positions, and blocks 1 to 3 go to rows[s - 1]. Headings are skipped
    // without being compared, so only their order tells the blocks apart.
    for (int s = 0; s < 4; ++s) {
        at = 0;
        if (!mmio::next_line(unit, line)) fail();
        for (int i = 1; i <= count; ++i) {
            at = i;
            double v[3];
            if (!three(v)) fail();
            if (s == 0) {
                ATOMST.x[size_t(i)] = v[0], ATOMST.y[size_t(i)] = v[1], ATOMST.z[size_t(i)] = v[2];
            } else {
                auto& r = (*rows[s - 1])[size_t(i)];
                r[0] = v[0], r[1] = v[1], r[2] = v[2];
            }
        }
    }
    file.close();
}

}  // namespace korvid

namespace korvid {

void ranvec(double v[3]) {
    // Marsaglia: a point uniform in the unit disc gives a direction uniform on the sphere.
    double x, y, s;
    do {
        x = 2 * random() - 1;
        y = 2 * random() - 1;
        s = x * x + y * y;
    } while (s >= 1 || s == 0);
    // The result has unit length, since 4s(1 - s) + (1 - 2s)^2 = 1. For x = y = 0.5, s is 0.5, f
    // is 1.414 and the vector is (0.707, 0.707, 0).
    const double f = 2 * std::sqrt(1 - s);
    v[0] = x * f, v[1] = y * f, v[2] = 1 - 2 * s;
}

void mdinit() {
    const int n = ATOMST.n;
    std::string name = fitted(mmio::base_name() + ".dyn", 60), st = "old";
    version(name, st);
    name = mmio::trimmed(name);
    if (mmio::file_present(name)) {
        int32_t unit = freeunit();
        std::FILE* f = std::fopen(name.c_str(), "r");
        set_unit_stream(unit, f);
        readdyn(unit);
        set_unit_stream(unit, nullptr);
        std::fclose(f);
        // The restart file holds just the three box lengths and three angles, so this call comes
        // after they are read, when the other box fields may still belong to the old cell.
        lattice();
    } else {
        double e = 0;
        std::vector<double> g;
        gradient(e, g);
        for (int i = 1; i <= n; ++i) {
            auto& v = MOLDYN.v[size_t(i)];
            auto& a = MOLDYN.a[size_t(i)];
            auto& ao = MOLDYN.aold[size_t(i)];
            if (!USAGE.use[size_t(i)]) {
                // Fixed atoms start with zeros so that no stale motion appears in the arrays or
                // the restart file.
                v = {0, 0, 0}, a = {0, 0, 0}, ao = {0, 0, 0};
                continue;
            }
            const double m = ATMTYP.mass[size_t(i)];
            const double speed = maxwell(m, BATH.kelvin);
            double d[3];
            ranvec(d);
            for (int j = 0; j < 3; ++j) {
                v[size_t(j)] = speed * d[j];
                a[size_t(j)] = -4.184e26 * g[size_t(3 * (i - 1) + j)] / m;
                // There is no earlier step, so the previous acceleration is set equal to the
                // current one; the first Beeman step then sees 5a - a = 4a, a constant
                // acceleration.
                ao[size_t(j)] = a[size_t(j)];
            }
        }
        // With some atoms held fixed, subtracting a common velocity would give the fixed ones a
        // velocity of their own.
        if (USAGE.nuse == n) mdrest();
    }
    // Frames already on disk: base.001 (or base.01, base.1) onwards.
    int i = 1;
    // Counting stops at the first missing number: with 001, 002 and 004 on disk it ends at 3 and
    // nprior becomes 2.
    for (;; ++i) {
        bool found = false;
        for (int w = 3; w >= 1 && !found; --w) {
            // Skips widths too narrow for the number, so frame 12 is tried with three and two
            // digits only.
            if ((w == 2 && i > 99) || (w == 1 && i > 9)) continue;
            found = mmio::file_present(mmio::trimmed(mmio::base_name() + "." + numeral(i, w)));
        }
        if (!found) break;
    }
    FILES.nprior = i - 1;
}

}  // namespace korvid
