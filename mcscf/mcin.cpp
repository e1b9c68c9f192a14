// $MCSCF: the options of the MCSCF, one orbital converger chosen by precedence, the defaults that
// follow from it, the checks of the combination and the summary.
#include <cstdint>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/fmoinf.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf.h"
#include "mcscf/mcscf_internal.h"
#include "scf/scf.h"

namespace korvid {

// Resets the MCSCF option records, lets nameio write the user's keywords straight into them, and
// then settles them in order: first one converger, next the values that depend on it, then the
// printed summary and the checks. It reads the molecule, run type, fragment and parallel records,
// so those must be filled beforehand. Marker values (0, 1.0e17, -278) stand for keywords not
// given, and they can be resolved only after the converger is known. The results stay in MCINP,
// CASOPT, QUDMC, JACOBI and SCFOPT; a parallel FULLNR also changes the direct-integral flags in
// TRFOPT, INTDIR and OPTSCF.
void mcin() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const bool fragment = FMOINF.nfg != 0;
    Mcinp& m = MCINP;
    Casopt& c = CASOPT;

    // Defaults; every call starts again from them.
    m = Mcinp{};
    c = Casopt{};
    QUDMC = Qudmc{};
    JACOBI.jacobi = 0;
    m.method = Word8("DM2");
    m.cistep = Word8("ZEDET");
    // A perturbation step, a CI or a fragment run on top of the MCSCF starts from the tighter
    // 1.0e-6; a plain MCSCF uses 1.0e-5.
    m.acurcy = (WFNOPT.mplevl > 0 || !(WFNOPT.cityp == "NONE") || fragment) ? 1.0e-6 : 1.0e-5;
    m.engtol = 1.0e17;  // marker: not given
    m.damp = 0;
    m.canonc = fragment ? 0 : 1;
    m.fcore = 0;
    m.noci = 0;
    // 0 also means not given here and for MAXIT below, so a typed 0 is replaced by the converger's
    // default instead of being refused; the range check further down can fail only on a negative
    // value.
    m.micit = 0;
    m.nword = 0;
    // The full orbital count is the neutral value: the run-type check below treats a NORB that
    // differs from it as a restriction that needs RUNTYP=ENERGY.
    m.norb = INFOA.num;
    m.ekt = 0;
    m.linser = 0;
    m.nofo = 1;
    m.mcfmo = fragment ? 1 : 0;
    c.focas = 0;
    c.cashft = 1.0;
    c.casdii = 0.05;
    c.nrmcas = 1;
    c.soscf = 0;
    c.dropc = 1;
    QUDMC.qudthr = 0.05;
    SCFOPT.maxit = 0;
    SCFOPT.npunch = 2;
    // Held in a local because it needs three states, false, true and not given; only the settled 0
    // or 1 is stored in the record.
    int32_t fors = -278;  // marker: not given
    // This flag is not stored in a record. After the precedence step, FULLNR shows in the records
    // only as QUAD, JACOBI, SOSCF and FOCAS all being 0.
    int32_t fullnr = 0;

