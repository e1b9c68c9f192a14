// The non-electrostatic terms of the free energy in solvent: the fast cavity of unscaled (or
// enlarged) spheres, the cavitation free energy of the scaled-particle theory, the empirical
// dispersion and repulsion free energies, and their finite-difference forces on the atoms and on
// effective fragments.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// Computes the energy of opening a cavity in the solvent and the dispersion and repulsion
// energies, then differentiates them by moving spheres in small steps. Each energy call rebuilds
// the cavity through pedfsm and pedfst, which take the spheres and one-shot switches from the
// shared records PCMCAV, PCMPLY and PCMOPT and leave new tesserae, area and volume there. The
// models work in angstroms and kcal/mol, while the records hold coordinates in bohr. Where both
// terms run, cavitation has to come first, because its gradient clears the force arrays and the
// dispersion gradient then adds to them.
constexpr double kPi = 3.141592653589793;
constexpr double kAng2 = 0.28002856111321306;  // A**2 per bohr**2
constexpr int32_t kQuiet = 817;

bool master() { return PAR.maswrk != 0; }
bool loud() { return master() && OUTPUT.nprint != kQuiet; }

// Saves the print level, holds it at the quiet level, and gives it back.
struct QuietPrint {
    int32_t saved;
    QuietPrint() : saved(OUTPUT.nprint) { OUTPUT.nprint = kQuiet; }
    ~QuietPrint() { OUTPUT.nprint = saved; }
};

// A finite-difference slope in hartree per unit step, clipped to the bound.
double slope(double e, double eref, double bound) {
    // The factor 1.0e6 is 1 / kStep, so the two must change together. The energies are in
    // kcal/mol: at 627.5 per hartree a rise of 1.0e-6 gives a slope of 0.0016.
    const double g = (e - eref) * 1.0e6 / PCM_KCAL;
    // A tessera that appears or vanishes between the two energies makes a jump, not a slope;
    // without the bound a jump of 0.001 kcal/mol would come out as 1.6.
    return std::clamp(g, -bound, bound);
}

// True when this process treats item i (1-based) of a list dealt out in turn.
bool my_turn(int32_t i) {
    if (!PAR.goparr()) return true;
    const int32_t np = std::max(1, int32_t(PAR.nproc));
    // With 4 processes, process 0 takes items 1, 5, 9 and process 3 takes 2, 6, 10. Exactly one
    // process accepts an item, which the global sums rely on.
    return (PAR.me + i - 1) % np == 0;
}

bool needs_gradient() {
    int nder = 0;
    derchk(nder);
    return nder != 0;
}

constexpr double kStep = 1.0e-6;

// Forward differences over each effective fragment's three moves and three turns (about the
// laboratory origin, as the continuum's fragment gradient keeps its torques), the spheres on its
// points carried along; value() gives the clipped slope of the displaced term. A fragment this
// process does not treat gets zeros, so that the sum over processes comes out right when a
// second stage adds to the first (add).
template <class Value>
void fragment_slopes(double* g, bool add, Value&& value) {
    if (PCMPAR.iefpcm != 1 || FRGINF.nfrag == 0) return;
    PcmCavity& cav = PCMCAV;
    const int32_t nsph = PCMPLY.nsph;
    // first is the offset of the fragment's points. The comma advances it by the size of the
    // fragment just done before f rises, and continue passes through here too, so skipped
    // fragments still count.
    for (int32_t f = 1, first = 1; f <= FRGINF.nfrag; first += FRGINF.n_mult_pts[f], ++f) {
        double* gf = g + 6 * size_t(f - 1);
        if (!my_turn(f)) {
            std::fill(gf, gf + 6, 0.0);
            continue;
        }
        const int32_t np = FRGINF.n_mult_pts[f];
        std::vector<std::array<double, 3>> saved(np);
        // A sphere rides on the first point whose three coordinate offsets add up to at most 0.01
        // bohr; -1 marks a sphere that stays put when this fragment moves.
        std::vector<int32_t> carrier(nsph, -1);
        for (int32_t j = 0; j < np; ++j) {
            saved[j] = EFMULT.mult_xyz[first + j];
            for (int32_t k = 0; k < nsph; ++k)
                if (carrier[k] < 0 && std::fabs(cav.xe[k] - saved[j][0]) + std::fabs(cav.ye[k] - saved[j][1]) +
                                              std::fabs(cav.ze[k] - saved[j][2]) <=
                                          0.01)
                    carrier[k] = j;
        }
        // value() may rebuild the cavity, which converts the centres to angstroms and back in
        // place, so they are restored from copies and round-off cannot build up.
        const std::vector<double> sx(cav.xe), sy(cav.ye), sz(cav.ze);
        for (int m = 0; m < 6; ++m) {
            // The turn by kStep about axis m - 3, or the move by kStep along axis m.
            double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, t[3] = {0, 0, 0};
            if (m < 3) {
                t[m] = kStep;
            } else {
                // a and b follow the turning axis in cyclic order: m = 5 gives a = 0 and b = 1, so
                // the point (1, 0, 0) goes to (cos, sin, 0), a positive turn about z.
                const int a = (m - 3 + 1) % 3, b = (m - 3 + 2) % 3;
                const double c = std::cos(kStep), sn = std::sin(kStep);
                r[a][a] = r[b][b] = c;
                r[a][b] = -sn;
                r[b][a] = sn;
            }
            std::vector<std::array<double, 3>> moved(np);
            for (int32_t j = 0; j < np; ++j) {
                for (int a = 0; a < 3; ++a)
                    moved[j][a] = r[a][0] * saved[j][0] + r[a][1] * saved[j][1] + r[a][2] * saved[j][2] + t[a];
                EFMULT.mult_xyz[first + j] = moved[j];
            }
            for (int32_t k = 0; k < nsph; ++k)
                if (carrier[k] >= 0) {
                    cav.xe[k] = moved[carrier[k]][0];
                    cav.ye[k] = moved[carrier[k]][1];
                    cav.ze[k] = moved[carrier[k]][2];
                }
            const double v = value();
            gf[m] = add ? gf[m] + v : v;
            for (int32_t j = 0; j < np; ++j) EFMULT.mult_xyz[first + j] = saved[j];
            cav.xe = sx, cav.ye = sy, cav.ze = sz;
        }
    }
    // The sum covers all MXFRG slots, so g must have room for 6 * MXFRG numbers however few
    // fragments there are.
    if (PAR.goparr()) pxj_gsumf(2408, g, 6 * int64_t(MXFRG));
}

