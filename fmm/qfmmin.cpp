// $FMM: the keywords of the multipole Fock build, the checks that the run can use it, and the run
// parameters that follow from the keywords and the molecule.
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/nlrc.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "fmm/fmm.h"
#include "fmm/gradient.h"
#include "fmm/internal.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {
// The multipole order that the far-field tables and the options block accept.
constexpr int32_t NP_LIMIT = 45;
}  // namespace

// Truncates toward zero. NaN and values outside the int32_t range are caught first, since
// converting them directly is undefined behaviour: NaN gives 0, and infinities go to the limits.
// The logarithms in igetnp can produce such values.
int32_t fmm_trunc(double x) {
    if (std::isnan(x)) return 0;
    if (x >= double(INT_MAX)) return INT_MAX;
    if (x <= double(INT_MIN)) return INT_MIN;
    return int32_t(x);
}

// Solves (h/w)^n = (w - h) s eps for n, h being half the space diagonal of a unit cube, and drops
// the fraction. With eps = 1e-9, w = 3 and s = 1 the quotient is -8.671 / -0.5396 = 16.07, so the
// order is 16. It needs w > h and s > 0. The caller passes IWS + 1, which is at least 1 once IWS
// has been checked.
int32_t igetnp(double eps, double w, double s) {
    const double half_diagonal = 0.8660254037844385;
    return fmm_trunc(std::log10((w - half_diagonal) * s * eps) / std::log10(half_diagonal / w));
}

// Edge of a cube centred on the origin, not on the molecule, that holds all atoms: twice the
// largest absolute coordinate plus a 2.5 percent margin. On return ext holds flags, not lengths.
// Largest coordinates of 6, 3 and 1 give an edge of 12.3 and ext = 1, 0, 0.
double qdiamtr(int nat, const double* xyz, double ext[3]) {
    ext[0] = ext[1] = ext[2] = 0.0;
    double big = 0.0;
    for (int i = 0; i < nat; ++i)
        for (int k = 0; k < 3; ++k) {
            const double a = std::fabs(xyz[3 * i + k]);
            ext[k] = std::max(ext[k], a);
            big = std::max(big, a);
        }
    // Overwrites each extent with its flag, so this has to follow the loop that gathers the
    // maxima.
    for (int k = 0; k < 3; ++k) ext[k] = ext[k] > 5.0 ? 1.0 : 0.0;
    return 2.05 * big;
}

namespace {
// Repacks the coordinates, because INFOA.c counts atoms from 1 while qdiamtr reads a flat array
// from 0.
double molecule_cube(double ext[3]) {
    std::vector<double> xyz(size_t(3 * INFOA.nat));
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) xyz[size_t(3 * (i - 1) + k)] = INFOA.c[size_t(i)][size_t(k)];
    return qdiamtr(INFOA.nat, xyz.data(), ext);
}

int component_count(int shell) { return NSHEL.kmax[size_t(shell)] - NSHEL.kmin[size_t(shell)] + 1; }
}  // namespace

// Number of axes along which some atom lies more than 5 from the origin, raised to 1 for a compact
// molecule, so the result is 1, 2 or 3.
int32_t extended_directions() {
    double ext[3];
    molecule_cube(ext);
    const int32_t d = fmm_trunc(ext[0] + ext[1] + ext[2]);
    return d == 0 ? 1 : d;
}

