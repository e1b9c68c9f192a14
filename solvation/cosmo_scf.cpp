// The COSMO pass of the closed-shell SCF: atomic multipoles of the current density, the surface
// (once per geometry), the segment matrices and the screening charges, whose potential joins the
// one-electron Hamiltonian and whose interaction with the nuclei joins the nuclear energy; after
// the SCF the segment report and the energy in solvent.
//
// The pass runs in every iteration, so the charges are those of the converged density (not of
// the starting orbitals).
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/cosmo.h"
#include "core/run.h"
#include "input/molecule.h"
#include "properties/dma.h"
#include "pxj/pxj.h"
#include "scf/cosmo_hook.h"
#include "scf/scf.h"
#include "solvation/cosmo.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

struct CosmoScf {
    std::vector<double> h0, vq, ainv, b, cmat, qd;
    std::vector<double> x, y, z;  // segment positions (bohr)
};
CosmoScf S;

constexpr double kToBohr = 1.8897259877218677;

// The potential of the charges: vq = -sum_s q_s <mu|1/|r - s||nu>, the segments dealt over the
// processes.
void charge_potential(int64_t l2) {
    const int nps = SOLV.nps;
    S.vq.assign(size_t(l2), 0.0);
    S.x.resize(size_t(nps));
    S.y.resize(size_t(nps));
    S.z.resize(size_t(nps));
    for (int i = 0; i < nps; ++i) {
        S.x[i] = COSMO3.pos[i][0];
        S.y[i] = COSMO3.pos[i][1];
        S.z[i] = COSMO3.pos[i][2];
    }
    pcm_charge_matrix(S.vq.data(), COSMO3.q.data(), S.x.data(), S.y.data(), S.z.data(), nps, PAR.me, PAR.nproc);
    if (PAR.goparr()) pxj_gsumf(2441, S.vq.data(), l2);
}

void cosmo_begin(const double* h, int64_t l2) { S.h0.assign(h, h + l2); }

// The interaction of the nuclei with the charges, into COSMO1 and the nuclear energy.
void nuclear_term() {
    double en = 0;
    for (int i = 0; i < SOLV.nps; ++i)
        for (int a = 1; a <= INFOA.nat; ++a) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) {
                const double t = COSMO3.pos[i][k] - INFOA.c[a][k];
                r2 += t * t;
            }
            en += COSMO3.q[i] * INFOA.zan[a] / std::sqrt(r2);
        }
    COSMO1.enucq = en;
    CONV.enucr = enuc_molecule();
}

// The distribution table of the density d (packed, total).
void multipoles(const double* d) {
    const int nat = INFOA.nat;
    std::vector<double> radii(size_t(nat) + 1);
    for (int a = 1; a <= nat; ++a) radii[a] = bragg_radius(INFOA.zan[a]);
    std::vector<std::array<double, 26>> atom;
    std::array<double, 26> mol{};
    int dropped = 0;
    numprop_integrate(d, radii.data(), atom, mol, dropped);
    S.qd.assign(size_t(NCOSDST) * nat, 0.0);
    for (int a = 1; a <= nat; ++a) {
        std::array<double, 25> blk{};
        cosmo_block_of(atom[a], blk);
        std::copy(blk.begin(), blk.end(), S.qd.begin() + size_t(a - 1) * NCOSDST);
    }
}

void cosmo_step(const double* d, double* h, int64_t l2) {
    // An SCF of the COSMO-MP2 cycle keeps the charges of the MP2 density.
    if (COSMO2.mp2pass == 1) {
        if (S.vq.empty()) {
            charge_potential(l2);
            nuclear_term();
        }
        for (int64_t i = 0; i < l2; ++i) h[i] = S.h0[size_t(i)] + S.vq[size_t(i)];
        return;
    }
    const int nat = INFOA.nat;
    const int iw = IOFILE.iw;
    const bool pr = PAR.maswrk != 0;
    if (pr && COSMO1.built == 0) {
        fwrite(iw, "(2X,'***************************************************','**************')");
        lwrite(iw, "              ADD IN COSMO SOLVENT EFFECTS    ");
        fwrite(iw, "(2X,'***************************************************','**************')");
        lwrite(iw, " GRAB MULTIPOLES AND SET UP SOLVENT SURFACE.");
        lwrite(iw, " NUMERICAL DISTRIBUTED MULTIPOLES OF THE DENSITY (BRAGG CELLS)");
        lwrite(iw, "      -- CALLING FROM RHFCL --");
    }
    // Atomic multipoles of the density of this iteration.
    multipoles(d);
    // B and C depend on the geometry only: they are built with the surface.
    if (COSMO1.built == 0) {
        consts(nat, INFOA.zan.data(), INFOA.c.data(), S.ainv);
        btoc(nat, INFOA.c.data(), S.ainv, S.b, S.cmat);
        COSMO1.built = 1;
    }
    decorr(nat, S.ainv, S.b, S.cmat, S.qd.data());
    ISEPS.charges = 1;
    charge_potential(l2);
    for (int64_t i = 0; i < l2; ++i) h[i] = S.h0[size_t(i)] + S.vq[size_t(i)];
    nuclear_term();
}

