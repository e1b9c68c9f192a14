// RUNTYP=TDHF: the $TDHF input, the SCF, and the order of the response passes: first-order
// responses at 0, w, 2w and 3w, second-order responses of the static, SHG, EOPE and OR processes,
// and the assemblies of beta and gamma that the options ask for.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/off_forms.h"
#include "core/records/pcm.h"
#include "core/records/tdhf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "properties/points.h"
#include "response/tdhf.h"
#include "response/tdhf_internal.h"
#include "scf/scf.h"
#include "solvation/solvation.h"

namespace korvid {

namespace {

bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// Fewer orbitals than basis functions (spherical functions or functions dropped for linear
// dependence): the responses are square matrices over the basis functions. Spherical functions
// are known from the shells before the SCF; a dependence only after it.
void refuse_reduced_basis() {
    int spherical = 0;
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        spherical += NSHEL.kmin[sh] == 1 && NSHEL.kmax[sh] == 4 ? 4 : 2 * NSHEL.ktype[sh] - 1;
    if (INFOA.nqmt < INFOA.num || (CTLOPT.ispher == 1 && spherical < INFOA.num)) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "SORRY, RUNTYP=TDHF CANNOT DO ISPHER=1");
        abrt();
    }
}

// Every pass of the run, in order.
void tdhf(int ilocf, const TdOrbitals& orb) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const bool check = check_run();
    if (master) fwrite(iw, "(/,5X,42(1H-),/,5X,'TIME-DEPENDENT HARTREE-FOCK NLO PROPERTIES',/,5X,42(1H-))");
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr() && OPTSCF.dirscf == 0) PAR.dskwrk = 1;
    const int n = orb.n;
    Tdhfp& t = TDHFP;

    // The frequency list: the last static entry (below 1e-6) is removed and marks a static request.
    TDOPT.ifreq = 0;
    bool stat = false;
    int last = -1;
    for (int i = 0; i < t.nfreq; ++i)
        if (t.freqs[size_t(i)] < 1.0e-6) stat = true, last = i;
    if (last >= 0) {
        for (int i = last; i + 1 < 10; ++i) t.freqs[size_t(i)] = t.freqs[size_t(i) + 1];
        --t.nfreq;
    }
    if (stat || t.gefish || t.goke || t.beope || t.bor) {
        t.freq = 0.0;
        alphaf(ilocf, 0, orb);
    }
    if (t.inib == 2 || t.inig != 0) {
        t.freq = 0.0;
        caluab({0}, orb);
    }
    if (!check) {
        if (t.inib != 0) nbstat(orb);
        if (stat && t.inig != 0) ngstat(n);
    }
    if (t.nfreq != 0 && PCMPAR.ipcm == 1 && !check) pcm_tdhf_dynamic();

    for (int i = 1; i <= t.nfreq; ++i) {
        TDOPT.ifreq = i;
        const double w = t.freqs[size_t(i - 1)];
        t.freq = w;
        if (master) {
            if (w >= 1.0e-8) {
                const double ev = w * 27.2107;
                fwrite(iw,
                       "(/,/,' ',65(1H*),/,' CALCULATION FOR A FREQUENCY OF ',F10.5,' EV  (',F10.5,' A.U.)',/,18X,"
                       "'WAVELENGTH OF ',F9.2,' NM',/,' ',65('*'))",
                       ev, w, 1239.85 / ev);
            } else {
                fwrite(iw, "(/,/,' ',65(1H*),/,' CALCULATION OF STATIC FIELD QUANTITIES',/,' ',65('*'))");
            }
        }
        alphaf(ilocf, 1, orb);
        if (t.inib == 0 && t.inig == 0) continue;
        if (t.gefish || t.bshg) {
            t.freq = 2.0 * w;
            alphaf(ilocf, 2, orb);
        }
        if (t.gthg) {
            t.freq = 3.0 * w;
            alphaf(ilocf, 3, orb);
        }
        t.freq = w;
        if (!check) {
            if (t.bor && !t.gidri) nonor(orb);
            if (t.beope && !t.gefish && !t.goke) noneope(orb);
            if (t.bshg && !t.gthg && !t.gefish && !t.gidri) nonbet(orb);
        }
        // SHG, OR and EOPE, in this order; they depend on one another in nothing and are solved
        // together.
        std::vector<int> passes;
        if (t.gthg || t.gefish || t.gidri || (t.inib == 2 && t.bshg)) passes.push_back(1);
        if (t.gidri || (t.inib == 2 && t.bor)) passes.push_back(3);
        if (t.gefish || t.goke || (t.inib == 2 && t.beope)) passes.push_back(2);
        if (!passes.empty()) caluab(passes, orb);
        if (t.inig != 0 && !check) {
            if (t.gthg) ngamthg(n);
            if (t.gefish) ngefish(n);
            if (t.gidri) ngidri(n);
            if (t.goke) ngoke(n);
        }
    }
    if (t.inig == 2) {
        gampcm(orb, check);
        if (master) lwrite(iw, "....DONE WITH 2ND HYPERPOLARIZABILITY....");
        timit(1);
    }
    PAR.dskwrk = dsk;
}

}  // namespace