// ---- the dispersion-repulsion model -----------------------------------------------------------

constexpr int32_t kTypes = 30;

// Input of the two models: iclav = 1 selects the atom-atom sum over n solvent atom types,
// otherwise ilj = 1 selects the Lennard-Jones form with epsi and sg. rho counts solvent molecules
// per cubic angstrom and nt the atoms of a type in one molecule; for the two hydrogens of water nt
// * rho is 0.06696.
struct DisrepModel {
    int32_t iclav = 1, n = 2, ilj = 0;
    double rho = 0.03348;
    std::vector<int32_t> nt;
    std::vector<double> rdiff, dkt, rwt;     // per solvent atom type
    std::vector<double> dka, rwa, epsi, sg;  // per solute atom
};

// Built-in strength and van der Waals radius (A) of a solute atom by its nuclear charge.
void default_atom(int32_t z, double& dk, double& rw) {
    switch (z) {
        case 1:
            dk = 1.0, rw = 1.2;
            return;
        case 4:
        case 5:
        case 6:
            dk = 1.0, rw = 1.72;
            return;
        case 7:
            dk = 1.1, rw = 1.6;
            return;
        case 8:
            dk = 1.36, rw = 1.5;
            return;
        case 15:
            dk = 2.1, rw = 1.85;
            return;
        case 16:
            dk = 1.4, rw = 1.8;
            return;
        default:
            // An element not listed gets a zero radius, which read_disrep refuses in the atom-atom
            // model unless the input supplies RWA.
            dk = 0, rw = 0;
    }
}

