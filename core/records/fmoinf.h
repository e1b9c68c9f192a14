// The records of a fragment molecular orbital run: sizes, options, table capacities, the step in
// progress, the pool offsets of the fragment arrays, the fragment basis library and the lattice
// input. The input phase marks the run; the fragment driver fills the rest; the single-molecule
// code reads them while a fragment, pair or triple is its current molecule.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

// Sizes of the run.
struct Fmoinf {
    int32_t nfg = 0;     // NFRAG: fragments; 1 as soon as the input phase finds $FMO, so nonzero marks a fragment run
    int32_t nlayer = 0;  // layers
    int32_t natfmo = 0;  // atoms of the whole system ($FMOXYZ)
    int32_t nbdfmo = 0;  // cut bonds ($FMOBND)
    int32_t nhytyp = 0;  // hybrid-orbital sets ($FMOHYB or $FMOLMO)
    int32_t nbody = 0;   // n-body level: the largest over the layers, or the current layer's inside the loop
};
inline Fmoinf FMOINF;

// Options of $FMO and $FMOPRP that routines outside the readers need.
struct Fmoopt {
    std::array<double, 9> espsca{1, 1, 1, 1, 1, 1, 1, 1, 1};  // embedding-potential scale factors
    std::array<double, 2> respap{};  // population-form thresholds (n-mer steps, electrostatic dimers)
    std::array<double, 2> resppc{};  // point-charge thresholds, the same two steps
    double resdim = 0;               // separated-dimer threshold
    std::array<double, 4> ritrim{};  // trimer thresholds
    double rcorsd = 0;               // beyond it dimers are not correlated
    double respct = 0;               // distance filter of the dimer embedding pass; 0 none
    double conv = 0;                 // monomer self-consistent-charge convergence
    double cnvdmp = 0;               // convergence damping
    double coroff = 0;               // below it DFT corrections are off
    int32_t ixesp = 0;               // embedding-potential bit flags
    int32_t maxit = 0;               // monomer self-consistent-charge iterations
    int32_t nguess = 0;              // initial-guess bit flags
    int32_t nbsse = 0;               // counterpoise option
    int32_t modorb = 0;              // orbital handling flags
    int32_t modpar = 0;              // parallel flags
    int32_t irest = 0;               // restart level (the gradient-restart 1024 removed)
    int32_t laybeg = 1;              // first layer of the layer loop
    int32_t nprint = 0;              // print flags
    int32_t nfrnd = 0;               // rounding options (bit value 1: 0.1 truncation, old Bohr radius)
    int32_t modprp = 0;              // property flags
    int32_t maxaoc = 0;              // AO count of an orbital-conversion restart
    int32_t ipieda = 0;              // pair-interaction decomposition level
    int32_t modgrd = 0;              // gradient flags
    int32_t modesp = 0;              // embedding-potential mode flags
    int32_t ivmul = 0;               // atomic multipole order
};
inline Fmoopt FMOOPT;

// Table capacities and largest sizes.
struct Fmodim {
    int32_t maxbnd = 0;  // cut-bond table capacity
    int32_t maxknd = 0;  // hybrid-orbital set table capacity
    int32_t maxnao = 0;  // most basis functions of one library atom (hybrid-orbital leading dimension)
    int32_t maxcao = 0;  // most orbitals of one hybrid-orbital set
    int32_t maxijv = 0;  // capacity of the IJVEC pair list
    int32_t maxbff = 0;  // most basis functions of one fragment
    int32_t maxatf = 0;  // most atoms of one fragment, cut-bond atoms included
    int32_t maxabd = 0;  // per-atom width of the cut-bond index tables
    int32_t nfmobs = 0;  // basis sets in use
};
inline Fmodim FMODIM;

// The step in progress.
struct Fmorun {
    double frunam = 1;   // scale of the embedding potential in the current step
    double frune1 = 0;   // SCF energy of the n-mer without its embedding term
    double frune2 = 0;   // the embedding term Tr(D V)
    int32_t ifmoda = 0;  // unit of the FMO random-access file, 40
    int32_t ilayer = 0;  // current layer
    int32_t ifrun = 0;   // fragments of the current n-mer (0: not part of it)
    int32_t jfrun = 0;
    int32_t kfrun = 0;
    int32_t iw12 = 0;    // fragment J alone (negative), shell count of an appended fragment, or a fourth fragment
    int32_t nprim = 0;   // primitives of the n-mer (word 13)
    int32_t ibank = 0;   // bank (1 or 2) of the monomer densities in use (word 14)
    int32_t istepf = 0;  // step code: 0 outside, 1 initialisation, 2 monomers, 3 dimer set-up, 4 SCF dimers,
                         // 5 counterpoise, 6 electrostatic dimers, 7 separated-dimer gradient, 8 trimers, 9 trimer set-up
    int32_t irohff = 0;  // -1 for an ROHF layer run as MCSCF; in a pair with an MCSCF fragment the partner's occupied count
    int32_t natrun = 0;  // atoms for the embedding nuclear terms (NATFMO)
    int32_t iapprx = 0;  // 1 when a distance-based approximation is active
    int32_t irstag = 0;  // restart stage of the monomer loop
    int32_t nhop = 0;    // hybrid orbitals projected out of the current n-mer (word 20)
    int32_t npairl = 0;  // lattice images, always 0
    int32_t ireuse = 0;  // reuse the stored embedding potential (word 22)
    int32_t iw23 = 0;
};
inline Fmorun FMORUN;

