// $PCM and its companion groups $PCMITR and $IEFPCM, the solvent table, the checks of the
// options and the input summary.
#include <array>
#include <utility>
#include <cmath>
#include <cstdlib>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/fmoinf.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "solvation/off_forms.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// Only printing hangs on this test. Error counters and calls to abrt() stay outside it, so that
// every process reaches the same decision.
bool master() { return PAR.maswrk != 0; }

// One row of the look-up table. The eight numbers carry no names of their own: datsol unpacks them
// by position, so a reordering here or in a row must be matched there.
struct Solvent {
    const char* name;
    const char* formula;      // "" when the solvent has one name
    std::array<double, 8> v;  // EPS, EPSINF, RSOLV, VMOL, TCE, STEN, DSTEN, CMF
};

// The solvents in the order of the look-up.
constexpr Solvent kSolvents[] = {
    {"WATER", "H2O", {78.39, 1.776, 1.385, 18.07, 0.000257, 71.81, 0.65, 1.277}},
    {"METHANOL", "CH3OH", {32.63, 1.758, 1.855, 40.7, 0.001182, 22.12, 1.154, 1.776}},
    {"ETHANOL", "C2H5OH", {24.55, 1.847, 2.18, 58.7, 0.001103, 21.89, 1.146, 1.543}},
    {"CLFORM", "CHCL3", {4.9, 2.085, 2.48, 80.7, 0.001255, 26.53, 0.0, 0.0}},
    {"METHYCL", "CH2CL2", {8.93, 2.02, 2.27, 64.5, 0.001367, 27.33, 0.0, 0.0}},
    {"12DCLET", "C2H4CL2", {10.36, 2.085, 2.505, 79.4, 0.001156, 31.54, 0.0, 0.0}},
    {"CTCL", "CCL4", {2.228, 2.129, 2.685, 96.5, 0.00127, 26.15, 1.436, 0.629}},
    {"BENZENE", "C6H6", {2.247, 2.244, 2.63, 88.91, 0.00138, 28.18, 1.469, 0.629}},
    {"TOLUENE", "C6H5CH3", {2.379, 2.232, 2.82, 106.3, 0.00108, 27.92, 1.391, 0.679}},
    {"CLBENZ", "C6H5CL", {5.621, 2.32, 2.805, 101.79, 0.000981, 32.69, 0.0, 0.0}},
    {"NITMET", "CH3NO2", {38.2, 1.904, 2.155, 53.68, 0.001192, 36.47, 1.373, 0.808}},
    {"NEPTANE", "C7H16", {1.92, 1.918, 3.125, 146.56, 0.00125, 19.8, 1.505, 0.687}},
    {"CYCHEX", "C6H12", {2.023, 2.028, 2.815, 108.1, 0.0012, 24.38, 1.467, 0.621}},
    {"ANILINE", "C6H5NH2", {6.89, 2.506, 2.8, 91.15, 0.00085, 42.79, 0.731, 0.972}},
    {"ACETONE", "CH3COCH3", {20.7, 1.841, 2.38, 73.52, 0.00142, 22.67, 0.0, 0.0}},
    {"THF", "", {7.58, 1.971, 2.9, 81.11, 0.001142, 26.4, 0.0, 0.0}},
    {"DMETSOX", "DMSO", {46.7, 2.179, 2.455, 70.94, 0.0982, 42.86, 0.0, 0.0}},
};

// An inconsistency of $PCM: the heading line and the message.
void inconsistency(int& nerr, const char* text) {
    // Counted before the test for the printing process, so that nerr is the same on every process
    // and all of them reach the common stop in pcminp.
    ++nerr;
    if (!master()) return;
    fwrite(IOFILE.iw, "(1X,'*** INCONSISTENCY FOUND IN $PCM INPUT GROUP ***')");
    lwrite(IOFILE.iw, text);
}

}  // namespace

// Linear search by either name, where the first match wins. When nothing matches, it returns false
// and leaves values as the caller set it.
bool solvent_constants(const Word8& solvnt, std::array<double, 8>& values) {
    for (const Solvent& s : kSolvents) {
        if (solvnt == s.name || (s.formula[0] != '\0' && solvnt == s.formula)) {
            values = s.v;
            return true;
        }
    }
    return false;
}

