#include "core/gpxj.h"

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

void switch_lines(const char* what) {
    fwrite(IOFILE.iw, "(/,1X,A,'MEGLOB=',I4,' NGROUPS=',I3,' MYGROUP=',I3)", what, GPXJ.meglob, GPXJ.ngroup,
           GPXJ.mygroup);
}

// The walker's state persists between calls.
int32_t walk_count = -1;
int32_t walk_fetched = -1;

void file_scope(int own) { gpxj_scope(own != 0 ? 1 : 0); }

}  // namespace

void gpxj_scope(int32_t scope) {
    if (scope < 0 || scope > 2) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'GPXJ_SCOPE: ILLEGAL SCOPE',I5)", scope);
        abrt();
    }
    GPXJ.scope = scope;
    int32_t id = 0;
    pxj_commid(scope, id);
    pxj_scope(id);
    int np = 1, me = 0;
    pxj_nproc(np, me);
    PAR.nproc = np;
    PAR.me = me;
    if (scope == 2) {
        // Every group master is rank 0 of its side of the masters split, so each is a master here.
        int ng = 0, mg = 0;
        pxj_ngroup(ng, mg);
        PAR.maswrk = mg == PAR.master ? 1 : 0;
    } else {
        PAR.maswrk = me == PAR.master ? 1 : 0;
    }
    PAR.parall = np > 1 ? 1 : 0;
}

void pxj_commid(int32_t n, int32_t& id) {
    switch (n) {
        case 0: id = GRPCOM.world; break;
        case 1: id = GRPCOM.group; break;
        case 2: id = GRPCOM.masters; break;
        default:
            if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'PXJ_COMMID: ILLEGAL SCOPE',I5)", n);
            abrt();
    }
}

void gpxj_init(int32_t ngroup, const int32_t* mannod) {
    gpxj_scope(0);
    switch_lines("GPXJ IS ABOUT TO SWITCH GROUPS: ");
    int parent = 0, group = 0, masters = 0;
    if (mannod == nullptr || mannod[0] < 0)
        pxj_group_create(ngroup, parent, group, masters);
    else
        pxj_group_create_custom(ngroup, mannod, parent, group, masters);
    GRPCOM.world = parent;
    GRPCOM.group = group;
    GRPCOM.masters = masters;
    GPXJ.ngroup = ngroup;
    gpxj_scope(1);
    int ng = 0, mg = 0;
    pxj_ngroup(ng, mg);
    GPXJ.ngroup = ng;
    GPXJ.mygroup = mg;
    switch_lines("GPXJ HAS SWITCHED GROUPS: ");
}

void gpxj_mastid(int32_t* list) {
    for (int g = 1; g <= GPXJ.ngroup; ++g)
        list[g - 1] = (g - 1 == GPXJ.mygroup && PAR.maswrk) ? GPXJ.meglob : 0;
    gpxj_scope(0);
    pxj_gsumi(2900, list, GPXJ.ngroup);
    gpxj_scope(1);
}

void pxj_nsumi(int tag, int32_t& a, int32_t& b, int32_t& c, int32_t& d, int32_t n) {
    if (n > 4) abrt();
    if (n <= 0) return;
    int32_t v[4] = {a, b, c, d};
    pxj_gsumi(tag, v, n);
    a = v[0];
    if (n > 1) b = v[1];
    if (n > 2) c = v[2];
    if (n > 3) d = v[3];
}

void gpxjcount(int32_t code, int32_t& owner, int32_t& mine) {
    if (code == 1 || code == -1) {
        owner = -1;
        walk_count = -1;
        walk_fetched = -1;
        if (GPXJ.ibtyp == 1 && code == 1) {
            gpxj_scope(0);
            pxj_gdlbreset();
            gpxj_scope(1);
        }
        mine = 1;
        return;
    }
    const int32_t t = ++walk_count;
    if (GPXJ.ibtyp == 1) {
        if (t > walk_fetched) {
            int64_t v = 0;
            pxj_gdlbnext(v);
            walk_fetched = int32_t(v);
        }
        owner = -1;
        mine = walk_fetched == t ? 1 : 0;
    } else {
        owner = GPXJ.ngroup > 0 ? t % GPXJ.ngroup : 0;
        mine = owner == GPXJ.mygroup ? 1 : 0;
    }
}

void gpxj_file_links() {
    FILELINKS.world_rank = GPXJ.meglob;
    FILELINKS.world_nproc = GPXJ.npglob;
    FILELINKS.groups = GPXJ.grprun;
    FILELINKS.parout = GPXJ.parout;
    FILELINKS.dafscope = GPXJ.dafwrt;
    FILELINKS.group_scope = GPXJ.grprun != 0 ? file_scope : nullptr;
}

}  // namespace korvid