// Visits the surviving primitive pairs in a fixed order, ascending in i, then j <= i, then g, then
// h. The reference handed to visit points to a local of the loop, so a visitor that needs the data
// later must copy it.
void for_each_distribution(const std::function<void(const DistributionRef&)>& visit) {
    // ln(10) times ITOL, read anew at each call: a change of OUTPUT.itol changes which
    // distributions exist, and counts taken earlier no longer match.
    const double limit = 2.30258 * OUTPUT.itol;
    for (int i = 1; i <= NSHEL.nshell; ++i) {
        const auto& a_at = INFOA.c[size_t(NSHEL.katom[size_t(i)])];
        for (int j = 1; j <= i; ++j) {
            const auto& b_at = INFOA.c[size_t(NSHEL.katom[size_t(j)])];
            const double r2 = (a_at[0] - b_at[0]) * (a_at[0] - b_at[0]) + (a_at[1] - b_at[1]) * (a_at[1] - b_at[1]) +
                              (a_at[2] - b_at[2]) * (a_at[2] - b_at[2]);
            const int ng = NSHEL.kng[size_t(i)], nh = NSHEL.kng[size_t(j)];
            for (int g = 1; g <= ng; ++g) {
                const double a = NSHEL.ex[size_t(NSHEL.kstart[size_t(i)] + g - 1)];
                // Within one shell (g, h) and (h, g) are the same product, so just h <= g is
                // visited: three primitives give 6 pairs, not 9.
                const int hmax = i == j ? g : nh;
                for (int h = 1; h <= hmax; ++h) {
                    const double b = NSHEL.ex[size_t(NSHEL.kstart[size_t(j)] + h - 1)];
                    // The product of two Gaussians carries the prefactor exp(-ab/(a+b) r2), and
                    // the pair is dropped when that falls below 10**-ITOL. With ITOL = 9 the limit
                    // is 20.72, so two exponents of 1 survive up to r2 = 41.4. Pairs on one atom
                    // have r2 = 0 and are kept.
                    if (a * b / (a + b) * r2 > limit) continue;
                    DistributionRef d;
                    d.i = i, d.j = j, d.g = g, d.h = h, d.a = a, d.b = b;
                    for (int k = 0; k < 3; ++k) {
                        // The product Gaussian sits at the exponent-weighted mean of the two
                        // atoms; pa and pb run from each atom to that point.
                        d.centre[k] = (a * a_at[size_t(k)] + b * b_at[size_t(k)]) / (a + b);
                        d.pa[k] = d.centre[k] - a_at[size_t(k)];
                        d.pb[k] = d.centre[k] - b_at[size_t(k)];
                    }
                    const int ci = component_count(i), cj = component_count(j);
                    // Counts component pairs, triangular when both shells are the same: a p shell
                    // with itself gives 6, an s with a p shell gives 3.
                    d.pairs = i == j ? ci * (ci + 1) / 2 : ci * cj;
                    visit(d);
                }
            }
        }
    }
}

// Counts the distributions in ncxyz and sums their component pairs in ntp. OUTPUT.itol must have
// its final value before the call.
void nzxyz(int32_t& ncxyz, int32_t& ntp) {
    ncxyz = 0, ntp = 0;
    for_each_distribution([&](const DistributionRef& d) {
        ++ncxyz;
        ntp += d.pairs;
    });
}

// Takes the midpoint of the group's bounding box on each axis, not the mean of its atoms, so a
// repeated atom number changes nothing. The first nqmatm entries of iqmatm must be valid atom
// numbers, because they index the coordinates unchecked.
void slctr() {
    const int n = SLFM.nqmatm;
    for (int k = 0; k < 3; ++k) {
        double lo = 0, hi = 0;
        for (int e = 1; e <= n; ++e) {
            const double x = INFOA.c[size_t(SLFM.iqmatm[size_t(e)])][size_t(k)];
            if (e == 1 || x < lo) lo = x;
            if (e == 1 || x > hi) hi = x;
        }
        SLFM.centre[size_t(k)] = 0.5 * (lo + hi);
    }
}

// Finds the shift that moves the group's centre to the middle of the finest box holding it. It
// needs the centre from slctr and the final cube edge. With a cube of 8 and NS = 2 the boxes are 2
// wide from -4; a centre at 0.5 first lies below the edge at 2, so the target is 1 and the shift
// 0.5.
void sldisp() {
    const int nbox = 1 << QMFM.ns;
    const double w = QMFM.cube / nbox, e = -QMFM.cube / 2;
    for (int k = 0; k < 3; ++k) {
        const double c = SLFM.centre[size_t(k)];
        SLFM.disp[size_t(k)] = -c;
        for (int i = 0; i < nbox; ++i) {
            if (c < e + w * i) {
                // Edge i is the upper edge of box i - 1, hence half a width is taken off to reach
                // that box's middle.
                SLFM.disp[size_t(k)] = (e + w * i - w / 2) - c;
                break;
            }
        }
    }
}

