// $DETPT: the valence and external counts, the reference states and the orbital options of the
// determinant MRPT, checked against the $DET space; read quietly in the input phase and again,
// printing, at the start of the driver.
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "mrpt/mrpt.h"
#include "mrpt/mrpt_internal.h"
#include "scf/scf.h"

namespace korvid {

// Turns the input group into the DETMRP record and stops the run when the options contradict the
// orbital space or the CI roots. dmrinp sets defaults in locals, lets nameio overwrite them,
// settles the number of external orbitals and the states, prints, and then fills the record. The
// limits are tested last, on the stored and sorted state list. When no states are given,
// choose_states picks them from the CI spins and weights, reading its inputs from index 1 and
// filling its outputs from index 0.
int choose_states(int nstate, const double* spin, double target, const double* wstate, int32_t* iptst, double* wptst) {
    int n = 0, j = 0;
    // Stopping at MXPTST keeps the output lists within bounds; later roots are then ignored.
    for (int i = 1; i <= nstate && n < MXPTST; ++i) {
        if (std::fabs(spin[i] - target) > 0.03) continue;
        // Weights are numbered over the roots of the target spin alone, so j moves only past the
        // spin test. With spins 0, 1, 0, target 0 and weights 1, 1 the roots chosen are 1 and 3.
        const double w = wstate[++j];
        if (w > 1.0e-6) {
            iptst[n] = i;
            wptst[n] = w;
            ++n;
        }
    }
    return n;
}

void dmrinp(int print, const Word8& group) {
    const int iw = IOFILE.iw;
    // A print value of -5 silences the listing only; error messages test PAR.maswrk directly and
    // still appear.
    const bool prt = PAR.maswrk && print != -5;
    Detmrp& p = DETMRP;
    const Detwfn& d = DETWFN;
    if (prt)
        fwrite(iw,
               "(1X,66('=')/1X,'DETERMINANTAL MULTIREFERENCE 2ND ORDER ','PERTURBATION THEORY (MRPT2)'/1X,66('='))");

    const int ncore = d.ncore, nact = d.nact;
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : INFOA.num;
    // NVAL defaults to the core orbitals beyond the numcor() count, and -1 in next marks a value
    // still to be derived.
    int32_t nval = ncore - numcor(), next = -1, nos = 0, nptst = 0, porlex = 0, canon = 1;
    std::array<int32_t, MXPTST> iptst{};
    std::array<double, MXPTST> wptst{};
    // Equal weights hold for every state whose WPTST entry is not given.
    wptst.fill(1.0);
    static const Word8 names[8] = {"NVAL", "NEXT", "NOS", "NPTST", "IPTST", "WPTST", "PORLEX", "CANON"};
    const int32_t types[8] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_LOGICAL, NAMEIO_INTEGER,
                              1001,           1003,           NAMEIO_LOGICAL, NAMEIO_LOGICAL};
    // names, types and vars are matched by position, so a new keyword needs an entry at the same
    // place in all three and a new count in the nameio call.
    void* const vars[8] = {&nval, &next, &nos, &nptst, iptst.data(), wptst.data(), &porlex, &canon};
    if (nameio(IOFILE.ir, group, 8, names, types, vars) == 2) {
        if (PAR.maswrk) lwrite(iw, "ERROR READING $DETPT INPUT GROUP");
        abrt();
    }
    // Judged on the value as read, so that a derived count is never reported as bad input.
    const bool next_given_bad = next < -1;
    // All orbitals above the active space: nqmt=50, ncore=10, nact=6 gives 34.
    if (next == -1) next = nqmt - ncore - nact;

    if (prt)
        fwrite(iw,
               "(/,1X,'THE POINT GROUP                  =',3X,A8,/,1X,'THE STATE SYMMETRY               =',3X,A8,/,"
               "1X,'NUMBER OF CORE     ORBITALS      =',I5,/,1X,'NUMBER OF VALENCE  ORBITALS      =',I5,/,1X,'NUMBER "
               "OF ACTIVE   ORBITALS      =',I5,/,1X,'NUMBER OF EXTERNAL ORBITALS      =',I5,/,1X,'NUMBER OF ALPHA "
               "ELECTRONS        =',I5,' (',I4,' VALENCE) (',I4,' ACTIVE)',/,1X,'NUMBER OF BETA ELECTRONS         "
               "=',I5,' (',I4,' VALENCE) (',I4,' ACTIVE)')",
               d.group.str(), d.stlabl.str(), ncore - nval, nval, nact, next, ncore + d.nalact, nval, d.nalact,
               ncore + d.nbeact, nval, d.nbeact);

