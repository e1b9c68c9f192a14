// The $LOCAL group: defaults, the reader, the checks against the wave function, the lists of
// orbitals kept out of the localisation, and the parameter block.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"
#include "core/records/local.h"
#include "core/records/mcscf.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "properties/local.h"
#include "properties/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// The imaginary frequencies of a fragment-potential run: 0.3 (1+t)/(1-t) at the nodes t of
// 12-point Gauss-Legendre quadrature.
constexpr std::array<double, 12> kMakefpFreq = {0.002791642925469761, 0.015106644820649056, 0.03900169130663191,
                                                0.07799610240637378,  0.13865052123704474,  0.23322270336224604,
                                                0.38589725057860363,  0.6491140400845008,   1.1539038134378017,
                                                2.307592234716658,    5.957643213864424,    32.239080141259585};

}  // namespace

const char* selector_name(int s) {
    switch (s) {
        case 1:
            return "BOYS";
        case 2:
            return "RUEDNBRG";
        case 3:
            return "POP";
        default:
            return "NONE";
    }
}

namespace {

// Reports entries of an orbital list outside 1..nocc or given twice; returns the count.
int check_list(const char* name, const int32_t* list, int n, int nocc) {
    int nerr = 0;
    std::vector<char> seen(size_t(std::max(nocc, 0)) + 1, 0);
    for (int i = 1; i <= n; ++i) {
        const int k = list[i];
        if (k < 1 || k > nocc) {
            if (master())
                fwrite(IOFILE.iw, "(1X,'ERROR! ',A,'(',I4,')=',I6,' IS NOT ONE OF THE',I5,' ORBITALS TO LOCALIZE')",
                       name, i, k, nocc);
            ++nerr;
        } else if (seen[k]) {
            if (master()) fwrite(IOFILE.iw, "(1X,'ERROR! ',A,'(',I4,')=',I6,' IS GIVEN TWICE')", name, i, k);
            ++nerr;
        } else {
            seen[k] = 1;
        }
    }
    return nerr;
}

// The orbitals to localise turned into the orbitals kept out, in increasing order.
void complement(const int32_t* moin, int nin, int nocc, int32_t& nout, int32_t* moout) {
    std::vector<char> in(size_t(nocc) + 1, 0);
    for (int i = 1; i <= nin; ++i) in[moin[i]] = 1;
    nout = 0;
    for (int k = 1; k <= nocc; ++k)
        if (!in[k]) moout[++nout] = k;
}

void print_list(const char* head, const int32_t* list, int n) {
    if (n <= 0) return;
    fwrite(IOFILE.iw, std::string("(10X,'") + head + "',12I5,/,(20X,12I5))", std::span<const int32_t>(list + 1, n));
}

}  // namespace

void lmopsi(int ispin, int& ncore, int& nclosed, int& nopen, int& nocc) {
    const Word8& scftyp = WFNOPT.scftyp;
    const int na = INFOA.na, nb = INFOA.nb;
    ncore = numcor();
    nclosed = nopen = 0;
    if (scftyp == "RHF") {
        if (VVOPAR.vvos <= 0) {
            nclosed = na - ncore;
        } else if (RUNOPT.runtyp == "BONDANAL") {
            nclosed = na + VVOPAR.nvvo - ncore;
        } else {
            nclosed = na - ncore;
            nopen = VVOPAR.nvvo;
        }
    } else if (scftyp == "UHF") {
        nclosed = (ispin == 2 ? nb : na) - ncore;
    } else if (scftyp == "ROHF") {
        nclosed = nb - ncore;
        nopen = na - nb;
    } else if (scftyp == "MCSCF") {
        const Word8& cistep = MCINP.cistep;
        if (cistep == "ZEDET" || cistep == "ORMAS" || cistep == "GENCI") {
            nclosed = DETWFN.ncore - ncore;
            nopen = DETWFN.nact;
        } else if (cistep == "GUGA") {
            const Gugwfn& g = GUGWFN;
            nclosed = g.nmcc - ncore;
            nopen = g.ndoc + g.naos + g.nbos + g.nalp + g.nval;
        }
    }
    nocc = ncore + nclosed + nopen;
}

