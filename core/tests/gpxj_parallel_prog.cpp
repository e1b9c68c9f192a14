// Run under pxjkick by the group test: divides the world into groups with gpxj_init and checks
// what the group routines leave in PAR, GPXJ and GRPCOM in every scope. Prints "FAIL ..." for
// each broken expectation and "DONE <world rank>" at the end.
//   gpxj_parallel_prog even       two groups, nodes divided evenly
//   gpxj_parallel_prog custom A B two groups of A and B nodes
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

std::string layout() {
    return " nproc=" + std::to_string(PAR.nproc) + " me=" + std::to_string(PAR.me) +
           " maswrk=" + std::to_string(PAR.maswrk) + " parall=" + std::to_string(PAR.parall);
}

// Expected groups from the node counts (one process per node here).
struct Expect {
    int group, size, rank, first;
};
Expect expected(const std::vector<int>& sizes) {
    int first = 0;
    for (int g = 0; g < int(sizes.size()); ++g) {
        if (me < first + sizes[g]) return {g, sizes[g], me - first, first};
        first += sizes[g];
    }
    return {-1, 0, 0, 0};
}

void run(const std::vector<int32_t>& mannod, const std::vector<int>& sizes) {
    const int ngroup = int(sizes.size());
    GPXJ.meglob = me;
    GPXJ.npglob = np;
    GPXJ.nnodes = np;
    GPXJ.grprun = 1;
    GPXJ.ngroup = ngroup;  // as the group input leaves it
    gpxj_init(ngroup, mannod.data());
    flshbf(6);
    std::fflush(stdout);
    const Expect e = expected(sizes);

    // Own group scope.
    check(GPXJ.scope == 1 && GPXJ.ngroup == ngroup && GPXJ.mygroup == e.group,
          "group record scope=" + std::to_string(GPXJ.scope) + " mygroup=" + std::to_string(GPXJ.mygroup));
    check(GRPCOM.world == 0 && GRPCOM.group == 1 && GRPCOM.masters == 2, "communicator ids");
    check(PAR.nproc == e.size && PAR.me == e.rank && PAR.maswrk == (e.rank == 0 ? 1 : 0) &&
              PAR.parall == (e.size > 1 ? 1 : 0),
          "group scope layout" + layout());
    int32_t a = me, b = 1, c = 100, d = 7;
    pxj_nsumi(3001, a, b, c, d, 3);
    int rank_sum = 0;
    for (int k = e.first; k < e.first + e.size; ++k) rank_sum += k;
    check(a == rank_sum && b == e.size && c == 100 * e.size && d == 7, "pxj_nsumi over the group");

    std::vector<int32_t> masters(size_t(ngroup), -1);
    gpxj_mastid(masters.data());
    check(GPXJ.scope == 1 && PAR.nproc == e.size, "gpxj_mastid ends in group scope");
    int first = 0;
    for (int g = 0; g < ngroup; ++g) {
        check(masters[size_t(g)] == first, "master of group " + std::to_string(g) + " is " +
                                               std::to_string(masters[size_t(g)]));
        first += sizes[size_t(g)];
    }

    // Masters scope: the group masters form one side, everyone else the other.
    gpxj_scope(2);
    const int side = e.rank == 0 ? ngroup : np - ngroup;
    check(PAR.nproc == side && PAR.maswrk == (e.rank == 0 ? 1 : 0) && PAR.parall == (side > 1 ? 1 : 0),
          "masters scope layout" + layout());

    // World scope.
    gpxj_scope(0);
    check(PAR.nproc == np && PAR.me == me && PAR.maswrk == (me == 0 ? 1 : 0) && PAR.parall == (np > 1 ? 1 : 0),
          "world scope layout" + layout());

    // The file layer switches to the own group around dictionary writes.
    GPXJ.dafwrt = 1;
    gpxj_file_links();
    check(FILELINKS.world_rank == me && FILELINKS.world_nproc == np && FILELINKS.groups == 1 &&
              FILELINKS.dafscope == 1 && FILELINKS.group_scope != nullptr,
          "file links");
    if (FILELINKS.group_scope) {
        FILELINKS.group_scope(1);
        check(GPXJ.scope == 1 && PAR.nproc == e.size, "file layer's switch to the group");
        FILELINKS.group_scope(0);
        check(GPXJ.scope == 0 && PAR.nproc == np, "file layer's switch back to the world");
    }
    gpxj_scope(1);

    // Dynamic balance: every task number is run by exactly one group.
    constexpr int kTasks = 9;
    std::vector<int32_t> ran(kTasks, 0);
    GPXJ.ibtyp = 1;
    int32_t owner = 0, mine = 0;
    gpxjcount(1, owner, mine);
    check(GPXJ.scope == 1 && mine == 1 && owner == -1, "reset of the shared counter");
    for (int t = 0; t < kTasks; ++t) {
        gpxjcount(0, owner, mine);
        check(owner == -1, "owner under dynamic balance");
        if (mine && PAR.maswrk) ran[size_t(t)] = 1;
    }
    // Fixed turn: task t belongs to group t mod NGROUP.
    GPXJ.ibtyp = 0;
    gpxjcount(1, owner, mine);
    for (int t = 0; t < kTasks; ++t) {
        gpxjcount(0, owner, mine);
        check(owner == t % ngroup && mine == (owner == e.group ? 1 : 0), "fixed turn at task " + std::to_string(t));
    }
    // Dynamic balance over a declared phase: the counter hands out whole runs of consecutive
    // tasks, each run to one group, and tasks drawn past the phase still go to exactly one.
    constexpr int kPhase = 40, kDrawn = 43;
    GPXJ.ibtyp = 1;
    gpxjcount(1, owner, mine);
    gpxjcount_runs(kPhase);
    std::vector<int32_t> taken(kDrawn, 0), by(kDrawn, 0);
    for (int t = 0; t < kDrawn; ++t) {
        gpxjcount(0, owner, mine);
        if (mine && PAR.maswrk) taken[size_t(t)] = 1, by[size_t(t)] = e.group;
    }
    gpxjcount(1, owner, mine);
    gpxj_scope(0);
    pxj_gsumi(3002, ran.data(), kTasks);
    for (int t = 0; t < kTasks; ++t)
        check(ran[size_t(t)] == 1, "task " + std::to_string(t) + " run by " + std::to_string(ran[size_t(t)]) +
                                       " groups");
    pxj_gsumi(3003, taken.data(), kDrawn);
    pxj_gsumi(3004, by.data(), kDrawn);
    for (int t = 0; t < kDrawn; ++t)
        check(taken[size_t(t)] == 1, "declared phase: task " + std::to_string(t) + " run by " +
                                         std::to_string(taken[size_t(t)]) + " groups");
    const std::vector<int32_t> runs = gpxj_runs(kPhase, ngroup);
    check(runs.size() > 3 && runs[1] > 1, "the first run holds several tasks");
    for (size_t r = 0; r + 1 < runs.size(); ++r)
        for (int32_t t = runs[r] + 1; t < runs[r + 1]; ++t)
            check(by[size_t(t)] == by[size_t(runs[r])],
                  "task " + std::to_string(t) + " left the run starting at " + std::to_string(runs[r]));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<int32_t> mannod;
    std::vector<int> sizes;
    if (mode == "custom" && argc > 3) {
        mannod = {int32_t(std::atoi(argv[2])), int32_t(std::atoi(argv[3]))};
        sizes = {mannod[0], mannod[1]};
    }
    pxj_prog::begin(argc, argv);
    pxj_memory(0.01);  // the shared group counter lives in the distributed memory
    PAR.nproc = np;
    PAR.me = me;
    PAR.parall = np > 1 ? 1 : 0;
    PAR.maswrk = me == 0 ? 1 : 0;
    if (mode == "even") {
        mannod = {-1};
        sizes = {np / 2 + np % 2, np / 2};
    } else if (mode != "custom") {
        check(false, "unknown mode " + mode);
    }
    run(mannod, sizes);
    return pxj_prog::done();
}