    // names, types and vars are matched by position. A new keyword needs an entry at the same
    // place in all three, and the three array sizes and the count given to nameio must grow with
    // them.
    static const Word8 names[31] = {"METHOD", "ACURCY", "ENGTOL", "DAMP",   "CANONC", "FCORE",  "FORS",   "NOCI",
                                    "CISTEP", "MAXIT",  "MICIT",  "NWORD",  "NORB",   "NOROT",  "EKT",    "NPUNCH",
                                    "LINSER", "FOCAS",  "CASHFT", "CASDII", "NRMCAS", "SOSCF",  "FULLNR", "NPFLG",
                                    "NOFO",   "QUAD",   "QUDTHR", "DROPC",  "MOFRZ",  "JACOBI", "MCFMO"};
    // A scalar has its bare type code; an array adds ten times its length, so the ten integers of
    // NPFLG are 10 * 10 + NAMEIO_INTEGER. NOROT counts 2 * MXNOROT because its pairs are read as
    // one flat run of integers.
    static const int32_t types[31] = {NAMEIO_TEXT8,
                                      NAMEIO_REAL8,
                                      NAMEIO_REAL8,
                                      NAMEIO_REAL8,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_TEXT8,
                                      NAMEIO_INTEGER,
                                      NAMEIO_INTEGER,
                                      NAMEIO_INTEGER,
                                      NAMEIO_INTEGER,
                                      10 * 2 * MXNOROT + NAMEIO_INTEGER,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_INTEGER,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_REAL8,
                                      NAMEIO_REAL8,
                                      NAMEIO_INTEGER,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_LOGICAL,
                                      10 * 10 + NAMEIO_INTEGER,
                                      NAMEIO_INTEGER,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_REAL8,
                                      NAMEIO_LOGICAL,
                                      10 * MXMOFRZ + NAMEIO_INTEGER,
                                      NAMEIO_LOGICAL,
                                      NAMEIO_INTEGER};
    // Each pointer must refer to storage of the type coded above: Word8 for text, double for
    // reals, and int32_t for both integers and logicals.
    void* const vars[31] = {
        &m.method, &m.acurcy,     &m.engtol,     &m.damp,   &m.canonc,      &m.fcore,       &fors,   &m.noci,
        &m.cistep, &SCFOPT.maxit, &m.micit,      &m.nword,  &m.norb,        m.norot.data(), &m.ekt,  &SCFOPT.npunch,
        &m.linser, &c.focas,      &c.cashft,     &c.casdii, &c.nrmcas,      &c.soscf,       &fullnr, m.npflg.data(),
        &m.nofo,   &QUDMC.quad,   &QUDMC.qudthr, &c.dropc,  m.mofrz.data(), &JACOBI.jacobi, &m.mcfmo};
    const int status = nameio(IOFILE.ir, Word8("MCSCF"), 31, names, types, vars);
    if (status == 2) abrt();

    // One converger, by precedence QUAD, JACOBI, FULLNR, SOSCF, FOCAS; SOSCF when none is chosen.
    if (QUDMC.quad) fullnr = c.focas = c.soscf = JACOBI.jacobi = 0;
    // The tests run from highest to lowest precedence, each clearing what ranks below it. With
    // FULLNR and SOSCF both given, the FULLNR line clears SOSCF before SOSCF is looked at.
    if (JACOBI.jacobi) fullnr = c.focas = c.soscf = 0;
    if (fullnr) c.focas = c.soscf = 0;
    if (c.soscf) c.focas = 0;
    if (!QUDMC.quad && !JACOBI.jacobi && !fullnr && !c.soscf && !c.focas) c.soscf = 1;
    // Taken after the clearing, so exactly one of these four and fnr is true; the branches below
    // rely on that.
    const bool quad = QUDMC.quad != 0, jacobi = JACOBI.jacobi != 0, focas = c.focas != 0, soscf = c.soscf != 0;
    const bool fnr = fullnr != 0;

    // Defaults that follow from the converger.
    if (m.engtol == 1.0e17) m.engtol = jacobi ? 1.0e-8 : 1.0e-10;
    // FOCAS and SOSCF get 5, JACOBI 100, and FULLNR and QUAD 1.
    if (m.micit == 0) m.micit = (focas || soscf) ? 5 : jacobi ? 100 : 1;
    if (SCFOPT.maxit == 0) SCFOPT.maxit = focas ? 100 : soscf ? 60 : jacobi ? 100 : 30;

