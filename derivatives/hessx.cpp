// RUNTYP=HESSIAN: $FORCE, the choice of differentiation method, the force constants and their
// print and punch, then the normal-coordinate analysis.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/drivers.h"
#include "core/matrix.h"
#include "core/records/chfinf.h"
#include "core/records/cosmo.h"
#include "core/records/efp.h"
#include "core/records/elongation.h"
#include "core/records/froznc.h"
#include "core/records/hssctl.h"
#include "core/records/intcoord.h"
#include "core/records/mcscf.h"
#include "core/records/pcm.h"
#include "core/records/qmmm.h"
#include "core/records/svp.h"
#include "core/records/vep.h"
#include "core/records/zrfpar.h"
#include "core/neo_steps.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "derivatives/hessian.h"
#include "derivatives/intforce.h"
#include "input/input.h"
#include "scf/scf.h"
#include "scf/mofrz.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/off_forms.h"

namespace korvid {

namespace {

// The method the wave function allows: ANALYTIC, SEMINUM, or NONE (energies only).
Word8 recommended_method() {
    // Two lists of conditions decide the answer: `semi` gathers what rules out analytic second
    // derivatives, `none` what leaves no usable gradient. A new wave function or model has to be
    // entered in the list that fits it, since a case caught by neither falls through to ANALYTIC.
    const Word8& scf = WFNOPT.scftyp;
    // Several GVB pairs have no analytic second derivatives: their pair Hamiltonians couple through
    // one CI matrix, which the two-configuration response does not cover.
    bool semi = baschk_off() > 2 || scf == "UHF" || (scf == "GVB" && GVBWFN.npair >= 2) || WFNOPT.mplevl > 0 ||
                !(WFNOPT.cityp == "NONE") ||
                !(WFNOPT.dfttyp == "NONE") || (scf == "RHF" && !(WFNOPT.tddft == "NONE")) ||
                !(std::string(WFNOPT.semi, 4) == "NONE") || !(CTLOPT.relwfn == "NONE") || EFLDC.ifield != 0 ||
                (scf == "MCSCF" && !(MCINP.cistep == "ZEDET" || MCINP.cistep == "ORMAS"));
    // Model core potentials have analytic gradients but no analytic second derivatives.
    if (CTLOPT.ecpcod == 5) semi = true;
    // The continuum and reaction-field models have analytic gradients but no analytic Hessian.
    const bool field_solvent = ZRFPAR.iscrf == 1 || PCMPAR.ipcm == 1 || ISEPS.on != 0;
    // Either flag alone is enough here, but `field_solvent` is kept apart because it counts again
    // below: combined with a perturbation or CI treatment it lowers the answer from SEMINUM to
    // NONE, which fragments do not.
    if (field_solvent || FILELINKS.nfrg > 0) semi = true;
    // Frozen orbitals have an exact gradient (through the stored Lagrangian) but no response.
    if (mofrz_requested()) semi = true;
    // A later elongation step holds its region-A orbitals; the response of the analytic Hessian
    // would relax them with the active ones, which is not the step's energy.
    if (elg_mode() > 2) semi = true;
    // Quantum nuclei have analytic gradients only; the TDDFT rules play no part in such a run.
    const bool neo = neojob_word1() == 1;
    if (neo) semi = true;
    // The reference wave functions taken to have an MP2 gradient. ROHF with MPLEVL=2 is outside
    // this pair, so although it sets `semi` above, it ends as NONE.
    const bool mp2grad = scf == "RHF" || scf == "UHF";
    // CI gradients are accepted for an RHF reference with GUGA or CIS; any other CITYP setting
    // except NONE makes `none` true.
    const bool cigrad = scf == "RHF" && (WFNOPT.cityp == "GUGA" || WFNOPT.cityp == "CIS");
    // TDDFT is split by reference: with RHF it set `semi` above, with any other SCFTYP it lands
    // here, unless the run has quantum nuclei, where TDDFT is disregarded.
    const bool none = (WFNOPT.mplevl > 0 && !mp2grad) || (!(WFNOPT.cityp == "NONE") && !cigrad) ||
                      !(WFNOPT.cctyp == "NONE") || !(WFNOPT.vbtyp == "NONE") ||
                      (!neo && !(scf == "RHF") && !(WFNOPT.tddft == "NONE")) || SVPOPT.isvp == 1 ||
                      ((WFNOPT.mplevl > 0 || !(WFNOPT.cityp == "NONE")) && field_solvent);
    // `none` has to be tested first, because many of its cases have `semi` set as well and would
    // otherwise be reported as SEMINUM.
    if (none) return Word8("NONE");
    return Word8(semi ? "SEMINUM" : "ANALYTIC");
}


// Prints advice and changes nothing: the requested method still runs. The two A8 fields take
// `better` first and `asked` second. There is no master test inside, so the caller makes it.
void efficiency_note(const char* better, const Word8& asked) {
    fwrite(IOFILE.iw,
           "(/,15X,'* * * EFFICIENCY NOTE * * *',/,1X,'THIS CALCULATION CAN BE RUN WITH DIFFERENTIATION',' "
           "METHOD=',A8,/,1X,'THIS MIGHT BE MORE ACCURATE AND/OR FASTER THAN',' YOUR CHOICE,',/,1X,'BUT THE "
           "REQUESTED CALCULATION METHOD=',A8,' IS PROCEEDING.',/)",
           Word8(better), asked);
}

}  // namespace

// Prints without stopping the run and without testing for the master process; hessx calls it under
// its own master test, counts the error itself and aborts after its remaining input checks.
void method_guide() {
    fwrite(IOFILE.iw,
           "(/,10X,'**** ERROR IN DIFFERENTIATION METHOD ****',/,/,1X,'ANALYTIC COMPUTATION OF THE HESSIAN IS "
           "IMPLEMENTED',/,5X,'FOR S,P,D BASIS SETS (INCLUDING ECP USAGE) FOR AB INITIO',' RHF, ROHF,',/,5X,'GVB "
           "(OPEN SHELL OR TCSCF) AND MCSCF (CISTEP=ZEDET)',' WAVEFUNCTIONS.',/,/,1X,'SEMI-NUMERIC HESSIANS CAN BE "
           "COMPUTED WHEN ANALYTIC',' GRADIENTS ARE AVAILABLE:',/,5X,'IF F,G FUNCTIONS ARE IN THE BASIS SET,',/,5X,"
           "'IF USING GRID-BASED OR GRID-FREE DFT,',/,5X,'IF UHF, OR IF GVB WITH MORE THAN ONE PERFECT PAIR,',/,5X,"
           "'IF MCSCF USES SOME CISTEP OTHER THAN ZEDET,',/,5X,'IF MPLEVL=2 FOR RHF OR UHF WAVEFUNCTIONS,',/,5X,'IF "
           "EXCITED STATE CIS FOR RHF WAVEFUNCTIONS,',/,5X,'IF GROUND OR EXCITED STATE GUGA CI FOR RHF "
           "WAVEFUNCTIONS,',/,5X,'IF SEMI-EMPIRICAL MODELS AM1, PM3, OR MNDO ARE USED,',/,5X,'IF EFP, PCM, ONSAGER, "
           "OR COSMO SOLVENT MODELS ARE USED,',/,5X,'IF THERE IS AN APPLIED EXTERNAL ELECTRIC FIELD,',/,5X,'IF "
           "SCALAR RELATIVISTIC TRANSFORMATIONS ARE IN USE, OR',/,5X,'IF RUNNING SCF-MI COMPUTATIONS.',/,/,1X,'FULLY "
           "NUMERIC HESSIANS CAN BE COMPUTED WHEN ONLY THE',' ENERGY IS AVAILABLE:',/,5X,'WHEN MODEL CORE POTENTIAL "
           "INTEGRALS ARE USED,',/,5X,'WHEN MPLEVL=2 FOR SCFTYP=ROHF/OSPT=RMP OR SCFTYP=MCSCF,',/,5X,'WHEN CITYP IS "
           "SELECTED AND THE SCFTYP IS NOT RHF,',/,5X,'WHEN THE CITYP SELECTED IS NOT CIS OR GUGA, OR',/,5X,'WHEN ANY "
           "CCTYP IS SELECTED',/)");
}

// The matrix is stored by columns and printed in blocks of a few atoms' columns, each block
// starting at its own diagonal atom. Elements above the diagonal blocks are not printed; their
// mirror elements below the diagonal are.
void fcmout(const double* h, int32_t n) {
    // Nothing below is collective, so the other processes can leave at once.
    if (!PAR.maswrk) return;
    // `nat` counts groups of three coordinates, not just atoms. With 3 atoms and one moving
    // fragment n is 9 + 6 = 15, so `nat` is 5 while `nqm` is 3: groups 4 and 5 belong to the
    // fragment.
    const int iw = IOFILE.iw, nat = n / 3, nqm = INFOA.nat;
    // Rows past the atoms are the fragments' translations (T) and rotations (R).
    auto name8 = [&](int j) {
        // Two groups share one fragment name, counted from 1: with `nqm` = 3, groups 4 and 5 give
        // (2)/2 and (3)/2, both 1, and group 6 gives 2. The cut to 8 characters matches the A8
        // field.
        return j <= nqm ? atom_name8(j) : FRAGMT.potential_name[(j - nqm + 1) / 2].str().substr(0, 8);
    };
    // The first group after the atoms, and every second one from there, is a translation; the ones
    // between are rotations. This relies on the coordinate order in which each fragment's
    // translations precede its rotations.
    auto name2 = [&](int j) { return j <= nqm ? atom_name2(j) : std::string((j - nqm) % 2 == 1 ? " T" : " R"); };
    fwrite(iw, "(/,10X,31(1H-),/,10X,'CARTESIAN FORCE CONSTANT MATRIX',/,10X,31(1H-))");
    if (FROZNC.ifreez[1] != 0 && RUNOPT.runtyp == "HESSIAN")
        fwrite(iw,
               "(/,/,1X,'THERE ARE FROZEN COORDINATES, ','PARTIAL HESSIAN ANALYSIS WILL BE DONE.',/,/,1X,'FOR THE "
               "FROZEN ATOMS AND FRAGMENTS, ','DIAGONAL MATRIX ELEMENTS ARE ',/,1X,'SET TO BE 1.0D-08,',' ALL THE "
               "OTHER MATRIX ELEMENTS RELATED TO FROZEN ',/,1X,'ATOMS AND FRAGMENTS ARE SET TO BE ZERO.',/,/)");
    // Atoms per block: 4 atoms make 12 columns, which is just what the 12F9.6 row format and the
    // 4(...) headings hold. A larger value would need wider formats.
    const int per = OUTPUT.nprint == 6 ? 4 : 2;
    static const char* xyz[3] = {"   X", "   Y", "   Z"};
    for (int j0 = 1; j0 <= nat; j0 += per) {
        // The last block may be narrower: 5 groups at 2 per block give 1-2, 3-4 and 5.
        const int j1 = std::min(nat, j0 + per - 1);
        std::vector<int32_t> num;
        std::vector<std::string> names, titles;
        for (int j = j0; j <= j1; ++j) {
            // One number, two name parts and three axis titles are added per group, in the order
            // in which the three heading formats consume them.
            num.push_back(j);
            names.push_back(name8(j));
            names.push_back(name2(j));
            for (const char* t : xyz) titles.push_back(t);
        }
        fwrite(iw, "(/,20X,4(12X,I4,11X))", num);
        fwrite(iw, "(20X,4(11X,A8,A2,6X))", names);
        fwrite(iw, "(20X,4(3X,A4,5X,A4,5X,A4,2X))", titles);
        // Rows begin at the block's first column atom, which leaves out the part above the
        // diagonal blocks.
        for (int i = j0; i <= nat; ++i)
            for (int k = 0; k < 3; ++k) {
                std::vector<double> row;
                // Atoms count from 1 but matrix indices from 0: atom 3 with k = 1 is row 7, and a
                // block of atoms 3 to 4 covers columns 6 to 11. The `size_t` cast keeps the column
                // offset from overflowing an int when n is large.
                const int r = 3 * (i - 1) + k;
                for (int c = 3 * (j0 - 1); c < 3 * j1; ++c) row.push_back(h[r + size_t(c) * n]);
                // The atom label stands on the X row alone. Its fields take 3 + 3 + 8 + 2 = 16
                // places, which the 16X of the Y and Z rows reproduces to keep the columns
                // aligned.
                if (k == 0)
                    fwrite(iw, "(I3,3X,A8,A2,A4,12F9.6)", i, name8(i), name2(i), xyz[k], row);
                else
                    fwrite(iw, "(16X,A4,12F9.6)", xyz[k], row);
            }
    }
}

// The six values are the lower triangle packed by rows: XX, XY, YY, XZ, YZ, ZZ. Scaling goes into
// a local copy, so the caller's array stays in bohr**3.
void polout(const double* alpha) {
    double a[6];
    for (int k = 0; k < 6; ++k) a[k] = alpha[k] * 0.14818474367852533;  // bohr**3 to angstrom**3
    // The diagonal of the packed triangle sits at 0, 2 and 5. Scaled values of 6, 9 and 12 there
    // give a mean of 9.
    const double mean = (a[0] + a[2] + a[5]) / 3.0;
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(/,10X,42(1H-),/,10X,'ALPHA POLARIZABILITY TENSOR (ANGSTROMS**3)',/,10X,42(1H-),/,/,23X,'X',14X,'Y',"
           "14X,'Z')");
    // The format has room for three numbers, but each row passes just its part of the lower
    // triangle; output ends when the values run out.
    fwrite(iw, "(10X,'X ',3F15.5)", a[0]);
    fwrite(iw, "(10X,'Y ',3F15.5)", a[1], a[2]);
    fwrite(iw, "(10X,'Z ',3F15.5)", a[3], a[4], a[5]);
    fwrite(iw, "(/,10X,'MEAN ALPHA POLARIZABILITY = ',F15.5)", mean);
}

// Values are printed as they come, in bohr**2, without the conversion that polout makes.
void admout(const double* dalpha, int32_t nat) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(/,10X,38(1H-),5X,7(1H-),/,10X,'ALPHA POLARIZABILITY DERIVATIVE TENSOR',5X,'BOHR**2',/,10X,38(1H-),5X,"
           "7(1H-),/,/,3X,'ATOM',14X,'ALP-XX',4X,'ALP-XY',4X,'ALP-YY',4X,'ALP-XZ',4X,'ALP-YZ',4X,'ALP-ZZ')");
    for (int i = 1; i <= nat; ++i) {
        // Each atom owns 18 consecutive values, three displacement directions of six packed
        // components. Atom 2 therefore starts at 18, with its D/DY values at 24 and its D/DZ
        // values at 30.
        const double* d = dalpha + 18 * (i - 1);
        fwrite(iw, "(1X,A8,A2,' D/DX ',6F10.5)", atom_name8(i), atom_name2(i), std::span<const double>(d, 6));
        fwrite(iw, "(11X,' D/DY ',6F10.5)", std::span<const double>(d + 6, 6));
        fwrite(iw, "(11X,' D/DZ ',6F10.5)", std::span<const double>(d + 12, 6));
    }
}

