// The distributed-data CCSD and CCSD(T) of a run on several processes: the driver and its memory
// model (replicated pool words, node-shared blocks, distributed arrays).
#pragma once
#include <cstdint>

namespace korvid {

// The three memory classes of the distributed CCSD, in 8-byte words unless named otherwise.
struct CcPxjMemory {
    int64_t lenrep = 0;  // the replicated block: T1, working T1, FOO, FVV, FOV
    int64_t ints = 0;    // work space of the AO-driven ladder term
    int64_t need1a = 0;  // replicated need of the process-based iteration
    int64_t need1b = 0;  // replicated need of the node-based iteration
    int64_t mw1a = 0;    // the two needs as MWORDS values (megawords, rounded up)
    int64_t mw1b = 0;
    int64_t shmcc = 0;    // the node-shared blocks S1 to S5 of the iterations
    int64_t shmt = 0;     // the node-shared words of the triples (0 below CCSD(T))
    int64_t shm = 0;      // the larger of the two
    int64_t needpxj = 0;  // distributed memory of the whole run, MEMPXJ megawords
    int64_t s[6] = {};    // sizes of the node-shared blocks S1..S6 (S6: node-based iteration only)
};

// M, the Cartesian components of the largest shell, from the highest angular momentum of the basis.
int cc_pxj_shell_components(int lmax);
// The model for NO correlated occupied and NU correlated virtual orbitals, NBF basis functions,
// the largest shell's M and the CC level (3 and above: with triples).
CcPxjMemory cc_pxj_memory(int64_t no, int64_t nu, int64_t nbf, int64_t m, int level);
// Megabytes a node of P processes allocates, out of NCPU processes in all.
int64_t cc_pxj_node_mbytes(int64_t p, int64_t ncpu, const CcPxjMemory& mem);
// Tasks of the triples (occupied triples i > j > k).
int64_t cc_pxj_triples_tasks(int64_t no);

// The driver: every compute process calls it with the same arguments. EO and EV receive the
// diagonal Fock elements of the correlated occupied and virtual orbitals.
void drccsd_pxj(int no, int nu, double* eo, double* ev);

}  // namespace korvid