// Fixes thresholds, cube and multipole order, prints them and returns the number of distributions.
// Mode comes from MQOPS and matters just with QOPS on: 0 calls sqops, 1 scales the cube by SCLF
// here.
int32_t initprmt(int32_t mode) {
    double ext[3];
    const double d0 = molecule_cube(ext);
    QMFM.cube = d0;
    int32_t ncxyz = 0, ntp = 0;
    if (!QMFM.qops) {
        // With QOPS off the thresholds come straight from IDPGD and IEPS, and NP stays as read
        // until the lower bound below is applied.
        QMFM.thrdpg = std::pow(10.0, -IQMFM.idpgd);
        QMFM.eps = std::pow(10.0, -IQMFM.ieps);
        nzxyz(ncxyz, ntp);
    } else {
        // With QOPS on, ITGERR drives everything and replaces the IDPGD and IEPS that were read.
        // ITGERR = 7 gives 10.85, so ICUT = 10, ITOL = 14, IEPS = 10 and IDPGD = 8.
        OUTPUT.icut = std::max(0, fmm_trunc(4.105952915 + 0.962780401 * IQMFM.itgerr));
        OUTPUT.itol = OUTPUT.icut + 4;
        SHLT.tol = 2.30258 * OUTPUT.itol;
        SHLT.cutoff = 0.5 * std::pow(10.0, -OUTPUT.icut);
        // Has to come after ITOL is reset, since the distribution test reads it.
        nzxyz(ncxyz, ntp);
        IQMFM.ieps = OUTPUT.icut;
        IQMFM.idpgd = IQMFM.itgerr + 1;
        QMFM.thrdpg = std::pow(10.0, -IQMFM.idpgd);
        QMFM.eps = std::pow(10.0, -IQMFM.ieps);
        if (mode == 1) QMFM.cube = IQMFM.sclf * QMFM.cube;
        // The last argument is the edge of a finest box, so the cube must already be scaled for
        // mode 1.
        QMFM.np = igetnp(QMFM.eps, QMFM.iws + 1, QMFM.cube / std::ldexp(1.0, QMFM.ns));
        if (mode == 0) sqops(ntp, QMFM.eps, extended_directions(), IQMFM.sclf, ncxyz);
    }
    const int32_t d = extended_directions();
    if (SLFM.slqfmm) {
        // Grows the cube until it exceeds the molecule's own edge d0 by more than two finest
        // boxes, one on each side. The box width grows with the cube, hence the iteration; with NS
        // = 2 it ends once the cube passes 2 d0. The margin guarantees that sldisp finds a box
        // edge above the group's centre.
        while (QMFM.cube <= d0 + 2 * QMFM.cube / std::ldexp(1.0, QMFM.ns))
            QMFM.cube = 1.01 * (d0 + 2 * QMFM.cube / std::ldexp(1.0, QMFM.ns));
        sldisp();
    }
    // Applies to a keyword NP as well as a derived one, and precedes the limit test so that the
    // order really used is the one tested.
    QMFM.np = std::max(QMFM.np, QMFM.mporder);
    if (PAR.maswrk)
        fwrite(6,
               "(/,5X,'$FMM OPTIONS',/,5X,12(1H-),/,5X,7HQOPS  =,L8,5X,7HD     =,I8,5X,7HCUBE  =,F8.2,/,5X,7HNP    "
               "=,I8,5X,7HNS    =,I8,5X,7HMINWS =,I8,/,5X,7HIDPGD =,I8,5X,7HIEPS  =,I8,5X,7HISCUT =,I8,/,5X,7HITOL  "
               "=,I8,5X,7HICUT  =,I8,5X,7HITGERR=,I8,/,5X,7HSCLF  =,F8.2,5X,7HMQOPS =,I8,5X,7HNCXYZ =,I8,/,5X,7HNTP   "
               "=,I8,5X,7HSLQFMM=,L8,5X,7HMODE  =,I8,/)",
               QMFM.qops != 0, d, QMFM.cube, QMFM.np, QMFM.ns, QMFM.iws, IQMFM.idpgd, IQMFM.ieps, QMFM.iscut,
               OUTPUT.itol, OUTPUT.icut, IQMFM.itgerr, IQMFM.sclf, mode, ncxyz, ntp, SLFM.slqfmm != 0, QMFM.mode);
    // Tested after the options are printed, so the output shows the values that led here. The
    // master process alone writes, but all processes stop.
    if (QMFM.np > NP_LIMIT) {
        if (PAR.maswrk)
            fwrite(6,
                   "(/,5X,'$FMM ERROR',/,5X,12(1H-),/,5X,'NP=',I4,' EXCEEDS THE MAXIMUM NP=',I4,/,5X,'THERE IS A "
                   "PROBLEM IN FMM PARAMETER SETTINGS',/)",
                   QMFM.np, NP_LIMIT);
        abrt();
    }
    return ncxyz;
}