// Copies one table row into PCMOPT and overwrites all eight constants. pcminp therefore calls it
// after PCMOPT has been reset and before the values given in $PCM are laid over the table.
void datsol(const Word8& solvnt) {
    std::array<double, 8> v{};
    if (!solvent_constants(solvnt, v)) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/,'*** ERROR: NO DATA TABULATED FOR SOLVENT=',A8,/,/,'ALLOWED SOLVENTS ARE: WATER (OR H2O); "
                   "METHANOL (OR CH3OH); ',/,'ETHANOL (OR C2H5OH); CHLOROFORM (OR CHCL3); ','METHYLENE CHLORIDE "
                   "(OR CH2CL2);',/,'1,2-DICHLOROETHANE (OR CH2CLCH2CL); CARBON TETRACHLORIDE ','(OR CCL4);',/,"
                   "'BENZENE (OR C6H6); TOLUENE (OR C6H5CH3); CHLOROBENZENE ','(OR C6H5CL);',/,'NITROMETHANE (OR "
                   "CH3NO2); N-EPTANE (OR C7H16); CYCLOHEXANE ','(OR C6H12);',/,'ANILINE (OR C6H5NH2); ACETONE (OR "
                   "CH3COCH3); TETRAHYDROFURAN ','(OR THF);',/,'DIMETHYLSULFOXIDE (OR DMSO)',/,/,'DATA FOR OTHER "
                   "SOLVENTS CAN BE ADDED TO THE ','DATABASE IN ROUTINE \"DATSOL\"',/,'OR DIRECTLY INPUT IN THE "
                   "NAMELIST $PCM (SEE INSTRUCTIONS).')",
                   solvnt);
        abrt();
    }
    Pcmopt& o = PCMOPT;
    // The indices follow the order of the table row. WATER gives eps = 78.39, epsinf = 1.776,
    // rsolv = 1.385, vmol = 18.07, and so on to cmf = 1.277.
    o.eps = v[0];
    o.epsinf = v[1];
    o.rsolv = v[2];
    o.vmol = v[3];
    o.tce = v[4];
    o.sten = v[5];
    o.dsten = v[6];
    o.cmf = v[7];
    if (master())
        fwrite(IOFILE.iw,
               "(/,1X,'** LOOKING UP INTERNALLY STORED DATA FOR SOLVENT=',A8,' **',/,1X,'OPTICAL AND PHYSICAL "
               "CONSTANTS:',/,1X,'EPS= ',F6.3,';',1X,'EPSINF= ',F6.3,';',' RSOLV= ',F6.3,' A;',1X,'VMOL= ',F7.3,"
               "' ML/MOL;',/,1X,'TCE= ',E10.5,' 1/K;',1X,'STEN= ',F6.3,' DYN/CM;',1X,' DSTEN= ',F7.4,';',1X,'CMF= ',"
               "F7.4,/)",
               solvnt, o.eps, o.epsinf, o.rsolv, o.vmol, o.tce, o.sten, o.dsten, o.cmf);
}

