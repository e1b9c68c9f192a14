// The shared records of the coupled-cluster programs: the $CCINP options, the working copy of the
// run parameters, the energies and amplitude statistics, the pieces of the renormalised triples,
// the quadruples results, the work-file units and the state of the amplitude extrapolation.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/word.h"

namespace korvid {

// Closed-shell options as $CCINP gives them.
struct Ccpar {
    double amptsh = 0;   // restored amplitudes below this are zeroed (when positive)
    int32_t method = 0;  // 0 LCCD, 1 CCD, 2 CCSD, 3 CCSD(T), 4 R-CC, 5 CR-CC and quadruples
    int32_t nmo = 0;     // molecular orbitals kept
    int32_t nocc = 0;    // occupied orbitals
    int32_t ncore = 0;
    int32_t nfzv = 0;
    int32_t maxcc = 30;
    int32_t mxdiis = 0;
    int64_t nword = 0;  // words the CC programs may use; 0: all free words
    int32_t iconv = 7;
    int32_t irest = 0;
    int32_t onepass = 1;  // one-pass triples (CCDISK false)
};
inline Ccpar CCPAR;

// Open-shell and left-state options.
struct Ccopin {
    int32_t reftyp = 0;  // RHF 1, UHF 2, ROHF 3, else 0
    int32_t iopmet = 0;
    int32_t ncore = 0;  // copy of NCORE, ROHF only
    int32_t mult = 1;
    int32_t kmicro = 6;
    int32_t krest = 0;
    int32_t lmicro = 5;
    int32_t lrest = 0;
};
inline Ccopin CCOPIN;

struct Ccnewl {
    int32_t left = 0;  // CR-CCL
};
inline Ccnewl CCNEWL;

struct Quadruple {
    int32_t quad = 0;  // quadruples corrections after CCSD
    int32_t crq = 0;   // their completely renormalised form
};
inline Quadruple QUADRUPLE;

struct Ccikct {
    int32_t ikcut = 101;
};
inline Ccikct CCIKCT;

// Equation-of-motion options: maxccl, ccprp and extra come from $CCINP, the rest from $EOMINP.
inline constexpr int MXEOMACT = 8192;  // orbitals the active-space flags cover
struct Eompar {
    int32_t maxccl = -1;  // left-equation iteration limit
    int32_t ccprp = 0;    // ground-state properties
    int32_t extra = 0;
    double cvgci = 1.0e-4;                 // CI states of the triples corrections
    double cvgeom = 1.0e-4;                // eigenvector solvers
    Word8 group{"C1"};                     // point group the states are classified in
    std::array<int32_t, 8> nstate{1};      // states per representation
    int32_t noact = 0;                     // active occupied orbitals of the guess
    int32_t nuact = 0;                     // active virtual orbitals of the guess
    std::array<int32_t, MXEOMACT> actflg{};  // per correlated orbital: 1 active in the guess
    int32_t mtrip = 1;
    int32_t mci = 1;
    int32_t meom = 0;   // solver, 0-4
    int32_t minit = 2;  // guess: 1 singles and active doubles, 2 singles
    int32_t maxci = 50;
    int32_t maxeom = 50;  // iterations per root
    int32_t micci = 80;
    int32_t miceom = 80;                   // subspace limit, 0: maxeom
    std::array<int32_t, 2> iroot{1, 0};    // representation and state returned; (1,0) ground state
    int32_t ccprpe = 0;                    // excited-state properties
};
inline Eompar EOMPAR;

// Working copy of the run parameters.
struct Ccinfo {
    double amptsh = 0;
    int32_t no = 0;  // correlated occupied orbitals
    int32_t nu = 0;  // correlated virtual orbitals
    int32_t method = 0;
    int64_t nword = 0;  // words granted
    int32_t iconv = 7;
    int32_t maxcc = 30;
    int32_t irest = 0;
    int32_t onepass = 1;
};
inline Ccinfo CCINFO;

// Energies and amplitude statistics (members numbered as the printout reads them).
struct Ccengy {
    double ecorr = 0;               // 1: current correlation energy, later that of the highest level
    double eref = 0;                // 2: reference energy
    double embpt2 = 0;              // 3: MBPT(2) correlation energy
    double eiter = 0;               // 4: correlation energy of the iterated method
    std::array<double, 6> etot3{};  // 5-10: totals of CCSD[T] ... CR-CCSD(T)
    std::array<double, 6> ecor3{};  // 11-16: their correlation energies
    double t1diag = 0;              // 17
    double t1norm = 0;              // 18
    double t2norm = 0;              // 19
    std::array<double, 5> t1big{};  // 20-24
    std::array<double, 5> t2big{};  // 25-29
    std::array<int32_t, 20> it1{};  // 30: 5 x 4 column-major, columns I and A
    std::array<int32_t, 20> it2{};  // 31: 5 x 4 column-major, columns I, J, A, B
    double denom_t = 1.0;           // 32: R-CCSD[T] denominator
    double denom_pt = 1.0;          // 33: R-CCSD(T) denominator
    double conv = 0;                // 34: convergence measure of the latest iteration
    double dele = 0;                // 35: energy change of the latest iteration
    int32_t iter = 0;               // 36: iteration counter
    int32_t converged = 0;          // 37
};
inline Ccengy CCENGY;

// Pieces of the renormalised triples energies, reno[1..18].
struct Ccreno {
    std::array<double, 19> reno{};
};
inline Ccreno CCRENO;

// Quadruples results, t4[1..28].
struct T4tot {
    std::array<double, 29> t4{};
};
inline T4tot T4TOT;

// The working records of the quadruples corrections.
// Extents NO^2, NO^3, NO^4, NU^2, NU^3, NU^4, NO NU, NO^2 NU, NO^3 NU, NO NU^2, NO NU^3, NO^2 NU^2.
struct Nn {
    std::array<int64_t, 13> n{};  // n[1..12]
};
inline Nn NN;
// Units of CCQUADS (NMRINT1 from the rank-one step on), AABB41, BBAA42, QUADSVO, BBBB43.
struct Newio {
    std::array<int32_t, 6> unit{0, 78, 41, 42, 79, 43};  // unit[1..5]
};
inline Newio NEWIO;
// Running quadruples sums: [1] with the CCSD doubles, [2] with the first-order doubles.
struct En51 {
    std::array<double, 3> e{};
};
inline En51 EN51;
// The T2 T3 part of EN51, after engy the rest of it.
struct Et3 {
    std::array<double, 3> e{};
};
inline Et3 ET3;
// Copies of the two quadruples sums made by engy.
struct T4rec {
    std::array<double, 3> e{};
};
inline T4rec T4;
// The renormalised pieces of the last completely renormalised term.
struct Entemp {
    std::array<double, 3> e{};
};
inline Entemp ENTEMP;
// Amplitude overlaps of the current renormalisation pass.
struct Renoq {
    std::array<double, 5> r{};
};
inline Renoq RENOQ;
// Denominator pieces of the renormalisation passes: 1 and 3 from pass 1, 2 and 4 from pass 2.
struct Zapa {
    std::array<double, 5> z{};
};
inline Zapa ZAPA;
// First NMRINT1 record of the packed four-index particle block of each virtual index, vrinpi[d]
// for d = 1..NU (sized for the run's NU).
struct Vrinpi {
    std::vector<int64_t> rec;
};
inline Vrinpi VRINPI;

// Units of the closed-shell work files and the restart chunk length.
struct Ccfile {
    int32_t ints = 72;
    int32_t t1amp = 73;
    int32_t t2amp = 74;
    int32_t t3amp = 75;
    int32_t vm = 76;
    int32_t ve = 77;
    int32_t diis = 71;
    int32_t rest = 70;
    int32_t chunk = 8096;
};
inline Ccfile CCFILE;

// State of the amplitude extrapolation.
struct Ccrle {
    int32_t mxdiis = 0;  // vector pairs kept
    int32_t ld = 0;      // leading dimension of the overlap matrix
    int32_t n = 0;       // pairs on CCDIIS
    int32_t p = 0;       // slot of the next pair
    int32_t iter = 0;    // iteration of the current call of the iterations
};
inline Ccrle CCRLE;

// Units of the equation-of-motion files (EOMSTAR, EOMVEC1, EOMVEC2, EOMHC1, EOMHC2, EOMHHHH,
// EOMPPPP, EOMRAMP, EOMRTMP, EOMDG12, then MMPP, MMHPP of the triples corrections) and of the
// left-state files (EOMVL1, EOMVL2, EOMHL1, EOMHL2, EOMLVEC); the equation-of-motion program sets them.
struct Eomfil {
    std::array<int32_t, 28> unit{80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91};
};
inline Eomfil EOMFIL;
struct Eommar {
    std::array<int32_t, 5> unit{95, 96, 98, 99, 97};
};
inline Eommar EOMMAR;

}  // namespace korvid