namespace {

// What the orbital lists need from the input until the wave function knows its orbital counts.
struct PendingLists {
    bool on = false;
    int32_t nina = 0, ninb = 0;
    std::array<int32_t, 51> moina{}, moinb{};
};
PendingLists PENDING;

// The chemical cores kept out, the orbitals to localise turned into orbitals kept out, and the
// checks of every list against the orbital counts of the wave function.
void orbital_lists(bool cores, bool lists, int32_t nina, const std::array<int32_t, 51>& moina, int32_t ninb,
                   const std::array<int32_t, 51>& moinb) {
    const int iw = IOFILE.iw;
    Optloc& o = OPTLOC;
    Edcmp& e = EDCMP;
    const bool uhf = WFNOPT.scftyp == "UHF";
    int ncore = 0, nclosed = 0, nopen = 0, nocca = 0, noccb = 0;
    lmopsi(1, ncore, nclosed, nopen, nocca);
    if (uhf) lmopsi(2, ncore, nclosed, nopen, noccb);

    // Chemical cores kept out.
    int nerr = 0;
    if (cores && o.fcore != 0) {
        auto clash = [&](int32_t given, const char* what) {
            if (given <= 0) return;
            if (master()) fwrite(iw, "(1X,'ERROR!  FCORE IS INCOMPATIBLE WITH ',A5)", what);
            ++nerr;
        };
        clash(nina, "NINA ");
        clash(o.nouta, "NOUTA");
        lmopsi(1, ncore, nclosed, nopen, nocca);
        o.nouta = ncore;
        for (int i = 1; i <= o.nouta; ++i) o.moouta[i] = i;
        if (uhf) {
            clash(ninb, "NINB ");
            clash(o.noutb, "NOUTB");
            lmopsi(2, ncore, nclosed, nopen, noccb);
            o.noutb = ncore;
            for (int i = 1; i <= o.noutb; ++i) o.mooutb[i] = i;
        }
        if (nerr > 0) abrt();
    }
    if (!lists) return;

    // Orbitals to localise turned into orbitals kept out.
    auto take_in = [&](int32_t nin, const std::array<int32_t, 51>& moin, int32_t& nout, std::vector<int32_t>& moout,
                       int nocc, const char* win, const char* wout, const char* wlist) {
        if (nin <= 0) return;
        if (nout > 0) {
            if (master()) fwrite(iw, "(1X,'ERROR! ',A4,' AND ',A5,' ARE MUTUALLY EXCLUSIVE')", win, wout);
            ++nerr;
        }
        // The list holds 50 numbers, and no more orbitals exist than the localisation has.
        const int most = std::min(nocc, 50);
        if (nin > most) {
            if (master())
                fwrite(iw, "(1X,'ERROR! ',A4,'=',I6,' EXCEEDS THE',I5,' ORBITALS THAT ',A,' CAN NAME')", win, nin, most,
                       wlist);
            ++nerr;
            return;
        }
        const int bad = check_list(wlist, moin.data(), nin, nocc);
        nerr += bad;
        if (bad == 0) complement(moin.data(), nin, nocc, nout, moout.data());
    };
    take_in(nina, moina, o.nouta, o.moouta, nocca, "NINA", "NOUTA", "MOINA");
    if (uhf) take_in(ninb, moinb, o.noutb, o.mooutb, noccb, "NINB", "NOUTB", "MOINB");
    if (nerr > 0) abrt();

    // Lists given directly, and the identification overrides, must stay inside their tables.
    auto given_out = [&](int32_t nout, const std::vector<int32_t>& moout, int nocc, const char* wout,
                         const char* wlist) {
        if (nout < 0 || nout > nocc) {
            if (master())
                fwrite(iw, "(1X,'ERROR! ',A5,'=',I6,' IS OUTSIDE 0 TO THE',I5,' ORBITALS OF THE LOCALIZATION')", wout,
                       nout, nocc);
            ++nerr;
            return;
        }
        nerr += check_list(wlist, moout.data(), nout, nocc);
    };
    given_out(o.nouta, o.moouta, nocca, "NOUTA", "MOOUTA");
    if (uhf) given_out(o.noutb, o.mooutb, noccb, "NOUTB", "MOOUTB");
    const int nlmo = std::min(INFOA.na, MXLCD);
    for (int k = 1; k <= MXLCD; ++k) {
        const int slot = e.ijmo[2 * k - 1], lmo = e.ijmo[2 * k];
        if ((e.moij[k] > 0 || e.zij[k] >= 0.0) && (slot < 1 || slot > MXLCDAT || lmo < 1 || lmo > nlmo)) {
            if (master())
                fwrite(iw, "(1X,'ERROR! IJMO(',I4,')=',2I6,' IS NOT AN ATOM SLOT 1-5 OF AN LMO 1-',I3)", 2 * k - 1,
                       slot, lmo, nlmo);
            ++nerr;
        }
        if (e.moij[k] > INFOA.nat) {
            if (master()) fwrite(iw, "(1X,'ERROR! MOIJ(',I3,')=',I6,' IS NOT AN ATOM OF THE MOLECULE')", k, e.moij[k]);
            ++nerr;
        }
        if (e.nmoij[k] > MXLCDAT) {
            if (master()) fwrite(iw, "(1X,'ERROR! NMOIJ(',I3,')=',I6,' EXCEEDS THE 5 ATOMS OF AN LMO')", k, e.nmoij[k]);
            ++nerr;
        }
    }
    if (nerr > 0) abrt();

}

}  // namespace