// Sets the options of the iterative solver: defaults go into local variables, the reader
// overwrites those it finds through the pointers, and the results are copied to PCMITR and PCMOPT.
// pcminp calls it for a negative IEF, and it must run after PCMOPT is reset, or its values would
// be lost.
void itiefin() {
    const bool fmo = FMOINF.nfg != 0;
    Pcmitr& t = PCMITR;
    Pcmopt& o = PCMOPT;
    // Fragment runs start from stricter settings: 200 iterations instead of 50 in each phase, a
    // threshold of 1.0e-9 instead of 1.0e-8, and cutoffs of 20 and 50 instead of 15 and 30.
    int32_t mxdiis = 50, imul = 3, idirct = 1, mxitr1 = fmo ? 200 : 50, mxitr2 = fmo ? 200 : 50, imgabi = 0, imgasc = 0,
            iefpol = 1;
    double rcut1 = fmo ? 20.0 : 15.0, rcut2 = fmo ? 50.0 : 30.0, thres = fmo ? 1.0e-9 : 1.0e-8, rabi = 4.0, rasc = 20.0,
           refpol = 0.0, thrsls = 5.0e-4, densls = 0.01;
    // The three arrays run in parallel: entry k of names, types and vars describes one option. A
    // new keyword needs an entry at the same place in each, and a higher count in the call. Type 1
    // goes with an int32_t and type 3 with a double, so a wrong code would make the reader write
    // the wrong kind of value through the pointer.
    static const Word8 names[16] = {"MXDIIS", "IMUL", "RCUT1",  "RCUT2", "THRES",  "IDIRCT", "MXITR1", "MXITR2",
                                    "IMGABI", "RABI", "IMGASC", "RASC",  "IEFPOL", "REFPOL", "THRSLS", "DENSLS"};
    static const int32_t types[16] = {1, 1, 3, 3, 3, 1, 1, 1, 1, 3, 1, 3, 1, 3, 3, 3};
    void* const vars[16] = {&mxdiis, &imul, &rcut1,  &rcut2, &thres,  &idirct, &mxitr1, &mxitr2,
                            &imgabi, &rabi, &imgasc, &rasc,  &iefpol, &refpol, &thrsls, &densls};
    // A group in error keeps what was read before the error (the reader has printed why).
    nameio(IOFILE.ir, Word8("PCMITR"), 16, names, types, vars);
    t.rcut1 = rcut1;
    t.rcut2 = rcut2;
    t.thres = thres;
    t.imul = imul;
    t.mxitr1 = mxitr1;
    t.mxitr2 = mxitr2;
    // The DIIS history is never longer than the larger iteration limit, which also bounds the
    // storage that pcm_iter_reset takes from mxdiis. MXDIIS=80 with both limits at 50 becomes 50;
    // the default of 50 stays 50 in a fragment run with limits of 200.
    t.mxdiis = std::min(mxdiis, std::max(mxitr1, mxitr2));
    o.idirct = idirct;
    o.imgabi = imgabi;
    o.rabi = rabi;
    o.imgasc = imgasc;
    o.rasc = rasc;
    o.iefpol = iefpol;
    o.refpol = refpol;
    o.thrsls = thrsls;
    o.densls = densls;
}