double cosmo_report(double e, const double* d) {
    const int iw = IOFILE.iw;
    const bool pr = PAR.maswrk != 0;
    const int nps = SOLV.nps;
    // Exact potential of the final density at the segments (e/bohr), nuclei included.
    std::vector<double> pel(static_cast<size_t>(nps), 0.0);
    pcm_density_potential(d, pel.data(), S.x.data(), S.y.data(), S.z.data(), nps, PAR.me, PAR.nproc);
    if (PAR.goparr()) pxj_gsumf(2442, pel.data(), nps);
    std::vector<double> pot(static_cast<size_t>(nps));
    double qvk = 0, area = 0;
    for (int i = 0; i < nps; ++i) {
        double v = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) {
                const double t = COSMO3.pos[i][k] - INFOA.c[a][k];
                r2 += t * t;
            }
            v += INFOA.zan[a] / std::sqrt(r2);
        }
        pot[i] = v - pel[i];
        qvk += COSMO3.q[i] * pot[i];
        area += SOLV.ar[i];
    }
    const double ediel = COSMO1.ediel, qvc = COSMO1.qv;
    auto segment_rows = [&](bool potentials) {
        for (int i = 0; i < nps; ++i) {
            const double q = COSMO3.q[i], a = SOLV.ar[i];
            const double xa = COSMO3.pos[i][0] / kToBohr, ya = COSMO3.pos[i][1] / kToBohr,
                         za = COSMO3.pos[i][2] / kToBohr;
            if (potentials) {
                const double pk = pot[i] * kToBohr;
                fwrite(iw, "(2I5,9F15.9)", i + 1, SOLVI.iatsp[i], xa, ya, za, q, a, q / a, COSMO1.phi[i], pk,
                       COSMO1.phi[i] / pk);
            } else {
                fwrite(iw, "(2I4,6F10.5)", i + 1, SOLVI.iatsp[i], xa, ya, za, q, a, q / a);
            }
        }
    };
    if (pr) {
        lwrite(iw);
        lwrite(iw, "**********COSMO INFORMATION**RHFCL**************");
        lwrite(iw);
        lwrite(iw, "  NUMBER OF SURFACE SEGMENTS IS", nps);
        lwrite(iw);
        segment_rows(false);
        lwrite(iw);
        lwrite(iw, "  TOTAL SURFACE AREA OF CAVITY (A**2)     =", area);
        lwrite(iw, "  SECORR                       = ", ediel);
        lwrite(iw, "  SECORR (KCAL)                = ", ediel * 627.517);
        // The polarised solute alone: the SCF energy less its interaction with the charges.
        lwrite(iw, "  FINAL RHF SOLUTE             = ", e - qvk);
    }
    double etot = e;
    const bool correlated = WFNOPT.mplevl != 0;
    const double oce = correlated ? 0.0 : qvc - qvk;
    if (pr && !correlated) {
        lwrite(iw);
        lwrite(iw, "**********COSMO INFORMATION**RHFCL**************");
        lwrite(iw, "  NUMBER OF SURFACE SEGMENTS IS", nps);
        segment_rows(true);
        lwrite(iw, "QV (KORVID): QVCORR = ", qvk);
        lwrite(iw, "QV (COSMO) : ", qvc);
        lwrite(iw, "-QV(KORVID)+QV(COSMO):", qvc - qvk);
        lwrite(iw, "POTENTIAL NORM DIFFERENCE :", qvk * qvk - qvc * qvc);
        lwrite(iw, "QVCOSMO/QVKORVID:", qvk != 0 ? qvc / qvk : 0.0);
        lwrite(iw, "ENERGY CORRECTION:", qvc - qvk - ediel);
    }
    etot = e + oce - ediel;
    if (pr) {
        fwrite(iw, "(2X,'***************************************************','**************')");
        fwrite(iw, "(/,1X,'FINAL TOTAL ENERGY =',F20.10,/)", etot);
        if (correlated) {
            lwrite(iw, "  = E(SCF) - .5QV(COSMO)");
        } else {
            lwrite(iw, "  = E(SCF) - QV(KORVID) + QV(COSMO) - .5QV(COSMO)");
            lwrite(iw, "  OUTLYING CHARGE EFFECT (A.U.)      =", oce);
            lwrite(iw, "  OUTLYING CHARGE EFFECT (KCAL/MOL)  =", oce * 627.517);
        }
        fwrite(iw, "(2X,'***************************************************','**************')");
    }
    return etot;
}

