// The program side of process groups: the group state, the three communicators of a division,
// and the routines that keep PAR in step with the working scope.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Group state, in the order other code relies on.
struct Gpxj {
    int32_t scope = 0;    // working scope: 0 world, 1 own group, 2 group masters
    int32_t ngroup = 0;   // number of groups
    int32_t mygroup = 0;  // own group, from 0
    int32_t meglob = 0;   // own world rank
    int32_t npglob = 1;   // world process count
    int32_t nnodes = 1;   // world node count
    int32_t ibtyp = 1;    // balance between groups: 1 dynamic (NXTVAL), 0 fixed turn (LOOP)
    int32_t grprun = 0;   // 1 when the run is divided into groups
    int32_t parout = 0;   // every process of a group keeps files of its own
    int32_t dafwrt = 0;   // group work in world scope: dictionary writes switch to the group
};
inline Gpxj GPXJ;

// Communicator ids of the last division: world, own group, masters (or non-masters).
struct Grpcom {
    int32_t world = 0;
    int32_t group = 0;
    int32_t masters = 0;
};
inline Grpcom GRPCOM;

// Divides the world into ngroup groups and leaves the process in its own group's scope.
// mannod holds the node count of every group, or a first entry below 0 for an even division.
void gpxj_init(int32_t ngroup, const int32_t* mannod);
// Makes scope 0 (world), 1 (own group) or 2 (masters) the working scope and sets PAR's
// process count, own rank, master and parallel flags for it.
void gpxj_scope(int32_t scope);
// Communicator id of scope n (0, 1 or 2).
void pxj_commid(int32_t n, int32_t& id);
// list(1..NGROUP) := world rank of every group's master. Collective over the world; ends in
// group scope.
void gpxj_mastid(int32_t* list);
// Sums the first n (at most 4) of a, b, c, d over the working scope.
void pxj_nsumi(int tag, int32_t& a, int32_t& b, int32_t& c, int32_t& d, int32_t n);
// Task walker shared by the groups. code 1 resets (with dynamic balance also the shared group
// counter, collectively over the world), -1 resets the local state only; any other code steps
// to the next task number. mine = 1 when the own group runs that task; owner is the group that
// runs it under a fixed turn, -1 under dynamic balance.
void gpxjcount(int32_t code, int32_t& owner, int32_t& mine);
// Declares, after a reset, that the phase has ntask tasks, so that gpxjcount hands them out in
// runs of consecutive task numbers (neighbouring points go to the same group): under dynamic
// balance one shared-counter value is one run of gpxj_runs' layout, under a fixed turn group g
// takes the g-th of NGROUP contiguous blocks. Without it (or after the next reset) every task is
// a run of its own. Every group must declare the same count.
void gpxjcount_runs(int32_t ntask);
// First task number of every run of a phase of ntask tasks shared by ngroup groups under dynamic
// balance, with ntask as the last entry: the runs shrink as the phase goes on (about the tasks
// left over twice the group count, at least one), so the groups finish close together.
std::vector<int32_t> gpxj_runs(int32_t ntask, int32_t ngroup);

// Hands the group state to the file layer (suffixes, ENVIR paths, dictionary-write scope).
void gpxj_file_links();

}  // namespace korvid