// Turns the solver number and the dielectric constant into the data of one medium. It reads
// $IEFPCM, refuses values that cannot be used, then fills the record for the chosen IEF and, for
// IEF=1, 2, 5 and 8, replaces PCMOPT.eps. It relies on pcminp having settled PCMPAR.ief and the
// solvent constants first.
void iefdat() {
    Pcmopt& o = PCMOPT;
    Cavanis& cv = CAVANIS;
    // The dielectric constants start from the EPS already settled by $PCM, so a keyword left out
    // of $IEFPCM falls back to that value. The angles and DISM start from zero.
    double epsi = o.eps, dism = 0, eps1 = o.eps, eps2 = o.eps, eps3 = o.eps, euphi = 0, euthe = 0, eupsi = 0;
    static const Word8 names[12] = {"EPSI",  "DISM",  "EPS1",  "EPS2",  "EPS3", "EUPHI",
                                    "EUTHE", "EUPSI", "DLMOL", "ANGSS", "ALP",  "DLAM"};
    static const int32_t types[12] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    // The last four pointers lead straight into CAVANIS, so these values are stored as they are
    // read, whichever medium is chosen below.
    void* const vars[12] = {&epsi,  &dism,  &eps1,     &eps2,     &eps3,   &euphi,
                            &euthe, &eupsi, &cv.dlmol, &cv.angss, &cv.alp, &cv.dlam};
    const int iw = IOFILE.iw;
    if (nameio(IOFILE.ir, Word8("IEFPCM"), 12, names, types, vars) == 2) {
        if (master()) fwrite(iw, "(1X,'**** ERROR IN $',A8,' INPUT')", Word8("IEFPCM"));
        abrt();
    }
    // pcminp has removed the sign by now, so an input of -3 arrives here as 3.
    const int32_t ief = PCMPAR.ief;
    // The media divide by these values: each one that cannot be is named before the stop.
    int nerr = 0;
    // Prints the heading once, with the first refusal, and counts every refusal, so that one run
    // names all the bad values of the chosen medium.
    auto refuse = [&](bool bad, const char* text) {
        if (!bad) return;
        if (master() && nerr == 0) fwrite(iw, "(1X,'**** ERROR IN $',A8,' INPUT')", Word8("IEFPCM"));
        if (master()) lwrite(iw, text);
        ++nerr;
    };
    if (ief == 1) {
        // Written as a negated comparison because a NaN fails every comparison: !(eps1 > 0)
        // refuses it, while eps1 <= 0 would let it through.
        refuse(!(eps1 > 0), "EPS1 MUST BE POSITIVE FOR IEF=1");
        refuse(!(eps2 > 0), "EPS2 MUST BE POSITIVE FOR IEF=1");
        refuse(!(eps3 > 0), "EPS3 MUST BE POSITIVE FOR IEF=1");
    } else if (ief == 2) {
        refuse(!(epsi > 0), "EPSI MUST BE POSITIVE FOR IEF=2");
        // Zero is allowed and means no ions. A negative value would put a negative number under
        // the square root that gives kappa.
        refuse(!(dism >= 0), "DISM MUST NOT BE NEGATIVE FOR IEF=2");
    } else if (ief == 5 || ief == 8) {
        refuse(!(o.epsinf > 0), "EPSINF OF $PCM MUST BE POSITIVE FOR IEF=5 OR 8");
    }
    if (nerr > 0) abrt();
    Anidat& an = ANIDAT;
    an.epsm = 1.0;
    if (ief == 1) {
        const double sf = std::sin(euphi), cf = std::cos(euphi), st = std::sin(euthe), ct = std::cos(euthe),
                     sp = std::sin(eupsi), cp = std::cos(eupsi);
        // Rotation matrix of the three Euler angles, which go to sin and cos as radians. It is
        // stored by rows, element (a, m) at 3 * a + m. With all angles zero it is the unit matrix,
        // and the tensor below is then diagonal with EPS1, EPS2 and EPS3.
        an.rot = {cf * cp - sf * ct * sp,
                  sf * ct * cp + cf * sp,
                  sf * st,
                  -sf * cp - cf * ct * sp,
                  cf * ct * cp - sf * sp,
                  cf * st,
                  sp * st,
                  -cp * st,
                  ct};
        an.eps = {eps1, eps2, eps3};
        // E = R diag(eps) R^T and its inverse, elements xx, xy, xz, yy, yz, zz.
        static const int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
        // The tensor is symmetric, so six elements describe it. Because the rotation is
        // orthogonal, the same products rr with 1 / eps in place of eps give the inverse directly,
        // without inverting a matrix.
        for (int k = 0; k < 6; ++k) {
            const int a = pairs[k][0], b = pairs[k][1];
            double e = 0, ei = 0;
            for (int m = 0; m < 3; ++m) {
                const double rr = an.rot[3 * a + m] * an.rot[3 * b + m];
                e += rr * an.eps[m];
                ei += rr / an.eps[m];
            }
            an.e[k] = e;
            an.einv[k] = ei;
        }
        // The geometric mean of the three constants; 2, 4 and 8 give the cube root of 64, which is
        // 4. It also becomes PCMOPT.eps, so code that works with a single constant sees the mean.
        an.epsm = std::pow(eps1 * eps2 * eps3, 0.3333333333333333);
        o.eps = an.epsm;
        if (master()) {
            fwrite(iw, "(/,5X,'INPUT FOR ANISOTROPIC DIELECTRICS ',/,5X,30(1H-))");
            lwrite(iw, "     EPS1,  EPS2,  EPS3,  EPSM");
            fwrite(iw, "(3X,4(2X,F8.4))", eps1, eps2, eps3, an.epsm);
        }
    } else if (ief == 2) {
        Iondat& io = IONDAT;
        o.eps = epsi;
        io.epsi = epsi;
        // The squared screening constant grows in proportion to the ionic strength, so four times
        // the strength doubles kappa. With DISM=0 both are zero. The test of EPSI above keeps the
        // divisor positive.
        io.kappa2 = dism * 29.8633 / (epsi * PCM_FOURPI);
        io.kappa = std::sqrt(io.kappa2);
        if (master()) {
            fwrite(iw, "(/,5X,'INPUT FOR IONIC SOLUTIONS ',/,5X,22(1H-))");
            lwrite(iw, "     EPSI, IONIC-STRENGTH (M)");
            fwrite(iw, "(3X,2(2X,F8.4))", epsi, dism);
        }
    } else if (ief == 5 || ief == 8) {
        // The fast, optical constant takes the place of the static one; for WATER, 1.776 instead
        // of 78.39. pcminp has printed its summary before this point, so the summary still shows
        // the earlier EPS.
        o.eps = o.epsinf;
        if (master()) {
            fwrite(iw, "(/,5X,'INPUT FOR SOLVENTS AT NONEQUILIBRIUM',/,5X,32(1H-))");
            lwrite(iw, "     EPS");
            fwrite(iw, "(3X,3(2X,F8.4))", o.eps);
        }
    } else if (master()) {
        fwrite(iw, "(/,5X,'INPUT FOR ISOTROPIC DIELECTRICS (IEF)',/,5X,32(1H-))");
        lwrite(iw, "     EPS");
        fwrite(iw, "(3X,3(2X,F8.4))", o.eps);
    }
}