    // The states: given, or those the CI input selects.
    int nref = nptst;
    if (nptst <= 0) {
        std::array<int32_t, MXPTST> ist{};
        std::array<double, MXPTST> wst{};
        // These lists serve the printout and the count nref; they are not stored in DETMRP.
        nref = choose_states(d.nstate, d.stspin.data(), d.spinmu, d.wstate.data(), ist.data(), wst.data());
        if (prt) {
            fwrite(iw,
                   "(/,1X,'DEFAULTING TO MCSCF INPUT TO DETERMINE STATES IN MRPT:-',/,/,1X,'INPUT NO. OF STATES OF "
                   "SPIN ',F4.1,' =',I5)",
                   d.spinmu, nref);
            fwrite(iw, "(1X,'THESE WOULD SEEM TO BE CI STATES =',(/,10I5))",
                   std::vector<int32_t>(ist.begin(), ist.begin() + nref));
        }
        // The record keeps a count of zero here, which distinguishes defaulted states from listed
        // ones.
        nptst = 0;
    } else {
        // Clamped before the sums below, which would otherwise run past the fixed arrays.
        if (nptst > MXPTST) nptst = nref = MXPTST;
        double sum = 0;
        for (int k = 0; k < nptst; ++k) sum += wptst[size_t(k)];
        // Scales the weights to a sum of one, so 1 and 3 become 0.25 and 0.75.
        for (int k = 0; k < nptst; ++k) wptst[size_t(k)] /= sum;
        if (prt) {
            fwrite(
                iw,
                "(/,1X,'READING IN WHICH STATES TO INCLUDE IN MRPT:-',/,/,1X,'*** WARNING!!! YOU ARE RESPONSIBLE FOR "
                "MAKING SURE YOU  ***',/,1X,'*** HAVE THE RIGHT STATES. YOU SHOULD HAVE CHECKED THIS ***',/,1X,'*** "
                "WITH A PREVIOUS CI CALCULATION USING THE SAME ORBS  ***',/,1X,'*** AS SPECIFIED IN THIS MRPT "
                "CALCULATION.              ***',/,/,1X,'INPUT NO. OF STATES =',I5)",
                nptst);
            fwrite(iw, "(1X,'THESE ARE CI STATES =',(/,10I5))",
                   std::vector<int32_t>(iptst.begin(), iptst.begin() + nptst));
            fwrite(iw, "(1X,'USING STATE WEIGHTS =',(/,10F7.4))",
                   std::vector<double>(wptst.begin(), wptst.begin() + nptst));
        }
    }