// Reads the keywords into locals holding the defaults, copies them to the shared records, then
// runs the checks. Failed checks are counted rather than stopping at once, so one run can report
// several mistakes.
void qfmmin() {
    int32_t np = 15, ns = 2, iws = 2, idpgd = 9, ieps = 9, numrd = 1, qops = 1, iscut = 5, itgerr = 7, mqops = 0;
    int32_t slqfmm = 0;
    double sclf = 1.0;
    Word8 method("DISK"), terms("JANDK");
    std::array<int32_t, 100> iqmatm{};
    // names, types and vars are matched by position: a new keyword needs an entry at the same
    // index in all three, and the count passed to nameio must follow.
    static const Word8 names[15] = {"NP",    "NS",     "IWS",  "IDPGD", "IEPS",  "METHOD", "NUMRD", "TERMS",
                                    "QOPS",  "ISCUT",  "ITGERR", "SCLF", "MQOPS", "SLQFMM", "IQMATM"};
    static const int32_t types[15] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                                      NAMEIO_TEXT8,   NAMEIO_INTEGER, NAMEIO_TEXT8,   NAMEIO_LOGICAL, NAMEIO_INTEGER,
                                      NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_LOGICAL,
                                      10 * 100 + NAMEIO_INTEGER};
    void* const vars[15] = {&np,    &ns,     &iws,   &idpgd, &ieps,  &method,  &numrd,       &terms,
                            &qops,  &iscut,  &itgerr, &sclf, &mqops, &slqfmm, iqmatm.data()};
    if (nameio(IOFILE.ir, Word8("FMM"), 15, names, types, vars) == 2) abrt();

    QMFM.np = np, QMFM.ns = ns, QMFM.iws = iws, QMFM.numrd = 1, QMFM.qops = qops, QMFM.iscut = iscut;
    IQMFM.idpgd = idpgd, IQMFM.ieps = ieps, IQMFM.itgerr = itgerr, IQMFM.sclf = sclf;
    SLFM.slqfmm = slqfmm;
    SLFM.iqmatm.fill(0);
    // Shifts the list to start at 1, as slctr and the check below index it.
    for (int k = 0; k < 100; ++k) SLFM.iqmatm[size_t(k + 1)] = iqmatm[size_t(k)];
    SLFM.nqmatm = 0;
    SLFM.disp = {0.0, 0.0, 0.0};
    if (terms == "JANDK") QMFM.terms = 0;
    else if (terms == "COULOMB") QMFM.terms = 1;
    else if (terms == "EXCHANGE") QMFM.terms = 2;
    QMFM.mode = 2;

    int errors = 0;
    if (slqfmm) {
        // The group is a list of atom numbers from the first entry on; anything else has no centre.
        int n = 0;
        bool bad = false;
        for (int k = 1; k <= 100; ++k) {
            const int32_t a = SLFM.iqmatm[size_t(k)];
            if (a == 0) continue;
            ++n;
            // n counts the nonzero entries so far, so k != n exposes a gap: 3, 0, 5 reaches k = 3
            // with n = 2 and is rejected.
            if (a < 0 || a > INFOA.nat || k != n) bad = true;
        }
        SLFM.nqmatm = n;
        if (n == 0 || bad) {
            ++errors;
            if (PAR.maswrk)
                fwrite(6,
                       "(/,1X,'SLQFMM=.TRUE. NEEDS THE ATOM NUMBERS OF THE SELECTED GROUP IN IQMATM,',/,1X,"
                       "'CONSECUTIVE FROM IQMATM(1), EACH BETWEEN 1 AND',I6,'.')",
                       INFOA.nat);
        } else {
            // Reached just with a valid list, because slctr uses the entries as atom indices.
            slctr();
        }
    }
    if (!OPTSCF.dirscf) {
        ++errors;
        if (PAR.maswrk)
            fwrite(6,
                   "(1X,'*** ERROR *** IN -QFMMIN-',/,1X,'QFMM ONLY RUNS IN DIRECT SCF MODE. ',/,1X,'INCLUDE "
                   "DIRSCF=.T. IN $SCF GROUP.',/)");
    }
    int lmax = 0;
    baschk(lmax);
    if (lmax > 2) {
        ++errors;
        static const char letters[] = "SPDFGHI";
        // The bound keeps the index inside the seven letters; higher momenta print as a question
        // mark.
        const std::string letter(1, lmax < 7 ? letters[lmax] : '?');
        if (PAR.maswrk)
            fwrite(6,
                   "(/,1X,'THE HIGHEST ANGULAR MOMENTUM IS ',A1,/,1X,'QFMM WILL NOT RUN WITH ANGULAR MOMENTUM "
                   "HIGHER THAN D',/,1X,'FUTURE VERSION WILL REMOVE THIS RESTRICTION',/)",
                   letter);
    }
    // The box classes count extents in steps of two finest-box widths; an odd smallest extent
    // would leave class columns uncounted and mix the near and far fields.
    if (iws < 0 || iws % 2 != 0) {
        ++errors;
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'IWS IN $FMM MUST BE AN EVEN NUMBER NOT BELOW 0; IT IS',I8)", iws);
    }
    // Nothing else supplies the missing part: TERMS=EXCHANGE never has the Coulomb terms, and
    // TERMS=COULOMB lacks the exact exchange of Hartree-Fock and of a hybrid functional.
    const bool needs_exchange = WFNOPT.dfttyp == "NONE" || SCFLINKS.hfscale != 0.0;
    // TERMS=COULOMB thus passes just for a functional without exact exchange.
    if (QMFM.terms == 2 || (QMFM.terms == 1 && needs_exchange)) {
        ++errors;
        if (PAR.maswrk)
            fwrite(6,
                   "(/,1X,'TERMS=',A,' IN $FMM BUILDS ONLY PART OF THE FOCK MATRIX OF THIS RUN;',/,1X,"
                   "'USE TERMS=JANDK.')",
                   QMFM.terms == 1 ? "COULOMB" : "EXCHANGE");
    }
    const Word8& scftyp = WFNOPT.scftyp;
    const bool hf_kind = scftyp == "RHF" || scftyp == "UHF" || scftyp == "ROHF";
    const bool correlated = !(WFNOPT.cityp == "NONE") || !(WFNOPT.cctyp == "NONE") || WFNOPT.mplevl != 0 ||
                            std::string(WFNOPT.semi, 4) != "NONE";
    if (!hf_kind || correlated) {
        ++errors;
        if (PAR.maswrk)
            fwrite(6,
                   "(/,1X,'THE SCFTYP FOR QFMM MUST BE RHF, UHF, OR ROHF,',/,1X,'CORRELATION METHODS MPLEVL, CITYP, "
                   "CCTYP CANNOT',' BE USED,',/,1X,'NOR ANY SEMI-EMPIRICAL HAMILTONIAN.')");
    }
    // The long-range part of the exchange has no multipole build.
    if (NLRC.lc) {
        ++errors;
        if (PAR.maswrk) fwrite(6, "(/,1X,'QFMM DOES NOT BUILD THE LONG-RANGE CORRECTED EXCHANGE OF LC=.TRUE.')");
    }
    // Thresholds are 10**-k (ITGERR gives k = ITGERR + 1 and more): past k = 300 they are no
    // number a double holds. Below ITGERR = 0 the extent threshold 10**-(ITGERR+1) is 1 or more and
    // the integral cut-off drops integrals of the size of the energy itself (ITGERR=-10 gives an
    // energy 100 hartree off). The tree depth and multipole order are not negative.
    if (QMFM.qops ? !keyword_in_range("FMM", "ITGERR", itgerr, 0, 299)
                  : !(keyword_in_range("FMM", "IDPGD", idpgd, -300, 300) &&
                      keyword_in_range("FMM", "IEPS", ieps, -300, 300)))
        ++errors;
    // NP has no upper limit here because initprmt tests the final order against NP_LIMIT. NP is
    // not looked at when NS already fails.
    if (!keyword_in_range("FMM", "NS", ns, 0, INT32_MAX) || !keyword_in_range("FMM", "NP", np, 0, INT32_MAX)) ++errors;
    // A product of two functions of momentum lmax carries multipoles up to 2 lmax: 4 for a d
    // basis. It must be stored before initprmt, which uses it as the lower bound of NP.
    QMFM.mporder = 2 * lmax;
    // Stops before initprmt, whose formulas and loops rely on the ranges checked above.
    if (errors > 0) abrt();
    initprmt(mqops);
}

// Calls made through QFMM_HOOKS reach these routines once this has run; running it again stores
// the same pointers.
void fmm_install_hooks() {
    QFMM_HOOKS.qfmmin = qfmmin;
    QFMM_HOOKS.scf_start = qfmm_scf_start;
    QFMM_HOOKS.fock = lstwoei;
    QFMM_HOOKS.scf_end = qfmm_scf_end;
    QFMM_HOOKS.gradient = jklder;
}

}  // namespace korvid
