// $TDDFT: the excited-state settings and the kernel grid sizes, their checks, the columns of the
// functional-derivative arrays, and the kernel grid written as a point list.
#include <algorithm>
#include <span>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/gridlist.h"
#include "dft/tddft.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"

namespace korvid {

namespace {

// Only positive entries can be chosen: tddinp sends a negative NLEB to the polar grid before it
// searches this table, so the entry -74 means that NLEB=74 is refused. The signs stay in because
// the error message prints the whole table.
constexpr int32_t kLebTable[32] = {-6,   -14,  -26,  38,   50,   -74,  86,   110,  146,  170,  194,
                                   -230, -266, 302,  350,  434,  590,  770,  974,  1202, 1454, 1730,
                                   2030, 2354, 2702, 3074, 3470, 3890, 4334, 4802, 5294, 5810};
// Points an atom of the largest sensible kernel grid.
constexpr double kMaxKernelGridPoints = 1.0e7;

bool master() { return PAR.maswrk != 0; }

}  // namespace

// Slot 3 + k of each table holds k, so column 1 sits in slot 4, the last of the 18 exchange
// columns in slot 21 and the last of the 55 correlation columns in slot 58. The kernel code gives
// its derivative arrays the same 18 and 55 columns.
void xcindx() {
    XDERIX.e[1] = 4, XDERIX.e[2] = 10, XDERIX.e[3] = 18;
    for (int k = 1; k <= 18; ++k) XDERIX.e[size_t(3 + k)] = k;
    CDERIX.e[1] = 5, CDERIX.e[2] = 20, CDERIX.e[3] = 55;
    for (int k = 1; k <= 55; ++k) CDERIX.e[size_t(3 + k)] = k;
}

// Column of a second derivative over five variables, the same for (i,j) and (j,i). The 15 pairs
// take columns 6 to 20: for (2,3) the row of 1 moves n from 6 to 11, and j - i = 1 gives 12. Both
// indices must lie in 1 to 5, as nothing here tests them.
int cder2(int i, int j) {
    if (i > j) std::swap(i, j);
    // (1,1) is 6; rows of i hold 6 - i pairs.
    int n = 6;
    for (int r = 1; r < i; ++r) n += 6 - r;
    return n + (j - i);
}

// Column of a third derivative, found by counting the ordered triples a <= b <= c until the sorted
// input turns up. The 35 triples take columns 21 to 55: (1,1,1) is 21, (1,1,2) is 22 and (1,2,2)
// is 26.
int cder3(int i, int j, int k) {
    int v[3] = {i, j, k};
    std::sort(v, v + 3);
    int n = 21;
    for (int a = 1; a <= 5; ++a)
        for (int b = a; b <= 5; ++b)
            for (int c = b; c <= 5; ++c, ++n)
                if (a == v[0] && b == v[1] && c == v[2]) return n;
    // Reached only when an index lies outside 1 to 5; 0 is no valid column.
    return 0;
}

// A failed read or an impossible multiplicity stops the run at once, while grid and range errors
// are counted in nerr so that one run reports them together. Apart from the triplet flag, the
// settings reach the shared records only after these checks have passed.
void tddinp() {
    const int iw = IOFILE.iw;
    const Word8& scftyp = WFNOPT.scftyp;
    // MULT starts from the multiplicity of the molecule, so an open-shell input that leaves it out
    // passes the equality test below.
    int32_t nstate = 1, iroot = 1, mult = INFOA.mul, maxvec = 50, ntrial = 5, maxgrd = 1000000, ileng = 200;
    int32_t nrad = 48, nthe = 0, nphi = 0, nleb = 0, sg1 = 0;
    double cnvtol = 1.0e-7, rhomin = 1.0e-12;
    // Cleared first because only the closed-shell branch sets it; a triplet flag from an earlier
    // call would otherwise survive.
    INFOTD.triplet = 0;
    // Names, types and vars are matched by position, so a new keyword needs an entry at the same
    // place in all three and a new count in the nameio call.
    static const Word8 names[14] = {"NSTATE", "IROOT", "MULT", "MAXVEC", "NTRIAL", "CNVTOL", "MAXGRD",
                                    "RHOMIN", "ILENG", "NRAD", "NTHE",   "NPHI",   "NLEB",   "SG1"};
    static const int32_t types[14] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                                      NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_INTEGER,
                                      NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_LOGICAL};
    void* const vars[14] = {&nstate, &iroot, &mult, &maxvec, &ntrial, &cnvtol, &maxgrd,
                            &rhomin, &ileng, &nrad, &nthe,   &nphi,   &nleb,   &sg1};
    const int status = nameio(IOFILE.ir, Word8("TDDFT"), 14, names, types, vars);
    // Only a status above 1 counts as a failure; 0 and 1 go on with whatever the variables then
    // hold.
    if (status > 1) {
        lwrite(iw, "ERROR IN $TDDFT GROUP");
        abrt();
    }

