// RUNTYP=BONDANAL: the bonding of an RHF molecule over its valence space (the occupied valence
// orbitals and the valence virtual orbitals), from the SCF density or from a determinant CI of
// that space, analysed over the oriented quasi-atomic orbitals of an Edmiston-Ruedenberg
// localisation.
#include "properties/bndana.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci_internal.h"
#include "ci/ormas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/fccwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "properties/local.h"
#include "properties/orient.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Runs the bonding analysis from input to orientation. bndanx reads the density choice, runs the
// energy, and for CISD, CISDT or CISDTQ has valence_ci fill the determinant and ORMAS records
// before the CI is run over the valence space. The orbitals are then localised, bndanaden turns
// the density into the localised basis, and dirlmo follows. The steps pass their data through
// shared records and numbered file records, so their order is fixed: the density needs the
// rotation, and the transformed density has to be on file before dirlmo is called.
bool master() { return PAR.maswrk != 0; }

const char* const kDens[5] = {"SCF", "CISD", "CISDT", "CISDTQ", "ORMAS"};

// The groups the determinant code has, with the exponent of their table size and the label of
// their totally symmetric representation.
struct DetGroup {
    const char* name;
    int lfant;
    const char* first;
};
// The name is compared with the result of det_default_group. On a match the label and the
// generator count are taken from here; without one, both keep their earlier values. A D2H entry of
// 3 stands for 2^3 = 8 representations.
constexpr DetGroup kGroups[8] = {{"C1", 1, "A"}, {"CI", 1, "AG"},  {"CS", 1, "A'"},  {"C2", 1, "A"},
                                 {"D2", 2, "A"}, {"C2V", 2, "A1"}, {"C2H", 2, "AG"}, {"D2H", 3, "AG"}};

// The determinant-CI definition of a valence CI of excitation level k, as the determinant input
// would leave it, and the two ORMAS spaces: occupied valence orbitals, then valence virtuals.
void valence_ci(int k, int ncore, int nact, int nvalocc, int nvvo, int nactel) {
    // Electrons are split by the multiplicity: for a triplet with 10 active electrons sz = 1 and
    // unpaired = 2, so nbeact = (10 - 2) / 2 = 4 and nalact = 6. The small addend keeps the
    // truncation to int from dropping a unit through rounding.
    Detwfn& d = DETWFN;
    d.ncore = d.ncstr = ncore;
    d.nact = nact;
    d.norbst = ncore + nact;
    d.sz = (INFOA.mul - 1) / 2.0;
    d.spinmu = d.sz;
    const int unpaired = int(2.0 * d.sz + 0.0001);
    d.nbeact = (nactel - unpaired) / 2;
    d.nalact = d.nbeact + unpaired;
    d.group = det_default_group();
    d.istsym = 1;
    for (const DetGroup& g : kGroups)
        if (d.group == g.name) {
            d.stlabl = Word8(g.first);
            d.ngen = g.lfant;
        }
    d.nstate = d.nstart = d.iroot = 1;
    d.pures = 1;
    d.nhgss = 300;
    d.itermx = 100;
    d.maxexp = 10;
    d.cvgtol = 1.0e-6;
    d.prttol = 0.05;
    d.wstate.fill(0.0);
    d.wstate[1] = 1.0;
    d.nflgdm.fill(0);
    d.nflgdm[1] = 1;
    d.avglst.fill(0);
    d.avglst[1] = 1;
    DETPAR.clobbr = 0;
    DETPAR.analys = 0;

    Fccwfn& f = FCCWFN;
    // Limiting the electrons in each space is what sets the excitation level. With k = 2 and 10
    // electrons the occupied space holds 8 to 10 and the virtual space 0 to 2, so at most two
    // electrons leave the occupied orbitals.
    f.nspace = 2;
    f.mstart.fill(0), f.norbsp.fill(0), f.mine.fill(0), f.maxe.fill(0);
    f.mstart[1] = ncore + 1;
    f.norbsp[1] = nvalocc;
    f.mine[1] = nactel - k;
    f.maxe[1] = nactel;
    // The occupied valence orbitals end at na, since ncore + nvalocc = na, so the virtual space
    // starts directly after them. The third start marks one past the last active orbital.
    f.mstart[2] = INFOA.na + 1;
    f.norbsp[2] = nvvo;
    f.mine[2] = 0;
    f.maxe[2] = k;
    f.mstart[3] = INFOA.na + nvvo + 1;
    f.fdirct = 1;
    f.qcorr = 0;
    // The tables count from 1, so each array is passed from its second element. The spin counts
    // must be set by now, as they go into this call.
    fccheck(IOFILE.iw, false, 2, f.norbsp.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, f.mina.data() + 1,
            f.maxa.data() + 1, f.minb.data() + 1, f.maxb.data() + 1, d.nalact, d.nbeact);
}

}  // namespace

