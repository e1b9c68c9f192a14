// The Onsager reaction field: the $SCRF reader and the step of each SCF iteration, which adds
// -F.mu to the one-electron Hamiltonian and puts the solvation and Born terms into the SCF's
// additive constant.
#include <string>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "input/nameio.h"
#include "scf/scf.h"
#include "scf/zrf_hook.h"
#include "solvation/solvation.h"

namespace korvid {

// Reads the $SCRF group into ZRFPAR and then, at each SCF iteration, computes the molecular dipole
// from the density, the reaction field it causes, and the resulting changes to the Hamiltonian and
// the additive energy constant. The reader must run first, because rcnfld takes the factor G, the
// Born energy and the electron scale factor from that record. The first iteration of an SCF also
// saves the bare nuclear energy and the nuclear dipole, on which later iterations depend. The SCF
// reaches rcnfld through a hook installed at the end.
void zrfinp() {
    Zrfpar& z = ZRFPAR;
    // Starts from defaults, so that nothing from an earlier run survives when the reader returns
    // early.
    z = Zrfpar{};
    double radius = 0;
    static const Word8 names[3] = {"G", "DIELEC", "RADIUS"};
    static const int32_t types[3] = {3, 3, 3};
    void* const vars[3] = {&z.g, &z.dielec, &radius};
    const int status = nameio(IOFILE.ir, Word8("SCRF"), 3, names, types, vars);
    if (status == 1) return;
    z.iscrf = 1;
    const bool m = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // A negative radius has no cavity; it is a reading fault like any other.
    if (status == 2 || radius < 0) {
        if (m) fwrite(iw, "(1X,'ERROR IN $SCRF INPUT')");
        abrt();
    }
    // Without a positive DIELEC or G the record is reset once more, which also takes back the
    // iscrf = 1 set above.
    if (z.dielec <= 0 && z.g <= 0) {
        z = Zrfpar{};
        return;
    }
    // Coupled cluster is refused with them: its integrals would hold the bare Hamiltonian of
    // record 11 beside orbitals of the solvated one.
    if (!(WFNOPT.cityp == "NONE") || !(WFNOPT.cctyp == "NONE") || WFNOPT.mplevl > 0 ||
        std::string(WFNOPT.semi, 4) != "NONE") {
        if (m)
            fwrite(iw,
                   "(1X,'*** ERROR *** SCRF COMPUTATIONS ARE NOT POSSIBLE FOR',/,6X,'MP2 RUNS',/,6X,'CI RUNS',/,6X,"
                   "'SEMI-EMPIRICAL RUNS, OR',/,6X,'ANALYTIC HESSIAN RUNS.')");
        abrt();
    }
    // Without electrons the scale factor has nothing to scale.
    z.gnucf = INFOA.ne > 0 ? double(INFOA.ne + INFOA.ich) / double(INFOA.ne) : 1.0;
    // A G from the input is used as it is, and its Born energy is set to 0. Only otherwise is G
    // worked out from the radius and the dielectric constant.
    if (z.g != 0) {
        z.eborn = 0;
        if (m) fwrite(iw, "(1X,'WARNING - BORN ENERGY CAN NOT BE COMPUTED FROM G')");
    } else {
        // A radius of 0 counts as not given: acalc supplies one and iradef records that.
        if (radius == 0) {
            z.iradef = 1;
            radius = acalc();
        }
        zrf_factors(radius, z.dielec, INFOA.ich, z.g, z.eborn);
    }
    z.radius = radius;
    if (m)
        fwrite(iw, "(/,5X,'$SCRF OPTIONS',/,5X,12(1H-),/,5X,7HG     =,F8.3,5X,7HDIELEC=,F8.2,5X,7HRADIUS=,F8.2)", z.g,
               z.dielec, radius);
    z.rfield[0] = z.rfield[1] = z.rfield[2] = 0;
}

namespace {
// The nuclear dipole about the origin and the bare nuclear repulsion of this SCF.
double pnzrf[3] = {0, 0, 0};
// Kept apart because rcnfld overwrites CONV.enucr; starting from the changed value would add the
// solvation terms again at each iteration.
double en0 = 0;
}  // namespace

void rcnfld(double* h1, double* fa, double* fb, const double* d, double* p, double* ps, const double* x,
            const double* y, const double* z, int64_t l2, int32_t n, int32_t iter) {
    Zrfpar& r = ZRFPAR;
    const int iw = IOFILE.iw;
    const Word8& scftyp = WFNOPT.scftyp;
    const bool gvb = scftyp == "GVB", mcscf = scftyp == "MCSCF";
    const bool debug = PAR.maswrk && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "SCRF");
    if (debug) fwrite(iw, "(1X,'------- RCNFLD: GNUCF=',F20.10,'  GZRF=',F20.10)", r.gnucf, r.g);