// The defaults (water as the solvent), then $DISREP over them; echoes the group when it is read.
void read_disrep(DisrepModel& m, int32_t nat) {
    const int iw = IOFILE.iw;
    m.nt.assign(kTypes, 0);
    m.rdiff.assign(kTypes, 0.0);
    m.dkt.assign(kTypes, 0.0);
    m.rwt.assign(kTypes, 0.0);
    // Two hydrogens and one oxygen, with the strengths and radii that default_atom gives these
    // elements.
    m.nt[0] = 2, m.nt[1] = 1;
    m.rdiff[0] = 1.2, m.rdiff[1] = 1.5;
    m.dkt[0] = 1.0, m.dkt[1] = 1.36;
    m.rwt[0] = 1.2, m.rwt[1] = 1.5;
    m.iclav = 1, m.n = 2, m.rho = 0.03348, m.ilj = 0;
    m.dka.assign(nat, 0.0);
    m.rwa.assign(nat, 0.0);
    for (int32_t i = 0; i < nat; ++i) default_atom(int32_t(INFOA.zan[i + 1]), m.dka[i], m.rwa[i]);
    m.epsi.assign(nat, 0.0);
    m.sg.assign(nat, 0.0);

    static const Word8 names[12] = {"ICLAV", "N",   "RHO", "NT",  "RDIFF", "DKT",
                                    "RWT",   "DKA", "RWA", "ILJ", "EPSI",  "SIGMA"};
    const int32_t ta = 10 * kTypes, tn = 10 * nat;
    // An array's code is ten times its length plus the kind, 1 for integers and 3 for reals, so 30
    // integers give 301; a scalar has the bare kind. The three tables are matched by position and
    // must keep the same order.
    const int32_t types[12] = {1, 1, 3, ta + 1, ta + 3, ta + 3, ta + 3, tn + 3, tn + 3, 1, tn + 3, tn + 3};
    void* const vars[12] = {&m.iclav,     &m.n,         &m.rho,       m.nt.data(), m.rdiff.data(), m.dkt.data(),
                            m.rwt.data(), m.dka.data(), m.rwa.data(), &m.ilj,      m.epsi.data(),  m.sg.data()};
    const int status = nameio(IOFILE.ir, Word8("DISREP"), 12, names, types, vars);
    if (status == 2) {
        if (master()) fwrite(iw, "(1X,'**** ERROR IN $',A8,' INPUT')", std::string("DISREP  "));
        abrt();
    }
    // The type arrays hold 30 entries, and the atom-atom model divides by the radii of the solute.
    int nerr = 0;
    if (m.iclav == 1 && (m.n < 1 || m.n > kTypes)) {
        if (master()) fwrite(iw, "(1X,'**** ERROR IN $DISREP: N=',I6,' MUST BE 1 TO',I3)", m.n, kTypes);
        ++nerr;
    }
    // The negated comparison also catches a NaN. A zero radius would make r0 zero and alpha
    // infinite in disrpx; all such atoms are listed before the run stops.
    if (m.iclav == 1)
        for (int32_t i = 0; i < nat; ++i)
            if (!(m.rwa[i] > 0)) {
                if (master())
                    fwrite(iw, "(1X,'**** ERROR IN $DISREP: SOLUTE ATOM',I5,' HAS NO VAN DER WAALS RADIUS (RWA)')",
                           i + 1);
                ++nerr;
            }
    if (nerr > 0) abrt();
    if (status == 0 && loud()) {
        fwrite(iw,
               "(/,5X,'INPUT FOR PCM DISP-REP CALCULATION ',/,5X,35(1H-),/,5X,'ICLAV=',I4,5X,'N  =',I4,5X,"
               "'RHO=',F8.4,2X,'ILJ=',I4,5X,/)",
               m.iclav, m.n, m.rho, m.ilj);
        lwrite(iw, "      ATOM      DK        RW ");
        lwrite(iw, std::string(30, '-'));
        lwrite(iw, "1)        SOLVENT");
        // n is range-checked only for the atom-atom model, so the bound keeps this loop inside the
        // arrays otherwise.
        for (int32_t k = 0; k < std::min(m.n, kTypes); ++k)
            fwrite(iw, "(5X,I4,5X,F6.3,5X,F6.3)", k + 1, m.dkt[k], m.rwt[k]);
        lwrite(iw, std::string(30, '-'));
        lwrite(iw, "2)        SOLUTE ");
        for (int32_t i = 0; i < nat; ++i) fwrite(iw, "(5X,I4,5X,F6.3,5X,F6.3)", i + 1, m.dka[i], m.rwa[i]);
    }
}

// Sum over the tesserae of the fast cavity of f(A_t d_t, r) for a solute point a (A).
template <class F>
void over_tesserae(const double* a, F&& f) {
    // Turns an integral over the solvent outside the cavity into a sum over its surface by Gauss's
    // theorem. The callback gets area times d and the squared distance, both in angstrom units,
    // and supplies the radial part.
    const PcmCavity& cav = PCMCAV;
    for (int32_t t = 0; t < PCMDIM.nts; ++t) {
        const int32_t s = cav.tsph[t] - 1;
        const double p[3] = {cav.xt[t] * PCM_TOANG, cav.yt[t] * PCM_TOANG, cav.zt[t] * PCM_TOANG};
        const double c[3] = {cav.xe[s] * PCM_TOANG, cav.ye[s] * PCM_TOANG, cav.ze[s] * PCM_TOANG};
        const double rho = cav.re[s] * PCM_TOANG;
        double r2 = 0, c2 = 0;
        for (int k = 0; k < 3; ++k) {
            r2 += (a[k] - p[k]) * (a[k] - p[k]);
            c2 += (a[k] - c[k]) * (a[k] - c[k]);
        }
        // By the law of cosines this is the component of p - a along the sphere's outward normal.
        // With a at the centre, c2 is 0, r2 is rho * rho and d equals rho; it is negative where
        // the normal points back towards a.
        const double d = (r2 + rho * rho - c2) / (2 * rho);
        f(cav.at[t] * kAng2 * d, r2);
    }
}