void bndanaden(const Word8& dens, double* d, double* out, double* t, double* work, int nact, int64_t npair,
               int nvalocc) {
    // A check run still writes record 285, as zeros and at full length, without reading the
    // rotation or the CI density.
    if (RUNOPT.exetyp == "CHECK") {
        std::fill(out, out + npair, 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), out, npair, 285, 0);
        return;
    }
    daread(IOFILE.idaf, IOFILE.dir(), t, int64_t(nact) * nact, locrec::ROTA, 0);
    // The SCF density is diagonal over the valence orbitals, with 2 for each occupied one. For
    // nact = 3 and nvalocc = 2 the packed triangle is 2, 0, 2, 0, 0, 0. It assumes that the
    // occupied orbitals come first in the active space.
    if (dens == "SCF") {
        std::fill(d, d + npair, 0.0);
        for (int i = 1; i <= nvalocc; ++i) d[orient::ltpos(i, i) - 1] = 2.0;
    } else {
        daread(IOFILE.idaf, IOFILE.dir(), d, npair, 320, 0);
    }
    std::vector<double> wrk(size_t(nact) * nact);
    (void)work;
    // Both d and out are packed lower triangles, while the rotation t and the scratch array are
    // full nact x nact matrices.
    tftri(out, d, t, wrk.data(), nact, nact, nact);
    dawrit(IOFILE.idaf, IOFILE.dir(), out, npair, 285, 0);
}

