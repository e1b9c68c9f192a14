// Communicators, the working scope and process groups.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "pxj/layer.h"

namespace korvid::pxjl {

// Collective over the parent: each of its processes must call, though lists may differ, as when
// every group builds its own communicator at once. `list` holds ranks within the parent, not world
// ranks.
int comm_create(std::vector<int> list, int ngroups, int mygroup, int parent_id) {
    State& s = S();
    PXJ_Comm& parent = comm_find(parent_id);
    comm_sync(123, parent);
    auto nc = std::make_unique<PXJ_Comm>();
    nc->id = s.next_comm_id++;
    nc->ngroups = ngroups;
    nc->mygroup = mygroup;
    for (int v : list)
        if (v < 0 || v >= parent.np) die("Invalid id list in PXJ_Comm_create.");
    // Ascending order matters below: node changes are found by comparing neighbours, so processes
    // of one node must sit side by side.
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t k = 0; k + 1 < list.size() - i; ++k)
            if (list[k] > list[k + 1]) std::swap(list[k], list[k + 1]);
    comm_sync(126, parent);
    const int n = int(list.size());
    nc->global_pid.resize(size_t(n));
    nc->global_nid.resize(size_t(n));
    nc->local_nid.resize(size_t(n));
    for (int k = 0; k < n; ++k) {
        nc->global_pid[size_t(k)] = parent.global_pid[size_t(list[size_t(k)])];
        nc->global_nid[size_t(k)] = parent.global_nid[size_t(list[size_t(k)])];
        // Renumbers the nodes from 0 without gaps: global nodes 4, 4, 7 become 0, 0, 1.
        nc->local_nid[size_t(k)] = k == 0 ? 0 : nc->local_nid[size_t(k) - 1] + (nc->global_nid[size_t(k)] != nc->global_nid[size_t(k) - 1]);
    }
    comm_sync(127, parent);
    const PXJ_Comm& w = world();
    // Stays -1 when the caller is not in the list; `set_scope` refuses such a communicator.
    nc->me = -1;
    int j = -1;
    for (int k = 0; k < n; ++k) {
        // The first member on each node becomes its master, so `global_dsid` and `node_master` are
        // indexed by the new node number `j`.
        if (k == 0 || nc->global_nid[size_t(k)] != nc->global_nid[size_t(k) - 1]) {
            ++j;
            nc->global_dsid.push_back(w.global_dsid[size_t(nc->global_nid[size_t(k)])]);
            nc->node_master.push_back(nc->global_pid[size_t(k)]);
        }
        if (nc->global_pid[size_t(k)] == s.me) nc->me = k, nc->my = j;
        if (nc->global_nid[size_t(k)] == w.my) {
            // The list size before the push is this process's position among the members on its
            // node.
            if (nc->global_pid[size_t(k)] == s.me) nc->me_local = int(nc->local_pid.size());
            nc->local_pid.push_back(nc->global_pid[size_t(k)]);
        }
    }
    nc->np = n;
    nc->np_local = int(nc->local_pid.size());
    nc->nn = j + 1;
    // Copied out first, because `nc` is empty after the move.
    int id = nc->id;
    s.comms.push_back(std::move(nc));
    return id;
}

static void check_ngroups(int ngroups, int nn, const char* where) {
    if (ngroups < 1 || ngroups > nn) die("ngroups=%i (%s) is invalid.", ngroups, where);
}

// `counts` gives nodes per group, not processes, and must add up to the node count of the
// communicator being divided.
int comm_divide_custom(int ngroups, const int* counts, int id) {
    PXJ_Comm& c = comm_find(id);
    check_ngroups(ngroups, c.nn, "arg #1 of PXJ_Comm_divide");
    int total = 0;
    // A count below 1 adds more than the whole node count, so the total can no longer match: with
    // 4 nodes, {0, 4} gives 5 + 4 = 9 and is refused.
    for (int g = 0; g < ngroups; ++g) total += counts[g] < 1 ? c.nn + 1 : counts[g];  // every group needs a node
    if (total != c.nn) {
        std::printf(" PXJ: invalid list of groups sizes in divide_custom.\n");
        fatal_error(911);
    }
    // Running node offsets: counts {2, 1, 1} give 0, 2, 3, 4, so node 2 falls in group 1.
    std::vector<int> start(size_t(ngroups) + 1, 0);
    for (int g = 0; g < ngroups; ++g) start[size_t(g) + 1] = start[size_t(g)] + counts[g];
    int k = -1;
    for (int g = 0; g < ngroups && k < 0; ++g)
        if (c.my < start[size_t(g) + 1]) k = g;
    if (k < 0) die("unable to find my spot in the new groups.");
    // Members: ranks from this group's first node master up to the next group's.
    int lo = c.node_master[size_t(start[size_t(k)])];
    int hi = k + 1 < ngroups ? c.node_master[size_t(start[size_t(k) + 1])] : c.np;
    std::vector<int> members;
    // Matched by world process id but stored as the rank `r`, which is what `comm_create` expects.
    for (int r = 0; r < c.np; ++r)
        if (c.global_pid[size_t(r)] >= lo && c.global_pid[size_t(r)] < hi) members.push_back(r);
    if (int(members.size()) != hi - lo) die("could not find %i processes expected for the new comm.", hi - lo);
    return comm_create(members, ngroups, k, id);
}