void tdhfx() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // The response equations here are those of a closed-shell Hartree-Fock determinant; any other
    // reference would be treated as one and give a wrong tensor.
    if (!(WFNOPT.scftyp == "RHF") || !(WFNOPT.dfttyp == "NONE") || !(WFNOPT.cityp == "NONE") ||
        !(WFNOPT.cctyp == "NONE")) {
        if (master)
            fwrite(iw,
                   "(/,1X,'*** ERROR *** RUNTYP=TDHF NEEDS A CLOSED-SHELL HARTREE-FOCK REFERENCE:',/,1X,"
                   "'SCFTYP=RHF WITH NO DFTTYP, CITYP OR CCTYP. THIS RUN HAS',/,1X,'SCFTYP=',A8,' DFTTYP=',A8,"
                   "' CITYP=',A8,' CCTYP=',A8)",
                   WFNOPT.scftyp, WFNOPT.dfttyp, WFNOPT.cityp, WFNOPT.cctyp);
        abrt();
    }
    refuse_reduced_basis();

    // $TDHF, with its defaults.
    Tdhfp& t = TDHFP;
    Tdopt& opt = TDOPT;
    t = Tdhfp{};
    opt = Tdopt{};
    t.freqs.fill(0.0);
    t.nocc = INFOA.ne / 2;
    int32_t ilocf = 0;
    const Word8 names[19] = {Word8("RETDHF"), Word8("TDDEB"),  Word8("EXTRAH"), Word8("GTHG"),  Word8("GEFISH"),
                             Word8("GIDRI"),  Word8("GOKE"),   Word8("BSHG"),   Word8("BEOPE"), Word8("BOR"),
                             Word8("MAXITA"), Word8("MAXITU"), Word8("ATOL"),   Word8("BTOL"),  Word8("NFREQ"),
                             Word8("FREQ"),   Word8("INIB"),   Word8("INIG"),   Word8("ILOCF")};
    const int32_t types[19] = {NAMEIO_LOGICAL,     NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL,
                               NAMEIO_LOGICAL,     NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL,
                               NAMEIO_INTEGER,     NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_REAL8,   NAMEIO_INTEGER,
                               100 + NAMEIO_REAL8, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER};
    void* const vars[19] = {&opt.retdhf, &opt.tddeb,     &opt.extrah, &t.gthg,   &t.gefish, &t.gidri, &t.goke,
                            &t.bshg,     &t.beope,       &t.bor,      &t.maxita, &t.maxitu, &t.atol,  &t.btol,
                            &t.nfreq,    t.freqs.data(), &t.inib,     &t.inig,   &ilocf};
    const int status = nameio(IOFILE.ir, Word8("TDHF"), 19, names, types, vars);
    if (status > 1) {
        if (master) lwrite(iw, "ERROR IN $TDHF GROUP");
        abrt();
    }
    // FREQ has ten places.
    if (t.nfreq < 1 || t.nfreq > 10) {
        if (master)
            fwrite(iw, "(/,1X,'*** ERROR *** NFREQ=',I6,' IN $TDHF: FREQ HOLDS 1 TO 10 PHOTON ENERGIES')", t.nfreq);
        abrt();
    }
    {
        bool ok = keyword_in_range("TDHF", "INIB", t.inib, 0, 2);
        ok &= keyword_in_range("TDHF", "INIG", t.inig, 0, 2);
        if (!ok) abrt();
    }
    if (t.inig == 1 && t.inib == 1) {
        if (master) {
            lwrite(iw, "ERROR IN NON ITERATIVE OPTIONS IN $TDHF GROUP:");
            lwrite(iw, "WHEN YOU USE INIG=1 INIB MUST BE 2");
        }
        abrt();
    }
    if (master) {
        fwrite(iw,
               "(/,'      ----------',/,'      TDHF INPUT',/,'      ----------',/,/,'    GTHG   = ',L1,'    BSHG  = ',"
               "L1,/,'    GEFISH = ',L1,'    BEOPE = ',L1,/,'    GIDRI  = ',L1,'    BOR   = ',L1,/,'    GOKE   = ',L1)",
               t.gthg != 0, t.bshg != 0, t.gefish != 0, t.beope != 0, t.gidri != 0, t.bor != 0, t.goke != 0);
        fwrite(iw, "('    ATOL   = ',1P,E8.1,0P,'   MAXITA = ',I3,/,'    BTOL   = ',1P,E8.1,0P,'   MAXITU = ',I3)",
               t.atol, t.maxita, t.btol, t.maxitu);
        fwrite(iw, "(' REQUESTED ENERGIES (A.U.) = ',3F10.5)",
               std::span<const double>(t.freqs.data(), size_t(t.nfreq)));
        fwrite(iw,
               "(/,'     -------------------------',/,'  -- NON ITERATIVE CALCULATION --',/,'     "
               "-------------------------',/,'     INIB = ',I3,' INIG = ',I3)",
               t.inib, t.inig);
    }

    // The solvers read the integrals as a plain list.
    OUTPUT.nopk = 1;
    PKFIL.pk = 0;
    DRIVER_STEPS.energx();
    // The moments of a semi-empirical density are those its property step has printed; over its
    // valence basis the Gaussian moment integrals would be meaningless, and its solvers take their
    // dipole matrices from the semi-empirical model.
    if (!semiempirical_run()) elmomc();
    refuse_reduced_basis();
    if (ENRGYS.w[3] == 0.0 && !check_run()) {
        if (master) lwrite(iw, "SCF FAILED TO CONVERGE, BOMBING...");
        abrt();
    }
    // A stored list of a run with symmetry holds the skeleton integrals, which serve only totally
    // symmetric densities: the responses need every integral.
    // A semi-empirical run keeps its own integral list, whole.
    if (OPTSCF.dirscf == 0 && SYMTRY.nt > 1 && !check_run() && !semiempirical_run()) {
        const int32_t nt = SYMTRY.nt;
        SYMTRY.nt = 1;
        DRIVER_STEPS.jandk();
        SYMTRY.nt = nt;
    }

    const int n = INFOA.num;
    const int64_t nn = int64_t(n) * n;
    TdPool pool(nn + n);
    double* c = pool.take(nn);
    double* e = pool.take(n);
    if (check_run()) {
        std::fill(c, c + nn, 0.0);
        std::fill(e, e + n, 0.0);
    } else {
        tdread(c, nn, 15);
        tdread(e, n, 17);
    }
    if (PCMPAR.ipcm == 1) {
        // The iterative gamma's mixed static and dynamic continuum terms have no escaped-charge
        // form: with ICOMP=3 they would take the compensation as zero (the static stores of the
        // escaped-charge operators are not theirs), and gamma would miss it (water in D-PCM: 4 %
        // below the finite-field gamma of the same model, where ICOMP 0 and 2 agree to 0.02 %).
        if (t.inig == 2 && PCMOPT.icomp == 3) {
            if (PAR.maswrk) {
                lwrite(IOFILE.iw, "*** ERROR *** THE ITERATIVE GAMMA (INIG=2) HAS NO ESCAPED-CHARGE FORM (ICOMP=3).");
                lwrite(IOFILE.iw, "USE INIG=1, ICOMP=0 OR 2, OR RUNTYP=FFIELD FOR GAMMA WITH THE ESCAPED CHARGE.");
            }
            abrt();
        }
        pcm_tdhf_begin();
    }
    TdOrbitals orb{c, e, n, t.nocc};
    TDRES.notconv = 0;
    tdhf(ilocf, orb);
    // The run goes on past an unconverged equation, so that what did converge is printed; its end
    // says plainly that some of the printed tensors are not results.
    if (master && TDRES.notconv > 0)
        fwrite(iw,
               "(/,1X,'*** WARNING: ',I4,' TDHF RESPONSE EQUATIONS DID NOT CONVERGE (MARKED NOT CONVERGED',"
               "' ABOVE);',/,1X,'*** THEIR TENSOR ELEMENTS ARE NOT RESULTS. RAISE MAXITA OR MAXITU, SET',"
               "' EXTRAH=.TRUE.,',/,1X,'*** OR USE RUNTYP=FFIELD OR RUNTYP=TDHFX.')",
               TDRES.notconv);
}

}  // namespace korvid