void cosmo_end() {
    S.h0.clear();
    S.vq.clear();
}

bool cosmo_mp2_pass(double emp2, double e0, double e2) {
    const int iw = IOFILE.iw;
    const bool pr = PAR.maswrk != 0;
    Cosmo2& c2 = COSMO2;
    if (c2.mp2pass == 0) c2.ediel_rhf = COSMO1.ediel;
    const double last = c2.emp2_last, de = std::abs(emp2 - last);
    if (pr) {
        lwrite(iw);
        lwrite(iw, "    ---------------------------------");
        lwrite(iw, "    CONVERGENCE WITHIN MP2 ITERATIONS");
        lwrite(iw, "    ---------------------------------");
        lwrite(iw);
        fwrite(iw, "('      E(MP2)        =',F20.10)", emp2);
        fwrite(iw, "('      E(MP2-LAST)   =',F20.10)", last);
        fwrite(iw, "('      DELTA-E       =',F20.10)", de);
        lwrite(iw);
    }
    if (de > 1.0e-5) {
        c2.emp2_last = emp2;
        // New charges from the relaxed MP2 density; the next SCF starts from the SCF density.
        const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
        std::vector<double> d(static_cast<size_t>(l2));
        daread(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 16, 0);
        if (pr) {
            lwrite(iw, "MP2ITER IN MP2GRD = ", 1);
            lwrite(iw, " NUMERICAL DISTRIBUTED MULTIPOLES OF THE RELAXED MP2 DENSITY (BRAGG CELLS)");
            lwrite(iw, "      -- CALLING FROM MP2GRD --");
            lwrite(iw, "NEW SURFACE CHARGES/SCREENING E FOR MP2", 1);
        }
        multipoles(d.data());
        decorr(INFOA.nat, S.ainv, S.b, S.cmat, S.qd.data());
        daread(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 308, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 16, 0);
        c2.mp2pass = 1;
        return true;
    }
    c2.emp2_last = 0;
    if (pr) {
        lwrite(iw, "    CONVERGENCE WITHIN MP2 ACHIEVED");
        lwrite(iw);
        fwrite(iw,
               "(/,1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE',/,8X,'  ECOSMO(0)                      =',"
               "1X,F20.10,/,8X,'  RHF SECORR                     =',1X,F20.10,/,8X,'  MP2 SECORR                     "
               "=',1X,F20.10,/,8X,'DELTA SECORR                     =',1X,F20.10,/,8X,'  E(2)                         "
               "  =',1X,F20.10,/,8X,'E(COSMO-MP2)                     =',1X,F20.10,/)",
               e0, c2.ediel_rhf, COSMO1.ediel, COSMO1.ediel - c2.ediel_rhf, e2, emp2);
    }
    return false;
}

}  // namespace

void cosmo_install_hooks() {
    COSMO_HOOKS.begin = cosmo_begin;
    COSMO_HOOKS.step = cosmo_step;
    COSMO_HOOKS.report = cosmo_report;
    COSMO_HOOKS.end = cosmo_end;
    COSMO_HOOKS.mp2_pass = cosmo_mp2_pass;
}

}  // namespace korvid