void lmoinp() {
    const int iw = IOFILE.iw;
    const int32_t selector = CTLOPT.loccod;
    PENDING = PendingLists{};
    if (selector == 0 && efp_buffer_orbitals_off() == 0) return;
    const Word8& scftyp = WFNOPT.scftyp;
    const bool uhf = scftyp == "UHF";
    if (WFNOPT.cityp == "GUGA" || scftyp == "GVB") {
        if (master()) fwrite(iw, "(/1X,'ERROR! LOCALIZATION DOES NOT WORK WITH SCFTYP=',A8)", scftyp);
        abrt();
    }

    // Defaults, all of them at every call.
    Optloc& o = OPTLOC;
    Edcmp& e = EDCMP;
    const bool makefp = RUNOPT.runtyp == "MAKEFP";
    o.nouta = o.noutb = 0;
    std::fill(o.moouta.begin(), o.moouta.end(), 0);
    std::fill(o.mooutb.begin(), o.mooutb.end(), 0);
    int32_t nina = 0, ninb = 0;
    std::array<int32_t, 51> moina{}, moinb{};
    o.cvgloc = 1.0e-6;
    o.maxloc = 250;
    int32_t prtloc = 0, fcore = 1, symloc = 0;
    e.ijmo.fill(0);
    e.zij.fill(-1.0);
    e.moij.fill(0);
    e.nmoij.fill(-1);
    e.iprot.fill(0);
    e.moidon = e.edcomp = e.dipdcm = e.deprnt = e.qaddcm = e.zdo = 0;
    e.poldcm = makefp ? 1 : 0;
    e.polang = 1;
    e.polapp = 0;
    e.kmidpt = 1;
    e.poldyn = makefp ? 1 : 0;
    if (makefp) {
        std::copy(kMakefpFreq.begin(), kMakefpFreq.end(), e.dpfreq.begin() + 1);
        e.ndpfrq = 12;
    } else {
        e.dpfreq[1] = 0.0;
        e.ndpfrq = 1;
    }
    POLNMP.polnum = 0;
    NOPOL.nopatm.fill(0);
    NOPOL.kpoint.fill(0);
    NOPOL.nodens.fill(0);
    ORNTMO.orient = ORNTMO.ormful = 0;
    LOCHYP.vmtol = 0.15;
    LOCHYP.nprdtl = 2;

    // The keyword table: name, type code 10 n + t (n values accepted), variable.
    constexpr int32_t I = NAMEIO_INTEGER, L = NAMEIO_LOGICAL, R = NAMEIO_REAL8;
    const struct {
        const char* name;
        int32_t type;
        void* var;
    } keys[] = {
        {"NOUTA", I, &o.nouta},
        {"NOUTB", I, &o.noutb},
        {"MOOUTA", 81920 + I, &o.moouta[1]},
        {"MOOUTB", 81920 + I, &o.mooutb[1]},
        {"NINA", I, &nina},
        {"NINB", I, &ninb},
        {"MOINA", 500 + I, &moina[1]},
        {"MOINB", 500 + I, &moinb[1]},
        {"CVGLOC", R, &o.cvgloc},
        {"MAXLOC", I, &o.maxloc},
        {"PRTLOC", L, &prtloc},
        {"FCORE", L, &fcore},
        {"SYMLOC", L, &symloc},
        {"IJMO", 10000 + I, &e.ijmo[1]},
        {"ZIJ", 5000 + R, &e.zij[1]},
        {"MOIDON", L, &e.moidon},
        {"EDCOMP", L, &e.edcomp},
        {"DIPDCM", L, &e.dipdcm},
        {"MOIJ", 5000 + I, &e.moij[1]},
        {"NMOIJ", 5000 + I, &e.nmoij[1]},
        {"IPROT", 50 + I, &e.iprot[1]},
        {"DEPRNT", L, &e.deprnt},
        {"QADDCM", L, &e.qaddcm},
        {"ZDO", L, &e.zdo},
        {"POLDCM", L, &e.poldcm},
        {"POLANG", L, &e.polang},
        {"POLNUM", L, &POLNMP.polnum},
        {"POLAPP", L, &e.polapp},
        {"NOPATM", 1000 + I, &NOPOL.nopatm[1]},
        {"KPOINT", 100 + I, &NOPOL.kpoint[1]},
        {"KMIDPT", L, &e.kmidpt},
        {"ORIENT", L, &ORNTMO.orient},
        {"NODENS", 5000 + I, &NOPOL.nodens[1]},
        {"ORMFUL", L, &ORNTMO.ormful},
        {"POLDYN", L, &e.poldyn},
        {"DPFREQ", 500 + R, &e.dpfreq[1]},
        {"NDPFRQ", I, &e.ndpfrq},
        {"VMTOL", R, &LOCHYP.vmtol},
        {"NPRDTL", I, &LOCHYP.nprdtl},
    };
    constexpr int n = int(sizeof keys / sizeof keys[0]);
    Word8 names[n];
    int32_t types[n];
    void* vars[n];
    for (int k = 0; k < n; ++k) names[k] = Word8(keys[k].name), types[k] = keys[k].type, vars[k] = keys[k].var;
    const int status = nameio(IOFILE.ir, Word8("LOCAL"), n, names, types, vars);
    if (status == 2) {
        if (master()) fwrite(iw, "(/1X,'ERROR! YOUR $LOCAL INPUT IS INCORRECT')");
        abrt();
    }
    if (!keyword_in_range("LOCAL", "MAXLOC", o.maxloc, 1, INT32_MAX)) abrt();
    if (e.edcomp != 0 && !(scftyp == "RHF" || scftyp == "ROHF")) {
        if (master()) fwrite(iw, "(/1X,'ERROR! EDCOMP ONLY WORKS FOR SCFTYP=RHF/ROHF')");
        abrt();
    }
    if (!(scftyp == "MCSCF" && selector == 2)) ORNTMO.orient = 0;
    if (!uhf) o.noutb = ninb = 0;
    o.prtloc = (prtloc != 0 || e.edcomp != 0) ? 1 : 0;
    o.symloc = symloc != 0 ? 1 : 0;
    if (e.edcomp != 0) fcore = 0;
    o.fcore = fcore != 0 ? 1 : 0;
    e.nprot = 0;
    for (int i = 1; i <= 5; ++i)
        if (e.iprot[i] != 0) ++e.nprot;

    // An MCSCF wave function has its orbital counts once its CI input is read, in the run.
    if (scftyp == "MCSCF") {
        PENDING.on = true;
        PENDING.nina = nina, PENDING.ninb = ninb, PENDING.moina = moina, PENDING.moinb = moinb;
    }
    orbital_lists(true, !PENDING.on, nina, moina, ninb, moinb);

    if (master() && OUTPUT.nprint != -23) {
        fwrite(iw, "(/,10X,29(1H-),/,10X,'LOCALIZATION INPUT PARAMETERS',/,10X,29(1H-))");
        fwrite(iw, "(10X,' LOCAL=',A8,5X,' NOUTA=',I8)", Word8(selector_name(selector)), o.nouta);
        fwrite(iw, "(10X,'PRTLOC=',L8,5X,' NOUTB=',I8)", prtloc != 0, o.noutb);
        fwrite(iw, "(10X,'MAXLOC=',I8,5X,'CVGLOC=',E8.2)", o.maxloc, o.cvgloc);
        fwrite(iw, "(10X,' FCORE=',L8,5X,'SYMLOC=',L8)", o.fcore != 0, o.symloc != 0);
        fwrite(iw, "(10X,'MOIDON=',L8,5X,'EDCOMP=',L8)", e.moidon != 0, e.edcomp != 0);
        fwrite(iw, "(10X,'DIPDCM=',L8,5X,' NPROT=',I8)", e.dipdcm != 0, e.nprot);
        fwrite(iw, "(10X,'QADDCM=',L8,5X,'DEPRNT=',L8)", e.qaddcm != 0, e.deprnt != 0);
        fwrite(iw, "(10X,'POLNUM=',L8,5X,'ORIENT=',L8)", POLNMP.polnum != 0, ORNTMO.orient != 0);
        fwrite(iw, "(10X,'POLDYN=',L8,5X,' VMTOL=',E8.2)", e.poldyn != 0, LOCHYP.vmtol);
        fwrite(iw, "(10X,'NPRDTL=',I8)", LOCHYP.nprdtl);
        if (scftyp == "MCSCF" && MCINP.cistep == "ORMAS")
            fwrite(iw, "(10X,'ORMAS-MCSCF FULL LOCALIZATION FLAG ORMFUL=',L1)", ORNTMO.ormful != 0);
        if (!PENDING.on) {
            print_list("MOOUTA =", o.moouta.data(), o.nouta);
            print_list("MOOUTB =", o.mooutb.data(), o.noutb);
        }
        print_list("IPROT  =", e.iprot.data(), e.nprot);
    }
}

void lmo_mcscf_lists() {
    if (!PENDING.on) return;
    PENDING.on = false;
    orbital_lists(false, true, PENDING.nina, PENDING.moina, PENDING.ninb, PENDING.moinb);
    if (master() && OUTPUT.nprint != -23) print_list("MOOUTA =", OPTLOC.moouta.data(), OPTLOC.nouta);
}

}  // namespace korvid