    if (scftyp == "RHF") {
        if (mult != 1 && mult != 3) {
            if (master())
                fwrite(iw,
                       "(/,1X,'*** ERROR IN $TDDFT INPUT GROUP: MULT=',I4,/,1X,'ONLY MULT=1 OR 3 CAN BE REACHED "
                       "FROM A CLOSED',' SHELL REFERENCE.',/)",
                       mult);
            abrt();
        }
        INFOTD.triplet = mult == 3 ? 1 : 0;
    } else if (scftyp == "UHF" || scftyp == "ROHF") {
        if (mult != INFOA.mul) {
            if (master())
                fwrite(iw,
                       "(/,1X,'*** ERROR IN $TDDFT INPUT GROUP:',/,1X,'OPEN SHELL TD-DFT EXCITATIONS CAN ONLY REACH "
                       "THE',/,1X,'SAME MULTIPLICITY AS THE GROUND STATE.',/,1X,'YOUR $CONTRL HAS MULT=',I4,' BUT "
                       "$TDDFT HAS MULT=',I4)",
                       INFOA.mul, mult);
            abrt();
        }
    }

    // The settings are printed before the grid is checked, so the output of a refused run still
    // shows them. Each ending completes the same head, and its arguments must follow the order of
    // the fields.
    if (master()) {
        const char* head =
            "(/,10X,22(1H-),/,10X,'TDDFT INPUT PARAMETERS',/,10X,22(1H-),/,1X,'NSTATE=',I8,'  IROOT=',I8,'   "
            "MULT=',I8,/,1X,'MAXVEC=',I8,' NTRIAL=',I8,' CNVTOL=',1P,E10.2,/,1X,";
        if (sg1)
            fwrite(iw, std::string(head) + "'  WITH THE SG-1 PRUNED LEBEDEV GRID')", nstate, iroot, mult, maxvec,
                   ntrial, cnvtol);
        else if (nleb != 0)
            fwrite(iw, std::string(head) + "'  NRAD=',I8,'   NLEB=',I8)", nstate, iroot, mult, maxvec, ntrial, cnvtol,
                   nrad, nleb);
        else
            fwrite(iw, std::string(head) + "'  NRAD=',I8,'   NTHE=',I8,'   NPHI=',I8)", nstate, iroot, mult, maxvec,
                   ntrial, cnvtol, nrad, nthe, nphi);
    }