// Pool index of the first word of each fragment array (word numbers as the driver lays them out;
// 0 while an array is not reserved). Integer arrays hold 32-bit integers packed two to a word.
struct Fmopnt {
    std::array<int64_t, 69> p{};
    int64_t& operator[](int w) { return p[size_t(w)]; }
    int64_t operator[](int w) const { return p[size_t(w)]; }
};
inline Fmopnt FMOPNT;
// Words of FMOPNT the other areas read.
enum FmoArray : int {
    FMO_ICHARG = 1, FMO_MULT = 2, FMO_LAYRST = 3, FMO_FRGNAM = 4, FMO_LAYER = 5, FMO_INDAT = 6, FMO_NAOTYP = 7,
    FMO_ZANFMO = 8, FMO_CFMO = 9, FMO_AMSFMO = 10, FMO_IBSFMO = 11, FMO_IATMOL = 12, FMO_LBDA = 14, FMO_LBAA = 15,
    FMO_NMOTYP = 16, FMO_LBDTYP = 17, FMO_LMOFLG1 = 18, FMO_LMOFLG2 = 19, FMO_CLMO = 20, FMO_SHIFT = 21,
    FMO_AUX = 22, FMO_IODFMO = 23, FMO_WRK1 = 24, FMO_WRK2 = 25, FMO_PKD = 26, FMO_SQR = 27, FMO_IBDIND = 28,
    FMO_SCFFRG = 29, FMO_RFRAG = 30, FMO_POPC = 31, FMO_QPC = 32, FMO_IFSFMO = 33, FMO_IBDAT = 34,
    FMO_IATSLT = 35, FMO_LATFRG = 36, FMO_LEXFRG = 37, FMO_NATFRG = 38, FMO_NOWFRG = 39, FMO_IANSLT = 40,
    FMO_ZANSLT = 41, FMO_CSLT = 42, FMO_LBSLIB = 43, FMO_NSHLIB = 44, FMO_NPRLIB = 45, FMO_IBDFRG = 46,
    FMO_GRDFMO = 50, FMO_NAOFRG = 51, FMO_LAOFMO = 52, FMO_IAOMOL = 53, FMO_IORMON = 54, FMO_OPTGRD = 55,
    FMO_GRID = 56, FMO_IODA30 = 57
};

// The fragment basis library: the $DATA molecule of an FMO run, one atom per element, basis set
// and layer, with its shells.
inline constexpr int FMOSHL_ATOMS = 50, FMOSHL_SHELLS = 200, FMOSHL_PRIMS = 500;
struct Fmoshl {
    int32_t nat = 0;                              // library atoms
    int32_t num = 0;                              // basis functions of the library molecule
    std::array<double, FMOSHL_ATOMS + 1> zan{};   // per atom: nuclear charge plus core electrons removed
    std::array<double, FMOSHL_PRIMS + 1> cs{}, cp{}, cd{}, cf{}, cg{};  // contraction coefficients
    std::array<double, FMOSHL_PRIMS + 1> ex{};    // exponents
    int32_t nshell = 0;                           // library shells
    std::array<int32_t, FMOSHL_SHELLS + 1> kstart{}, katom{}, ktype{}, kng{}, kmin{}, kmax{};
    std::array<int32_t, FMOSHL_ATOMS + 1> icode{};  // per atom: layer + 100 x basis-set number
};
inline Fmoshl FMOSHL;

// The periodic lattice of $FMOLAT (bohr and radians once read).
inline constexpr int FMOLAT_MXSYMOP = 24;
struct Fmolat {
    std::array<double, 3> untang{};              // Euler angles of the input atoms in the cell
    std::array<double, 3> untorg{};              // cell origin, fractional
    std::array<double, 4> respbc{};              // distance shells of the images
    std::array<double, 3> abclat{};              // lattice constants
    std::array<double, 3> anglat{};              // lattice angles
    std::array<double, 3 * FMOLAT_MXSYMOP> symtra{};  // fractional translation of each operation
    std::array<double, 9 * FMOLAT_MXSYMOP> symope{};  // 3x3 matrix of each operation, column by column
    int32_t iatorg = 0;                          // origin: <0 the origin, >0 that atom, 0 the centre of mass
    int32_t nsymop = 0;                          // operations
    int32_t maxklm = 0;                          // lattice image capacity; 0 without $FMOLAT
    std::array<int32_t, 3> ioporg{}, iopdir{}, iopabc{}, iopang{};
};
inline Fmolat FMOLAT;

}  // namespace korvid
