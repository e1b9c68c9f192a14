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

// The master moves the [OO|OO] and [VO|VO] classes of the distributed transformation into O4 and
// VR (and a copy of VR); the scratch holds NOTRI² words or one [VO|VO] column.
void ccsd_spread_integrals(int no, int nu, double* o4, double* vr, double* vrcopy, double* scratch);
// The Fock blocks of the correlated orbitals from the AO Fock matrix and the MO coefficients.
void ccsd_fock(int no, int nu, int n, int ncore, double* foo, double* fvv, double* fov, double* eo, double* ev);
// Frees the transformation's arrays that exist, the last created first.
void ccsd_clean_ints();

// The driver: every compute process calls it with the same arguments. EO and EV receive the
// diagonal Fock elements of the correlated occupied and virtual orbitals.
void drccsd_pxj(int no, int nu, double* eo, double* ev);

}  // namespace korvid

namespace korvid {

// The MO integral classes of the distributed transformation unpacked into the layouts of the
// distributed CCSD (first index fastest). The packed inputs are whole arrays as one get returns
// them (column after column); pairs p >= q sit at p(p-1)/2 + q. Integrals below 1e-10 in
// magnitude are stored as zero.
// [OO|OO], NOTRI x NOTRI (row kl, column ij: (ij|kl)) into O4(p,q,r,s) = (pr|qs).
void ccsd_unpack_o4(int no, const double* oooo, double* o4);
// [VV|OO], NUTRI x NOTRI (row ab, column ij: (ab|ij)) into VL(i,a,b,j) = (ab|ij).
void ccsd_unpack_vl(int no, int nu, const double* vvoo, double* vl);
// One column ij of [VO|VO] (row a + NU(b-1): (ai|bj)) into VR(i,a,b,j) and VR(j,b,a,i).
void ccsd_unpack_vr_column(int no, int nu, int i, int j, const double* column, double* vr);
// [VO|OO], NU x NO*NOTRI (row a, column j + NO(kl-1): (aj|kl)) into VM(k,l,j,a) = (aj|kl).
void ccsd_unpack_vm(int no, int nu, const double* vooo, double* vm);

// Fock blocks from the packed Fock matrix F over the NO+NU correlated orbitals: EO, EV the
// diagonal, FOO (NO x NO) and FVV (NU x NU) with zero diagonal, FOV(i,a) = F(NO+a, i).
void ccsd_fock_blocks(int no, int nu, const double* f, double* foo, double* fvv, double* fov, double* eo, double* ev);

// First-order amplitudes T2(i,a,b,j) = VR(i,a,b,j) / (EO(i) + EO(j) - EV(a) - EV(b)) and the
// MBPT(2) energy sum of T2(i,a,b,j) (2 VR(i,a,b,j) - VR(i,b,a,j)).
double ccsd_mp2_start(int no, int nu, const double* vr, const double* eo, const double* ev, double* t2);

}  // namespace korvid

namespace korvid {

// Handles of the seven amplitude-sized distributed arrays of the distributed CCSD, words 1..7
// (index 0 unused; -1: none).
struct Ccpxj {
    int32_t handle[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
inline Ccpxj CCPXJ;

// Array `word` (1..7) of CCPXJ built from VR(i,a,b,j) = (ia|jb) and VL(i,a,b,j) = (ij|ab), into
// out (NO²NU² words): 1 (i,a,b,j) (ia|jb); 2 (a,i,b,j) (ib|ja); 3 (i,a,b,j) 2(ia|jb) - (ib|ja);
// 4 (a,b,i,j) (ib|ja); 5 (a,b,i,j) (ia|jb); 6 (i,a,b,j) (ij|ab); 7 (a,i,b,j) (ij|ab).
void ccsd_pxj_layout(int word, int no, int nu, const double* vr, const double* vl, double* out);

}  // namespace korvid