    // FORS: given stays; otherwise true for SOSCF over a full space; FOCAS forces it.
    if (fors == -278) fors = (soscf && (m.cistep == "GUGA" || m.cistep == "ZEDET")) ? 1 : 0;
    // This overrides even an explicit FORS=.FALSE.
    if (focas) fors = 1;
    m.fors = fors != 0 ? 1 : 0;
    // ORMAS with a single space counts as a full space. The short circuit means ormas_spaces is
    // asked only when CISTEP is ORMAS.
    const bool partial = m.cistep == "GENCI" || m.cistep == "GMCCI" || (m.cistep == "ORMAS" && ormas_spaces() > 1);
    // The default FORS is true only for GUGA or ZEDET, so this stop is reached only through an
    // explicit FORS=.TRUE. or through FOCAS. It comes at once, before the summary is printed.
    if (m.fors && partial) {
        if (master)
            fwrite(iw,
                   "(/,1X,'*** ERROR ***, CISTEP=',A8,/,1X,'FORS=.TRUE. REQUIRES CHOOSING A FULL ACTIVE SPACE,',/,1X,"
                   "'RATHER THAN CISTEP=ORMAS, GENCI, GMCCI')",
                   m.cistep);
        abrt();
    }

    // The line search serves FULLNR only; DROPC follows the converger.
    if (focas || soscf || quad || jacobi) m.linser = 0;
    if (focas || soscf || jacobi) c.dropc = 1;
    // A METHOD other than DM2 turns DROPC off whatever was typed. With FULLNR and the default
    // CISTEP=ZEDET this then counts as a mistake in the DROPC check below, because only GUGA
    // accepts DROPC off.
    if ((fnr || quad) && !(m.method == "DM2")) c.dropc = 0;

    // Frozen core.
    if (m.fcore) m.canonc = 0;
    if (m.fcore && WFNOPT.mplevl != 0) {
        if (master) fwrite(iw, "(1X,'FROZEN ORBITALS AND MULTIREFERENCE PT REQUIRE',' SEPARATE RUNS.')");
        abrt();
    }

    // A parallel FULLNR transforms with direct AO integrals.
    if (PAR.goparr() && fnr) {
        // The notice appears only when the option really changes; the flags are set either way.
        if (!TRFOPT.dirtrf && master)
            fwrite(iw,
                   "(1X,'INTEGRAL TRANSFORMATION OPTION -DIRTRF- FORCED TRUE,',/,1X,'DUE TO THE CHOICE OF -FULLNR- IN "
                   "A PARALLEL JOB.')");
        // The direct setting is held in several records, which are switched together so that they
        // agree.
        TRFOPT.dirtrf = 1;
        INTDIR.dirtrf = 1;
        INTDIR.dirscf = 1;
        OPTSCF.dirscf = 1;
    }

    // Zero marks an unused slot. The summary prints the first nrot pairs and nfrz orbitals, which
    // relies on the lists being filled from the front without gaps.
    int nrot = 0, nfrz = 0;
    for (const auto& p : m.norot)
        if (p[0] != 0) ++nrot;
    for (int32_t k : m.mofrz)
        if (k != 0) ++nfrz;