// The energies GDISP and GREP of PCMPRT for the solute atoms at xyz (bohr, 3 a atom).
void disrpx(const DisrepModel& m, const std::vector<double>& xyz) {
    const int iw = IOFILE.iw;
    const int32_t nat = int32_t(xyz.size() / 3);
    const bool irep = PCMPAR.irep == 1;
    Pcmprt& prt = PCMPRT;
    auto atom = [&](int32_t i, double* a) {
        for (int k = 0; k < 3; ++k) a[k] = xyz[3 * size_t(i) + k] * PCM_TOANG;
    };
    auto results = [&](bool both) {
        if (!loud()) return;
        fwrite(iw, "(//,'   GDISP =',3X,F15.8,3X,'KCAL/MOL')", prt.gdisp);
        if (both) fwrite(iw, "('   GREP  =',3X,F15.8,3X,'KCAL/MOL')", prt.grep);
    };
    if (m.iclav == 1) {
        if (loud()) {
            lwrite(iw);
            if (irep)
                lwrite(iw, "DISPERSION FREE ENERGY: ", " ATOM-ATOM INTERACTION.");
            else
                lwrite(iw, "DISPERSION-REPULSION FREE ENERGY: ", " ATOM-ATOM INTERACTION.");
            lwrite(iw);
        }
        double gd = 0, gr = 0;
        for (int32_t k = 0; k < m.n; ++k) {
            if (loud()) fwrite(iw, "(/,1X,'CAVITY REFERRED TO SOLVENT ATOM OF TYPE',I3,/)", k + 1);
            // pedfst sets idisp back to 1 after use, so each solvent type has to ask again for its
            // enlarged cavity, with drin set before the call.
            PCMPLY.drin = m.rdiff[k];
            PCMOPT.idisp = 2;
            pedfsm();
            const double w = m.nt[k] * m.rho;
            double sd = 0, sr = 0;
            for (int32_t i = 0; i < nat; ++i) {
                double a[3];
                atom(i, a);
                const double dk = m.dkt[k] * m.dka[i];
                // Twice the geometric mean of the two radii: 1.5 and 1.72 give 3.21. It sets both
                // the strength of the attraction and the decay of the repulsion.
                const double r0 = 2 * std::sqrt(m.rwt[k] * m.rwa[i]);
                const double c6 = 0.214 * dk * std::pow(r0, 6), b = 47000 * dk, alpha = 12.35 / r0;
                double ed = 0, er = 0;
                over_tesserae(a, [&](double ad, double r2) {
                    const double r = std::sqrt(r2), x = alpha * r;
                    // The integral of 1 / r**6 over the outside. For a sphere of radius R about
                    // the atom, 4 pi R**2 times d = R over 3 R**6 gives 4 pi / (3 R**3), which is
                    // exact. The next line is the same integral for exp(-x).
                    ed -= c6 * ad / (3 * r2 * r2 * r2);
                    er += b * ad * (1 / x + 2 / (x * x) + 2 / (x * x * x)) * std::exp(-x);
                });
                sd += ed;
                sr += er;
            }
            gd += w * sd;
            gr += w * sr;
        }
        prt.gdisp = gd;
        // With irep = 1 the repulsion enters through the one-electron matrix in jmat, so it is not
        // counted a second time here.
        prt.grep = irep ? 0.0 : gr;
        results(!irep);
    } else if (m.ilj == 1) {
        if (loud()) {
            lwrite(iw);
            lwrite(iw, "DISPERSION-REPULSION FREE ENERGY: ", " LENNARD-JONES POTENTIAL.");
            lwrite(iw);
        }
        PCMPLY.drin = PCMOPT.rsolv;
        PCMOPT.idisp = 2;
        pedfsm();
        double sd = 0, sr = 0;
        for (int32_t i = 0; i < nat; ++i) {
            double a[3];
            atom(i, a);
            const double s6 = std::pow(m.sg[i], 6), e4 = 4 * m.epsi[i];
            over_tesserae(a, [&](double ad, double r2) {
                const double r6 = r2 * r2 * r2;
                sd -= e4 * s6 * ad / (3 * r6);
                // The divisors 3 and 9 are the powers 6 and 12 less 3, left by the radial
                // integration.
                sr += e4 * s6 * s6 * ad / (9 * r6 * r6);
            });
        }
        prt.gdisp = m.rho * sd;
        prt.grep = m.rho * sr;
        results(true);
    }
}