    int nerr = 0;
    // A typing slip in a grid size (NRAD=10000000) would cost days of compute for nothing, as in $DFT.
    auto too_many = [&](double points) {
        // The product arrives as a double because it can pass the 32-bit range: NRAD=10000000 with
        // NLEB=5810 is 5.81E10 points.
        if (points <= kMaxKernelGridPoints) return;
        if (master())
            fwrite(iw,
                   "(/,1X,'*** ERROR: THE $TDDFT GRID HAS',1P,E10.2,' POINTS AN ATOM, MORE THAN THE',0P,I10,' ANY "
                   "TDDFT RUN NEEDS.')",
                   points, int32_t(kMaxKernelGridPoints));
        ++nerr;
    };
    // The pruned grid brings its own angular points, so the three angular sizes are zeroed and
    // only NRAD keeps its value.
    if (sg1) {
        nthe = nphi = nleb = 0;
        if (!(scftyp == "RHF")) {
            if (master()) fwrite(iw, "(1X,'***ERROR, SCFTYP=',A8,' REQUIRES POLAR COORDINATE GRID, ONLY')", scftyp);
            abrt();
        }
    } else {
        // A negative NLEB asks for the polar grid outright, and NTHE or NPHI without NLEB does so
        // too. With none of the three given the Lebedev grid is taken. The sum is formed in 64
        // bits so that two large inputs cannot wrap.
        const bool polar = nleb < 0 || (nleb == 0 && int64_t(nthe) + nphi != 0);
        if (!polar) {
            if (nleb == 0) nleb = 110;
            // Here NLEB must have been given as a positive number, since NTHE or NPHI alone would
            // have led to the polar branch.
            if (int64_t(nthe) + nphi > 0) {
                if (master())
                    fwrite(iw,
                           "(/,1X,'*** ERROR: $TDDFT GRID CONFUSION, NLEB=',I5,' -AND- NTHE/NPHI=',2I5,'?',/,1X,"
                           "'LEBEDEV AND POLAR COORDINATE ANGULAR GRIDS ARE',' MUTUALLY INCOMPATIBLE')",
                           nleb, nthe, nphi);
                ++nerr;
            }
            if (std::find(std::begin(kLebTable), std::end(kLebTable), nleb) == std::end(kLebTable)) {
                if (master())
                    fwrite(iw,
                           "(/,1X,'*** ERROR: INVALID $TDDFT NLEB=',I5,', THE LEGAL VALUES ARE',/,1X,12I6,/,1X,"
                           "12I6,/,1X,8I6,/,1X,'PICK ONLY FROM THE POSITIVE VALUES!')",
                           nleb, std::span<const int32_t>(kLebTable, 32));
                ++nerr;
            }
            if (nrad <= 10 || nleb <= 26) {
                if (master())
                    fwrite(iw, "(/,1X,'***ERROR: $TDDFT''S NRAD,NLEB=',2I5,' ARE INSENSIBLY SMALL.')", nrad, nleb);
                ++nerr;
            }
            too_many(double(nrad) * nleb);
        } else {
            // The smallest polar grid let through is NRAD=11, NTHE=5, NPHI=9.
            if (!(nrad > 10 && nthe > 4 && nphi > 8)) {
                if (master())
                    fwrite(iw, "(/,1X,'***ERROR: $TDDFT''S NRAD,NTHE,NPHI=',3I5,' ARE INSENSIBLY SMALL.')", nrad, nthe,
                           nphi);
                ++nerr;
            }
            too_many(double(nrad) * nthe * nphi);
            // A negative Lebedev count chose the polar grid: the kernel grid then has none.
            nleb = 0;
        }
    }
    // The per-state result arrays hold MXTDST states, and the root of interest must be one of
    // those computed; the subspace and the kernel batches need at least one vector and one point.
    if (nstate < 1 || nstate > MXTDST) {
        if (master())
            fwrite(iw,
                   "(/,1X,'*** ERROR IN $TDDFT INPUT GROUP: NSTATE=',I8,/,1X,'NSTATE MUST LIE BETWEEN 1 AND',I4,"
                   "', THE NUMBER OF STATES',' WHOSE RESULTS CAN BE KEPT.',/)",
                   nstate, MXTDST);
        ++nerr;
    }
    // The upper bound is NSTATE as read, even if NSTATE has just failed its own test, so one
    // mistake may give two messages.
    if (iroot < 1 || iroot > nstate) {
        if (master())
            fwrite(iw,
                   "(/,1X,'*** ERROR IN $TDDFT INPUT GROUP: IROOT=',I8,/,1X,'IROOT MUST LIE BETWEEN 1 AND "
                   "NSTATE=',I8,/)",
                   iroot, nstate);
        ++nerr;
    }
    if (maxvec < 1) {
        if (master())
            fwrite(iw, "(/,1X,'*** ERROR IN $TDDFT INPUT GROUP: MAXVEC=',I8,/,1X,'MAXVEC MUST BE AT LEAST 1.',/)",
                   maxvec);
        ++nerr;
    }
    if (ileng < 1) {
        if (master())
            fwrite(iw, "(/,1X,'*** ERROR IN $TDDFT INPUT GROUP: ILENG=',I8,/,1X,'ILENG MUST BE AT LEAST 1.',/)", ileng);
        ++nerr;
    }
    if (!keyword_in_range("TDDFT", "NTRIAL", ntrial, 1, INT32_MAX)) ++nerr;
    if (!keyword_in_range("TDDFT", "MAXGRD", maxgrd, 1, INT32_MAX)) ++nerr;
    // The single stop for all the counted errors; what follows can rely on the ranges tested
    // above.
    if (nerr > 0) abrt();

    INFOTD.cnvtol = cnvtol;
    INFOTD.nrad = nrad, INFOTD.nthe = nthe, INFOTD.nphi = nphi, INFOTD.nleb = nleb;
    INFOTD.nstate = nstate, INFOTD.ntrial = ntrial, INFOTD.maxvec = maxvec, INFOTD.iroot = iroot;
    INFOTD.sg1 = sg1;
    INFGRD.rhomin = rhomin, INFGRD.ileng = ileng, INFGRD.maxgrd = maxgrd;
    xcindx();
    INFOTD.irec = 472;
}

// Builds the kernel grid in two passes of mgrdmng, the first without arrays to get the count and
// the second to fill them, and writes it to record 22. MAXGRD is replaced by the count, which the
// kernel code takes as its array capacity when it reads that record, so this has to run before the
// kernel is set up.
void memgrd() {
    int64_t n = 0;
    mgrdmng(nullptr, nullptr, nullptr, n, 0);
    INFGRD.maxgrd = int32_t(n);
    // Each point needs three coordinates and a weight, four words, plus a 32-bit atom number, two
    // of which share a word. Five points take 20 + 3 = 23 words; rounding up leaves room for the
    // odd one.
    const int64_t words = 4 * n + (n + 1) / 2, base = valfm();
    getfm(words);
    double* xyz = FMCOM.x(base + 1);
    double* w = FMCOM.x(base + 1 + 3 * n);
    int32_t* iatm = FMCOM.ix(base + 1 + 4 * n);
    int64_t m = 0;
    mgrdmng(xyz, w, iatm, m, 1);
    grdwt(22, xyz, w, iatm, m);
    retfm(words);
}

}  // namespace korvid