void bndanx() {
    const int iw = IOFILE.iw;
    const bool m = master();
    // CISD stands when the input group does not name a density.
    Word8 dens("CISD");
    {
        static const Word8 names[1] = {"DENS"};
        const int32_t types[1] = {NAMEIO_TEXT8};
        void* const vars[1] = {&dens};
        if (nameio(IOFILE.ir, Word8("BNDANA"), 1, names, types, vars) == 2) {
            if (m) fwrite(iw, "(1X,'ERROR READING $BNDANA GROUP, TRY AGAIN')");
            abrt();
        }
    }
    // DENS=ORMAS is valid only together with CITYP=ORMAS, because its CI comes from the user's own
    // input and runs as part of the energy step. Other combinations print the extra hint and then
    // stop with the general message.
    const bool ormas = WFNOPT.cityp == "ORMAS";
    bool valid = dens == "SCF" || dens == "CISD" || dens == "CISDT" || dens == "CISDTQ" || (dens == "ORMAS" && ormas);
    if (dens == "ORMAS" && !ormas && m)
        fwrite(iw,
               "(1X,'*** ERROR ***',/,1X,'THE USE OF DENS=ORMAS REQUIRES CITYP=ORMAS, AS WELL',/,1X,"
               "'AS $CIDET AND $ORMAS INPUT GROUPS TO DEFINE THE CI.')");
    if (!valid) {
        if (m)
            fwrite(iw, "(1X,'INVALID CHOICE FOR DENSITY MATRIX=',A8,/,1X,'PLEASE CHOOSE ONLY FROM: ',A8,4(',',A8),'.')",
                   dens.str(), Word8(kDens[0]).str(), Word8(kDens[1]).str(), Word8(kDens[2]).str(),
                   Word8(kDens[3]).str(), Word8(kDens[4]).str());
        abrt();
    }
    // Recorded before the energy run, so that the choice is already visible while energx works.
    VVOPAR.bondanal = dens;

    DRIVER_STEPS.energx();
    const int ncore = numcor();
    const int na = INFOA.na, nb = INFOA.nb;
    // A check run forms no valence virtual orbitals, but plans the CI over them.
    if (RUNOPT.exetyp == "CHECK") VVOPAR.nvvo = vvo_count(na);
    const int nvvo = VVOPAR.nvvo;
    // With na = nb = 5, one core orbital and two valence virtuals there are 4 occupied valence
    // orbitals, 6 active orbitals and 5 + 5 - 2 = 8 active electrons. nvvo is read after energx,
    // since that run forms the virtuals.
    const int nvalocc = na - ncore, nact = nvalocc + nvvo, nactel = na + nb - 2 * ncore;
    if (m) {
        const std::string d6 = dens.str().substr(0, 6);
        fwrite(iw,
               "(/,5X,24(1H=),/,5X,'BONDING ANALYSIS DETAILS',/,5X,24(1H=),/,1X,'THE ANALYSIS WILL BE BASED ON ',A8,"
               "' LOCALIZATION OF ',A8,' ORBITALS,',/,1X,'WHICH COMPRISE',I5,' OCCUPIED VALENCE AND',I5,"
               "' VIRTUAL VALENCE ORBITALS,',/,1X,'USING A DENSITY MATRIX OBTAINED AT THE ',A6,' LEVEL.')",
               selector_name(CTLOPT.loccod), WFNOPT.scftyp.str(), nvalocc, nvvo, d6);
    }
    if (dens == "SCF" && m)
        fwrite(iw, "(/,1X,'USING THE SIMPLISTIC SCF LEVEL DENSITY IS NOT AS',' REVEALING AS A CI DENSITY.')");
    if (dens == "ORMAS" && m)
        fwrite(iw, "(/,1X,'THE CUSTOMIZED CI COMPUTATION IS ALREADY FINISHED,',' AFTER THE SCF CONVERGED.')");
    // Only these three levels run a CI here. SCF needs none, and for ORMAS the CI was done within
    // the energy run.
    if (dens == "CISD" || dens == "CISDT" || dens == "CISDTQ") {
        const int k = dens == "CISD" ? 2 : dens == "CISDT" ? 3 : 4;
        valence_ci(k, ncore, nact, nvalocc, nvvo, nactel);
        if (m)
            fwrite(iw,
                   "(/,1X,'PERFORMING THE CI CALCULATION AT EXCITATION',' LEVEL',I2,', USING ORMAS,',/,1X,'WITH',I5,"
                   "' CHEMICAL CORE AND',I5,' VALENCE ORBITALS',' (OCC=',I5,', VIRT=',I5,'),',/,1X,"
                   "'CORRELATING ALL',I5,' VALENCE ELECTRONS.')",
                   k, ncore, nact, nvalocc, nvvo, nactel);
        // The transformation of a group that is not Abelian needs the integrals over all operations.
        if (!PAR.goparr() && OPTSCF.dirscf == 0 && !abelpt()) {
            if (m)
                fwrite(iw,
                       "(/,1X,'REGENERATING AO INTEGRALS WITHOUT EXPLOITING POINT',' GROUP SYMMETRY',/,1X,"
                       "'FOR USE BY THE NON-ABELIAN GROUP INTEGRAL',' TRANSFORMATION')");
            // Symmetry is switched off just around the integral step and restored at once, so that
            // the CI and the localisation see the group again.
            symoff();
            jandk();
            symon();
        }
        {
            std::vector<int32_t> irr;
            // A check run classifies the orbitals in C1, where there is a single representation,
            // whatever group the CI is planned in.
            std::vector<Lab4> lab;
            det_orbital_irreps(RUNOPT.exetyp == "CHECK" ? Word8("C1") : DETWFN.group, irr, lab, false);
        }
        int32_t nrnfg[16] = {1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        int32_t npflg[10] = {};
        ordet(nrnfg, npflg);
    }

    // The localisation has to precede bndanaden, which reads the rotation from file.
    lmox();
    {
        const int64_t npair = int64_t(nact) * (nact + 1) / 2;
        // The sizes follow nact: 6 active orbitals need 6 * 7 / 2 = 21 packed words for each
        // density and 36 for the rotation.
        std::vector<double> d(static_cast<size_t>(npair)), out(d.size()), t(static_cast<size_t>(nact) * nact),
            work(static_cast<size_t>(nact));
        bndanaden(dens, d.data(), out.data(), t.data(), work.data(), nact, npair, nvalocc);
    }
    dirlmo();
}

}  // namespace korvid