    // Summary.
    if (master) {
        // The summary comes before the counted checks, so a run that they stop still shows the
        // values in effect after precedence and defaults.
        fwrite(iw, "(/,10X,22(1H-),/,10X,'MCSCF INPUT PARAMETERS',/,10X,22(1H-))");
        fwrite(iw,
               "(1X,'CONVERGER SELECTION: FOCAS = ',L1,2X,'SOSCF = ',L1,2X,'FULLNR = ',L1,2X,'QUD = ',L1,2X,"
               "'JACOBI = ',L1)",
               focas, soscf, fnr, quad, jacobi);
        fwrite(iw, "(1X,'SECULAR EQUATION METHOD CISTEP = ',A8)", m.cistep);
        fwrite(iw,
               "(1X,'--- GENERAL INPUT OPTIONS:',/,1X,'MAXIT =',I8,2X,'MICIT =',I8,2X,'ACURCY=',1P,E10.3,/,1X,"
               "'DAMP  =',F8.3,2X,'CANONC=',L8,2X,'ENGTOL=',1P,E10.3,/,1X,'EKT   =',L8,2X,'NPUNCH=',I8,2X,"
               "'NWORD =',I10)",
               SCFOPT.maxit, m.micit, m.acurcy, m.damp, m.canonc != 0, m.engtol, m.ekt != 0, SCFOPT.npunch, m.nword);
        if (focas)
            fwrite(iw,
                   "(1X,'--- INPUT FOR FOCAS CONVERGER:',/,1X,'CASHFT=',1P,E10.3,4X,'CASDII=',1P,E10.3,4X,'NRMCAS=',"
                   "I8)",
                   c.cashft, c.casdii, c.nrmcas);
        if (soscf)
            fwrite(iw, "(1X,'--- INPUT FOR SOSCF CONVERGER:',/,1X,'FORS  =',L8,2X,'NOFO  =',I8)", m.fors != 0, m.nofo);
        // QUAD shares the FULLNR block and adds its own threshold line further down.
        if (fnr || quad)
            fwrite(iw,
                   "(1X,'--- INPUT FOR FULLNR CONVERGER:',/,1X,'METHOD=',A8,2X,'FORS  =',L8,2X,'DROPC =',L8,/,1X,"
                   "'LINSER=',L8,2X,'FCORE =',L8,2X,'NORB  =',I8)",
                   m.method, m.fors != 0, c.dropc != 0, m.linser != 0, m.fcore != 0, m.norb);
        if (jacobi)
            fwrite(iw, "(1X,'--- INPUT FOR JACOBI CONVERGER:',/,1X,'FORS  =',L8,2X,'NORB  =',I8)", m.fors != 0, m.norb);
        if (quad) fwrite(iw, "(1X,'--- INPUT FOR QUAD CONVERGER:',/,1X,'QUDTHR=',1P,E10.3)", QUDMC.qudthr);
        if (nrot > 0) {
            fwrite(iw, "(1X,'PAIRS OF FROZEN ORBITAL ROTATIONS ARE')");
            for (int k = 0; k < nrot; ++k) fwrite(iw, "(10(1X,2I4))", m.norot[size_t(k)][0], m.norot[size_t(k)][1]);
        }
        if (nfrz > 0) {
            std::vector<int32_t> f(m.mofrz.begin(), m.mofrz.begin() + nfrz);
            fwrite(iw, "(1X,'FROZEN ORBITALS ARE:',15I4)", f);
        }
        if (fragment) fwrite(iw, "(1X,'--- INPUT FOR FMO-MCSCF:',/,1X,'MCFMO =',I8)", m.mcfmo);
    }

