// The localisation driver after a wave function, the Boys and population localisation of every
// spin, and the mask of orbital pairs that may not mix.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/fccwfn.h"
#include "core/records/local.h"
#include "core/records/mcscf.h"
#include "core/records/optloc.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "properties/edcomp.h"
#include "properties/local.h"
#include "properties/local_internal.h"
#include "properties/off_forms.h"
#include "properties/orient.h"
#include "properties/work.h"
#include "integrals/integrals.h"
#include "input/symmetry.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// The orbitals of the localized set, as they go to the punch file. A UHF group holds the alpha
// orbitals followed by the beta ones; it is closed once, whatever becomes of the beta sweeps.
struct PunchGroup {
    bool open = false;
    void put(int ispin, int selector, const double* lmo, int nocc, int num) {
        if (!master()) return;
        const bool uhf = WFNOPT.scftyp == "UHF";
        const int ip = IOFILE.ip;
        if (ispin == 1) {
            fwrite(ip, "(A)", selector == 1 ? "BOYS LOCALIZED ORBITALS" : "PIPEK-MEZEY POPULATION LOCALIZED ORBITALS");
            fwrite(ip, "(A)", " $VEC");
            pusql(lmo, nocc, num, num);
            if (uhf)
                open = true;
            else
                fwrite(ip, "(A)", " $END");
        } else if (open) {
            pusql(lmo, nocc, num, num);
            close();
        }
    }
    void close() {
        if (open && master()) fwrite(IOFILE.ip, "(A)", " $END");
        open = false;
    }
};

}  // namespace

void lmofrz(int nout, int ispin, int ncore, int nclosed, int nocc, int32_t* mask, int32_t* label, int num) {
    const int ncd = ncore + nclosed;
    std::fill(mask, mask + int64_t(nocc) * nocc, 0);
    auto bar = [&](int i, int j) {  // 0-based
        mask[i + int64_t(j) * nocc] = 1;
        mask[j + int64_t(i) * nocc] = 1;
    };
    const int32_t* out = ispin == 1 ? OPTLOC.moouta.data() : OPTLOC.mooutb.data();
    for (int n = 1; n <= nout; ++n) {
        const int k = out[n] - 1;
        for (int j = 0; j < nocc; ++j) bar(k, j);
    }
    for (int i = 0; i < ncd; ++i)
        for (int j = ncd; j < nocc; ++j) bar(i, j);
    // ORMAS-MCSCF: the energy changes when an orbital moves to another space, unless ORMFUL asks
    // for the mixing anyway.
    if (WFNOPT.scftyp == "MCSCF" && MCINP.cistep == "ORMAS" && ORNTMO.ormful == 0) {
        std::vector<int> space(size_t(std::max(nocc, 0)), 1);
        for (int s = 1; s <= FCCWFN.nspace; ++s)
            for (int k = FCCWFN.mstart[size_t(s)]; k <= nocc; ++k)
                if (k > ncd) space[size_t(k - 1)] = s + 1;
        for (int i = 0; i < nocc; ++i)
            for (int j = 0; j < i; ++j)
                if (space[size_t(i)] != space[size_t(j)]) bar(i, j);
    }
    if (OPTLOC.symloc == 0) return;
    if (SYMFLG.labels == 0 || CTLOPT.noso != 0) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/1X,55(1H*),/,1X,'YOUR GROUP DOES NOT SUPPORT ORBITAL SYMMETRY LABELS.',/,1X,"
                   "'-SYMLOC- OPTION IS DEACTIVATED.  MAXIMUM LOCALIZATION',/,1X,"
                   "'CONSISTENT WITH WAVEFUNCTION INVARIANCE WILL BE DONE.',/,1X,55(1H*))");
        return;
    }
    std::vector<double> words(num);
    daread(IOFILE.idaf, IOFILE.dir(), words.data(), num, ispin == 1 ? 255 : 256, 1);
    // Species and component of each orbital. A degenerate set counts its partners 1..D; a new
    // species starts a new count, so sets of different dimension may follow each other.
    std::vector<Lab4> lab(nocc);
    for (int i = 0; i < nocc; ++i) std::memcpy(lab[i].c, &words[i], 4);
    int prev = 0;
    for (int i = 0; i < nocc; ++i) {
        int dim = 1;
        for (int r = 1; r <= SYMBLK.nirred; ++r)
            if (SYMQMT.label[r] == lab[i]) {
                dim = std::max(SYMQMT.dim[r], 1);
                break;
            }
        if (dim == 1)
            label[i] = 0;
        else
            label[i] = (i > 0 && lab[i - 1] == lab[i] && prev > 0 && prev < dim) ? prev + 1 : 1;
        prev = label[i];
    }
    for (int i = 0; i < nocc; ++i)
        for (int j = 0; j < i; ++j)
            if (!(lab[i] == lab[j]) || label[i] != label[j]) bar(i, j);
}

