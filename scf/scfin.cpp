// $SCF: defaults, consistency checks, the choice of converger, and the ROHF/GVB shell structure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "integrals/integrals.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// An unformatted message: the bare text after one blank.
void say(const char* text) {
    if (master()) fwrite(IOFILE.iw, "(1X,A)", text);
}

// Default couplings of the ROHF and GVB cases; false when no case applies.
bool default_coupling(Gvbwfn& g, bool rohf, int mul) {
    // The lists go in from element 1, and elements past their end keep what g holds. alpha and
    // beta are packed triangles over the shells, (1,1), (2,1), (2,2) and so on, with the core as
    // shell 1 when there is one.
    auto set = [&](std::initializer_list<double> f, std::initializer_list<double> a, std::initializer_list<double> b) {
        int k = 1;
        for (double x : f) g.f[k++] = x;
        k = 1;
        for (double x : a) g.alpha[k++] = x;
        k = 1;
        for (double x : b) g.beta[k++] = x;
    };
    // No F is given for ROHF: scfin moves these six numbers to SCFWFN.rocoef and then fills F,
    // ALPHA and BETA afresh.
    if (rohf) {
        set({}, {-0.5, 0.5, 1.5}, {1.5, 0.5, -0.5});
        return true;
    }
    const bool core = g.nco > 0;
    if (g.nseto == 0 && mul == 1) {
        set({1}, {2}, {-1});
        return true;
    }
    // One open electron. Its coupling to a core follows alpha = 2*f*f' = 2 * 1 * 0.5 = 1 and beta
    // = -f*f' = -0.5. Without a core the open shell becomes shell 1 and the core elements drop
    // out.
    if (g.nseto == 1 && g.no[1] == 1 && mul == 2) {
        if (core)
            set({1, 0.5}, {2, 1, 0.5}, {-1, -0.5, -0.5});
        else
            set({0.5}, {0.5}, {-0.5});
        return true;
    }
    // Two singly occupied shells. The singlet here and the triplet below differ in the open-shell
    // elements: with a core, beta(3,2) is +0.5 for the singlet and -0.5 for the triplet.
    if (g.nseto == 2 && g.no[1] == 1 && g.no[2] == 1 && mul == 1) {
        if (core)
            set({1, 0.5, 0.5}, {2, 1, 0, 1, 0.5, 0}, {-1, -0.5, 0, -0.5, 0.5, 0});
        else
            set({0.5, 0.5}, {0, 0.5, 0}, {0, 0.5, 0});
        return true;
    }
    if (g.nseto == 2 && g.no[1] == 1 && g.no[2] == 1 && mul == 3) {
        if (core)
            set({1, 0.5, 0.5}, {2, 1, 0.5, 1, 0.5, 0.5}, {-1, -0.5, -0.5, -0.5, -0.5, -0.5});
        else
            set({0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, -0.5, -0.5});
        return true;
    }
    return false;
}

}  // namespace

