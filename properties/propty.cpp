// The property driver: decides whether properties are wanted, prints the header of the wave
// function, and runs the analyses in their fixed order.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/off_forms.h"
#include "core/semi_hooks.h"
#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"
#include "core/records/mcscf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/bonds.h"
#include "properties/dma.h"
#include "properties/driver.h"
#include "properties/esp.h"
#include "properties/off_forms.h"
#include "properties/points.h"
#include "properties/work.h"

namespace korvid {

namespace {

// Just the printing is guarded by this test; the analysis calls in propty run whatever it returns.
bool master() { return PAR.maswrk != 0; }

// Puts back the alpha-electron count that an MCSCF wave function replaces while the analyses
// run, on every way out of the driver.
class AlphaCountRestore {
  public:
    // The old count is saved on the first call alone, so a second replace still leaves the
    // original value to be restored.
    void replace(int32_t count) {
        if (!active_) saved_ = INFOA.na;
        active_ = true;
        INFOA.na = count;
    }
    // If replace was never called, active_ is false and INFOA.na is left as it stands, which is
    // the case for wave functions other than MCSCF.
    ~AlphaCountRestore() {
        if (active_) INFOA.na = saved_;
    }

  private:
    bool active_ = false;
    int32_t saved_ = 0;
};

// The occupied orbitals of an MCSCF wave function for the orbital populations. False when the
// MCSCF averaged states of different energy: no state-specific density exists to analyse.
bool mcscf_property_count(int32_t& count) {
    // The GUGA branch sums the orbital classes and returns true at once, without the test for
    // averaged states made below.
    if (MCINP.cistep == "GUGA") {
        const Gugwfn& g = GUGWFN;
        count = g.nmcc + g.ndoc + g.naos + g.nbos + g.nalp + g.nval;
        return true;
    }
    const Detwfn& d = DETWFN;
    // count is set before the averaging test, so it is filled in even when the function returns
    // false.
    count = d.ncore + d.nact;
    // The cap at MXDETST bounds the loops over the 1-based state arrays below.
    const int nstate = std::min(d.nstate, MXDETST);
    int navg = 0;
    for (int k = 1; k <= nstate; ++k)
        if (d.wstate[size_t(k)] > 0) ++navg;
    // With at most one weighted state nothing is averaged, so the density belongs to a single
    // state and the energies need not be compared.
    if (navg <= 1) return true;
    bool degenerate = true, first = true;
    double eref = 0;
    // counted numbers the roots of the wanted spin, next is the position in avglst, and used stops
    // the scan once navg averaged roots have been matched.
    int counted = 0, next = 1, used = 0;
    for (int r = 1; r <= nstate && used < navg; ++r) {
        int number = r;
        // With pures set, a root whose spin is more than 0.03 from spinmu is passed over and gets
        // no number. If root 2 of three has the wrong spin, root 3 is therefore compared with
        // avglst as number 2.
        if (d.pures) {
            if (std::fabs(d.stspin[size_t(r)] - d.spinmu) > 0.03) continue;
            number = ++counted;
        }
        // next moves on only after a match, so the entries of avglst have to be in ascending order
        // for all of them to be found.
        if (number != d.avglst[size_t(next)]) continue;
        // State energies start at w[15]: root 1 is read from there and root 3 from w[17].
        const double e = ENRGYS.w[size_t(14 + r)];
        // The first matched root supplies the reference energy; later ones are compared with it,
        // not with their neighbour. One gap of 1.0e-7 or more is enough to rule the set out.
        if (first) {
            eref = e;
            first = false;
        } else if (std::fabs(e - eref) >= 1.0e-7) {
            degenerate = false;
        }
        ++next;
        ++used;
    }
    if (degenerate) {
        if (master())
            fwrite(6,
                   "(/,1X,'ALL STATES AVERAGED IN THE MCSCF ARE DEGENERATE, THEREFORE',/,1X,'PROPERTIES WILL BE "
                   "COMPUTED USING THE AVERAGE DENSITY MATRIX',/)");
        return true;
    }
    if (master())
        fwrite(6,
               "(/,1X,'THIS MCSCF AVERAGED',I4,' ROOTS OF DIFFERENT ENERGY.',/,1X,'SINCE NO STATE-SPECIFIC DENSITY "
               "MATRIX IS AVAILABLE,',/,1X,'PROPERTIES WILL NOT BE COMPUTED.',/)",
               navg);
    return false;
}

}  // namespace

// The label is cut to four characters and compared with its blanks, so "SCF " matches but "SCF"
// does not. A label that fits no branch prints nothing.
void property_header(const char* label, int32_t state, int32_t space) {
    if (!master()) return;
    const std::string l = std::string(label).substr(0, 4);
    const std::string scf5 = WFNOPT.scftyp.str().substr(0, 5), scf4 = WFNOPT.scftyp.str().substr(0, 4);
    const std::string dft = WFNOPT.dfttyp.str(), ci5 = WFNOPT.cityp.str().substr(0, 5);
    if (l == "PROP" || l == "SCF ") {
        fwrite(6,
               "(/,5X,64('-'),/,5X,'PROPERTY VALUES FOR THE ',A5,' SELF-CONSISTENT FIELD WAVEFUNCTION',/,5X,"
               "64('-'))",
               scf5);
    } else if (l == "DFT ") {
        fwrite(6,
               "(/,5X,69('-'),/,5X,'PROPERTIES FOR THE ',A8,' DFT FUNCTIONAL ','(',A4,' TYPE) DENSITY MATRIX',/,"
               "5X,69('-'))",
               dft, scf4);
    } else if (l == "VB  ") {
        fwrite(6, "(/,5X,34('-'),/,5X,'PROPERTIES FOR THE VB WAVEFUNCTION',/,5X,34('-'))");
    } else if (l == "MP2 ") {
        fwrite(6,
               "(/,5X,49('-'),/,5X,'MP2 PROPERTIES...FOR THE FIRST ORDER WAVEFUNCTION',/,10X,"
               "'USING THE RESPONSE (OR RELAXED) DENSITY',/,5X,49('-'))");
    } else if (l == "CI E") {
        fwrite(6,
               "(/,5X,56('-'),/,5X,A5,' CI PROPERTIES...FOR THE WAVEFUNCTION OF',' STATE',I5,/,15X,"
               "'USING THE EXPECTATION VALUE DENSITY',/,5X,56('-'))",
               ci5, state);
    } else if (l == "CI R") {
        fwrite(6,
               "(/,5X,56('-'),/,5X,A5,' CI PROPERTIES...FOR THE WAVEFUNCTION OF',' STATE',I5,/,13X,"
               "'USING THE RESPONSE (OR RELAXED) DENSITY',/,5X,56('-'))",
               ci5, state);
    } else if (l == "CISE") {
        fwrite(6,
               "(/,5X,59('-'),/,5X,'CIS PROPERTIES...FOR THE WAVEFUNCTION OF',' EXCITED STATE',I5,/,17X,"
               "'USING THE EXPECTATION VALUE DENSITY',/,5X,59('-'))",
               state);
    } else if (l == "CISR") {
        fwrite(6,
               "(/,5X,59('-'),/,5X,'CIS PROPERTIES...FOR THE WAVEFUNCTION OF',' EXCITED STATE',I5,/,15X,"
               "'USING THE RESPONSE (OR RELAXED) DENSITY',/,5X,59('-'))",
               state);
    } else if (l == "CCSD") {
        fwrite(6,
               "(/,5X,38('-'),/,5X,'CCSD PROPERTIES...FOR THE GROUND STATE',/,6X,"
               "'USING THE EXPECTATION VALUE DENSITY',/,5X,38('-'))");
    } else if (l == "EOMD") {
        fwrite(6,
               "(/,5X,64('-'),/,5X,'EOM-CCSD PROPERTIES...FOR EXCITED STATE',I4,' OF SPACE SYMMETRY',I3,/,20X,"
               "'USING THE EXPECTATION VALUE DENSITY',/,5X,64('-'))",
               state, space);
    } else if (l == "TDDF") {
        fwrite(6,
               "(/,5X,42('-'),/,5X,'PROPERTIES FOR THE ',A8,' DFT FUNCTIONAL',/,5X,"
               "' USING THE DENSITY OF EXCITED STATE',I5,/,5X,42('-'))",
               dft, state);
    }
}

void propty(const char* label) {
    const Word8& runtyp = RUNOPT.runtyp;
    const Word8& scftyp = WFNOPT.scftyp;
    const bool check = RUNOPT.exetyp == "CHECK";
    // A PROP run stops here for MCSCF and for any positive PSILVL.level, before a header appears.
    if (runtyp == "PROP" && (PSILVL.level > 0 || scftyp == "MCSCF")) return;
    // A nonzero vtscal overrides the print suppression because the energy analysis further down is
    // still wanted; such a run then leaves right after it.
    if (OUTPUT.nprint == -5 && VIRIAL.vtscal == 0) return;
    if (CTLOPT.iskprp != 0 || PSILVL.iskprp != 0) return;
    // The hook itself is tested before the call, so when it is not set the ordinary analyses go
    // ahead.
    if (neojob_word1() == 1 && NEO_STEPS.prpneo) {
        NEO_STEPS.prpneo(label);
        return;
    }
    // header_states has to come first: it fills in the two numbers that property_header prints for
    // the excited-state labels.
    int32_t state = 0, space = 0;
    header_states(label, state, space);
    property_header(label, state, space);
    // This exit follows the header, so a semiempirical run has its heading printed here and its
    // values left to mpcprp.
    if (std::string(WFNOPT.semi, 4) != "NONE") {
        SEMI_HOOKS.mpcprp(1, 1);
        return;
    }

    bool cosmo = false;
    const int32_t nsolv = solvent_model_count(cosmo);
    // Declared outside the MCSCF block on purpose: inside it, the destructor would put the old
    // count back before the analyses had used the new one.
    AlphaCountRestore restore;
    if (scftyp == "MCSCF") {
        int32_t count = 0;
        // On false the header is already out, but INFOA.na has not been changed yet.
        if (!mcscf_property_count(count)) return;
        restore.replace(count);
    }

    aolim();

    const int num = INFOA.num;
    const int64_t l2 = prop::packed_size(num);
    // The energy analysis is left out for a PROP run, for coupled-cluster types other than
    // EOM-CCSD, and when a solvent model is in use.
    if (!(runtyp == "PROP") && (WFNOPT.cctyp == "NONE" || WFNOPT.cctyp == "EOM-CCSD") && nsolv == 0) {
        // The block holds six arrays of l2 words followed by num words for integers. It is
        // requested before the check test, so a CHECK run makes the same memory request without
        // doing the analysis.
        prop::PoolWork work(6 * l2 + num);
        if (!check) {
            double* m[6];
            for (int k = 0; k < 6; ++k) m[k] = work.at(k * l2);
            // The integer array starts just after the sixth matrix, at offset 6 * l2; num doubles
            // give more than enough bytes for num 32-bit integers.
            int32_t* ipi = reinterpret_cast<int32_t*>(work.at(6 * l2));
            enganl(m[0], m[1], m[2], num, l2);
            if (PSILVL.level == 0 && !(scftyp == "GVB") && !(scftyp == "MCSCF"))
                pianl(m[0], m[1], m[2], m[3], m[4], m[5], ipi, num, l2);
        }
    }
    if (VIRIAL.vtscal != 0) return;

    int lmax = 0;
    baschk(lmax);
    // A basis with lmax of 5 or more is analysed only when ispher is negative: lmax 5 with ispher
    // -1 runs both analyses, lmax 5 with ispher 1 prints the notice instead.
    if (lmax <= 4 || CTLOPT.ispher < 0) {
        lowdin();
        mulken();
    } else if (master()) {
        fwrite(6, "(/,1X,'SKIPPING POP.ANALYSIS DUE TO H+I AO''S IN THE BASIS, AND ISPHER.GE.0')");
    }

    // With detsw nonzero, detspm and detrst bracket the two analyses that take the switch. Keep
    // bndorm and spind between them.
    int32_t detsw = determinant_spin_densities() ? 1 : 0;
    if (detsw != 0) detspm(detsw);
    bndorm(detsw);
    spind(detsw);
    if (detsw != 0) detrst();

    const Elprop& ep = ELPROP;
    // This is a notice only; the requested electrical properties are computed with or without it.
    if (ep.ieden + ep.iemom + ep.iepot + ep.iefld > 0 && nsolv > 0 && master()) {
        fwrite(6,
               "(/,1X,'   **** A SOLVENT MODEL IS IN USE IN THIS RUN ****',/,"
               "1X,'ELECTRICAL PROPERTIES (MOMENTS, DENSITY, FIELD/GRADIENT, AND/OR POTENTIAL)',/,"
               "1X,'ARE COMPUTED USING THE SOLVATED SYSTEM''S DENSITY MATRIX, BUT',/,"
               "1X,'ONLY WITH AO INTEGRAL CONTRIBUTIONS FROM THE QUANTUM SOLUTE.')");
    }
    if (ep.iemom != 0) elmomc();
    if (ep.ieden != 0) eldenc();
    if (ep.iepot != 0) elpotc();
    if (ep.iefld != 0) elfldc();

    // MAKEFP runs take denmul in place of stone, never both.
    if (runtyp == "MAKEFP")
        denmul();
    else
        stone(IOFILE.ip, "NONE");
    if (cosmo) numprop();

    // The closing line appears only when the driver has run to its end; none of the early returns
    // prints it.
    if (master()) fwrite(6, "(1X,'...... END OF PROPERTY EVALUATION ......')");
    timit(1);
}

}  // namespace korvid