// The forward-difference forces of the dispersion and repulsion energies on the atoms: atom i
// and sphere i move together. With ICAV = 1 they add to the cavitation forces of this geometry.
void disrep_gradient(const DisrepModel& m, std::vector<double>& xyz) {
    QuietPrint quiet;
    Pcmprt& prt = PCMPRT;
    // The reference must already stand in PCMPRT from a disrpx call at the undisplaced geometry.
    // Each displaced call overwrites it, hence the restore at the end.
    const double gd0 = prt.gdisp, gr0 = prt.grep;
    PcmCavity& cav = PCMCAV;
    double* g = PCMTMP.gnel.data();
    const bool add = PCMOPT.icav == 1;
    const int32_t nat = int32_t(xyz.size() / 3);
    for (int32_t i = 1; i <= nat; ++i) {
        double* gi = g + 3 * size_t(i - 1);
        if (!my_turn(i)) {
            // After the cavitation stage each process holds the full sum. If 4 processes kept a
            // value of 0.002 here, the global sum would return 0.008 plus the new term.
            gi[0] = gi[1] = gi[2] = 0;
            continue;
        }
        // Sphere i is taken to sit on atom i, so the first nat spheres must follow the atom order.
        // The pointers stay valid because the rebuild writes into the same arrays.
        double* centre[3] = {&cav.xe[i - 1], &cav.ye[i - 1], &cav.ze[i - 1]};
        for (int d = 0; d < 3; ++d) {
            xyz[3 * size_t(i - 1) + d] += kStep;
            *centre[d] += kStep;
            disrpx(m, xyz);
            const double v = slope(prt.gdisp, gd0, 0.01) + slope(prt.grep, gr0, 0.01);
            gi[d] = add ? gi[d] + v : v;
            xyz[3 * size_t(i - 1) + d] -= kStep;
            *centre[d] -= kStep;
        }
    }
    if (PAR.goparr()) pxj_gsumf(2407, g, 3 * int64_t(MXATM));
    fragment_slopes(PCMTMP.gnelf.data(), add, [&] {
        disrpx(m, xyz);
        return slope(prt.gdisp, gd0, 0.05) + slope(prt.grep, gr0, 0.05);
    });
    prt.gdisp = gd0;
    prt.grep = gr0;
}

// ---- cavitation ---------------------------------------------------------------------------------

// The cavitation energy of the current spheres on their fast cavity; GCAV and the Sinanoglu value
// go to PCMPRT.
void cavit() {
    const int iw = IOFILE.iw;
    const Pcmopt& o = PCMOPT;
    PcmCavity& cav = PCMCAV;
    if (loud())
        fwrite(iw,
               "(/,1X,'CREATION OF A NEW CAVITY WITH THE ORIGINAL SPHERE',/,1X,'SIZES FOR THE COMPUTATION OF THE "
               "CAVITATION ENERGY.')");
    PCMOPT.icavfl = 1;
    pedfsm();
    const double ds = 2 * o.rsolv, dens = 0.60228 / o.vmol;
    if (loud()) {
        lwrite(iw);
        lwrite(iw, " ************************************");
        lwrite(iw, "        CAVITATION FREE ENERGY");
        lwrite(iw, " ************************************");
    }
    auto pierotti = [&](const char* label, double d) {
        double g = 0, h = 0;
        pcm_pierotti(d, g, h);
        if (loud())
            fwrite(iw,
                   "(/,' PIEROTTI (SINGLE SPHERE, RADIUS FROM TOTAL ',A7,'):',F11.5,' KCAL/MOL',/,' CAVITATION "
                   "ENERGY (ENTHALPY) =',F11.5,' KCAL/MOL',/,' THERMAL EXPANSION COEF. =',F14.6,/,' NUMERAL DENSITY "
                   "=',F22.6,/,' SOLVENT MOLECULE DIAMETER =',F12.6,' ANG.',/,' CAVITY DIAMETER =',F22.6,' ANG.')",
                   std::string(label), g, h, o.tce, dens, ds, d);
    };
    const double s = PCMPLY.area, v = PCMPLY.volume;
    // The cavity read as a single sphere in two ways, for the printout only. A true sphere of
    // radius 2 has volume 33.51 and area 50.27, and both formulas return a diameter of 4.
    pierotti(" VOLUME", std::cbrt(6 * v / kPi));
    pierotti("SURFACE", std::sqrt(s / kPi));
    // Sphere by sphere, each weighted by the fraction of its surface on the cavity surface.
    const int32_t nsph = PCMPLY.nsph;
    std::vector<double> si(nsph, 0.0);
    for (int32_t t = 0; t < PCMDIM.nts; ++t) si[cav.tsph[t] - 1] += cav.at[t] * kAng2;
    double gcav = 0, hcav = 0;
    for (int32_t i = 0; i < nsph; ++i) {
        // A fully covered sphere has no tessera and adds nothing; skipping it also keeps a sphere
        // of zero radius from dividing by zero in w.
        if (si[i] == 0) continue;
        const double ri = cav.re[i] * PCM_TOANG;
        double g = 0, h = 0;
        pcm_pierotti(2 * ri, g, h);
        const double w = si[i] / (4 * kPi * ri * ri);
        gcav += g * w;
        hcav += h * w;
    }
    PCMPRT.gcavp = gcav;
    if (loud())
        fwrite(iw,
               "(/,' CLAVERIE-PIEROTTI (SPHERE BY SPHERE, SURFACE):',F11.5,'  KCAL/MOL',/,' CAVITATION ENERGY "
               "(ENTHALPY) =',F11.5,' KCAL/MOL',/,' THERMAL EXPANSION COEF. =',F14.6,/,' NUMERAL DENSITY =',F22.6,/,"
               "' SOLVENT MOLECULE DIAMETER =',F12.6,' ANG.')",
               gcav, hcav, o.tce, dens, ds);
    // Sinanoglu's surface-tension estimate, kept beside the main value.
    const double d = std::sqrt(s / kPi);
    // The curvature correction fades as the cavity grows: with cmf = 1.5 and a cavity twice as
    // wide as a solvent molecule the factor is 1.125.
    const double gs = 0.0014389 * s * o.sten * (1 + (o.cmf - 1) * (ds / d) * (ds / d));
    const double hs = gs * (1 + o.dsten - 2 * o.tabs * o.tce / 3);
    PCMPRT.gcavs = gs;
    if (loud())
        fwrite(iw,
               "(/,' SINANOGLU (SINGLE SPHERE, RADIUS FROM TOTAL SURFACE):',F11.5,' KCAL/MOL',/,' CAVITATION "
               "ENERGY (ENTHALPY) =',F13.5,' KCAL/MOL',/,' MICROSCOPIC CAVITY FACTOR =',F12.6,/,' SURFACE TENSION "
               "=',F22.6,/,' SURFACE TENSION DERIVATIVE = ',F10.6,/,' ABSOLUTE TEMPERATURE =',F17.6,/,' CAVITY "
               "DIAMETER =',F22.6,' ANG.')",
               gs, hs, o.cmf, o.sten, o.dsten, o.tabs, d);
}

