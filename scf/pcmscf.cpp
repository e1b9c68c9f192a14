// The continuum terms that the SCF drivers add to the total energy and print at the end.
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "scf/pcm_hook.h"

namespace korvid {

namespace {
constexpr double kHartreePerKcal = 0.001593601267649889;
}

bool pcm_in_scf() {
    if (PCMPAR.ipcm != 1) return false;
    if (PCM_HOOKS.field == nullptr) {
        if (PAR.maswrk)
            lwrite(IOFILE.iw, "THE POLARISABLE CONTINUUM MODEL IS NOT CONNECTED IN THIS PROGRAM.");
        abrt();
    }
    return true;
}

double pcm_energy_terms() {
    const Pcmchg& c = PCMCHG;
    double e = PCMITR.ipcmit != 0 ? 0.5 * c.px : -0.5 * (c.pb - c.pc);
    // The repulsion operator of IREP = 1 is part of the one-electron Hamiltonian, its energy in
    // the wave function's own; the empirical terms (kcal/mol) are added here.
    const double rep = PCMPAR.irep == 1 ? 0.0 : PCMPRT.grep;
    e += (PCMPRT.gcavp + PCMPRT.gdisp + rep) * kHartreePerKcal;
    // The dispersion operator's energy tr(P D0) + tr(P D1)/2: the energy traces of the Fock matrix
    // count half of both.
    if (PCMOPT.idp == 1 && PCM_SCF_STAGE == 1) e += PCMOPT.gd - PCMOPT.gdfock;
    return e;
}

void pcm_scf_summary(const PcmTotals& t, bool rhf_form) {
    double unnormalised = 0;
    const double asc = PCM_HOOKS.asc ? PCM_HOOKS.asc(unnormalised) : 0.0;
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    const int32_t icomp = PCMOPT.icomp;
    if (PCMITR.ipcmit != 0) {
        lwrite(iw);
        if (rhf_form && icomp == 2)
            fwrite(iw, "(2X,'PCM ASC=',F18.10,' ( UNNORMALIZED=',F18.10,' )')", asc, unnormalised);
        else
            fwrite(iw, "(A10,F18.10)", "PCM ASC=", asc);
    }
    fwrite(iw, "(A10,F18.10)", "GCAVP  =", PCMPRT.gcavp * kHartreePerKcal);
    fwrite(iw, "(A10,F18.10)", "GDISP  =", PCMPRT.gdisp * kHartreePerKcal);
    fwrite(iw, "(A10,F18.10)", "GREP   =", PCMPRT.grep * (PCMPAR.irep == 1 ? 1.0 : kHartreePerKcal));
    if (PCMITR.ipcmit == 0) {
        lwrite(iw);
        lwrite(iw, "-- INDUCED PCM ELECTRONIC CHARGES --");
        if (icomp == 0)
            fwrite(iw, "(1X,'CALCULATED ',F10.5,' THEORETICAL ',F10.5,' NOT RENORMALIZED',F10.5)", t.computed,
                   t.theoretical);
        else if (icomp == 3)
            fwrite(iw, "(1X,'CALCULATED',F10.5,' (THEOR= ',F10.5,')  ESCAPED',F10.5,' FINAL',F10.5)", t.computed,
                   t.theoretical, t.escaped, t.renormalised);
        else
            fwrite(iw, "(1X,'CALCULATED ',F10.5,' THEORETICAL ',F10.5,' RENORMALIZED',F10.5)", t.computed,
                   t.theoretical, t.renormalised);
        lwrite(iw, std::string(38, '-'));
    }
}

}  // namespace korvid
