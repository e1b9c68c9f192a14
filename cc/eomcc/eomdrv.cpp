// Entry of the excited-state coupled-cluster programs: the working switches, the work files and
// the orbital energies, then the EOM-CCSD states and the triples corrections of the CR methods.
#include <algorithm>
#include <cstdint>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "cc/mm23/mm23.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"

namespace korvid {

// Record lengths in words, built from n1 = no*nu singles and n2 = n1*n1 doubles. For no=2, nu=3
// they are 42 for a whole vector, 6 and 36 for its parts, 27 for nu^3, then max(18, 8) = 18 and
// max(36, 24) = 36.
EomFileSizes eom_file_sizes(int no, int nu) {
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1;
    return {n1 + n2, n1, n2, u * u * u, std::max(2 * u * u, 2 * o * o), std::max(2 * o * u * u, 2 * o * o * u)};
}

// EOMINF is the copy the run may change: dreomcc cuts its noact and nuact to 1 when the initial
// guess does not fit in memory, while EOMPAR keeps the input. A miceom of 0 means the maxeom
// limit, and nstot, the sum over nstate, scales the solvers' memory needs.
void eom_switches() {
    EOMINF.meom = EOMPAR.meom;
    EOMINF.miceom = EOMPAR.miceom == 0 ? EOMPAR.maxeom : EOMPAR.miceom;
    EOMINF.micci = EOMPAR.micci;
    EOMINF.mci = EOMPAR.mci;
    EOMINF.mtrip = EOMPAR.mtrip;
    EOMINF.nstot = 0;
    for (int32_t n : EOMPAR.nstate) EOMINF.nstot += n;
    EOMINF.noact = EOMPAR.noact;
    EOMINF.nuact = EOMPAR.nuact;
    EOMINF.maxeom = EOMPAR.maxeom;
}

// e must hold all num orbital energies, since the record is read whole before the correlated
// ranges are cut out. With ncore=1, no=2, nu=3, eo gets e[1..2] and ev gets e[3..5].
void eomeig(double* eo, double* ev, double* e, int num, int no, int nu, int ncore) {
    daread(IOFILE.idaf, IOFILE.dir(), e, num, 17, 0);
    std::copy(e + ncore, e + ncore + no, eo);
    std::copy(e + ncore + no, e + ncore + no + nu, ev);
}

void eomdrv(const Word8& cctyp, double eref, double ecc, double& eout) {
    const int iw = IOFILE.iw;
    const bool cr = cctyp == "CR-EOM" || cctyp == "CR-CCL";
    fwrite(iw,
           "(/,5X,26('-'),/,5X,'EQUATION-OF-MOTION PROGRAM',/,5X,26('-'),/,/,1X,'CARRYING OUT ',A8,' CALCULATION.')",
           cctyp);

    // Cleared first because only the property stage of dreomcc sets it again; an energy-only or
    // check run leaves it false.
    EOMDENS.saved = false;
    // The states are counted afresh: a fragment run solves them once for every n-mer.
    EOMWFE.nrdone = EOMWFE.nuncnv = EOMWFE.nmmst = 0;
    const int no = CCPAR.nocc - CCPAR.ncore, nu = CCPAR.nmo - CCPAR.nfzv - CCPAR.nocc;
    eom_switches();

    const EomFileSizes len = eom_file_sizes(no, nu);
    auto& u = EOMFIL.unit;
    // Entry 5 gets number 85 but is not opened with the others below; extib reads records of
    // several lengths from it.
    for (int k = 0; k < 10; ++k) u[size_t(k)] = 80 + k;
    cc_open(u[0], len.star, "EOMSTAR");
    cc_open(u[1], len.vec1, "EOMVEC1");
    cc_open(u[2], len.vec2, "EOMVEC2");
    cc_open(u[3], len.vec1, "EOMHC1");
    cc_open(u[4], len.vec2, "EOMHC2");
    cc_open(u[6], len.pppp, "EOMPPPP");
    cc_open(u[7], len.star, "EOMRAMP");
    cc_open(u[8], len.star, "EOMRTMP");
    cc_open(u[9], len.star, "EOMDG12");
    if (cr) {
        u[10] = 90;
        u[11] = 91;
        cc_open(u[10], len.mmpp, "MMPP");
        cc_open(u[11], len.mmhpp, "MMHPP");
    }
    auto& m = EOMMAR.unit;  // EOMVL1, EOMVL2, EOMHL1, EOMHL2, EOMLVEC
    // The numbers are out of sequence: 97 belongs to the last entry, EOMLVEC, which ccdens1 reads
    // as unit[4].
    m = {95, 96, 98, 99, 97};
    cc_open(m[0], len.vec1, "EOMVL1");
    cc_open(m[1], len.vec2, "EOMVL2");
    cc_open(m[4], len.star, "EOMLVEC");
    cc_open(m[2], len.vec1, "EOMHL1");
    cc_open(m[3], len.vec2, "EOMHL2");

    const int num = INFOA.num;
    // The start is taken before the reservation moves it. The num scratch words must directly
    // follow ev, as ev + nu is passed for them, and they are given back first, while eo and ev
    // stay reserved until dreomcc returns.
    const int64_t at = valfm() + 1;
    getfm(int64_t(no) + nu);
    double* eo = FMCOM.x(at);
    double* ev = eo + no;
    getfm(num);
    // A check run has no orbital energies to read, and computes nothing with them.
    if (RUNOPT.exetyp == "CHECK")
        std::fill(eo, eo + no + nu, 0.0);
    else
        eomeig(eo, ev, ev + nu, num, no, nu, CCPAR.ncore);
    retfm(num);

    dreomcc(no, nu, eo, ev, EOMPAR.minit, ecc, eout, cctyp);
    retfm(int64_t(no) + nu);
    lwrite(iw, "..... DONE WITH EOM-CCSD .....");
    timit(1);

    if (cr) {
        fwrite(iw,
               "(/,1X,'EOM-CCSD HAS FINISHED,',' NOW ENTERING THE MMCC23 PROGRAM',/,1X,"
               "'TO COMPUTE CR-EOMCCSD(T) AND/OR CR-CC(2,3)',' TRIPLES CORRECTIONS')");
        mmdrv(eref, ecc, eout);
        fwrite(iw, "(/,1X,'.... DONE WITH MMCC(2,3) TRIPLES CORRECTIONS ....')");
        timit(1);
    }
}

}  // namespace korvid
