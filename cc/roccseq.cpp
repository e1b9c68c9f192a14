// The run sequence of the open-shell coupled-cluster program: each phase sizes its work arrays,
// takes them from the pool, runs and gives them back before the next.
#include "cc/ccrec.h"
#include "cc/off_forms.h"
#include "cc/rocc.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"

namespace korvid {

void drccopen(int noa, int nua, int nob, int nub, const double* eoa, const double* eva, const double* eob,
              const double* evb) {
    const int iw = IOFILE.iw;
    const bool check = RUNOPT.exetyp == "CHECK";
    fwrite(iw, "(/,8X,'-----------------------',/,8X,'OPEN-SHELL CCSD PROGRAM',/,8X,'-----------------------')");

    const int kmicro = CCOPIN.kmicro;
    const int64_t need = open_ccsd_words(kmicro);
    fwrite(iw, "(1X,'MEMORY NEEDED BY CCSD    : ',I12,' WORDS')", need);
    flshbf(iw);
    const int64_t at = valfm() + 1;
    getfm(need);
    if (!check) open_ccsd(noa, nua, nob, nub, open_ccsd_layout(FMCOM.x(at), kmicro), eoa, eva, eob, evb);
    retfm(need);
    fwrite(iw, "(1X,'....... DONE WITH CCSD AMPLITUDE ITERATIONS .......')");
    timit(1);

    if (WFNOPT.cctyp == "CCSD") return;
    fwrite(iw,
           "(/,8X,'-------------------------------------',/,8X,'OPEN-SHELL EQUATION-OF-MOTION PROGRAM',/,8X,"
           "'-------------------------------------')");
    {
        const int64_t n1 = onehbar_words();
        fwrite(iw, "(1X,'MEMORY NEEDED BY ONEHBAR : ',I12,' WORDS')", n1);
        const int64_t at1 = valfm() + 1;
        getfm(n1);
        if (!check) onehbar(noa, nua, nob, nub, onehbar_layout(FMCOM.x(at1)));
        retfm(n1);
        const int64_t n2 = twohbar_words();
        fwrite(iw, "(1X,'MEMORY NEEDED BY TWOHBAR : ',I12,' WORDS')", n2);
        const int64_t at2 = valfm() + 1;
        getfm(n2);
        if (!check) twohbar(noa, nua, nob, nub, twohbar_layout(FMCOM.x(at2)));
        retfm(n2);
    }
    fwrite(iw, "(1X,'....... DONE WITH MATRIX ELEMENTS OF HBAR .......')");
    timit(1);

    {
        const int lmicro = CCOPIN.lmicro;
        const int64_t nl = openleft_words(lmicro);
        fwrite(iw, "(/,1X,'MEMORY NEEDED BY OPENLEFT: ',I12,' WORDS')", nl);
        const int64_t atl = valfm() + 1;
        getfm(nl);
        if (!check) openleft(noa, nua, nob, nub, openleft_layout(FMCOM.x(atl), lmicro), eoa, eva, eob, evb);
        retfm(nl);
    }
    fwrite(iw, "(1X,'....... DONE WITH LAMBDA AMPLITUDE ITERATIONS .......')");
    timit(1);
    crccl_open_off();
}

}  // namespace korvid
