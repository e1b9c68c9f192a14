#include "core/gpxj.h"

#include <algorithm>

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

// The walker's state persists between calls: the last task number, and the tasks [run_lo,
// run_hi) of the run this group holds.
int32_t walk_count = -1;
int32_t run_lo = -1, run_hi = -1;
// Runs of the declared phase (gpxj_runs), empty when every task is a run of its own.
std::vector<int32_t> run_start;
int32_t run_tasks = 0;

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

std::vector<int32_t> gpxj_runs(int32_t ntask, int32_t ngroup) {
    std::vector<int32_t> start;
    const int32_t share = 2 * std::max<int32_t>(ngroup, 1);
    for (int32_t at = 0; at < ntask;) {
        start.push_back(at);
        at += std::max<int32_t>(1, (ntask - at + share - 1) / share);
    }
    start.push_back(std::max<int32_t>(ntask, 0));
    return start;
}

void gpxjcount_runs(int32_t ntask) {
    run_tasks = std::max<int32_t>(ntask, 0);
    run_start = gpxj_runs(run_tasks, GPXJ.ngroup);
}

void gpxjcount(int32_t code, int32_t& owner, int32_t& mine) {
    if (code == 1 || code == -1) {
        owner = -1;
        walk_count = -1;
        run_lo = run_hi = -1;
        run_start.clear();
        run_tasks = 0;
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
        // Counter values go out in increasing order and every task before t was handed out
        // before this group passed it, so the run fetched here never starts before t.
        if (t >= run_hi) {
            int64_t v = 0;
            pxj_gdlbnext(v);
            // Values past the declared runs (or all of them, with none declared) stand for
            // one task each after the runs.
            const int64_t nrun = run_start.empty() ? 0 : int64_t(run_start.size()) - 1;
            if (v < nrun) {
                run_lo = run_start[size_t(v)], run_hi = run_start[size_t(v) + 1];
            } else {
                run_lo = int32_t(run_tasks + v - nrun);
                run_hi = run_lo + 1;
            }
        }
        owner = -1;
        mine = t >= run_lo && t < run_hi ? 1 : 0;
    } else {
        const int32_t ng = std::max<int32_t>(GPXJ.ngroup, 1);
        if (!run_start.empty() && t < run_tasks) {
            const int32_t block = (run_tasks + ng - 1) / ng;
            owner = t / block;
        } else {
            owner = GPXJ.ngroup > 0 ? t % GPXJ.ngroup : 0;
        }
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
