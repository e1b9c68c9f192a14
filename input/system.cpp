#include "input/system.h"

#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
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
        if (mem != 0 && int64_t(mem) != int64_t(mwords) * 1000000) {
            if (PAR.maswrk)
                fwrite(6, "(1X,'INCONSISTENT MEMORY REQUEST',/,1X,'BOTH MEMORY=',I12,' AND MWORDS=',I12,' WERE INPUT.')",
                       mem, mwords);
            ++nerr;
        }
        memory = int64_t(mwords) * 1000000;
    }
    if (memory < 0 || mempxj < 0) {
        if (PAR.maswrk) lwrite(6, "*** YOU REQUESTED A NEGATIVE VALUE FOR MEMORY OR MEMPXJ.");
        ++nerr;
    }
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
    PAR.parall = PAR.nproc > 1 ? 1 : (parall ? 1 : 0);
    SYSOPT.iosmp[1] = iosmp[0];
    SYSOPT.iosmp[2] = iosmp[1];
    SYSOPT.mwords = mwords;
}

void gpxjinp() {
    int32_t ngroup = 0, parout = 1;
    Word8 baltyp("NXTVAL");
    int np = 1, me = 0;
    pxj_nproc(np, me);
    std::vector<int32_t> mannod(size_t(np > 0 ? np : 1), 0);
    mannod[0] = -1;
    GPXJST = Gpxjst{};
    GPXJST.meglob = me;

    static const std::array<Word8, 4> names = {"NGROUP", "PAROUT", "BALTYP", "MANNOD"};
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
        flshbf(6);
        abrt();
    }
    if (ngroup > 0 && mannod[0] >= 0) {
        int64_t sum = 0;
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
    if (ngroup <= 0) {
        GPXJST.parout = 0;
        return;
    }
    GPXJST.parout = parout;
    // Creating the groups and giving each its own files needs the layer's process groups.
    gpxj_init_off(ngroup, mannod.data());
}

}  // namespace korvid