// Works in one pass: defaults, reading, checks, the option records, then the shell structure. Many
// inconsistencies are reported and counted in nerr, and the run stops at a later point, so one run
// can list several. abrt is called at once where going on would overrun an array or make no sense.
void scfin() {
    const int iw = IOFILE.iw;
    const int num = INFOA.num;
    int nerr = 0;
    auto error = [&](const char* text) {
        say(text);
        ++nerr;
    };

    // Defaults of every keyword; the records keep no state between calls.
    int32_t nconv = 0, npunch = 2, nco = 0, nseto = 0, npair = 0;
    double dmpcut = 0;
    std::array<int32_t, 10> no{};
    std::array<double, 24> cicoef{};
    for (int k = 0; k < 12; ++k) {
        cicoef[2 * k] = 0.9;
        cicoef[2 * k + 1] = -0.2;
    }
    Gvbwfn& g = GVBWFN;
    // The shell record is cleared before reading because the keyword table points straight into
    // its F, ALPHA and BETA. Clearing it later would lose the input.
    g = Gvbwfn{};
    int32_t diis = 0, maxdii = 10, extrap = 1, damp = 0, shift = 0, rstrct = 0, couple = 0, uhfnos = 0, mvoq = 0;
    int32_t dem = 0, dirscf = 0, fdiff = 1, vtscal = 0, maxvt = 20, soscf = 0, acavo = 0, vvos = 0, noconv = 0;
    double ethrsh = 0.5, demcut = 0.5, vtconv = 1.0e-06, scalf = 1.0, sogtol = 0.25, conv = 0.0, dirthr = 0, swdiis = 0;
    std::array<double, 6> pacavo{0, 0, 0, 0, 0, -1.0};
    std::array<int32_t, 4> npreo{1, num, 2, 1};
    VVOPAR.nvvo = 0;
    VIRIAL.iopt = 0;
    // Row offsets of the packed triangles: ia[3] = 3, so element (3,2) is number 5. ciexpr is
    // handed this table below.
    for (int i = 1; i <= num && i <= MXAO; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;

    // names, types and vars run in parallel. A new keyword needs an entry at the same position in
    // the three of them, and the count 39 raised here and in the nameio call.
    static const Word8 names[39] = {"NCONV", "NPUNCH", "NCO",    "NSETO",  "DMPCUT", "NPAIR",  "NO",     "CICOEF",
                                    "F",     "ALPHA",  "BETA",   "DIIS",   "ETHRSH", "MAXDII", "EXTRAP", "DAMP",
                                    "SHIFT", "RSTRCT", "COUPLE", "UHFNOS", "MVOQ",   "DEM",    "DEMCUT", "DIRSCF",
                                    "FDIFF", "VTSCAL", "VTCONV", "MAXVT",  "SCALF",  "SOSCF",  "SOGTOL", "CONV",
                                    "ACAVO", "PACAVO", "VVOS",   "NOCONV", "DIRTHR", "SWDIIS", "NPREO"};
    static const int32_t types[39] = {1, 1, 1, 1, 3, 1, 101, 243, 253, 3253, 3253, 0, 3, 1,  0, 0, 0, 0, 0, 0,
                                      1, 0, 3, 0, 0, 0, 3,   1,   3,   0,    3,    3, 0, 63, 0, 0, 3, 3, 41};
    void* const vars[39] = {&nconv,  &npunch,       &nco,       &nseto,  &dmpcut, &npair,  no.data(),   cicoef.data(),
                            &g.f[1], &g.alpha[1],   &g.beta[1], &diis,   &ethrsh, &maxdii, &extrap,     &damp,
                            &shift,  &rstrct,       &couple,    &uhfnos, &mvoq,   &dem,    &demcut,     &dirscf,
                            &fdiff,  &vtscal,       &vtconv,    &maxvt,  &scalf,  &soscf,  &sogtol,     &conv,
                            &acavo,  pacavo.data(), &vvos,      &noconv, &dirthr, &swdiis, npreo.data()};
    const int status = nameio(IOFILE.ir, Word8("SCF"), 39, names, types, vars);
    if (status == 2) {
        if (master()) fwrite(iw, "(1X,'ERROR IN $SCF INPUT - STOP')");
        abrt();
    }

    // This run type overrides what was read. It has to come before the checks, so that the forced
    // vvos is tested like a requested one.
    if (RUNOPT.runtyp == "BONDANAL") {
        vvos = 1;
        mvoq = 0;
        acavo = 0;
    }
    int nder = 0;
    derchk(nder);
    const Word8& scftyp = WFNOPT.scftyp;
    if ((mvoq != 0 || acavo || vvos) && nder > 0) error("-MVOQ- OR -ACAVO- OR -VVOS- IS INCOMPATIBLE WITH GRADIENTS");
    if (mvoq != 0 || acavo) {
        if (scftyp == "UHF") error("NEITHER -MVOQ- NOR -ACAVO- IS PROGRAMMED FOR SCFTYP=UHF.");
        if (mvoq < 0 && scftyp == "GVB") error("MVOQ=-1 IS NOT PROGRAMMED FOR SCFTYP=GVB.");
    }
    if (vvos && !(scftyp == "RHF")) error("-VVOS- IS PROGRAMMED ONLY FOR SCFTYP=RHF.");
    if (acavo && dirscf) error("-ACAVO- IS NOT YET PROGRAMMED FOR DIRSCF=.TRUE.");
    const int nvirt = (mvoq != 0) + (acavo != 0) + (vvos != 0);
    const bool semiemp = !(SCFLINKS.mpctyp == "NONE");
    // The semi-empirical integral step names its Hamiltonian in SCFLINKS only later; the basis
    // word tells now which runs have no virtual orbitals of the kind modified here.
    const bool semi_basis = std::string(WFNOPT.semi, 4) != "NONE";
    if (nvirt > 1) error("-MVOQ-, -ACAVO-, AND -VVOS- ARE MUTUALLY EXCLUSIVE");
    if (nvirt == 1 && (WFNOPT.mplevl > 0 || !(WFNOPT.cctyp == "NONE")))
        error("MP2 OR CC RUNS REQUIRE CANONICAL VIRTUALS");
    if (nvirt >= 1 && semi_basis) error("MODIFICATION OF VIRTUALS FOR VESKA IS NOT POSSIBLE");
    SCFWFN.acavo = acavo ? 1 : 0;
    VVOPAR.vvos = vvos ? 1 : 0;
    SCFWFN.uhfnos = uhfnos ? 1 : 0;
    SCFWFN.mvoq = mvoq;
    for (int k = 0; k < 6; ++k) SCFWFN.pacavo[k + 1] = pacavo[k];
    if (diis && soscf) error("-SOSCF- AND -DIIS- ARE MUTUALLY EXCLUSIVE CONVERGERS");

    // Remembered before the defaults below choose a converger, since the test for tiny problems
    // must tell a requested converger from a chosen one.
    const bool converger_asked = diis || soscf;
    if (semiemp) {
        dem = 0;
        if (!diis && !soscf) noconv = 1;
    }
    const bool fragment_run = FMOINF.nfg != 0;
    const bool dft = !(WFNOPT.dfttyp == "NONE") || SCFLINKS.dft != 0;
    // SOSCF is the default where abelpt_off holds and the run is neither UHF nor Kohn-Sham;
    // otherwise it is DIIS. noconv blocks both.
    if (!diis && !soscf && !noconv) {
        if (!abelpt_off() || scftyp == "UHF" || dft)
            diis = 1;
        else
            soscf = 1;
    }
    // A tiny Hartree-Fock problem converges by plain iteration (one electron even at once: its
    // Coulomb and exchange cancel). A Kohn-Sham one need not: without exact exchange the plain
    // iteration of water in STO-3G already diverges in a growing two-cycle, so Kohn-Sham runs keep
    // their converger. Nor need a semi-empirical one: nine valence orbitals hold HOCl, whose plain
    // iteration contracts by a third an iteration, so a converger asked for is kept there.
    const bool tiny = num <= 9 && !(semi_basis && converger_asked);
    if (!fragment_run && !dft && (tiny || INFOA.na + INFOA.nb == 1)) noconv = 1;
    // noconv wins over a converger the input asked for: a Hartree-Fock run with 7 functions,
    // neither fragment nor semi-empirical, loses a requested DIIS. This has to happen before
    // accsel is summed.
    if (noconv) {
        diis = 0;
        soscf = 0;
    }
    auto on = [](int32_t x) { return x ? 1 : 0; };
    // A flag is brought to 0 or 1 first, as a value of 2 would spill into the next code.
    // Extrapolation with DIIS gives 1 + 16 = 17, and accsel_has finds 16 in it because 17 % 32 =
    // 17 exceeds 15.
    SCFOPT.accsel = on(extrap) * ACC_EXTRAP + on(damp) * ACC_DAMP + on(shift) * ACC_SHIFT + on(rstrct) * ACC_RSTRCT +
                    on(diis) * ACC_DIIS + on(dem) * ACC_DEM + on(soscf) * ACC_SOSCF;
    if (!diis && !fragment_run) swdiis = 0;

    if (conv != 0.0 && nconv != 0) {
        if (master()) fwrite(iw, "(1X,'IT IS ILLOGICAL TO INPUT BOTH NCONV AND CONV IN $SCF')");
        ++nerr;
    }
    // A negative threshold no change meets: the SCF would run to MAXIT. 0 is "not given".
    if (conv < 0.0) {
        if (master())
            fwrite(iw, "(1X,'$SCF CONV=',1P,E12.4,' IS NO THRESHOLD: GIVE A POSITIVE CONV, OR 0 FOR THE DEFAULT')",
                   conv);
        ++nerr;
    }
    if (conv == 0.0) {
        conv = 1.0e-05;
        if (WFNOPT.mplevl > 0 || !(WFNOPT.cctyp == "NONE") || !(WFNOPT.cityp == "NONE")) conv = 1.0e-06;
        if (fragment_run) conv = 1.0e-07;
    }
    // A given NCONV replaces whatever conv holds: 4 multiplies 0.1 four times and gives 1e-4. The
    // cap below keeps the threshold at 1e-3 or tighter, so NCONV = 2 ends as 1e-3 rather than
    // 1e-2.
    if (nconv != 0) {
        const double base = nconv > 0 ? 0.1 : 10.0;
        conv = 1.0;
        for (int k = 0; k < std::abs(nconv); ++k) conv *= base;
    }
    conv = std::min(conv, 1.0e-03);

    SCFOPT.conv = conv;
    SCFOPT.npunch = npunch;
    // The iteration limit is a $CONTRL word.
    SCFOPT.maxit = CTLOPT.maxit;
    for (int k = 0; k < 4; ++k) SCFOPT.npreo[k + 1] = npreo[k];
    DIISSO.sogtol = sogtol;
    DIISSO.ethrsh = ethrsh;
    DIISSO.maxdii = maxdii;
    DMPING.dmpcut = dmpcut;
    DMPING.swdiis = swdiis;
    DMPING.dirthr = dirthr;
    DEMOPT.demcut = demcut;
    OPTSCF.dirscf = on(dirscf);
    OPTSCF.fdiff = on(fdiff);
    // The integral step only prepares in a direct run: nothing is stored that no one reads.
    INTDIR.dirscf = OPTSCF.dirscf;
    VIRIAL.vtconv = vtconv;
    VIRIAL.maxvt = maxvt;
    VIRIAL.vtscal = on(vtscal);

    if (master()) {
        if (extrap) fwrite(iw, "(10X,'EXTRAPOLATION IN EFFECT')");
        if (damp) fwrite(iw, "(10X,'DAMPING IN EFFECT')");
        if (shift) fwrite(iw, "(10X,'LEVEL SHIFTING IN EFFECT')");
        if (rstrct) fwrite(iw, "(10X,'RESTRICTION OF ORBITAL MIXING IN EFFECT')");
        if (diis) fwrite(iw, "(10X,'DIIS IN EFFECT')");
        if (soscf) fwrite(iw, "(10X,'SOSCF IN EFFECT')");
        if (vtscal) fwrite(iw, "(10X,'VIRIAL SCALING IN EFFECT, MAXVT=',I4,' VTCONV=',F13.9)", maxvt, vtconv);
    }
    if (dirscf && dem) {
        say("DEM AND DIRSCF ARE INCOMPATIBLE.");
        abrt();
    }
    if (master()) fwrite(iw, "(1X,'ORBITAL PRINTING OPTION: NPREO=',4I4)", std::span<const int32_t>(npreo));
    VIRIAL.vtotal = scalf;
    if (scalf != 1.0) {
        if (master()) fwrite(iw, "(10X,'INITIAL ORBITAL EXPONENTS WILL BE SCALED BY ',F13.9)", scalf);
        // The whole primitive table, used or not, with the normalisation taken out and put back.
        if (!SCFIN_NORMAO) not_connected_off("RENORMALISING SCALED BASIS FUNCTIONS");
        // The norm of a Gaussian depends on its exponent, so the coefficients must be freed of the
        // old norm before the exponents change and given the new one afterwards.
        SCFIN_NORMAO(1);
        for (int i = 1; i <= MXGTOT; ++i) NSHEL.ex[i] *= scalf;
        SCFIN_NORMAO(2);
    }

    const bool rohf = scftyp == "ROHF";
    const bool gvb = scftyp == "GVB";
    // RHF is entered as one doubly occupied shell with F = 1, ALPHA = 2 and BETA = -1. Other types
    // that are neither ROHF nor GVB keep the cleared shell structure. Errors counted so far must
    // stop the run here, since this branch returns.
    if (!rohf && !gvb) {
        if (scftyp == "RHF") {
            g.nco = INFOA.na;
            g.norb = INFOA.na;
            g.nham = 1;
            g.f[1] = 1;
            g.alpha[1] = 2;
            g.beta[1] = -1;
        }
        if (nerr > 0) abrt();
        return;
    }

    // For ROHF the shells follow from the electron counts, whatever $SCF gave: na = 6 and nb = 4
    // make 4 core orbitals and one open set of 2.
    if (rohf) {
        nco = INFOA.nb;
        nseto = INFOA.na > INFOA.nb ? 1 : 0;
        no[0] = INFOA.na - INFOA.nb;
        npair = 0;
    }
    g.nco = nco;
    g.nseto = nseto;
    g.npair = npair;
    for (int i = 0; i < MXSETO; ++i) g.no[i + 1] = no[i];
    for (int k = 0; k < MXPAIR; ++k) {
        g.cicoef[k + 1][1] = cicoef[2 * k];
        g.cicoef[k + 1][2] = cicoef[2 * k + 1];
    }
    // Loops stay inside the capacities; counts beyond them are refused below.
    const int nsets = std::clamp(nseto, 0, MXSETO);
    // Counted wide and held at the integer range, so that absurd counts are refused, not wrapped.
    auto narrow = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    int64_t nopen = 0;
    for (int i = 1; i <= nsets; ++i) nopen += g.no[i];
    g.nopen = narrow(nopen);
    const int64_t orbitals = int64_t(nco) + nopen + 2 * int64_t(npair);
    for (int i = 1; i <= nsets; ++i) {
        if (g.no[i] < 1) {
            if (master())
                fwrite(iw, "(1X,'***** ERROR *****',/,1X,'OPEN SHELL NUMBER',I3,' HAS NONSENSE DEGENERACY=',I5)", i,
                       g.no[i]);
            ++nerr;
        }
    }
    g.norb = narrow(orbitals);
    // The core is one shell however many orbitals it has, an open set is one, and a pair is two,
    // one for each orbital. A core, one open set and two pairs give 1 + 4 + 1 = 6.
    g.nham = (nco != 0 ? 1 : 0) + 2 * npair + nseto;
    // Settled before nconf and the couplings are filled, as those loops run to the unclamped
    // counts. The stop itself waits until the parameters have been printed.
    const bool over =
        orbitals > num || g.norb > num || g.nham > MXSHELLS || nseto > MXSETO || npair > MXPAIR || nseto < 0 || npair < 0 || nco < 0;
    if (gvb && master()) {
        fwrite(iw, "(/,10X,25(1H*),/,10X,'ROHF-GVB INPUT PARAMETERS',/,10X,25(1H*),/)");
        std::vector<int32_t> nos(g.no.begin() + 1, g.no.begin() + 1 + nsets);
        fwrite(iw,
               "(10X,'NORB   =',I5,10X,'NCO    =',I5,/,10X,'NPAIR  =',I5,10X,'NSETO  =',I5,:,/,10X,'NO     =',20I5)",
               g.norb, nco, npair, nseto, nos);
        if (nseto > 0) {
            fwrite(iw, "(10X,19HOPEN SHELL ORBITALS)");
            int64_t next = nco;
            for (int i = 1; i <= nsets; ++i) {
                std::vector<int32_t> orbs;
                // A degeneracy beyond the basis is refused below; its list stops at the basis size.
                for (int k = 0; k < std::min(g.no[i], num); ++k) orbs.push_back(narrow(++next));
                next += std::max(0, g.no[i] - num);
                fwrite(iw, "(10X,'SET ',I5,' HAS ORBS',10I5)", i, orbs);
            }
        }
        if (npair > 0) {
            fwrite(iw, "(10X,'PAIR ORBITALS')");
            for (int k = 1; k <= std::min(npair, MXPAIR); ++k)
                fwrite(iw, "(10X,'PAIR',I5,' HAS ORBS',2I5)", k, narrow(int64_t(nco) + nopen + 2 * k - 1),
                       narrow(int64_t(nco) + nopen + 2 * k));
        }
    }
    if (over) {
        if (master())
            fwrite(iw,
                   "(1X,'***** ERROR **** DIMENSIONS EXCEEDED *****',/,1X,' NORB=',I5,' NO.AOS=',I5,/,1X,' NHAM=',I5,"
                   "' MAX=',I5,/,1X,'NSETO=',I5,' MAX=',I5,/,1X,'NPAIR=',I5,' MAX=',I5)",
                   g.norb, num, g.nham, MXSHELLS, nseto, MXSETO, npair, MXPAIR);
        // Nothing past a capacity may be filled, so the run stops here.
        abrt();
    }
    for (int i = 1; i <= num; ++i) g.nconf[i] = 0;
    {
        // Shell numbers are dealt out in orbital order: core, open sets, pairs. nco = 2, one open
        // set of 1 and one pair give nconf = 1, 1, 2, 3, 4. ciexpr finds the shells of a pair
        // through this table.
        int orb = 0, shell = 0;
        if (nco > 0) {
            ++shell;
            for (int k = 0; k < nco; ++k) g.nconf[++orb] = shell;
        }
        for (int i = 1; i <= nseto; ++i) {
            ++shell;
            for (int k = 0; k < g.no[i]; ++k) g.nconf[++orb] = shell;
        }
        for (int k = 0; k < 2 * npair; ++k) g.nconf[++orb] = ++shell;
    }
    if (!couple) {
        if (!default_coupling(g, rohf, INFOA.mul)) {
            if (master())
                fwrite(iw,
                       "(/,/,1X,'**** ERROR ****',/,1X,'SCFTYP=',A8,' MULT=',I4,' NSETO=',I4,' HAS NO DEFAULT COUPLING "
                       "PARAMETERS',/,1X,'READ THE ROHF-GVB SECTION IN THE REFS.DOC CHAPTER!')",
                       scftyp, INFOA.mul, nseto);
            ++nerr;
        }
    }
    // The order matters: the couplings, default or read, are first saved to rocoef, ALPHA in 1 to
    // 3 and BETA in 4 to 6, and then the arrays are overwritten with the plain shell values. Those
    // depend on which shells exist: open alone, closed alone, or core and open.
    if (rohf) {
        for (int k = 1; k <= 3; ++k) {
            SCFWFN.rocoef[k] = g.alpha[k];
            SCFWFN.rocoef[k + 3] = g.beta[k];
        }
        std::fill(g.f.begin(), g.f.end(), 0.0);
        std::fill(g.alpha.begin(), g.alpha.end(), 0.0);
        std::fill(g.beta.begin(), g.beta.end(), 0.0);
        if (nco == 0) {
            g.f[1] = 0.5;
            g.alpha[1] = 0.5;
            g.beta[1] = -0.5;
        } else if (INFOA.na == INFOA.nb) {
            g.f[1] = 1;
            g.alpha[1] = 2;
            g.beta[1] = -1;
        } else {
            g.f[1] = 1;
            g.f[2] = 0.5;
            g.alpha[1] = 2;
            g.alpha[2] = 1;
            g.alpha[3] = 0.5;
            g.beta[1] = -1;
            g.beta[2] = -0.5;
            g.beta[3] = -0.5;
        }
        if (nerr > 0) abrt();
        return;
    }

    // GVB: the shells must account for the electrons.
    double open = 0;
    // With a core the open sets begin at shell 2, hence the index shift. A set holds 2*no*f
    // electrons, so one orbital with f = 0.5 holds 1. The 0.0001 added below keeps a sum such as
    // 8.99999999 from being cut to 8.
    for (int i = 1; i <= nseto; ++i) open += 2.0 * g.no[i] * g.f[nco > 0 ? i + 1 : i];
    const int count = int(2.0 * (nco + npair) + open + 0.0001);
    // The charge that the shells would mean: ne = 10, ich = 0 and count = 9 give 1. The test
    // amounts to ne == count.
    const int implied = INFOA.ne - count + INFOA.ich;
    if (implied != INFOA.ich) {
        if (master())
            fwrite(iw,
                   "(1X,'**** ERROR **** CHECK CHARGE AND $SCF',/,1X,'$CONTRL SAYS ICHARG=',I4,' BUT',/,1X,'$SCF SAYS "
                   "ICHARG=',I4,' DUE TO',I5,' ELECTRONS.')",
                   INFOA.ich, implied, count);
        ++nerr;
    }
    if (nerr > 0) abrt();
    if (npair > 0) {
        std::vector<int32_t> orbs(2 * npair);
        for (int k = 1; k <= npair; ++k) {
            // Pairs follow the core and open orbitals, in the order used for nconf: with nco = 2
            // and nopen = 1, pair 1 is orbitals 4 and 5.
            orbs[2 * k - 2] = nco + g.nopen + 2 * k - 1;
            orbs[2 * k - 1] = nco + g.nopen + 2 * k;
        }
        ciexpr(orbs.data(), IJPAIR.ia.data());
    }
    if (master()) {
        fwrite(iw, "(/,10X,28(1H-),/,10X,'ROHF-GVB COUPLING PARAMETERS',/,10X,28(1H-),/)");
        fwrite(iw, "(10X,'F VECTOR (OCCUPANCIES)')");
        for (int s = 1; s <= g.nham; ++s) fwrite(iw, "(I5,F15.10)", s, g.f[s]);
        fwrite(iw, "(10X,'ALPHA COUPLING COEFFICEINTS')");
        prtri(&g.alpha[1], g.nham);
        fwrite(iw, "(10X,' BETA COUPLING COEFFICIENTS')");
        prtri(&g.beta[1], g.nham);
        if (npair > 0) {
            fwrite(iw, "(/,10X,28HNATURAL ORBITAL COEFFICIENTS,/,10X,'N.O. ',15X,'PAIR CICOEF-S')");
            for (int k = 1; k <= npair; ++k)
                fwrite(iw, "(10X,I3,5X,F15.10,2X,F15.10)", k, g.cicoef[k][1], g.cicoef[k][2]);
        }
    }
}

// Two passes over the pairs are needed: the first sets F of the pair shells, and the second reads
// F of every shell, including those of later pairs.
void ciexpr(const int32_t* orbs, const int32_t* ia) {
    Gvbwfn& g = GVBWFN;
    auto at = [&](int s, int t) { return s >= t ? ia[s] + t : ia[t] + s; };
    for (int k = 1; k <= g.npair; ++k) {
        // The default 0.9, -0.2 has n = 0.85 and becomes 0.9762, -0.2169, with F = 0.9529 and
        // 0.0471, which add up to 1. The floor on n avoids a division by zero when both
        // coefficients are 0.
        double n = g.cicoef[k][1] * g.cicoef[k][1] + g.cicoef[k][2] * g.cicoef[k][2];
        if (n < 1.0e-6) n = 1.0e-6;
        const double r = std::sqrt(n);
        for (int m = 1; m <= 2; ++m) {
            g.cicoef[k][m] /= r;
            g.f[g.nconf[orbs[2 * (k - 1) + m - 1]]] = g.cicoef[k][m] * g.cicoef[k][m];
        }
    }
    for (int k = 1; k <= g.npair; ++k) {
        const int s1 = g.nconf[orbs[2 * (k - 1)]];
        const int s2 = g.nconf[orbs[2 * (k - 1) + 1]];
        for (int t = 1; t <= g.nham; ++t) {
            // The general coupling of a pair shell to another one: against a core with F = 1 it
            // gives alpha = 2f and beta = -f.
            for (int s : {s1, s2}) {
                g.alpha[at(s, t)] = 2.0 * g.f[t] * g.f[s];
                g.beta[at(s, t)] = -g.f[t] * g.f[s];
            }
        }
        // The elements within the pair depart from the general rule and must be set after the
        // loop, which has just written them too. The cross element of beta is the product of the
        // two coefficients, -0.2118 for the default pair.
        g.alpha[at(s1, s1)] = g.f[s1];
        g.beta[at(s1, s1)] = 0;
        g.alpha[at(s2, s2)] = g.f[s2];
        g.beta[at(s2, s2)] = 0;
        g.alpha[at(s2, s1)] = 0;
        g.beta[at(s2, s1)] = g.cicoef[k][1] * g.cicoef[k][2];
    }
}

}  // namespace korvid