// The Hessian seen through the internal coordinates: PRTIFC prints it with the coordinates and
// their gradient, PURIFY projects the gradient, the Hessian and the dipole derivatives on them.
void internal_coordinates(bool purify, bool prtifc, bool pulcor, bool have_dd) {
    // Works on the stored records and returns nothing, so hessx reads the gradient, the force
    // constants and the dipole derivatives again after this call.
    const int ncoord = 3 * INFOA.nat, nvar = ZMAT.nvar;
    if (purify || prtifc) {
        // The same buffer holds the gradient in Cartesian and then in internal coordinates, so it
        // needs the larger of the two lengths; `nvar` can exceed `ncoord` or fall below it.
        std::vector<double> g(std::max(ncoord, nvar), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), g.data(), ncoord, 3, 0);
        trang(g.data(), nvar, ncoord);
        if (prtifc) {
            // Printing has to stand between `trang` and `trangb`: here the buffer holds the
            // internal-coordinate gradient, and the back transformation overwrites it.
            DRIVER_STEPS.pzandg(g.data(), 1);
            if (ZMTCTL.dlc == 0) puzmat(nvar);
        }
        if (purify) trangb(g.data(), nvar, ncoord);
    }
    // Runs even with both flags off, when hessx came here for DECOMP or PULCOR alone; the gradient
    // part above is then skipped.
    purfcm(ncoord, nvar, purify, prtifc);
    if (pulcor && PAR.maswrk)
        lwrite(IOFILE.iw, "OPTION -PULCOR- IS INACTIVE");
    if (purify && have_dd) purddm(ncoord, nvar);
}