// The forward-difference forces of the cavitation energy on the atoms, each from the spheres
// that overlap the moved one. Overwrites the atom array of PCMTMP.
void cavit_gradient() {
    QuietPrint quiet;
    PcmCavity& cav = PCMCAV;
    const double e0 = PCMPRT.gcavp, es0 = PCMPRT.gcavs;
    double* g = PCMTMP.gnel.data();
    // Atoms of other processes are skipped below without being written, so they have to be zero
    // before the global sum.
    std::fill(PCMTMP.gnel.begin(), PCMTMP.gnel.end(), 0.0);
    std::fill(PCMTMP.gnelf.begin(), PCMTMP.gnelf.end(), 0.0);
    const int32_t mxsp = PCMDIM.mxsp, nsph0 = PCMPLY.nsph, nat = INFOA.nat;
    const std::vector<double> sx = cav.xe, sy = cav.ye, sz = cav.ze, sr = cav.rin;
    for (int32_t i = 1; i <= nat; ++i) {
        if (!my_turn(i)) continue;
        // The local list: sphere i first, then every sphere that can touch it.
        std::vector<int32_t> list{i - 1};
        const double ri = sr[i - 1];
        if (ri >= 0.02)
            for (int32_t j = 0; j < nsph0; ++j) {
                if (j == i - 1 || sr[j] < 0.02) continue;
                // Radii in rin are in angstroms, centres in bohr. Radii of 1.2 and 1.5 give 2.72
                // with the margin, about 5.14 bohr. The margin far exceeds kStep, so the
                // displacement cannot bring an unlisted sphere into contact.
                const double b = (sr[j] + ri + 0.02) * PCM_TOBOHR;
                const double dx = sx[j] - sx[i - 1], dy = sy[j] - sy[i - 1], dz = sz[j] - sz[i - 1];
                if (std::fabs(dx) > b || std::fabs(dy) > b || std::fabs(dz) > b) continue;
                if (dx * dx + dy * dy + dz * dz <= b * b) list.push_back(j);
            }
        // Packs the local list to the front and blanks the rest, reading from the saved copies
        // because the arrays themselves are being overwritten. Sphere i lands at index 0, where
        // the displacement below expects it.
        for (int32_t k = 0; k < mxsp; ++k) {
            const bool in = k < int32_t(list.size());
            const int32_t j = in ? list[k] : k;
            cav.xe[k] = in ? sx[j] : 0.0;
            cav.ye[k] = in ? sy[j] : 0.0;
            cav.ze[k] = in ? sz[j] : 0.0;
            cav.rin[k] = in ? sr[j] : 0.0;
        }
        PCMPLY.nsph = int32_t(list.size());
        cavit();
        // The local list is not the whole cavity, so its own energy, not e0, is the reference for
        // these slopes.
        const double eloc = PCMPRT.gcavp;
        double* centre[3] = {&cav.xe[0], &cav.ye[0], &cav.ze[0]};
        for (int d = 0; d < 3; ++d) {
            // When the sphere is too small for cavit to be called, this value gives a slope of
            // zero.
            PCMPRT.gcavp = eloc;
            *centre[d] += kStep;
            if (cav.rin[0] > 0.02) cavit();
            g[3 * size_t(i - 1) + d] = slope(PCMPRT.gcavp, eloc, 0.05);
            *centre[d] -= kStep;
        }
    }
    PCMPLY.nsph = nsph0;
    cav.xe = sx, cav.ye = sy, cav.ze = sz, cav.rin = sr;
    if (PAR.goparr()) pxj_gsumf(2407, g, 3 * int64_t(MXATM));
    // The fragments on the whole cavity.
    fragment_slopes(PCMTMP.gnelf.data(), false, [&] {
        PCMPRT.gcavp = e0;
        cavit();
        return slope(PCMPRT.gcavp, e0, 0.1);
    });
    PCMPRT.gcavp = e0;
    PCMPRT.gcavs = es0;
}

}  // namespace

