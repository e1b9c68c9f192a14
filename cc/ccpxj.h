// The distributed-data CCSD and CCSD(T) of a run on several processes: the driver and its memory
// model (replicated pool words, node-shared blocks, distributed arrays).
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korvid {

// The three memory classes of the distributed CCSD, in 8-byte words unless named otherwise.
struct CcPxjMemory {
    int64_t lenrep = 0;  // the replicated block: T1, working T1, FOO, FVV, FOV
    int64_t ints = 0;    // work space of the AO-driven ladder term
    int64_t need1a = 0;  // replicated need of the process-based iteration
    int64_t need1b = 0;  // replicated need of the node-based iteration
    int64_t keep = 0;    // pool words the process-based iteration keeps between steps when they fit
    int64_t mw1a = 0;    // the two needs as MWORDS values (megawords, rounded up); the driver
                         // raises mw1a to cc_pxj_mwords_kept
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
// The MWORDS value of the process-based iteration that keeps its integrals: NEED1A, the kept words
// and the words already taken from the pool, in megawords rounded up.
int64_t cc_pxj_mwords_kept(const CcPxjMemory& mem, int64_t held);
// Tasks of the triples (occupied triples i > j > k).
int64_t cc_pxj_triples_tasks(int64_t no);

// J(i,a,b,j) = (ia|jb), K(i,a,b,j) = (ij|ab) and L = 2 J(i,a,b,j) - J(i,b,a,j) from the [VO|VO] and
// [VV|OO] classes of the distributed transformation (each NO² NU² words).
void ccsd_read_jkl(int no, int nu, double* j, double* k, double* l);
// The Fock blocks of the correlated orbitals from the AO Fock matrix and the MO coefficients.
void ccsd_fock(int no, int nu, int n, int ncore, double* foo, double* fvv, double* fov, double* eo, double* ev);
// Frees the transformation's arrays that exist, the last created first.
void ccsd_clean_ints();

// Block division of n items over np processes: the first n mod np processes take one item more.
// start counts from 1; a process without items gets len 0 and start just past the end.
void div_even(int64_t n, int np, int me, int64_t& len, int64_t& start);

// The columns (x,j), numbered x + NU j from 0, of the doubles and the ring intermediates dealt
// evenly over nproc processes in ranges that follow each other in process order: process p works
// on first[p] .. first[p] + count[p] - 1.
void ccsd_pxj_columns(int no, int nu, int nproc, std::vector<int64_t>& first, std::vector<int64_t>& count);
// The rows (i,j), i + NO j from 0, of the W intermediate dealt the same way, a process whose
// occupied block (div_even of NO) is one k shorter taking more rows, so that the [VV|VO] terms of
// its k and the W rows come to the same time on every process before their first global sum.
void ccsd_pxj_w_rows(int no, int nu, int nproc, std::vector<int64_t>& first, std::vector<int64_t>& count);

// The NU columns (a,k), a = 1..NU, of the [VV|VO] class for one occupied k, packed rows (b >= c),
// expanded to W0(b,c,a) = (bc|ak).
void ccsd_pxj_expand_vvvo(int nu, const double* packed, double* w0);

// What one residual evaluation reads; every array is complete on every process.
struct CcsdPxjIn {
    int no = 0, nu = 0, ncore = 0;
    const double *foo = nullptr, *fvv = nullptr, *fov = nullptr;  // Fock blocks, zero diagonals
    const double* o4 = nullptr;                                   // O4(i,j,k,l) = (ik|jl)
    const double* s1 = nullptr;                                   // S1(i,j,k,a) = (ij|ka)
    const double* j = nullptr;                                    // J(i,a,b,j) = (ia|jb)
    const double* k = nullptr;                                    // K(i,a,b,j) = (ij|ab)
    const double *eo = nullptr, *ev = nullptr;
    // Layouts of J, K and S1 that stay the same through the iterations (ccsd_pxj_layouts): whole,
    // jr1(c,k,b,i) = J(k,b,c,i), jr2(c,k,e,i) = J(k,c,e,i) - J(k,e,c,i)/2, jr3(c,k,b,j) = J(k,c,b,j),
    // jw(a,b,k,l) = J(k,a,b,l); for the occupied block of this process jx1(c,d,l,k) = J(l,d,c,k)
    // (its l) and jx2(l,b,k,a) = J(l,b,a,k) (its k).
    const double *jr1 = nullptr, *jr2 = nullptr, *jr3 = nullptr, *jw = nullptr, *jx1 = nullptr, *jx2 = nullptr;
    // For the columns (a,j) of this process (ccsd_pxj_columns) kz(c,k,a,j) = K(k,c,a,j); for
    // each j those columns touch s1z(c,k,m,j) = S1(j,k,m,c) and s1y(c,k,m,j) = S1(m,j,k,c); for
    // each j of its W rows (ccsd_pxj_w_rows) s1w(a,k,l,j) = S1(l,j,k,a).
    const double *kz = nullptr, *s1z = nullptr, *s1y = nullptr, *s1w = nullptr;
    const double* l = nullptr;  // L(i,a,b,j) = 2 (ia|jb) - (ib|ja)
    // W0(b,c,a) = (bc|ak), NU^3 words for each k of this process's block, or null: read from the
    // transformation's [VV|VO] array in every step.
    const double* vvvo = nullptr;
    // The residual parts of every process, NO²NU² words each in process order, in a CcPxjHostBlock,
    // or null: H of this process in its own work array, summed through messages.
    double* hparts = nullptr;
    // The same for the partial sums of the intermediates, ccsd_pxj_part_words words each: the
    // slices and sums that Q and the ring intermediates need from the other processes are read
    // from their parts.
    double* zparts = nullptr;
};
// The constant layouts of J, K and S1 for process me of nproc: jr1, jr2, jr3, jw (NO^2 NU^2 words each),
// jx1, jx2 (NO NU^2 words for each k of the block), kz (NO NU words a column), s1z, s1y and s1w
// (NO^2 NU words for each j the columns or the W rows touch), at their pointers in `in`.
struct CcsdPxjLayouts {
    std::vector<double> jr1, jr2, jr3, jw, jx1, jx2, kz, s1z, s1y, s1w;
};
void ccsd_pxj_layouts(CcsdPxjIn& in, CcsdPxjLayouts& keep, int nproc, int me);
// The words of one process's partial sums in a step: XVV, R1, XOO1, Q, Z and Y.
int64_t ccsd_pxj_part_words(int no, int nu);
// Block sums over the processes (collective): block p of buf starts at off[p] and holds len[p]
// words; afterwards process me holds in its own block the sum of every process's values there (the
// other blocks are left as they were).
void ccsd_pxj_sum_blocks(double* buf, const int64_t* off, const int64_t* len, int nproc, int me);
// H(i,a,b,j) + H(j,b,a,i) summed over the processes for the columns (b,j) of process me, b + NU j =
// first[me] .. first[me] + count[me] - 1, into hs at (i,a) + NO NU (column - first[me])
// (collective). h holds this process's part of H at (i,a,b,j), all columns; afterwards its columns
// of process me hold the sum over the processes, the others are left as they were.
void ccsd_pxj_sum_symmetric(double* h, int no, int nu, const int64_t* first, const int64_t* count, int nproc, int me,
                            double* hs);
// Memory that every process of the working scope maps with the same contents (collective):
// words 8-byte words, zero at the start, when all the processes run on this host; data() is null
// where they span several hosts or the mapping fails on any of them, and the caller then moves
// its data through messages.
class CcPxjHostBlock {
  public:
    CcPxjHostBlock(int64_t words, int nproc, int me);
    ~CcPxjHostBlock();
    CcPxjHostBlock(const CcPxjHostBlock&) = delete;
    CcPxjHostBlock& operator=(const CcPxjHostBlock&) = delete;
    double* data() const { return base_; }

  private:
    double* base_ = nullptr;
    int64_t bytes_ = 0;
};
// ccsd_pxj_sum_symmetric where process p's part of H lies at parts + NO²NU² p of a CcPxjHostBlock
// (collective): the same sums, added in the same order, into hs and the columns of process me in
// its own part; no process may write the parts again before every process has returned.
void ccsd_pxj_sum_symmetric_shared(double* parts, int no, int nu, const int64_t* first, const int64_t* count,
                                   int nproc, int me, double* hs);
// The blocks of processes 1, 2, ... sent to their places in buf on process 0 (collective).
void ccsd_pxj_gather_blocks(double* buf, const int64_t* off, const int64_t* len, int nproc, int me);
// Every process's block sent to its place in buf on every other process (collective).
void ccsd_pxj_allgather_blocks(double* buf, const int64_t* off, const int64_t* len, int nproc, int me);
// One CCSD step on process me of nproc (collective): from t1 (NO x NU) and t (i,a,b,j) the new
// singles R1/D1 (on every process) and doubles [(ia|jb) + H(ij,ab) + H(ji,ba)]/D2 (the columns
// (b,j) of the process, ccsd_pxj_columns, only; ccsd_pxj_gather_blocks brings them together), the [VV|VO]
// terms read from the transformation's distributed array and the ladder term formed from AO
// integrals.
// ao_clock (optional) receives the CPU and wall seconds of the ladder term.
void ccsd_pxj_residual(const CcsdPxjIn& in, const double* t1, const double* t, double* t1new, double* t2new, int nproc,
                       int me, double* ao_clock = nullptr);
// 2 sum FOV t1 + sum over (i,a,b,j) of [t2 + t1(i,a) t1(j,b)] L, L(i,a,b,j) = 2 (ia|jb) - (ib|ja).
double ccsd_pxj_energy(int no, int nu, const double* fov, const double* l, const double* t1, const double* t2);
// The doubles part of it from the columns (b,j), b + NU j = c0 .. c0 + nc - 1, of t2.
double ccsd_pxj_energy_cols(int no, int nu, const double* l, const double* t1, const double* t2, int64_t c0,
                            int64_t nc);
// The process-based iterations (collective); jint, kint and lint are J, K and L of ccsd_read_jkl,
// complete on every process. On return CCENGY holds the energy, the converged flag and, on the
// master, the amplitude statistics.
void ccsd_pxj_proc(int no, int nu, double* t1, double* t1new, const double* foo, const double* fvv, const double* fov,
                   const double* o4, const double* s1, double* s2, double* s3, const double* eo, const double* ev,
                   int ncore, const double* jint, const double* kint, const double* lint);

// The ladder term (collective; the caller sums h over the processes): the products of every
// process's shell pairs are gathered in a distributed array with a column for each occupied pair
// i >= j, and each process adds to h the half term 1/2 sum over c,d of tau(ij,cd) (ac|bd) at
// (i,a,b,j) and (j,a,b,i) for the pairs of the columns it holds (zero elsewhere), so that the
// residual's H(i,a,b,j) + H(j,b,a,i) holds the whole term; tau(ij,ab) is at i + NO j + NO² (a + NU b). iter counts the
// iterations of this run from 1. With $CCINP IKCUT other than 101 the pairs of more than IKCUT
// functions keep their half-transformed integrals on this process's CCVVVV file (written in
// iteration 1, read in the later ones); collective when the file opens.
void ccsd_vvvv(int no, int nu, int ncore, const double* tau, double* h, int iter);
// Room for the split (VV|AO AO) integrals of a process's shell pairs, filled in one call and read
// back (instead of the integrals being formed again) in the later ones.
struct LadderStore {
    double* v = nullptr;  // ccsd_ladder_store_words words
    bool filled = false;
};
// The words a LadderStore of process me of nproc takes.
int64_t ccsd_ladder_store_words(int nu, int nproc, int me);
// The part of process me of nproc with the virtual coefficients cv (N x NU) given, without
// communication (the product array in memory, all its columns back-transformed), tau at (i,a,b,j)
// like H: the processes' parts add up to half the ladder term at every element. With a store (ignored when the CCVVVV
// file is in use), the first call fills it and the later ones contract the kept integrals; without one every call forms
// the integrals. The iteration keeps a store in its pool when the pool has room for it.
void ccsd_vvvv_ao(int no, int nu, const double* cv, const double* tau, double* h, int iter, int nproc, int me,
                  LadderStore* store = nullptr);
// Gives back the kept integrals, closes and removes the CCVVVV file after the last iteration
// (collective when the file is in use).
void ccsd_vvvv_close();
// Whether this process keeps its split ladder integrals (after the first call of the run).
bool ccsd_ladder_kept();
// The pool words the process-based iteration of nproc processes keeps between steps on its
// busiest process: the expanded [VV|VO] cubes of its occupied block and, without the CCVVVV file,
// the split ladder integrals of its shell pairs.
int64_t ccsd_pxj_kept_words(int no, int nu, int nproc);
// The shell pairs (I,J), I >= J, of process me in the order (1,1), (2,1), (2,2), ..., for shells
// of sizes[0], sizes[1], ... functions: whole rows I (the pairs (I,1) .. (I,I)) go to one process,
// so that the pairs of a row share the quartets (IK|JL) = (IK|LJ). The rows, of size(I) times the
// functions of shells 1..I function pairs each, are taken from the largest (of equal ones the later
// row first), each to the process with the fewest function pairs so far (of equal ones the lowest).
std::vector<std::pair<int, int>> ccsd_ladder_pairs(const std::vector<int>& sizes, int nproc, int me);
// The same for the shells of the basis in use.
std::vector<std::pair<int, int>> ccsd_ladder_pairs(int nproc, int me);
// h(i,a,b,j) += 1/2 sum over mu,nu of C(mu,a) C(nu,b) Z(ij,mu,nu) and h(j,a,b,i) += the same with
// a and b exchanged, for the occupied pairs k0 .. k0 + nk - 1 (from 0, i >= j in the order (1,1),
// (2,1), (2,2), ...); w holds W(mu,nu) = Z(ij,mu,nu) of each, N x N after one another, and Z(ji,mu,nu)
// = Z(ij,nu,mu). cv the N x NU virtual coefficients.
void ccsd_ladder_backtransform_pairs(int no, int nu, int n, const double* cv, const double* w, int k0, int nk,
                                     double* h);
// The ladder's shell pairs, of functions[p] function pairs each, cut into batches of consecutive
// pairs of at most room function pairs together: where each batch starts, then functions.size().
// A pair larger than room stops the run with a message.
std::vector<size_t> ccsd_ladder_batches(const std::vector<int64_t>& functions, int64_t room);

// The (T) correction after the distributed CCSD (collective); the master forms the energies.
void ddcc_t_driver(int no, int nu, const double* s1, const double* eo, const double* ev);

// The driver: every compute process calls it with the same arguments. EO and EV receive the
// diagonal Fock elements of the correlated occupied and virtual orbitals.
void drccsd_pxj(int no, int nu, double* eo, double* ev);

// The node-based iterations (collective), for a pool too small for the process-based ones: the
// private words fall to NO² + NU² + NOU + max(NO²NU, NOU + NO NU², 3 NOU, NO NU² + NUTRI), and the
// amplitudes, residual and large intermediates live in the node-shared blocks S1 to S6 (S1 holds
// (ij|ka) again on return, S4 (ik|jl) throughout; S6 of max(NU³ + 2 NO NU², NO NU² + NO²NU²)
// words). CCPXJ holds the seven integral layouts. Leaves what ccsd_pxj_proc leaves.
void ccsd_pxj_node(int no, int nu, double* t1, double* t1new, const double* foo, const double* fvv, const double* fov,
                   const double* s4, double* s1, double* s2, double* s3, double* s5, const double* eo, const double* ev,
                   int ncore, double* s6);
// One extrapolation step of the master with the three work arrays given (each NO²NU² + NOU words).
void ddcc_drrlen_big(int no, int nu, double* a, double* b, double* c);
// Pieces both iterations share. C := alpha op(A) op(B) + beta C (column-major, nothing done for
// an empty result).
void ccsd_pxj_mm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                 const double* b, int64_t ldb, double beta, double* c, int64_t ldc);
// need pool words or the INSUFFICIENT MEMORY stop.
void ccsd_pxj_take_pool(int64_t need);
// A restart's amplitudes from CCREST to records 1 (the master; buf and ibuf of NO²NU² words).
void ccsd_pxj_restart_amplitudes(int no, int nu, double* buf, int32_t* ibuf);
// Zero singles and, on a fresh start, the first-order doubles s2 into records 1 (when records
// carry the amplitudes) and the iteration counter to 0.
void ccsd_pxj_first_records(int no, int nu, double* t1, const double* s2, bool records);
// Without extrapolation (the master, records 2 written): the change from records 1 to 2 as the
// convergence value, records 2 copied to 1, the iteration line and the restart file; state gets
// the value, the converged flag and whether the loop ends. w1, w2 of NO²NU² + NOU words.
void ccsd_pxj_compare_records(int no, int nu, double* t1buf, double* t2buf, double* w1, double* w2, int32_t* ibuf,
                              double tol, double* state);
// The test of a step with extrapolation (every process): converged when the value the previous
// step left is below tol after the first step (the iteration line printed, state[2] set).
bool ccsd_pxj_converged(double tol, double* state);
// The master's state of the step (convergence value, converged flag, end of the loop) on every
// process (collective); true when the loop ends.
bool ccsd_pxj_share_state(double* state);
// S1(i,j,k,a) = (ij|ka) from the transformation's [VO|OO] array; scratch of NU NO NOTRI words.
void ccsd_pxj_read_s1(int no, int nu, double* s1, double* scratch);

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
// The whole [VO|VO], NU^2 x NOTRI (the columns above), into VR(i,a,b,j) = (ai|bj).
void ccsd_unpack_vr(int no, int nu, const double* columns, double* vr);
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