int comm_divide(int ngroups, int id) {
    PXJ_Comm& c = comm_find(id);
    // Checked before the vector is sized, since a negative count would turn into a huge size.
    check_ngroups(ngroups, c.nn, "arg #1 of PXJ_Comm_divide");
    std::vector<int> counts(static_cast<size_t>(ngroups));
    // The first groups take the remainder: 7 nodes in 3 groups become 3, 2, 2.
    for (int g = 0; g < ngroups; ++g) counts[size_t(g)] = c.nn / ngroups + (g < c.nn % ngroups ? 1 : 0);
    return comm_divide_custom(ngroups, counts.data(), id);
}

// Splits the working scope into groups, then builds a second communicator across them: `masters`
// joins the rank 0 processes of the groups, or, for everyone else, all the remaining processes.
// The scope itself is left unchanged; switching to a group takes a `set_scope` call. Null `counts`
// means an even split.
void group_create(int ngroups, const int* counts, int& parent, int& group, int& masters) {
    State& s = S();
    parent = s.scope;
    PXJ_Comm& p = comm_find(parent);
    check_ngroups(ngroups, p.nn, "first arg of PXJ_Group_create");
    group = counts ? comm_divide_custom(ngroups, counts, parent) : comm_divide(ngroups, parent);
    const int grank = comm_find(group).me;
    PXJ_Comm& pc = comm_find(parent);
    // Each process fills only its own slot, so the sum works as a gather of all group ranks.
    std::vector<int32_t> list(size_t(pc.np), 0);
    list[size_t(pc.me)] = grank;
    comm_gsum(list.data(), pc.np, false, pc);
    comm_sync(324, pc);
    if (pc.me == 0) {
        std::printf(" list = { ");
        for (int i = 0; i + 1 < pc.np; ++i) std::printf("%i,", list[size_t(i)]);
        std::printf("%i }", list[size_t(pc.np) - 1]);
        std::fflush(stdout);
    }
    comm_sync(325, pc);
    std::vector<int> pick;
    // Picks the processes of the caller's own kind. Two groups of two give the list 0,1,0,1: the
    // masters pick parent ranks 0 and 2, the others 1 and 3.
    for (int i = 0; i < pc.np; ++i)
        if ((grank == 0) == (list[size_t(i)] == 0)) pick.push_back(i);
    if (grank == 0 && int(pick.size()) != ngroups) die("unable to verify the groups masters.");
    if (grank != 0 && int(pick.size()) != pc.np - ngroups) die("unable to verify non-group masters.");
    masters = comm_create(pick, 2, grank == 0 ? 0 : 1, parent);
    comm_sync(1234, comm_find(parent));
}

// Collective over the communicator being removed, so all its members must call. World and the
// current working scope are refused; leave a scope with `set_scope` before destroying it.
void comm_destroy(int id) {
    State& s = S();
    bool known = false;
    for (auto& c : s.comms) known |= c->id == id;
    if (!known) die("Error in PXJ_Comm_destroy - Comm not found.");
    comm_sync(124, comm_find(id));
    if (id == 0) die("Cannot destroy PXJ_COMM_WORLD.");
    for (size_t i = 1; i < s.comms.size(); ++i)
        if (s.comms[i]->id == id) {
            if (s.scope == id) die("Cannot destroy the communicator of the working scope.");
            s.comms.erase(s.comms.begin() + long(i));
            return;
        }
    die("Error in PXJ_Comm_destroy - Comm not found.");
}

void comm_print(const PXJ_Comm& c) {
    // One write, so the listing is not split by other processes' lines on a shared output.
    std::string t;
    char line[128];
    auto add = [&](const char* fmt, int v) {
        std::snprintf(line, sizeof line, fmt, v);
        t += line;
    };
    t += "\n---------------------\nPXJ Communicator Info\n---------------------\n";
    add(" id = %i\n", c.id);
    add(" np = %i\n", c.np);
    add(" me = %i\n", c.me);
    add(" nn = %i\n", c.nn);
    add(" my = %i\n", c.my);
    add(" np_local = %i\n", c.np_local);
    add(" me_local = %i\n", c.me_local);
    add(" ngroups  = %i\n", c.ngroups);
    add(" mygroup  = %i\n", c.mygroup);
    auto list = [&](const char* name, const std::vector<int>& v, int n) {
        t += std::string(" ") + name + " = {";
        for (int i = 0; i < n && i < int(v.size()); ++i) add("%i,", v[size_t(i)]);
        t += "}\n";
    };
    list("global_pid", c.global_pid, c.np);
    list("global_nid", c.global_nid, c.np);
    list("local_nid", c.local_nid, c.np);
    list("global_dsid", c.global_dsid, c.nn);
    list("node_master", c.node_master, c.nn);
    // Pushes out earlier printf text first, because the write below bypasses the stdio buffer and
    // would otherwise overtake it.
    std::fflush(stdout);
    size_t off = 0;
    while (off < t.size()) {
        // A write may take only part of the text, so the loop carries on from `off`; an error
        // other than an interruption drops the rest of the listing.
        ssize_t w = write(1, t.data() + off, t.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        off += size_t(w);
    }
}

// Synchronises the old scope, switches, then synchronises the new one. All members of both must
// take part, but processes leaving one scope may enter different ones, such as their own groups.
void set_scope(int id) {
    State& s = S();
    comm_sync(7545, scope_comm());
    PXJ_Comm& nc = comm_find(id);
    // Must precede the assignment: a non-member has rank -1 and no place in the new scope's
    // collectives.
    if (nc.me < 0) die("Not a member of communicator %i.", id);
    s.scope = id;
    comm_sync(7550, nc);
}

}  // namespace korvid::pxjl
