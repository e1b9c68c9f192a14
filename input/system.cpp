/*
 * Reads two input groups through nameio, checks their values and stores them in global records.
 * sysinp works on locals, counts the errors it finds and fills PAR, MACHSW, RESTAR and SYSOPT only
 * once the count is zero. gpxjinp fills GPXJST, which publish_groups copies to GPXJ before
 * gpxj_init divides the run; the group number then comes back from GPXJ. Last, the processes that
 * need input, output and punch files of their own reopen those units, and a banner is written.
 */
#include "input/system.h"

#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"

namespace korvid {

void sysinp(int64_t& memory, int32_t& mempxj) {
    memory = 0;
    mempxj = 0;
    int32_t mem = 0, kdiag = 0, mwords = 0;
    double timlim = 0;
    int32_t ptime = 0, corefl = 0, xdr = 0;
    int32_t parall = PAR.nproc > 1 ? 1 : 0;
    Word8 baltyp("");
    std::array<int32_t, 2> iosmp{1, 0};

    static const std::array<Word8, 12> names = {"MEMORY", "TIMLIM", "PTIME",  "COREFL", "KDIAG",  "BALTYP",
                                                "XDR",    "PARALL", "MEMPXJ", "MWORDS", "NODEXT", "IOSMP"};
    // names, types and vars are matched by position, so a new keyword needs an entry at the same
    // index in all three and a new count in the nameio call. The pointers are untyped, so the
    // compiler can't catch a type code that doesn't fit its variable.
    const std::array<int32_t, 12> types = {1, 3, 0, 0, 1, 5, 0, 0, 1, 1, 991, 20};
    void* const vars[12] = {&mem,   &timlim, &ptime,  &corefl, &kdiag,
                            &baltyp, &xdr,   &parall, &mempxj, &mwords,
                            &OPNNFT.nosufx[1], iosmp.data()};
    int status = nameio(5, Word8("SYSTEM"), 12, names.data(), types.data(), vars);
    if (status == 2) {
        if (PAR.maswrk) fwrite(6, "(1X,'ERROR IN $SYSTEM INPUT')");
        abrt();
    }

    int nerr = 0;
    // Zero stands for "not given", so an explicit TIMLIM=0 gets this default too. It is stored
    // times 60: 525600 becomes 31536000.
    if (timlim == 0) timlim = 525600;
    if (baltyp.blank()) baltyp = Word8("NXTVAL");
    int32_t ibtyp = 1;
    if (baltyp == "NXTVAL")
        ibtyp = 1;
    else if (baltyp == "LOOP")
        ibtyp = 0;
    else {
        if (PAR.maswrk)
            fwrite(6, "(1X,'*** ERROR! KEYWORD ',A6,' WAS GIVEN AN ILLEGAL VALUE ',A8,'.')", "BALTYP", baltyp.str());
        ++nerr;
    }

    memory = mem;
    if (mwords != 0) {
        // Giving both keywords is accepted when they agree: MEMORY=5000000 with MWORDS=5 passes,
        // MEMORY=4000000 with MWORDS=5 counts as an error.
        if (mem != 0 && int64_t(mem) != int64_t(mwords) * 1000000) {
            if (PAR.maswrk)
                fwrite(6, "(1X,'INCONSISTENT MEMORY REQUEST',/,1X,'BOTH MEMORY=',I12,' AND MWORDS=',I12,' WERE INPUT.')",
                       mem, mwords);
            ++nerr;
        }
        // The cast comes before the product because MWORDS=3000 already gives 3000000000, more
        // than 32 bits hold.
        memory = int64_t(mwords) * 1000000;
    }
    // Tested after the merge, so a negative MWORDS is caught here as well.
    if (memory < 0 || mempxj < 0) {
        if (PAR.maswrk) lwrite(6, "*** YOU REQUESTED A NEGATIVE VALUE FOR MEMORY OR MEMPXJ.");
        ++nerr;
    }
    // The halt waits until here so that one run reports several mistakes together.
    if (nerr > 0) {
        if (PAR.maswrk) {
            lwrite(6, "YOUR $SYSTEM HAS AT LEAST ONE SPELLING MISTAKE.");
            lwrite(6, "THE JOB IS HALTING SO YOU CAN FIX IT.");
        }
        abrt();
    }

    // Nothing reaches the records before every value has passed.
    RESTAR.timlim = timlim * 60;
    PAR.iptim = ptime ? 1 : 0;
    MACHSW.xdr = xdr ? 1 : 0;
    MACHSW.corefl = corefl ? 1 : 0;
    MACHSW.kdiag = kdiag;
    PAR.ibtyp = ibtyp;
    // With more than one process this is 1 whatever PARALL says; the keyword counts only in a
    // single-process run.
    PAR.parall = PAR.nproc > 1 ? 1 : (parall ? 1 : 0);
    SYSOPT.iosmp[1] = iosmp[0];
    SYSOPT.iosmp[2] = iosmp[1];
    SYSOPT.mwords = mwords;
}

namespace {

// The group record of the layer side takes what the reader decided.
void publish_groups() {
    // Starts from a fresh record, so nothing set in GPXJ earlier survives. GPXJST.mygroup is still
    // 0 when gpxjinp calls this.
    GPXJ = Gpxj{};
    GPXJ.ngroup = GPXJST.ngroup;
    GPXJ.mygroup = GPXJST.mygroup;
    GPXJ.meglob = GPXJST.meglob;
    GPXJ.npglob = GPXJST.npglob;
    GPXJ.nnodes = GPXJST.nnodes;
    GPXJ.ibtyp = GPXJST.ibtyp;
    GPXJ.grprun = GPXJST.grprun;
    GPXJ.parout = GPXJST.parout;
    gpxj_file_links();
}

}  // namespace

void gpxjinp() {
    int32_t ngroup = 0, parout = 1;
    Word8 baltyp("NXTVAL");
    int np = 1, me = 0;
    pxj_nproc(np, me);
    std::vector<int32_t> mannod(size_t(np > 0 ? np : 1), 0);
    // A negative first entry marks MANNOD as not given, and the node sum check below is then
    // skipped.
    mannod[0] = -1;
    GPXJST = Gpxjst{};
    GPXJST.meglob = me;

    static const std::array<Word8, 4> names = {"NGROUP", "PAROUT", "BALTYP", "MANNOD"};
    // The array's length goes in the tens and above, its kind in the last digit: 4 processes give
    // 41.
    const std::array<int32_t, 4> types = {1, 0, 5, 10 * int32_t(mannod.size()) + 1};
    void* const vars[4] = {&ngroup, &parout, &baltyp, mannod.data()};
    if (nameio(5, Word8("GPXJ"), 4, names.data(), types.data(), vars) == 2) abrt();

    if (baltyp == "LOOP")
        GPXJST.ibtyp = 0;
    else if (baltyp == "NXTVAL")
        GPXJST.ibtyp = 1;
    else {
        if (PAR.maswrk)
            fwrite(6, "(1X,'*** ERROR! KEYWORD ',A6,' WAS GIVEN AN ILLEGAL VALUE ',A8,'.')", "BALTYP", baltyp.str());
        abrt();
    }
    if (ngroup > 1024) abrt();

    int nn = 1, my = 0;
    pxj_nproc(np, me);
    pxj_nnode(nn, my);
    GPXJST.npglob = np;
    GPXJST.meglob = me;
    GPXJST.nnodes = nn;
    GPXJST.ngroup = ngroup;
    if (ngroup >= 1) GPXJST.grprun = 1;
    if (ngroup > nn) {
        lwrite(6, "GPXJ ERROR: MORE GROUPS THAN NODES");
        // Flushed first so the message is out before the job stops.
        flshbf(6);
        abrt();
    }
    if (ngroup > 0 && mannod[0] >= 0) {
        int64_t sum = 0;
        // With NGROUP=2 on 4 nodes, MANNOD=1,3 sums to 4 and passes, while 2,3 gives 5 and stops
        // the job.
        for (int i = 0; i < ngroup && i < int(mannod.size()); ++i) sum += mannod[i];
        if (sum != nn) {
            if (PAR.maswrk)
                fwrite(6,
                       "(1X,'*** ERROR ***',/,1X,'CHECK MANNOD IN $GPXJ:   THE SUM OF MANNOD IS',I5,/,1X,'BUT THE "
                       "ACTUAL NUMBER OF NODES IN THIS JOB IS',I5,/,1X,'PLEASE NOTE, THE MANNOD VARIABLE REFERS TO "
                       "NODES,',' NOT TO PROCESSORS.')",
                       sum, nn);
            abrt();
        }
    }
    // NGROUP=0 leaves here without a call to gpxj_init. NGROUP=1 goes on and counts as a group
    // run.
    if (ngroup <= 0) {
        GPXJST.parout = 0;
        publish_groups();
        return;
    }
    GPXJST.parout = parout;
    publish_groups();

    // 10. The file table first, while the world master can still give it to everyone.
    storenv();
    gpxj_init(ngroup, mannod.data());
    // The group number travels the other way, from GPXJ back to GPXJST, so this has to follow
    // gpxj_init.
    GPXJST.mygroup = GPXJ.mygroup;
    gpxj_file_links();
    int gnp = 1, gme = 0;
    pxj_nproc(gnp, gme);

    // 11. Group masters other than the world's, or with PAROUT everyone but world rank 0, take
    // input, output and punch of their own; the names are built from the world rank.
    if (GPXJST.meglob != 0 && (parout || PAR.maswrk)) {
        // PAR.me holds the world rank only while the files are opened, since the group rank
        // repeats from group to group and could not tell their names apart. It must be set to gme
        // afterwards.
        PAR.me = GPXJST.meglob;
        // Without PAROUT a group master would share, and overwrite, the world master's output
        // and punch, so these three always take the suffix.
        const int32_t keep = FILELINKS.parout;
        FILELINKS.parout = 1;
        OPNNFT.iopen[IOFILE.ir] = 0;
        OPNNFT.iopen[IOFILE.iw] = 0;
        OPNNFT.iopen[IOFILE.ip] = 0;
        seqopn(IOFILE.ir, "INPUT", "OLD", true, "FORMATTED");
        // An output not bound to a file stays on standard output; it has no name to suffix.
        const std::string& outpath = ENVIR.path[IOFILE.iw];
        // The rfind from position 0 is a prefix test: an empty path or one that begins with OUTPUT
        // counts as not bound to a file.
        if (!outpath.empty() && outpath.rfind("OUTPUT", 0) != 0)
            seqopn(IOFILE.iw, "OUTPUT", "UNKNOWN", false, "FORMATTED");
        seqopn(IOFILE.ip, "PUNCH", "NEW", false, "FORMATTED");
        FILELINKS.parout = keep;
        PAR.me = gme;
    }

    // 12.
    const std::string rule72(72, '-'), rule53(53, '-');
    fwrite(IOFILE.iw,
           "(/,1X,A,/,1X,'GENERALIZED PXJ: THE PROCESSES OF THIS RUN WORK IN GROUPS,',/,1X,"
           "'EACH GROUP ON ITS OWN PIECE OF THE JOB, WITH FILES OF ITS OWN.',/,1X,A)",
           rule72, rule72);
    // Groups count from 0 inside and from 1 in print, so mygroup 0 of 3 shows as group 1 of 3.
    fwrite(IOFILE.iw,
           "(/,1X,A,/,1X,'GPXJ: INITIALIZATION COMPLETED FOR GROUP',I4,' OF',I4,/,1X,'WORKING IN SCOPE PXJ_GROUP (',"
           "I4,' NODES, BALTYP=',A6,').',/,1X,A)",
           rule53, GPXJST.mygroup + 1, GPXJST.ngroup, gnp, GPXJST.ibtyp == 1 ? "NXTVAL" : "LOOP  ", rule53);
}

}  // namespace korvid