bool lmoloc(int selector) {
    const int iw = IOFILE.iw;
    const bool talk = master() && OUTPUT.nprint != -23;
    const bool uhf = WFNOPT.scftyp == "UHF";
    const int num = INFOA.num, nat = INFOA.nat;
    if (talk) {
        if (selector == 1)
            fwrite(iw,
                   "(/10X,25(1H-),/,10X,'BOYS ORBITAL LOCALIZATION',/,10X,25(1H-),/,"
                   "10X,'J.M.FOSTER, S.F.BOYS  REV.MOD.PHYS. 32, 300 (1960)',/,"
                   "10X,'S.F.BOYS, IN QUANTUM THEORY OF ATOMS, MOLECULES AND THE SOLID STATE, 253 (1966)')");
        else
            fwrite(iw,
                   "(/10X,53(1H-),/,10X,'MOLECULAR ORBITALS LOCALIZED BY THE POPULATION METHOD',/,10X,53(1H-),/,"
                   "10X,'J.PIPEK, P.G.MEZEY  J.CHEM.PHYS. 90, 4916 (1989)')");
    }
    bool all = true;
    PunchGroup punch;
    for (int ispin = 1; ispin <= (uhf ? 2 : 1); ++ispin) {
        if (uhf && master())
            fwrite(iw, "(/10X,'*****',A6,' ORBITAL LOCALIZATION *****')", ispin == 1 ? " ALPHA" : "* BETA");
        int ncore = 0, nclosed = 0, nopen = 0, nocc = 0;
        lmopsi(ispin, ncore, nclosed, nopen, nocc);
        const int k = selector == 1 ? 3 : nat;
        const int64_t words = loc::locwork_words(num, nocc, k);
        if (talk) fwrite(iw, "(/10X,'THIS LOCALIZATION REQUIRES',I10,' WORDS OF MEMORY.')", words);
        prop::PoolWork pool(words);
        if (RUNOPT.exetyp == "CHECK") continue;
        const loc::LocWork w = loc::locwork_carve(pool.first(), num, nocc, k);
        const int nout = ispin == 1 ? OPTLOC.nouta : OPTLOC.noutb;
        daread(IOFILE.idaf, IOFILE.dir(), w.v, int64_t(num) * num, ispin == 1 ? 15 : 19, 0);
        lmofrz(nout, ispin, ncore, nclosed, nocc, w.mask, w.list, num);
        if (talk) fwrite(iw, "(/10X,'THIS LOCALIZATION HAS',I4,' ORBITALS, OF WHICH',I4,' ARE FROZEN.')", nocc, nout);
        if (nocc - nout <= 0) {
            if (master())
                fwrite(iw,
                       "(/1X,'*** ERROR ***',/,1X,'THIS LOCALIZATION HAS NO ORBITALS TO LOCALIZE.',/,1X,"
                       "'PLEASE RECONSIDER YOUR FCORE/MOIN/MOOUT INPUT.')");
            abrt();
        }
        const bool ok =
            selector == 1 ? loc::boyloc(ispin, w, num, nocc, nout) : loc::poploc(ispin, w, num, nocc, nat, nout);
        if (!ok) {
            all = false;
            punch.close();
            continue;
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), w.lmo, int64_t(num) * num, ispin == 1 ? locrec::LMOA : locrec::LMOB, 0);
        punch.put(ispin, selector, w.lmo, nocc, num);
    }
    punch.close();
    if (talk) fwrite(iw, "(/1X,'...... END OF ORBITAL LOCALIZATION ......')");
    timit(1);
    return all;
}