    // The argument iter is used for MCSCF alone; the other types rely on the CONV.iter already
    // set.
    if (mcscf) CONV.iter = iter;
    // The number of the first iteration depends on the method: 2 for MCSCF, 0 for GVB, 1 for the
    // rest.
    const int32_t first = mcscf ? 2 : gvb ? 0 : 1;
    if (CONV.iter == first) {
        en0 = CONV.enucr;
        pnzrf[0] = pnzrf[1] = pnzrf[2] = 0;
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int k = 0; k < 3; ++k) pnzrf[k] += INFOA.zan[a] * INFOA.c[a][k];
    }

    const double* m[3] = {x, y, z};
    double mue[3], mu[3], f[3];
    for (int k = 0; k < 3; ++k) {
        // The minus sign is the electron's charge. The factor gnucf scales the electrons up to the
        // nuclear charge: 9 electrons with charge +1 give 10/9, a neutral molecule 1.
        mue[k] = -r.gnucf * tracep(d, m[k], n);
        mu[k] = mue[k] + pnzrf[k];
        f[k] = r.g * mu[k];
    }
    if (debug)
        fwrite(iw,
               "(1X,'CONTRIBUTIONS TO MOLECULAR DIPOLE FIELD',/,1X,'ELECTRONIC=',3F20.10,/,1X,'   NUCLEAR=',3F20.10)",
               mue[0], mue[1], mue[2], pnzrf[0], pnzrf[1], pnzrf[2]);
    for (int k = 0; k < 3; ++k) {
        INDDIP.v[k] = -f[k];
        INDDIP.v[3 + k] = -f[k] * kZrfDebye;
    }
    // The trace of the density with the added Hamiltonian is -mue.f, so subtracting the nuclear
    // part and adding half of mu.f leaves -mu.f/2. With G = 0.018 and dipoles along z of 5 nuclear
    // and -3 electronic, f = 0.036 and the terms are 0.108 - 0.18 + 0.036 = -0.036, which is
    // -0.018 * 2^2 / 2.
    const double snuc = pnzrf[0] * f[0] + pnzrf[1] * f[1] + pnzrf[2] * f[2];
    const double sel = 0.5 * (mu[0] * f[0] + mu[1] * f[1] + mu[2] * f[2]);
    const double e = en0 + r.eborn - snuc + sel;
    CONV.enucr = e;
    ENRGYS.w[1] = e;
    if (debug)
        fwrite(iw,
               "(1X,'SCRF ENERGY ADDITIVE CONSTANTS:',/,1X,'             NUCLEAR ENERGY=',F20.10,/,1X,'       BORN "
               "MONOPOLE ENERGY=',F20.10,/,1X,'   NUCLEAR SOLVATION ENERGY=',F20.10,/,1X,'ELECTRONIC SOLVATION "
               "ENERGY=',F20.10,/,1X,'    TOTAL ADDITIVE CONSTANT=',F20.10)",
               en0, r.eborn, snuc, sel, e);
    for (int k = 0; k < 3; ++k) r.rfield[k] = -f[k];
    if (debug) fwrite(iw, "(1X,'INDUCED DIPOLES=',3F20.10)", r.rfield[0], r.rfield[1], r.rfield[2]);

    // The scale factor enters here a second time so that the perturbation matches the scaled
    // electronic dipole in the energy terms.
    const double gx = r.gnucf * f[0], gy = r.gnucf * f[1], gz = r.gnucf * f[2];
    // The difference path needs the driver's Fock matrices built by differences.
    const bool fd = OPTSCF.dirscf != 0 && OPTSCF.fdiff != 0 && !gvb && !mcscf && fa != nullptr;
    if (fd) {
        for (int64_t k = 0; k < l2; ++k) p[k] = gx * x[k] + gy * y[k] + gz * z[k];
        if (debug) {
            lwrite(iw, "SCRF PERTURBATION");
            prtri(p, n);
        }
        // Clearing ps makes the first difference the whole perturbation and drops what an earlier
        // SCF left there.
        if (CONV.iter == 1)
            for (int64_t k = 0; k < l2; ++k) ps[k] = 0;
        for (int64_t k = 0; k < l2; ++k) {
            // The Hamiltonian takes the full perturbation, so the caller must pass a bare h1 each
            // time. The Fock matrices take only the change: if an element of p goes from 0.30 to
            // 0.32, they get 0.30 and then 0.02.
            h1[k] += p[k];
            const double dp = p[k] - ps[k];
            fa[k] += dp;
            // For RHF fb is left untouched, and it may be null.
            if (fb && !(scftyp == "RHF")) fb[k] += dp;
            ps[k] = p[k];
        }
    } else {
        for (int64_t k = 0; k < l2; ++k) h1[k] += gx * x[k] + gy * y[k] + gz * z[k];
        if (debug) {
            lwrite(iw, "H1 WITH SCRF PERTURBATION ADDED");
            prtri(h1, n);
        }
    }
    // Comes after both branches, so record 11 receives the Hamiltonian with the perturbation in
    // it.
    if (INDDIP.sw != 0 || gvb || mcscf) dawrit(IOFILE.idaf, IOFILE.dir(), h1, l2, 11, 0);
}

void zrf_install_hooks() { ZRF_HOOKS.rcnfld = rcnfld; }

}  // namespace korvid