// Reads and settles the whole solvation input. It returns 1 when the run is to use the model
// directly, and 0 when $PCM is absent or when the run is a fragment run, whose records are filled
// all the same. The steps depend on their order: reset, read, choose the solver, set the
// constants, check, and only then build the medium.
int32_t pcminp() {
    const int iw = IOFILE.iw;
    const bool fmo = FMOINF.nfg != 0;
    Pcmpar& par = PCMPAR;
    Pcmopt& o = PCMOPT;
    Pcmitr& itr = PCMITR;

    // 1. Defaults.
    par = Pcmpar{};
    o = Pcmopt{};
    itr.ipcmit = 0;
    PCMPLY.nesfp = 0;
    PCMDIM.mxsp = 0;
    PCMDIM.mxts = 0;
    PCMABC = Pcmabc{};
    // A $PCM group without IEF keeps -10, which the code below turns into solver 10 with the
    // iterative method.
    int32_t ief = -10, nesfp = 0, icomp = 0, ifield = 0, icav = 0, idisp = 0, irep = 0, iprint = 0, idp = 0, ifmo = 0,
            mxsp = 0, mxts = 0, modpar = fmo ? 1 : 0, nab = 0, nac = 0;
    Word8 solvnt("INPUT");
    double epsinf = 0, eps = 0, rsolv = 0, omega = 40.0, ret = 100.0, fro = 0.7, tabs = 298.0, vmol = 0, tce = 0,
           dsten = 0, sten = 0, cmf = 0, wb = 0.451, wa = 1.1, eta2 = 1.75;
    std::array<double, 3> axyz{}, bxyz{}, cxyz{};

    // 2. The group.
    static const Word8 names[34] = {"IEF",   "SOLVNT", "EPSINF", "EPS",  "RSOLV", "OMEGA", "RET",   "FRO",    "TABS",
                                    "VMOL",  "TCE",    "DSTEN",  "STEN", "CMF",   "NESFP", "ICOMP", "IFIELD", "ICAV",
                                    "IDISP", "IREP",   "AXYZ",   "BXYZ", "CXYZ",  "NAB",   "NAC",   "IPRINT", "IDP",
                                    "WB",    "WA",     "ETA2",   "IFMO", "MXSP",  "MXTS",  "MODPAR"};
    // Code 5 goes with the Word8 variable and 33 with the arrays of three doubles; 1 and 3 are
    // integer and double, as in itiefin.
    static const int32_t types[34] = {1, 5, 3, 3,  3,  3,  3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1,
                                      1, 1, 1, 33, 33, 33, 1, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1};
    void* const vars[34] = {&ief,   &solvnt, &epsinf,     &eps,        &rsolv,      &omega, &ret,   &fro,    &tabs,
                            &vmol,  &tce,    &dsten,      &sten,       &cmf,        &nesfp, &icomp, &ifield, &icav,
                            &idisp, &irep,   axyz.data(), bxyz.data(), cxyz.data(), &nab,   &nac,   &iprint, &idp,
                            &wb,    &wa,     &eta2,       &ifmo,       &mxsp,       &mxts,  &modpar};
    const int status = nameio(IOFILE.ir, Word8("PCM"), 34, names, types, vars);
    // Leaves before any file is opened or the symmetry is changed, so a run without this group
    // keeps its own point group.
    if (status == 1) return 0;
    if (status == 2) {
        if (master()) fwrite(iw, "(1X,'**** ERROR IN $',A8,' INPUT')", Word8("PCM"));
        abrt();
    }

    // 3, 4. The solver.
    par.ipcm = 1;
    // The signed value is kept for the test below and for the summary, since ief itself loses its
    // sign.
    const int32_t ief_input = ief;
    // The sign picks the method and the magnitude picks the equations. IEF=-3 gives ief = 3 with
    // ipcmit = 1, IEF=3 gives ief = 3 with ipcmit = 0, and IEF=-2 stops the job.
    if (ief < 0) {
        ief = -ief;
        itr.ipcmit = 1;
        if (ief_input != -3 && ief_input != -10) {
            if (master()) lwrite(iw, "CHOOSE IEF ITERATIVE PROCEDURE ONLY FOR ISOTROPIC IEF");
            abrt();
        }
        itiefin();
    } else {
        itr.ipcmit = 0;
    }
    par.ief = ief;

    // 5. Correlated and semi-empirical methods.
    if (!(WFNOPT.cctyp == "NONE") || !(WFNOPT.cityp == "NONE") || std::string(WFNOPT.semi, 4) != "NONE") {
        if (master())
            fwrite(iw,
                   "(1X,'*** ERROR *** PCM COMPUTATIONS ARE NOT POSSIBLE FOR',/,7X,'CC OR CI CORRELATED "
                   "METHODS, OR SEMI-EMPIRICAL RUNS.')");
        abrt();
    }

    // 6. The work files.
    par.ipcmdat = 26;
    par.ipcmint = 27;
    seqopn(par.ipcmdat, "PCMDATA", "UNKNOWN", false, "UNFORMATTED");
    {
        // Every process keeps the integrals of its own tesserae.
        const PcmintsAccess io;
        // Opened while the access object is alive; the surrounding braces end its life right after
        // the call. PCMDATA is opened outside that scope.
        seqopn(par.ipcmint, "PCMINTS", "UNKNOWN", false, "UNFORMATTED");
    }

    // 7. Point group C1 for the whole run.
    SYMMOL.group = Word8("C1");
    SYMMOL.igroup = 1;
    SYMMOL.naxis = 1;
    SYMTRY.nt = 1;
    o.dr = 1.0e-4;

    // 8, 9. The solvent constants: a nonzero input replaces the table value.
    if (!(solvnt == "INPUT")) datsol(solvnt);
    // Zero stands for "not given". SOLVNT=WATER with EPS=80 yields eps = 80 and keeps epsinf =
    // 1.776 from the table. An explicit zero therefore cannot replace a table value.
    auto over = [](double& field, double given) {
        if (given != 0) field = given;
    };
    over(o.eps, eps);
    over(o.epsinf, epsinf);
    over(o.rsolv, rsolv);
    over(o.vmol, vmol);
    over(o.tce, tce);
    over(o.sten, sten);
    over(o.dsten, dsten);
    over(o.cmf, cmf);
    // These options have no table value to protect, so they are copied as they are, defaults
    // included.
    o.omega = omega;
    o.ret = ret;
    o.fro = fro;
    o.tabs = tabs;
    o.icomp = icomp;
    o.ifield = ifield;
    o.icav = icav;
    o.idisp = idisp;
    o.iprint = iprint;
    o.idp = idp;
    o.wb = wb;
    o.wa = wa;
    o.eta2 = eta2;
    par.irep = irep;
    par.ifmo = ifmo;
    PCMPLY.nesfp = nesfp;
    PCMDIM.mxsp = mxsp;
    PCMDIM.mxts = mxts;
    itr.modpar = modpar;
    PCMABC.axyz = axyz;
    PCMABC.bxyz = bxyz;
    PCMABC.cxyz = cxyz;
    PCMABC.nab = nab;
    PCMABC.nac = nac;

    // 10. The input summary.
    if (master()) {
        fwrite(iw,
               "(/,5X,35(1H-),/,5X,'INPUT FOR PCM SOLVATION CALCULATION ',/,5X,35(1H-),/,5X,'IEF   =',I8,/,5X,"
               "'ICOMP =',I8,5X,'IFIELD=',I8,5X,'ICAV  =',I8,/,5X,'IDISP =',I8,5X,'IREP  =',I8,5X,'IDP   =',I8,/,/,"
               "5X,'SOLVNT=',A8,5X,'EPS   =',F8.4,5X,'EPSINF=',F8.4,/,5X,'VMOL  =',F8.4,5X,'TCE   =',F12.8,1X,"
               "'STEN  =',F8.4,/,5X,'DSTEN =',F8.4,5X,'CMF   =',F8.4,5X,'RSOLV =',F8.4,/,/,5X,'NESFP =',I8,/,5X,"
               "'OMEGA =',F8.4,5X,'RET   =',F8.4,5X,'FRO   =',F8.4,/,/,5X,'TABS  =',F8.4,5X,'IPRINT=',I8)",
               ief_input, icomp, ifield, icav, idisp, irep, idp, solvnt, o.eps, o.epsinf, o.vmol, o.tce, o.sten,
               o.dsten, o.cmf, o.rsolv, nesfp, o.omega, o.ret, o.fro, o.tabs, iprint);
        if (idp == 1)
            fwrite(iw,
                   "(/,5X,'INPUT FOR PCM DISPERSION CALCULATION ',/,5X,36(1H-),/,5X,'WA    =',F8.4,5X,'WB    =',"
                   "F8.4,' ETA2  =',F8.4,/)",
                   o.wa, o.wb, o.eta2);
        if (itr.ipcmit == 1)
            fwrite(iw,
                   "(/,5X,34(1H-),/,5X,'INPUT FOR ITERATIVE IEF-PCM METHOD ',/,5X,34(1H-),/,5X,'IPCMIT  =',I10,5X,"
                   "'MXDIIS  =',I10,/,5X,'MXITR1  =',I10,5X,'MXITR2  =',I10,/,5X,'THRES   =',E10.3,5X,'IMUL    =',"
                   "I10,/,5X,'RCUT(1) =',F10.4,5X,'RCUT(2) =',F10.4,/,/,5X,'IDIRCT  =',I10,/,5X,'IMGABI  =',I10,5X,"
                   "'RABI    =',F10.4,/,5X,'IMGASC  =',I10,5X,'RASC    =',F10.4,/,5X,'THRSLS  =',E10.3,5X,"
                   "'DENSLS  =',F10.4,/,5X,'IEFPOL  =',I10,5X,'REFPOL  =',F10.4,/)",
                   itr.ipcmit, itr.mxdiis, itr.mxitr1, itr.mxitr2, itr.thres, itr.imul, itr.rcut1, itr.rcut2, o.idirct,
                   o.imgabi, o.rabi, o.imgasc, o.rasc, o.thrsls, o.densls, o.iefpol, o.refpol);
    }

    // 11. Consistency checks, all reported before the stop.
    int nder = 0;
    derchk(nder);
    int nerr = 0;
    const Word8& scftyp = WFNOPT.scftyp;
    // Without a named solvent the constants must come from the keywords. EPSINF is not tested
    // here; iefdat tests it for IEF=5 and 8, where it is needed as a divisor.
    if (solvnt == "INPUT" && (o.eps == 0 || o.rsolv == 0)) inconsistency(nerr, "PICK SOLVNT OR RSOLV/EPS/EPSINF...");
    // The switches and counts have no negative values: a negative IREP or IDP would also cancel
    // the other in the sums the gradient checks below test.
    {
        const std::pair<const char*, int32_t> counts[] = {{"ICOMP", icomp}, {"IFIELD", ifield}, {"ICAV", icav},
                                                          {"IDISP", idisp}, {"IREP", irep},     {"IDP", idp},
                                                          {"NESFP", nesfp}, {"NAB", nab},       {"NAC", nac},
                                                          {"MXSP", mxsp},   {"MXTS", mxts}};
        // With INT32_MAX as the upper end, only the sign is tested here. The upper limits of the
        // single switches follow below.
        for (const auto& [name, v] : counts)
            if (!keyword_in_range("PCM", name, v, 0, INT32_MAX)) ++nerr;
    }
    if (icomp > 3) inconsistency(nerr, "WRONG VALUE FOR -ICOMP- (>3)");
    if (nder > 0 && icomp != 0 && icomp != 2) inconsistency(nerr, "A GRADIENT RUN REQUIRES ICOMP=0 OR 2");
    // A cancelling pair does not get through: IDP=1 with IREP=-1 sums to zero here, but the -1 has
    // already been counted by the range test.
    if (nder > 0 && idp + irep != 0) inconsistency(nerr, "A GRADIENT RUN REQUIRES IREP=IDP=0");
    if (!(scftyp == "RHF") && idp + irep + idisp > 0)
        inconsistency(nerr, "USE -IREP- OR -IDP- OR -IDISP- ONLY WITH SCTYP=RHF");
    if (ifield > 2) inconsistency(nerr, "WRONG VALUE FOR -IFIELD- (>2)");
    // The grid divides by its division counts.
    if (ifield == 2 && (nab < 1 || nac < 1)) inconsistency(nerr, "IFIELD=2 NEEDS NAB AND NAC OF AT LEAST 1");
    if (icav > 1) inconsistency(nerr, "WRONG VALUE FOR -ICAV- (>1)");
    if (idisp > 1) inconsistency(nerr, "WRONG VALUE FOR -IDISP- (>1)");
    if (irep > 1) inconsistency(nerr, "WRONG VALUE FOR -IREP- (>1)");
    if (idp > 1) inconsistency(nerr, "WRONG VALUE FOR -IDP- (>1)");
    if (idisp > 0 && idp + irep != 0) inconsistency(nerr, "IDISP IS INCOMPATIBLE WITH IREP/IDP");
    // The scaled-particle cavitation energy takes the logarithm of 1 - y, y the packing fraction of
    // the solvent.
    if (icav == 1) {
        // Tested first, because the packing fraction divides by the molar volume.
        if (!(o.vmol > 0) || !(o.rsolv > 0)) {
            inconsistency(nerr, "ICAV=1 NEEDS POSITIVE RSOLV AND VMOL");
        } else {
            // For WATER the diameter is 2 * 1.385 = 2.77 and the fraction comes to about 0.37,
            // which passes. Twice that radius with the same VMOL gives eight times as much, about
            // 2.97, and is refused because 1 - y would be negative.
            const double ds = 2 * o.rsolv;
            if (3.141592653589793 * (0.60228 / o.vmol) * ds * ds * ds / 6 >= 1)
                inconsistency(nerr, "RSOLV AND VMOL GIVE A SOLVENT PACKING FRACTION OF 1 OR MORE");
        }
    }
    // A nonzero IFMO lifts this restriction. Since IFMO must be 0 outside fragment runs, the
    // exception holds for fragment runs alone.
    if (icomp == 1 && itr.ipcmit == 1 && ifmo == 0) inconsistency(nerr, "ICOMP=1 AND IEF=-3/-10 IS UNSUPPORTED.");
    // The escaped-charge correction reads a stored response matrix, which the iterative solver
    // never builds.
    if (icomp == 3 && itr.ipcmit == 1) inconsistency(nerr, "ICOMP=3 AND IEF=-3/-10 IS UNSUPPORTED.");
    // The repulsion operator joins the one-electron Hamiltonian with the nuclear-charge matrix of
    // a stored solver; the iterative solver builds none, and would count the energy without it.
    if (irep == 1 && itr.ipcmit == 1) inconsistency(nerr, "IREP=1 AND IEF=-3/-10 IS UNSUPPORTED.");
    // The escaped-charge charges are formed from the normal-field integrals of D-PCM; the stored
    // C-PCM and IEF-PCM files hold potentials instead.
    if (icomp == 3 && itr.ipcmit == 0 && ief != 0) inconsistency(nerr, "ICOMP=3 NEEDS IEF=0 (D-PCM).");
    if (ifmo != 0 && !fmo) inconsistency(nerr, "SET IFMO=0 FOR NON-FMO RUNS!");
    if (nerr > 0) {
        if (master()) lwrite(iw, "PLEASE FIX THE ABOVE ERROR(S) IN $PCM");
        abrt();
    }

    // What later parts of the model will bring stops here, before any work.
    pcm_options_off();

    // 12. Companion input, parallel runs, fragment runs.
    if (ief != 0) iefdat();
    // Tested on ief without its sign, so IEF=-3 and -10 may run in parallel as well as 3 and 10.
    if (PAR.goparr() && (scftyp == "NONE" || (ief != 3 && ief != 10) || RUNOPT.runtyp == "TDHF")) {
        if (master()) {
            lwrite(iw, "*** ERROR *** THIS JOB CANNOT RUN IN PARALLEL");
            lwrite(iw, "ONLY IEF=3 AND 10 CAN RUN IN PARALLEL, AND");
            lwrite(iw, "THEN ONLY IF THE JOB IS NOT RUNTYP=TDHF.");
        }
        abrt();
    }
    // A fragment run always ends with a nonzero ifmo. Clearing ipcm makes this function return 0
    // although the input was read and stored. The default IEF=-10 meets the condition below, while
    // a positive IEF does not, because it leaves ipcmit at 0.
    if (fmo) {
        if (par.ifmo == 0) par.ifmo = 1;
        par.ipcm = 0;
        if (!((ief == 3 || ief == 10) && itr.ipcmit == 1 && icomp <= 2)) {
            if (master()) lwrite(iw, "FMO-PCM REQUIRES IEF=-3 OR -10 AND ICOMP=0/1/2.");
            abrt();
        }
    }
    return par.ipcm == 1 ? 1 : 0;
}

}  // namespace korvid
