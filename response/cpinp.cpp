// The $CPHF reader.
#include <string>

#include "core/files.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/chfinf.h"
#include "core/records/vep.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/nameio.h"
#include "response/response.h"
#include "scf/scf.h"

namespace korvid {

int igetoli(int) { return 0; }

// The defaults are set before the group is read, and the run type is applied after it, so the
// later assignments override what the user typed. The result goes to CHFINF for the solvers.
void cpinp() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    Word8 cphf(WFNOPT.scftyp == "RHF" ? "AO" : "MO"), solver("        ");
    int32_t polar = 0, nword = 0;
    const Word8 names[4] = {Word8("CPHF"), Word8("POLAR"), Word8("SOLVER"), Word8("NWORD")};
    const int32_t types[4] = {NAMEIO_TEXT8, NAMEIO_LOGICAL, NAMEIO_TEXT8, NAMEIO_INTEGER};
    void* const vars[4] = {&cphf, &polar, &solver, &nword};
    const int status = nameio(IOFILE.ir, Word8("CPHF"), 4, names, types, vars);
    // AO and AOPXJ survive from the input just for RHF without CI; anything else is turned into
    // MO, even an illegal word, which then no longer reaches the check below.
    if (!(WFNOPT.scftyp == "RHF")) cphf = Word8("MO");
    if (!(WFNOPT.cityp == "NONE")) cphf = Word8("MO");
    if (igetoli(0) != 0) cphf = Word8("AO");
    // The hand-over to the extended response store follows the AO-driven solver.
    if (VEP.flags != 0) cphf = Word8("AO");
    CHFINF.cphf = cphf;
    CHFINF.solver = solver;
    CHFINF.polar = polar;
    CHFINF.nword = nword;
    if (master && OUTPUT.nprint != -5) {
        fwrite(iw, "(/5X,30('-')/5X,'CPHF RESPONSE SOLUTION OPTIONS'/5X,30('-'))");
        fwrite(iw, "(5X,'POLAR  =',L8,5X,'NWORD  =',I8/5X,'CPHF   =',A8)", polar != 0, nword, cphf.str());
    }
    // Errors are counted rather than acted on at once, so one run reports them all before the
    // single stop.
    int nerr = 0;
    if (!(cphf == "AO") && !(cphf == "MO") && !(cphf == "AOPXJ")) {
        if (master) lwrite(iw, "ILLEGAL CHOICE FOR -CPTYPE- IN $CPHF");
        ++nerr;
    }
    if (cphf == "AOPXJ" && OPTSCF.dirscf == 0) {
        if (master) lwrite(iw, "USE OF CPHF=AOPXJ REQUIRES DIRSCF=.T.");
        ++nerr;
    }
    if (status == 2) {
        if (master) lwrite(iw, "ERROR IN $CPHF INPUT - STOP ");
        ++nerr;
    }
    if (nerr > 0) {
        if (master) lwrite(iw, "PLEASE FIX ERROR(S) AND TRY AGAIN.");
        abrt();
    }
}

}  // namespace korvid