    // The checks, all of them, then one stop.
    int nerr = 0;
    // Both ends are accepted. An ENGTOL of 0 passes, and rotmac later replaces it with the
    // smallest positive double.
    if (m.engtol < 0 || m.engtol > 0.1) {
        if (master) lwrite(iw, "ENGTOL IS CRAZY,", m.engtol);
        ++nerr;
    }
    if (!(m.cistep == "GUGA" || m.cistep == "ZEDET" || m.cistep == "GENCI" || m.cistep == "ORMAS" ||
          m.cistep == "GMCCI")) {
        if (master) fwrite(iw, "(1X,'*** ERROR, CISTEP=',A8,' IS UNRECOGNIZED')", m.cistep);
        ++nerr;
    }
    // The defaults, NORB equal to NUM and nothing frozen, pass for any run type; a single
    // restriction is enough to require ENERGY.
    if ((m.norb != INFOA.num || m.fcore || nfrz > 0 || nrot > 0) && !(RUNOPT.runtyp == "ENERGY")) {
        if (master)
            fwrite(iw,
                   "(1X,'*** ERROR, RUNTYP MUST BE ENERGY IF FCORE CHOSEN,',' OR NORB.NE.NUM,',/,1X,'OR WHEN THE "
                   "-MOFRZ- OR -NOROT- OPTION IS SELECTED,',/,1X,'AS THESE OPTIONS PRECLUDE GRADIENT COMPUTATION.')");
        ++nerr;
    }
    if ((focas || soscf) && (m.fcore || nrot > 0 || nfrz > 0)) {
        if (master)
            fwrite(iw,
                   "(1X,'*** ERROR, -FCORE,MOFRZ,NOROT- MUST BE USED WITH',/,' ONLY THE -FULLNR- OR -JACOBI- "
                   "CONVERGERS.')");
        ++nerr;
    }
    if (!c.dropc && (m.cistep == "ZEDET" || m.cistep == "GENCI" || m.cistep == "ORMAS" || m.cistep == "GMCCI")) {
        if (master)
            fwrite(iw,
                   "(1X,'*** ERROR, ONLY CISTEP=GUGA ALLOWS DROPC=.FALSE.',/,1X,'PLEASE CHANGE EITHER DROPC OR "
                   "CISTEP, AND RESUBMIT.')");
        ++nerr;
    }
    // Counts and orbital numbers the convergers take as they stand.
    {
        const int64_t num = INFOA.num;
        // The &= form does not short-circuit, so the remaining values are still tested after a
        // failure. The whole block adds at most one to nerr.
        bool ok = keyword_in_range("MCSCF", "MAXIT", SCFOPT.maxit, 1, INT32_MAX);
        ok &= keyword_in_range("MCSCF", "MICIT", m.micit, 1, INT32_MAX);
        ok &= keyword_in_range("MCSCF", "NWORD", m.nword, 0, INT32_MAX);
        ok &= keyword_in_range("MCSCF", "NORB", m.norb, 1, num);
        // 0 is allowed because it marks an unused slot. The position reported is that in the flat
        // list, from 1: the first orbital of the second pair has k = 1 and i = 0, giving 2 + 0 + 1
        // = 3.
        for (size_t k = 0; k < m.norot.size(); ++k)
            for (int i = 0; i < 2; ++i)
                ok &= keyword_in_range("MCSCF", "NOROT", int(2 * k) + i + 1, m.norot[k][size_t(i)], 0, num);
        for (size_t k = 0; k < m.mofrz.size(); ++k)
            ok &= keyword_in_range("MCSCF", "MOFRZ", int(k) + 1, m.mofrz[k], 0, num);
        if (!ok) ++nerr;
    }
    int nder = 0;
    derchk(nder);
    // A nonzero NUMGRD lifts the refusal, since the gradient is then built from energies.
    if (jacobi && nder > 0 && RUNOPT.numgrd == 0) {
        if (master)
            fwrite(iw,
                   "(1X,'*** ERROR, JACOBI MCSCF OPTIMIZATION HAS NO GRADIENT.',/,1X,'RUNTYP=',A8,' IS IMPOSSIBLE "
                   "WITH JACOBI CONVERGER.')",
                   RUNOPT.runtyp);
        ++nerr;
    }
    if (jacobi && PAR.goparr()) {
        if (master) fwrite(iw, "(1X,'*** ERROR, THE JACOBI CONVERGER DOES NOT RUN IN',' PARALLEL.')");
        ++nerr;
    }
    if (quad && !(m.cistep == "GUGA")) {
        if (master) fwrite(iw, "(1X,'*** ERROR, THE QUAD CONVERGER REQUIRES CISTEP=GUGA',' AND A $DRT')");
        ++nerr;
    }
    if (quad && PAR.goparr()) {
        if (master) fwrite(iw, "(1X,'*** ERROR, THE QUAD CONVERGER DOES NOT RUN IN',' PARALLEL.')");
        ++nerr;
    }
    // This test does not depend on the converger.
    if (INT2IC.nintic != 0 && PAR.goparr()) {
        if (master) fwrite(iw, "(1X,'*** ERROR, IN-CORE MCSCF DOES NOT RUN IN PARALLEL.')");
        ++nerr;
    }
    // nerr is counted on all ranks while only the master writes, so the ranks reach the stop
    // together.
    if (nerr > 0) {
        if (master)
            fwrite(iw,
                   "(/,1X,'ONE OR MORE MISTAKES WERE FOUND IN YOUR $MCSCF',' INPUT.',/,1X,'PLEASE FIX THEM, AND TRY "
                   "YOUR RUN AGAIN.')");
        abrt();
    }
}

}  // namespace korvid