// Scaled-particle free energy g and enthalpy h in kcal/mol for a cavity of diameter d in
// angstroms. y is the fraction of the volume filled by solvent spheres and must stay below 1 for
// the logarithm. At d = 0 only -log(1 - y) is left: with rsolv = 1.385 and vmol = 18.07, y is
// 0.371 and g at 298.15 K about 0.27. h is proportional to tce.
void pcm_pierotti(double d, double& g, double& h) {
    const Pcmopt& o = PCMOPT;
    constexpr double gas = 1.9865;
    const double ds = 2 * o.rsolv, rho = 0.60228 / o.vmol;
    const double y = kPi * rho * ds * ds * ds / 6, hy = y / (1 - y);
    const double r = (d + ds) / 2, x = d / ds;
    const double gd =
        4.5 * hy * hy - std::log(1 - y) + r * (r * (12 * hy + 18 * hy * hy) / (ds * ds) - (6 * hy + 18 * hy * hy) / ds);
    g = gd * gas * o.tabs * 0.001;
    const double u = 1 - y;
    h = 0.001 * y * gas * o.tabs * o.tabs * o.tce / (u * u * u) * (u * u + 3 * u * x + 3 * (1 + 2 * y) * x * x);
}

void pedfsm() {
    const int32_t mxts = PCMDIM.mxts;
    const bool fmo = PCMPAR.ifmo != 0;
    // The first term is half of 20 * mxts, rounded up: mxts = 1000 gives 10000 words, and 133000
    // in total. getfm and retfm must receive the same count.
    const int64_t words = fmo ? 3 * int64_t(mxts) : (20 * int64_t(mxts) - 1) / 2 + 1 + 120 * int64_t(mxts) + 3 * mxts;
    if (loud()) fwrite(IOFILE.iw, "(/,1X,'MEMORY USED TO GENERATE CAVITY=',I10,/)", words);
    getfm(words);
    pedfst();
    retfm(words);
}