// Reads $FORCE, collects input errors and stops on them together, then takes the force constants
// from one of three sources: skipped because frequencies were given, read from the input, or
// computed by the chosen method. Whatever the source, the results are fetched from the
// direct-access records before they are printed, punched and analysed.
void hessx(int32_t a1, int32_t a2) {
    const int nat = INFOA.nat, n3 = 3 * nat;
    // `n` may grow below when fragments move as rigid bodies, while `n3` stays the atoms' count.
    // The gradient has `n3` entries; the force constants and dipole derivatives go by `n`.
    int n = n3;
    const int iw = IOFILE.iw;
    const bool prt = PAR.maswrk && OUTPUT.nprint != -5;
    // Kept so that the print level can be put back after the differentiation steps.
    const int32_t nprint = OUTPUT.nprint;

    // $FORCE.
    const Word8 rec = recommended_method();
    // Defaults have to be in place before `nameio`, which gets the addresses of these variables.
    // VIBANL starts on in a HESSIAN run and off when another run type calls here.
    int32_t nvib = 1, prtifc = 0, purify = 0, projct = 0, vibanl = RUNOPT.runtyp == "HESSIAN" ? 1 : 0, rdhess = 0,
            decomp = 0, prtscn = 0, nprt = 0, npun = 0, pulcor = 0, test = 0, redovb = 1;
    double vibsiz = 0.01, sclfac = 1.0;
    Word8 method = rec;
    // The other nine entries start at zero, which marks a temperature as not given.
    std::array<double, 10> temp{298.15};
    std::vector<double> freq(std::max(n3, 1), 0.0);
    // `names`, `types` and `vars` are parallel tables: a keyword must take the same position in
    // all three, and the count 18 must follow, here and in the `nameio` call.
    const Word8 names[18] = {Word8("NVIB"),   Word8("VIBSIZ"), Word8("PRTIFC"), Word8("PURIFY"), Word8("PROJCT"),
                             Word8("METHOD"), Word8("VIBANL"), Word8("RDHESS"), Word8("DECOMP"), Word8("SCLFAC"),
                             Word8("TEMP"),   Word8("FREQ"),   Word8("PRTSCN"), Word8("NPRT"),   Word8("NPUN"),
                             Word8("PULCOR"), Word8("TEST"),   Word8("REDOVB")};
    // Codes as matched to the variables: 0 a flag, 1 an integer, 3 a double, 5 a word, and 10
    // times the length plus the code for an array. TEMP with 10 doubles is thus 103, and FREQ for
    // 3 atoms (n3 = 9) is 93.
    const int32_t types[18] = {1, 3, 0, 0, 0, 5, 0, 0, 0, 3, 103, 10 * n3 + 3, 0, 1, 1, 0, 0, 0};
    void* const vars[18] = {&nvib,   &vibsiz,      &prtifc,     &purify, &projct, &method,
                            &vibanl, &rdhess,      &decomp,     &sclfac, temp.data(), freq.data(),
                            &prtscn, &nprt,        &npun,       &pulcor, &test,   &redovb};
    const int status = nameio(IOFILE.ir, Word8("FORCE"), 18, names, types, vars);
    // NUMERIC is an alias. It is replaced before the printout and the checks, which know three
    // names.
    if (method == "NUMERIC") method = Word8("SEMINUM");
    nprt = std::clamp(nprt, 0, 1);
    npun = std::clamp(npun, 0, 2);
    if (prt)
        fwrite(iw,
               "(/,5X,33(1H-),/,5X,'HESSIAN MATRIX CONTROL PARAMETERS',/,5X,33(1H-),/,5X,'METHOD=',A8,3X,'NVIB  "
               "=',I8,3X,'VIBSIZ=',F8.5,/,5X,'RDHESS=',L8,3X,'PURIFY=',L8,3X,'PRTIFC=',L8,/,5X,'VIBANL=',L8,3X,"
               "'DECOMP=',L8,3X,'PROJCT=',L8,/,5X,'SCLFAC=',F8.5,3X,'PRTSCN=',L8,3X,'NPRT  =',I8,/,5X,'PULCOR=',L8,"
               "3X,'NPUN  =',I8,3X,'REDOVB=',L8)",
               method, nvib, vibsiz, rdhess != 0, purify != 0, prtifc != 0, vibanl != 0, decomp != 0, projct != 0,
               sclfac, prtscn != 0, nprt, pulcor != 0, npun, redovb != 0);
    VBDCMP.decomp = decomp;
    // A full reset, so that temperatures or frequencies of an earlier analysis in the same run do
    // not survive into this one.
    THERMD = Thermd{};
    THERMD.sclfac = sclfac;
    THERMD.prtscn = prtscn;
    int nt = 0;
    // Nonzero temperatures are packed from index 1, with slot 0 unused: an input of 298.15, 0, 400
    // gives temp[1] = 298.15, temp[2] = 400 and a count of 2.
    for (double t : temp)
        if (t != 0) THERMD.temp[++nt] = t;
    THERMD.ntemp = nt;
    if (prt && vibanl != 0)
        fwrite(iw, "(5X,'THERMOCHEMISTRY WILL BE PRINTED FOR',I5,' TEMPERATURES:',/,(3X,5F12.5,/))", nt,
               std::vector<double>(THERMD.temp.begin() + 1, THERMD.temp.begin() + 1 + nt));
    int nf = 0;
    for (int i = 0; i < n3; ++i)
        if (freq[i] != 0) ++nf;
    for (int i = 0; i < n3; ++i) THERMD.freq[i + 1] = freq[i];
    // One nonzero frequency is enough to set `ifreq`, which skips the differentiation, the record
    // reads and the printing and punching of the force constants further down.
    if (nf > 0) {
        THERMD.ifreq = 1;
        if (prt)
            fwrite(iw, "(5X,'HESSIAN COMPUTATION WILL BE SKIPPED AS',/,5X,'A TOTAL OF',I5,' FREQUENCIES WERE INPUT:',/,(5X,5F12.5,/))",
                   nf, std::vector<double>(freq.begin(), freq.begin() + nf));
    }

    // Checks.
    int errors = status == 2 ? 1 : 0;
    // The checks add to a count instead of stopping, so that one run reports as many input
    // mistakes as it can.
    if (nvib != 1 && nvib != 2) ++errors;
    // The sign of VIBSIZ is ignored here; its size may be at most 0.25.
    if (std::abs(vibsiz) > 0.25) ++errors;
    const bool known = method == "ANALYTIC" || method == "SEMINUM" || method == "FULLNUM";
    if (!known) {
        ++errors;
        if (PAR.maswrk) lwrite(iw, "*** ERROR: METHOD = ANALYTIC, SEMINUM, OR FULLNUM ONLY");
    }
    // Only the gradient evaluations of a semi-numerical Hessian take in the MM environment.
    if (FELOPT.qmmm != 0 && known && !(method == "SEMINUM")) {
        ++errors;
        if (PAR.maswrk) lwrite(iw, "*** ERROR: A QMMM HESSIAN NEEDS METHOD=SEMINUM IN $FORCE");
    }
    // An unknown METHOD leaves this value as it was, which does no harm because the error counted
    // above ends the run.
    if (method == "ANALYTIC") RUNOPT.ihesskind = 0;
    if (method == "SEMINUM") RUNOPT.ihesskind = 1;
    if (method == "FULLNUM") RUNOPT.ihesskind = 2;
    if (CTLOPT.numgrd != 0) {
        ++errors;
        if (PAR.maswrk)
            fwrite(iw,
                   "(/,1X,'PLEASE DO NOT USE NUMGRD=.TRUE. DURING HESSIAN JOBS,',/,1X,'INSTEAD USE METHOD=ANALYTIC, "
                   "SEMINUM, OR FULLNUM ONLY.',/,1X,'(IF NECESSARY, RUN THE HESSIAN IN A SEPARATE JOB THAN',/,1X,'A "
                   "GEOMETRY SEARCH (I.E. AVOID HESS=CALC OR HSSEND=.TRUE.)')");
    }
    // TEST waives this refusal. For UHF the recommendation is SEMINUM, so ANALYTIC is refused
    // unless TEST is set. FULLNUM is not refused here in any case, since it needs energies alone.
    if (test == 0 && ((method == "ANALYTIC" && !(rec == "ANALYTIC")) || (method == "SEMINUM" && rec == "NONE"))) {
        ++errors;
        if (PAR.maswrk) {
            method_guide();
            fwrite(iw, "(1X,'YOUR INPUT MISTAKENLY REQUESTED METHOD=',A8)", method);
        }
    }
    if (PAR.maswrk) {
        if (method == "SEMINUM" && rec == "ANALYTIC") efficiency_note("ANALYTIC", method);
        if (method == "FULLNUM" && rec == "ANALYTIC") efficiency_note("ANALYTIC", method);
        if (method == "FULLNUM" && rec == "SEMINUM") efficiency_note("SEMINUM", method);
    }
    // `abrt` stands outside the master test, so that all processes stop and not just the one that
    // prints.
    if (errors > 0) {
        if (PAR.maswrk) lwrite(iw, "ERROR IN $FORCE INPUT, PLEASE FIX AND TRY AGAIN.");
        abrt();
    }
    // On a cut chain only the gradient carries the whole chain's energy (the fragment's nuclei
    // and frozen density): the energies a fully numeric Hessian differentiates are the current
    // molecule's alone, and the analytic one (reached with TEST) knows no fragment at all.
    if (elg_mode() > 2 && elg_cut_flag() != 0 && !(method == "SEMINUM") && rdhess == 0 && THERMD.ifreq == 0) {
        if (PAR.maswrk) {
            lwrite(iw, "THE HESSIAN OF A CUT ELONGATION CHAIN IS MADE FROM ITS GRADIENTS ONLY (METHOD=SEMINUM):");
            lwrite(iw, "THE ENERGIES FULLNUM DIFFERENCES LEAVE OUT THE CUT-OFF FRAGMENT; THE ANALYTIC HESSIAN HAS NO "
                       "TERMS FOR IT.");
        }
        abrt();
    }
    // The bonded buffer atoms of a covalent boundary sit on points of the fragment made with them:
    // the energy is finite only because those coinciding pairs are left out, and any displacement
    // of the atoms or the fragment brings them back. A Hessian read in or frequencies given are fine.
    if (EFPBUF.nbuffmo > 0 && rdhess == 0 && THERMD.ifreq == 0) {
        if (PAR.maswrk) {
            lwrite(iw,
                   "NO HESSIAN IS MADE ACROSS A COVALENT BOUNDARY (NBUFFMO): THE BUFFER ATOMS SIT ON THE "
                   "FRAGMENT'S OWN POINTS,");
            lwrite(iw,
                   "AND ANY DISPLACEMENT OF THEM OR OF THE FRAGMENT BRINGS IN THE POINT-ON-NUCLEUS TERMS THE "
                   "ENERGY LEAVES OUT.");
        }
        abrt();
    }

    // Fragments that carry forces are displaced as rigid bodies by the semi-numerical Hessian:
    // their translations and rotations follow the atoms.
    if (method == "SEMINUM" && rdhess == 0) n = hssnum_coordinates();
    // Without a computed or read Hessian these starting values hold: no gradient, no dipole
    // derivatives, and a wave function counted as converged.
    bool have_grad = false, have_dd = false, converged = true;
    // Must follow the setting of `n`. For 3 atoms and one moving fragment `n` is 15: `h` has 225
    // entries and `dd` 45, but `g` just 9. The lower bound of 1 keeps the vectors non-empty in a
    // run without atoms.
    std::vector<double> g(std::max(n3, 1), 0.0), h(size_t(n) * n, 0.0), dd(3 * size_t(std::max(n, 1)), 0.0);
    if (THERMD.ifreq == 0) {
        // Internal coordinates at this geometry, now that DECOMP is known.
        if (CTLOPT.nzvar > 0 && RUNOPT.runtyp == "HESSIAN" && INPUT_READERS.zmatin) INPUT_READERS.zmatin();
        // RDHESS goes before METHOD: nothing is differentiated, whatever method was named. The
        // force constants are required, while $GRAD and the dipole derivatives are optional and
        // recorded in their flags.
        if (rdhess != 0) {
            int32_t found = 0;
            egin(g.data(), n3, found, " $GRAD  ");
            have_grad = found != 0;
            fcmin(h.data(), n, found);
            if (found == 0) {
                if (PAR.maswrk)
                    fwrite(iw, "(1X,'RDHESS IS TRUE, BUT NO HESSIAN MATRIX WAS FOUND IN',' YOUR INPUT FILE.')");
                abrt();
            }
            ddmin(dd.data(), n, found);
            have_dd = found != 0;
        } else if (method == "ANALYTIC") {
            // `ihess` tells the code called below which kind of differentiation is running; it
            // goes back to 0 once the branch is done.
            HSSCTL.ihess = 2;
            have_grad = have_dd = true;
            // No arrays are passed, so the analytic results reach this routine through the records
            // read further down.
            hssana(a2);
        } else if (method == "SEMINUM") {
            HSSCTL.ihess = 1;
            have_grad = have_dd = true;
            hssnum(h.data(), dd.data(), n, nvib, vibsiz, converged, redovb != 0);
        } else {
            // Energies alone give the gradient and force constants but no dipole derivatives, so
            // `have_dd` stays off and the later analysis runs without the `ir` request.
            HSSCTL.ihess = 0;
            // Its displaced energies move atoms only: the fragments' rows would be left empty.
            if (FILELINKS.nfrg > 0) {
                if (PAR.maswrk) lwrite(iw, "FULLY NUMERIC HESSIAN NOT AVAILABLE WITH EFP");
                abrt();
            }
            have_grad = true;
            have_dd = false;
            hssful(h.data(), g.data(), n, vibsiz, converged);
        }
        HSSCTL.ihess = 0;
        OUTPUT.nprint = nprint;

        if (ZMAT.nzvar > 0 && (purify != 0 || prtifc != 0 || VBDCMP.decomp != 0 || pulcor != 0))
            internal_coordinates(purify != 0, prtifc != 0, pulcor != 0, have_dd);

        // These reads replace what the arrays held, so a gradient, Hessian or dipole derivative
        // changed by the internal-coordinate step is the one used from here on. The atomic
        // gradient is skipped when the system consists of fragments alone.
        if (nat > 0) daread(IOFILE.idaf, IOFILE.dir(), g.data(), n3, 3, 0);
        // The 64-bit product matters for large systems: n = 46341 squared no longer fits a 32-bit
        // integer.
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
        if (have_dd)
            daread(IOFILE.idaf, IOFILE.dir(), dd.data(), 3 * int64_t(n), 34, 0);
        else
            std::fill(dd.begin(), dd.end(), 0.0);
    }
    // A point is stationary when its gradient is small; without a gradient it is taken as one.
    bool stationary = true;
    if (have_grad && n3 > 0) {
        double s = 0, big = 0;
        // Both limits must hold, the largest component below 0.0005 and the root mean square below
        // about 0.000167. A single component of 0.0004 among 9 gives 0.000133 and passes; among 3
        // it gives 0.000231 and fails.
        for (int k = 0; k < n3; ++k) s += g[k] * g[k], big = std::max(big, std::abs(g[k]));
        stationary = big < 0.0005 && std::sqrt(s / n3) < 1.0 / 6000.0;
    }
    // When another run type calls here, this output appears if `a2` is set; input frequencies
    // suppress it in any case, as there is no matrix to show.
    if (THERMD.ifreq == 0 && (RUNOPT.runtyp == "HESSIAN" || a2 != 0)) {
        if (prt && have_grad) {
            fwrite(iw, "(/,10X,15(1H-),/,10X,'ENERGY GRADIENT',/,10X,15(1H-))");
            egout(g.data(), nat);
        }
        if (prt) fcmout(h.data(), n);
        // The static polarizability that the response step left in record 251.
        // The record read is collective: every process makes it, the master prints.
        if (CHFINF.polar != 0 && !(RUNOPT.exetyp == "CHECK")) {
            // Starts at zero and is filled on every process; the master prints it unless output is
            // turned off.
            double alpha[6] = {0, 0, 0, 0, 0, 0};
            daread(IOFILE.idaf, IOFILE.dir(), alpha, 6, 251, 0);
            if (prt) polout(alpha);
        }
        if (prt && have_dd) ddmout(dd.data(), nat);
        // Punching depends on the master test and not on `prt`, so NPRINT=-5 silences the listing
        // but still leaves the groups in the punch file.
        if (PAR.maswrk) {
            if (have_grad) egpun(g.data(), nat, " $GRAD  ");
            fcmpun(h.data(), n);
            if (have_dd) ddmpun(dd.data(), n);
        }
    }
    if (vibanl != 0 || a1 != 0) {
        // The handover needs the mode vectors, so this branch asks `fgmtrx` for them. With input
        // frequencies there are no force constants to take them from, and the plain call below is
        // used.
        if ((VEP.flags & 1) != 0 && VEP_MODES_HANDOVER != nullptr && THERMD.ifreq == 0) {
            std::vector<double> eig(n), modes(size_t(n) * n), cm(n);
            fgmtrx(n, have_dd, projct != 0, stationary, converged, eig.data(), modes.data());
            // Valid only after `fgmtrx`, which leaves the computed frequencies in THERMD and the
            // rigid-mode count in ANHVIB. The copy shifts from counting at 1 to counting at 0.
            for (int m = 0; m < n; ++m) cm[m] = THERMD.freq[m + 1];
            // Centres whose charge truncates to zero have three coordinates each taken off the
            // rigid-mode count. What remains is 5 for a linear molecule: a count of 8 with one
            // such centre gives 5 and passes 1, while a count of 6 with none passes 0.
            int rigid = ANHVIB.nrigid;
            for (int i = 1; i <= nat; ++i)
                if (int(INFOA.zan[i]) == 0) rigid -= 3;
            VEP_MODES_HANDOVER(cm.data(), modes.data(), n, rigid == 5 ? 1 : 0);
        } else {
            fgmtrx(n, have_dd, projct != 0, stationary, converged);
        }
        if (PAR.maswrk) fwrite(iw, "(1X,'......END OF NORMAL COORDINATE ANALYSIS......')");
        timit(1);
    }
}

}  // namespace korvid