    // Tests nref rather than nptst, so several defaulted states stop a numerical derivative run as
    // well.
    if (RUNOPT.numgrd + RUNOPT.ihesskind > 0 && nref > 1) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(1X,'THERE IS NO MECHANISM TO PICK A SPECIFIC STATE''S',' MCQDPT ENERGY',/,1X,'FOR USE IN A "
                   "NUMERICAL DIFFERENTIATION.',/,1X,'PLEASE PROVIDE ADDITIONAL PROGRAMMING IF YOU WANT',' TO DO "
                   "THIS')");
        abrt();
    }

    if (prt) {
        if (porlex)
            fwrite(iw, "(/,1X,'PERTURBATION THEORY OPTIONS:-',/,/,1X,'H0 = PORLEX VIRTUAL FOCK ENERGIES')");
        else
            fwrite(iw,
                   "(/,1X,'PERTURBATION THEORY OPTIONS:-',/,/,1X,'H0 = ','DIAGONAL ELEMENTS OF FOCK ENERGY MATRIX')");
        if (nos)
            fwrite(iw,
                   "(1X,'NATURAL ORBITALS USED IN ACTIVE SPACE',/,1X,'VALENCE, EXTERNAL ORBITALS FROM BLOCK "
                   "DIAGONALIZED ','FOCK MATRICES')");
        else if (canon)
            fwrite(iw,
                   "(1X,'CANONICAL FOCK ORBITALS USED IN ACTIVE SPACE',/,1X,'VALENCE, EXTERNAL ORBITALS FROM BLOCK "
                   "DIAGONALIZED ','FOCK MATRICES')");
        else
            fwrite(iw, "(1X,'CORE, ACTIVE AND EXTERNAL ORBITALS WILL NOT BE',' CANONICALIZED!')");
        fwrite(iw,
               "(/,1X,'REFERENCE CI PARAMETERS:-',/,/,1X,'NUMBER OF CI STATES REQUESTED    =',I5,/,1X,'NUMBER OF CI "
               "STARTING VECTORS    =',I5,/,1X,'MAX. NO. OF CI EXPANSION VECTORS =',I5,/,1X,'SIZE OF INITIAL CI GUESS "
               "MATRIX  =',I5,/,1X,'MAX. NO. OF CI ITERS/STATE       =',I5,/,1X,'CI DIAGONALIZATION CRITERION     "
               "=',1P,E9.2)",
               d.nstate, d.nstart, d.maxexp, d.nhgss, d.itermx, d.cvgtol);
    }

    // CANON off gives 0 whatever NOS says; with it on, NOS selects 2 and otherwise the mode is 1.
    p.mode = !canon ? 0 : (nos ? 2 : 1);
    p.nos = nos ? 1 : 0;
    p.porlex = porlex ? 1 : 0;
    p.nval = nval;
    p.next = next;
    p.nptst = nptst;
    p.from_mcscf = false;
    // Clears the whole lists, since the group is read more than once and a shorter list must not
    // leave older entries behind.
    p.iptst.fill(0);
    p.wptst.fill(0);
    for (int k = 0; k < nptst; ++k) {
        p.iptst[size_t(k)] = iptst[size_t(k)];
        p.wptst[size_t(k)] = wptst[size_t(k)];
    }

    // Only the master writes the message, but every process that fails the check calls abrt.
    auto stop = [&](const std::string& fmt, auto... v) {
        if (PAR.maswrk) fwrite(iw, fmt, v...);
        abrt();
    };
    if (nval < 0) stop("(/,1X,'**** ERROR, $DETPT INPUT NVAL =',I4,1X,' IS LESS THAN ZERO',/)", nval);
    if (nval > ncore) stop("(/,1X,'**** ERROR, $DETPT INPUT NVAL =',I4,1X,' IS GREATER THAN NCOR=',I4,/)", nval, ncore);
    if (next_given_bad) stop("(/,1X,'**** ERROR, $DETPT INPUT NEXT =',I4,1X,' IS LESS THAN ZERO',/)", next);
    // The bound equals the derived default, so a defaulted NEXT always passes.
    if (next > nqmt - ncore - nact)
        stop("(/,1X,'**** ERROR, $DETPT INPUT NEXT =',I4,1X,' IS TOO BIG. TOTAL NO. OF EXTERNALS =',I4,/)", next,
             nqmt - ncore - nact);
    // Either count may be zero alone; with both zero there is no orbital outside the active space
    // to correlate.
    if (nval == 0 && next == 0)
        stop("(/,1X,'**** ERROR, $DETPT INPUT NVAL =',I4,' NEXT =',I4,' IMPLIES NO PT TREATMENT')", nval, next);

    // The states are read in one pass over the CI roots: a list out of order would leave a state
    // unread, so it is sorted here (weights follow their roots); a root given twice is refused.
    if (nptst > 1) {
        // Insertion sort on the stored copies: 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3, each
        // weight moving with its root.
        for (int i = 1; i < nptst; ++i)
            for (int j = i; j > 0 && p.iptst[size_t(j)] < p.iptst[size_t(j - 1)]; --j) {
                std::swap(p.iptst[size_t(j)], p.iptst[size_t(j - 1)]);
                std::swap(p.wptst[size_t(j)], p.wptst[size_t(j - 1)]);
            }
        // Relies on the sort above: equal roots are now neighbours, so comparing adjacent entries
        // finds any repeat.
        for (int i = 1; i < nptst; ++i)
            if (p.iptst[size_t(i)] == p.iptst[size_t(i - 1)])
                stop("(/,1X,'**** ERROR, $DETPT INPUT IPTST LISTS CI STATE',I4,' TWICE',/)", p.iptst[size_t(i)]);
    }
    // Also covers a single listed state, which skips the block above; with defaulted states nptst
    // is 0 and nothing is tested.
    for (int i = 0; i < nptst; ++i)
        if (p.iptst[size_t(i)] < 1 || p.iptst[size_t(i)] > d.nstate)
            stop("(/,1X,'**** ERROR, $DETPT INPUT IPTST =',I4,' IS NOT A CI STATE, NSTATE =',I4,/)", p.iptst[size_t(i)],
                 d.nstate);
}

}  // namespace korvid