namespace {

// The localized orbitals' CPHF runs right after the localisation and transforms over the
// canonical occupied orbitals of a closed-shell or high-spin wave function against all orbitals,
// from the same AO integrals (an Abelian group: no symmetry-free integrals made for it alone).
bool cphf_transformation_follows() {
    const Edcmp& e = EDCMP;
    const Word8& scf = WFNOPT.scftyp;
    if (!(e.poldcm || e.poldyn) || e.edcomp) return false;
    if (!e.poldyn && (POLNMP.polnum || e.polapp)) return false;
    if (!(scf == "RHF" || scf == "ROHF") || (scf == "RHF" && SCFLINKS.frz != 0)) return false;
    if (RUNOPT.exetyp == "CHECK" || RUNOPT.runtyp == "MOROKUMA") return false;
    return PKFIL.pk == 0 && abelpt();
}

}  // namespace

void lmox() {
    if (CTLOPT.loccod == 0) return;
    // The integral file the localisation leaves for the CPHF serves this run of lmox alone.
    struct Drop {
        ~Drop() { SHARED_CPHF_INTEGRALS = SharedCphfIntegrals{}; }
    } drop;
    lmo_mcscf_lists();
    bool have = true;
    if (CTLOPT.loccod == 1 || CTLOPT.loccod == 3)
        have = lmoloc(CTLOPT.loccod);
    else if (CTLOPT.loccod == 2) {
        SHARED_CPHF_INTEGRALS = SharedCphfIntegrals{};
        SHARED_CPHF_INTEGRALS.wanted = cphf_transformation_follows();
        loceng();
        SHARED_CPHF_INTEGRALS.wanted = false;
    }
    if (RUNOPT.runtyp == "MOROKUMA" && morokuma_stage_off() <= 2) return;
    Edcmp& e = EDCMP;
    const bool wanted =
        e.moidon || e.edcomp || e.dipdcm || e.qaddcm || e.poldcm || e.poldyn || (ORNTMO.orient && CTLOPT.loccod == 2);
    if (!wanted) return;
    if (!have) {
        if (master())
            fwrite(IOFILE.iw, "(/1X,'THE LOCALIZATION GAVE NO LOCALIZED ORBITALS: ITS ANALYSES ARE SKIPPED.')");
        return;
    }
    // The charge distributions need their atoms, and the quadrupoles their centroids.
    if (e.moidon || e.dipdcm || e.qaddcm) moidm();
    if (e.edcomp) edcmpm();
    if (e.dipdcm || e.qaddcm) diplmm();
    if (e.qaddcm) quadmm();
    if (e.poldyn) POLNMP.polnum = 0;
    if (e.poldcm || e.poldyn) {
        if (WFNOPT.scftyp == "RHF") {
            moidm();
            diplmm();
        }
        if (POLNMP.polnum) {
            if (!LOCAL_POLAR_STEPS.polnmm) polnmm_off();
            LOCAL_POLAR_STEPS.polnmm();
        } else {
            if (!LOCAL_POLAR_STEPS.lpolx) lpolx_off();
            LOCAL_POLAR_STEPS.lpolx();
        }
    }
    if (ORNTMO.orient && CTLOPT.loccod == 2) dirlmo();
}

}  // namespace korvid
