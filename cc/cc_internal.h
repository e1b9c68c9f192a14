// Routines of the closed-shell coupled-cluster program that only its own steps call.
#pragma once
#include <cstdint>

namespace korvid {

class RingBlocks;

// Sets CCFILE and opens the eight work files (and EOMHHHH when ieom or quadruples ask for it).
void cc_open_files(int no, int nu, int ieom);
// The Fock blocks of the correlated orbitals and their orbital energies, written to CCINTS.
void ccfock(int unit, double* fao, double* fmo, double* vec, double* foo, double* fvv, double* fov, double* work,
            double* eocc, double* evir, int nbf, int64_t l2, int nact, int64_t lact, int no, int nu, int ncore);
// Sorts the transformed integrals of unit iunit into CCINTS (work arrays as drsrting lays them out).
void srting(int iunit, double* values, int32_t* labels, int64_t nintmx, int no, int nu, int kmax, double* voooo,
            double* vooov, double* w1, double* w2, double* wrec, double* w3, double* w4, double* w5, const double* eocc,
            const double* evir);
// Opens the work files, builds the Fock blocks and sorts the integrals; fills eocc and evir.
void drsrting(int no, int nu, double* eocc, double* evir, int ncore, int ieom);
// Sizes memory, restarts when asked and runs the amplitude iterations.
void drccsd(int no, int nu, const double* eocc, const double* evir, int ncore, int ieom);
// The printed report: 1 header, 2 iteration line, 3 end of the iterations, 4 summary.
void drprint(int mode);

// Norms, T1 diagnostic and the five largest singles and doubles of records 1 of CCT1AMP and 2 of
// CCT2AMP into CCENGY (t1 and t2 are overwritten).
void amplitude_statistics(int no, int nu, int ncore, double* t1, double* t2);

// The ring terms of the closed-shell doubles equation, arrays in the order (a,i,b,j) over o occupied
// and u virtual orbitals: xx holds X's terms without products ((ab|ij) and the singles' terms), y
// Y's ((ia|jb) and the singles'), j (ia|jb), t the doubles, t1 (o x u) the singles or null.
// Without quadratic (LCCD) X and Y are those terms alone. Adds to r; j is left holding
// 2 (ia|jb) - (ib|ja), xx X and y 2 Y - X; s and e are scratch of as many words.
void ring_terms(int64_t o, int64_t u, bool quadratic, const double* t1, const double* t, double* j, double* xx,
                double* y, double* s, double* e, RingBlocks& rings, double* r);

// e = sum of t(i,a,b,j) [2 (ia|jb) - (ib|ja)] with (ia|jb) read from CCINTS into work.
void energymm(int no, int nu, double* buffer, const double* t, double* work, double& e);
// The convergence measure from records 1 and 2 of CCT1AMP and CCT2AMP.
void drcmp(int no, int nu, double* work);
void cmpamp(int no, int nu, double* w1, double* w2);

}  // namespace korvid