// Builds the fast cavity from the centres in PCMCAV and the radii rin, which are already in
// angstroms. The centres are converted in place and hold angstroms until the last step. The inner
// points xip, yip and zip are not written, so normals cannot be taken from them for this cavity.
void pedfst() {
    PcmCavity& cav = PCMCAV;
    Pcmopt& o = PCMOPT;
    const int iw = IOFILE.iw;
    const int32_t nsph = PCMPLY.nsph, mxts = PCMDIM.mxts;
    if (nsph > PCMDIM.mxsp) {
        if (master()) lwrite(iw, " PEDRA: TOO MANY SPHERES, -MXSP- MUST BE LARGER.");
        abrt();
    }
    // 1, 2. Unscaled radii in A, enlarged on request.
    for (int32_t i = 0; i < nsph; ++i) {
        cav.re[i] = cav.rin[i];
        cav.xe[i] *= PCM_TOANG;
        cav.ye[i] *= PCM_TOANG;
        cav.ze[i] *= PCM_TOANG;
    }
    if (o.idisp == 2)
        for (int32_t i = 0; i < nsph; ++i) cav.re[i] += PCMPLY.drin;
    // 3 - 5. The 60 faces of every sphere, cut by the others.
    double pts[122][3];
    int32_t faces[60][6];
    polyhedron(pts, faces);
    if (loud()) lwrite(iw, "GEPOL-GB: GENERATING TESSERAE");
    const SphereSet sph{cav.xe.data(), cav.ye.data(), cav.ze.data(), cav.re.data(), nsph};
    const double dr = o.dr * PCM_TOANG;
    int32_t nts = 0;
    for (int32_t i = 1; i <= nsph; ++i) {
        const double c[3] = {cav.xe[i - 1], cav.ye[i - 1], cav.ze[i - 1]};
        const double r = cav.re[i - 1];
        // A sphere without size has no surface to cut.
        if (!(r > 0)) continue;
        for (int f = 0; f < 60; ++f) {
            SphPoly poly;
            poly.nv = 3;
            // Corners are numbered from 1 and given on the unit sphere; scaling by r and shifting
            // by c puts the triangle on sphere i.
            for (int k = 0; k < 3; ++k)
                for (int x = 0; x < 3; ++x) poly.v[k][x] = c[x] + r * pts[faces[f][k] - 1][x];
            double pt[3] = {0, 0, 0}, pp[3] = {0, 0, 0}, area = 0;
            tessera(i, poly, pt, pp, area, sph, dr);
            if (area == 0) continue;
            if (nts + 1 > mxts) {
                if (master()) lwrite(iw, " TOO MANY TESSERAE IN PEDGB");
                abrt();
            }
            cav.xt[nts] = pt[0];
            cav.yt[nts] = pt[1];
            cav.zt[nts] = pt[2];
            cav.at[nts] = area;
            cav.tsph[nts] = i;
            cav.nvt[nts] = poly.nv;
            ++nts;
        }
    }
    PCMDIM.nts = nts;
    if (loud()) {
        timit(1);
        lwrite(iw, "TESSERAE GENERATED");
    }
    // 7, 8. Volume by Gauss's theorem; the exposed area of each sphere and the total.
    double vol = 0;
    for (int32_t s = 0; s < nsph; ++s) cav.ae[s] = 0;
    for (int32_t t = 0; t < nts; ++t) {
        const int32_t s = cav.tsph[t] - 1;
        const double p[3] = {cav.xt[t], cav.yt[t], cav.zt[t]};
        // Divided by the radius this is the normal times the position. A sphere of radius 2 at the
        // origin has dot = 4 throughout, and 50.27 * 4 / 6 gives its volume, 33.51.
        const double dot = (p[0] - cav.xe[s]) * p[0] + (p[1] - cav.ye[s]) * p[1] + (p[2] - cav.ze[s]) * p[2];
        vol += cav.at[t] * dot / (3 * cav.re[s]);
        cav.ae[s] += cav.at[t];
    }
    PCMPLY.volume = vol;
    double area = 0;
    for (int32_t s = 0; s < nsph; ++s) area += cav.ae[s];
    PCMPLY.area = area;
    // 9.
    if (loud()) {
        fwrite(iw,
               "(/,1X,'TOTAL NUMBER OF SPHERES=',I6,/,1X,'SPHERE           CENTER  (X,Y,Z) (A)            ','   "
               "RADIUS (A)      AREA(A*A)')",
               nsph);
        for (int32_t s = 0; s < nsph; ++s)
            fwrite(iw, "(I6,4F14.9,F14.9)", s + 1, cav.xe[s], cav.ye[s], cav.ze[s], cav.re[s], cav.ae[s]);
        fwrite(iw,
               "(/,1X,'TOTAL NUMBER OF TESSERAE=',I8,/,1X,'SURFACE AREA=',F15.8,'(A**2)',4X,'CAVITY VOLUME=',"
               "F16.8,' (A**3)')",
               nts, PCMPLY.area, PCMPLY.volume);
    }
    // 10. Back to bohr; areas and volume stay in A.
    for (int32_t s = 0; s < nsph; ++s) {
        cav.re[s] *= PCM_TOBOHR;
        cav.xe[s] *= PCM_TOBOHR;
        cav.ye[s] *= PCM_TOBOHR;
        cav.ze[s] *= PCM_TOBOHR;
    }
    for (int32_t t = 0; t < nts; ++t) {
        cav.xt[t] *= PCM_TOBOHR;
        cav.yt[t] *= PCM_TOBOHR;
        cav.zt[t] *= PCM_TOBOHR;
        cav.at[t] *= PCM_TOBOHR2;
    }
    // 11.
    o.icavfl = 0;
    // The enlargement holds for one build; left at 2, it would also swell the next cavity,
    // including the one for cavitation.
    if (o.idisp == 2) o.idisp = 1;
}

void pcm_cavitation(bool gradient) {
    cavit();
    if (gradient) cavit_gradient();
}

void cavitm() {
    makcvm();
    pcm_cavitation(needs_gradient());
}

void disrpm() {
    makcvm();
    pcm_disrep(needs_gradient());
}

// Works on the spheres now in PCMCAV, which disrpm renews through makcvm first. The energy call
// has to precede the gradient, which takes its reference from PCMPRT.
void pcm_disrep(bool gradient) {
    const int32_t nat = INFOA.nat;
    DisrepModel m;
    read_disrep(m, nat);
    std::vector<double> xyz(3 * size_t(nat));
    for (int32_t i = 0; i < nat; ++i)
        for (int k = 0; k < 3; ++k) xyz[3 * size_t(i) + k] = INFOA.c[i + 1][k];
    disrpx(m, xyz);
    if (loud()) lwrite(IOFILE.iw, "..... DONE COMPUTING DISPERSION-REPULSION .....");
    if (OUTPUT.nprint != kQuiet) timit(1);
    if (gradient) disrep_gradient(m, xyz);
}

void pcm_nonelectrostatic() {
    const Pcmopt& o = PCMOPT;
    if (o.icav != 1 && o.idisp != 1) return;
    {
        // Silences the routines below, which print through loud(); the DONE lines test only
        // master() and still appear. The former level returns at the end of this block.
        QuietPrint quiet;
        if (o.icav == 1) {
            cavitm();
            if (master()) lwrite(IOFILE.iw, "DONE CAVITATION ENERGY");
        }
        if (o.idisp == 1) {
            disrpm();
            if (master()) lwrite(IOFILE.iw, "DONE DISPERSION-REPULSION ENERGY");
        }
    }
}

}  // namespace korvid
