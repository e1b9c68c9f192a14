// The run sequence of the open-shell coupled-cluster program: each phase sizes its work arrays,
// takes them from the pool, runs and gives them back before the next.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "cc/ccrec.h"
#include "cc/rocc.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"

namespace korvid {

// Picks which of the three triples codes to run and leaves its size in need. An iopmet of 2 or 3
// starts at that code, and a value other than 0, 2 or 3 acts as 1. Only iopmet 0 lets the memory
// decide: with avail 100 and sizes 150, 120 and 40, codes 1 and 2 are passed over and the result
// is 3 with need 40.
int mm23_choose_code(int iopmet, const std::function<int64_t(int)>& evaluate, int64_t avail, int64_t& need) {
    int code = iopmet == 2 ? 2 : iopmet == 3 ? 3 : 1;
    if (code == 1) {
        need = evaluate(1);
        // A nonzero iopmet returns here whatever the size, so the caller has to compare need with
        // avail itself.
        if (iopmet != 0 || need <= avail) return 1;
        code = 2;
    }
    if (code == 2) {
        need = evaluate(2);
        // Falls through to code 3 only when iopmet is 0 and the size is too large. An explicit 2
        // is kept even if it does not fit.
        if (!(iopmet == 0 && need > avail)) return 2;
    }
    // Code 3 is the last resort and is not compared with avail. need is overwritten on each
    // attempt, so it belongs to the code returned.
    need = evaluate(3);
    return 3;
}

// Stops the run only if even the smallest of the three sizes exceeds avail. Sizes 150, 120 and 40
// pass with avail 50, because 40 fits. iopmet plays no part here.
void mm23_check_memory(const std::function<int64_t(int)>& evaluate, int64_t avail) {
    const int64_t n1 = evaluate(1), n2 = evaluate(2), n3 = evaluate(3);
    const int64_t least = std::min({n1, n2, n3});
    if (least > avail) {
        fwrite(IOFILE.iw,
               "(/,/,1X,'THERE IS NOT ENOUGH MEMORY TO EXECUTE ANY',' OF THE MM(2,3) CODES.',/,1X,'REQUIRED=',"
               "I14,' AVAILABLE=',I14,' WORDS',/,/)",
               least, avail);
        abrt();
    }
}

// Runs the phases in a fixed order: CCSD, the HBAR elements, the left equations, then the triples.
// Work arrays go back to the pool after each phase, so no phase may count on finding an earlier
// one's arrays there.
void drccopen(int noa, int nua, int nob, int nub, const double* eoa, const double* eva, const double* eob,
              const double* evb) {
    const int iw = IOFILE.iw;
    // A check run prints the sizes and still takes and returns memory in the phases before the
    // triples, but skips the calculations.
    const bool check = RUNOPT.exetyp == "CHECK";
    fwrite(iw, "(/,8X,'-----------------------',/,8X,'OPEN-SHELL CCSD PROGRAM',/,8X,'-----------------------')");

    const int kmicro = CCOPIN.kmicro;
    // The same kmicro must go to the sizing call and to the layout call, or the arrays laid out
    // would not match the words taken.
    const int64_t need = open_ccsd_words(kmicro);
    fwrite(iw, "(1X,'MEMORY NEEDED BY CCSD    : ',I12,' WORDS')", need);
    flshbf(iw);
    // The start is read before getfm, while valfm still describes the pool without this request.
    const int64_t at = valfm() + 1;
    getfm(need);
    if (!check) open_ccsd(noa, nua, nob, nub, open_ccsd_layout(FMCOM.x(at), kmicro), eoa, eva, eob, evb);
    retfm(need);
    fwrite(iw, "(1X,'....... DONE WITH CCSD AMPLITUDE ITERATIONS .......')");
    timit(1);

    // Plain CCSD ends here; any other cctyp goes on through all the later phases.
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
        // Returned before twohbar is sized and served, so the two requests never add up: with 100
        // and 300 words the peak is 300, not 400.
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
        // The left equations have their own lmicro, separate from the kmicro used for CCSD.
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

    // The triples: the code by IOPMET and the free memory, tried in the order 1, 2, 3.
    const int64_t avail = gotfm();
    fwrite(iw,
           "(/,8X,'-----------------------------',/,8X,'OPEN-SHELL CR-CC(2,3) PROGRAM',/,8X,"
           "'-----------------------------',/,9X,'AVAILABLE MEMORY : ',I12,' WORDS')",
           avail);
    // Entry 0 is an empty filler so that codes 1 to 3 index the tables directly.
    static const char* const memname[4] = {"", "HIGH MEMORY VERSION (1)", "HIGH DISK VERSION   (2)",
                                           "HIGH I/O VERSION    (3)"};
    static const char* const choice[4] = {"", "HIGH MEMORY VERSION", "HIGH DISK VERSION", "HIGH I/O VERSION"};
    // Sizing also prints a line, so the output shows each code tried, in order. An extra call
    // would print an extra line.
    auto evaluate = [&](int code) {
        const int64_t n = code == 1 ? lamb23_words() : code == 2 ? mom23_words() : lamb23_io_words();
        fwrite(iw, "(1X,'MEMORY NEEDED BY MM(2,3) : ',I12,' WORDS, CODE=',A)", n, std::string(memname[code]));
        flshbf(iw);
        return n;
    };
    if (check) {
        // Sizes all three codes and runs none of them; nothing is taken from the pool on this
        // branch.
        mm23_check_memory(evaluate, avail);
    } else {
        int64_t need = 0;
        const int chosen = mm23_choose_code(CCOPIN.iopmet, evaluate, avail, need);
        fwrite(iw, "(1X,'CHOOSING THE -',A,'- FOR OPEN SHELL MM(2,3)')", std::string(choice[chosen]));
        // Reached only when iopmet asked for code 1 outright, since iopmet 0 would have moved on
        // to code 2. The text is advice only, and control continues to getfm below.
        if (chosen == 1 && need > avail)
            fwrite(iw,
                   "(1X,'NOT ENOUGH MEMORY FOR THE FASTEST HIGH MEMORY',' CR-CC(2,3) OPTION',/,1X,'MEMORY NEEDED = ',"
                   "I10,' MEMORY AVAILABLE = ',I10,/,1X,'PLEASE INCREASE THE MEMORY AND RESUBMIT OR, IF',' THE "
                   "MEMORY REQUIRED',/,1X,'BY THE IOPMET = 1 OPTION IS NOT AVAILABLE, CHOOSE',' ONE OF THE',/,1X,"
                   "'FOLLOWING ALTERNATIVES:',/,1X,'A. IF THERE IS ENOUGH DISK SPACE TO STORE THE',' TRIPLES-LIKE "
                   "VECTOR',/,1X,'(WHOSE DIMENSION IS ON THE ORDER OF ','(NO**3)(NU**3)/6) AND ALL',/,1X,'OTHER "
                   "INTEGRAL, AMPLITUDE, AND INTERMEDIATE FILES',' THAT ARE COMMON',/,1X,'TO ALL CR-CC(2,3) RUNS, "
                   "CHOOSE THE HIGH DISK',' IOPMET = 2 OPTION,',/,1X,'WHICH IS SLOWER THAN THE HIGH MEMORY IOPMET = "
                   "1',' OPTION, BUT FASTER',/,1X,'THAN THE IOPMET = 3 HIGH I/O OPTION.',/,1X,'B. IF THERE IS NOT "
                   "ENOUGH DISK SPACE FOR THE',' IOPMET = 2 OPTION,',/,1X,'CHOOSE THE HIGH I/O, BUT LOWER-DISK AND "
                   "SLOWER',' IOPMET = 3 OPTION.')",
                   need, avail);
        // Likewise possible only with iopmet 2, because under iopmet 0 code 2 is returned only if
        // it fits.
        if (chosen == 2 && need > avail)
            fwrite(iw,
                   "(1X,'NOT ENOUGH MEMORY FOR THE HIGH DISK STORAGE ',/,' CR-CC(2,3) OPTION',/,1X,'MEMORY NEEDED = ',"
                   "I10,' MEMORY AVAILABLE = ',I10,/,1X,'PLEASE CHECK THE REQUESTED MEMORY, MAKE SURE THAT',' YOU "
                   "HAVE ENOUGH DISK,',/,1X,'AND RESUBMIT, OR CHOOSE ONE OF THE FOLLOWING',' ALTERNATIVES:',/,1X,'A. "
                   "IF THERE IS NOT ENOUGH DISK SPACE TO STORE THE',' TRIPLES-LIKE VECTOR',/,1X,'(WHOSE DIMENSION IS "
                   "ON THE ORDER OF',' (NO**3)(NU**3)/6) AND ALL',/,1X,'OTHER INTEGRAL, AMPLITUDE, AND INTERMEDIATE "
                   "FILES',' THAT ARE COMMON',/,1X,'TO ALL CR-CC(2,3) RUNS, BUT THERE IS ENOUGH MEMORY',' FOR THE "
                   "HIGH-MEMORY',/,1X,'IOPMET=1 OPTION, CHOOSE OPTION IOPMET=1, WHICH IS',' THE FASTEST.',/,1X,'B. IF "
                   "THERE IS NOT ENOUGH DISK SPACE FOR THE',' IOPMET=2 OPTION AND NOT',/,1X,'ENOUGH MEMORY FOR THE "
                   "IOPMET=1 OPTION, CHOOSE THE',' HIGH I/O, BUT LOWER',/,1X,'DISK SPACE BUT SLOWER IOPMET=3 "
                   "OPTION.')",
                   need, avail);
        // Pushes the choice and any memory message out before the request is made.
        flshbf(iw);
        const int64_t at3 = valfm() + 1;
        getfm(need);
        // One work structure serves all three codes, so the layout needs chosen, the same code
        // that need was computed for.
        const Lamb23Work w3 = lamb23_layout(FMCOM.x(at3), chosen);
        if (chosen == 1) lamb23(noa, nua, nob, nub, w3, eoa, eva, eob, evb);
        if (chosen == 2) mom23(noa, nua, nob, nub, w3, eoa, eva, eob, evb);
        if (chosen == 3) lamb23_io(noa, nua, nob, nub, w3, eoa, eva, eob, evb);
        retfm(need);
    }
    fwrite(iw, "(/,1X,'..... DONE WITH CC NON-ITERATIVE TRIPLES CORRECTIONS',' .....')");
    timit(1);
}

}  // namespace korvid
