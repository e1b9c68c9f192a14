// The MC-QDPT options of the calculation ($MCQDPT as read and defaulted), the memory figures of
// $SYSTEM as the MC-QDPT stages re-read them, and the sizes handed to the spin-orbit code.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXMQST = 100;  // entries of WSTATE and KSTATE

struct Mq2par {
    double genzro = 1.0e-12;             // smallest entry written to the builders' intermediate files
    double thrcon = 1.0e-6;              // Davidson residual norm
    double threne = -1.0;                // Davidson energy change (negative: not tested)
    double threri = 1.0e-12;             // smallest transformed integral written
    double thrgen = 1.0e-8;              // screening of CI-coefficient products in the builders
    double thrwgt = 1.0e-6;              // CSF weight kept by the selection
    std::array<double, 2> edshft{};      // intruder-state shifts: spin-free, spin-orbit
    std::array<double, MXMQST> swght{};  // weights of the selected states, in state order
    int32_t iforb = 1;
    int32_t inofmt = 0;  // orbital print format of the orbital stages
    int32_t irot = 0;
    int32_t iselct = 0;
    int32_t istsym = 0;
    int32_t length = 4096;
    int32_t lpout = 0;
    int32_t maxcsf = 2048;
    int32_t maxeri = 4096;
    int32_t maxrow = 200;
    int32_t mdi = 50;
    int32_t mult = 1;
    int32_t mxbase = 50;
    int32_t mxtrfr = 80;
    int32_t nel = 0;
    int32_t nmoact = 0;
    int32_t nmodoc = 0;
    int32_t nmoext = 0;
    int32_t nmofzc = 0;
    int32_t nmofzv = 0;
    int32_t nsolut = 1;
    int32_t nstate = 1;
    int32_t nstci = 1;
    int32_t nstop = 100;
    int32_t nosym = 0;
    int32_t clnreq = 0;  // clean the MCSCF orbitals by symmetry first (NOSYM given negative)
    int64_t nintmx = 0;  // integrals per buffer of an integral file, at read time
    int32_t num = 0;     // basis functions, at read time
    std::array<int32_t, 3> maincs{};
    std::array<int32_t, MXMQST> kstflg{};  // 1 where KSTATE selects the state
    int32_t refwgt = 0;
    int32_t paraio = 1;
    int32_t doord0 = 1;
    int32_t delscr = 0;
};
inline Mq2par MQ2PAR;

// Where each (class, representation) block of the sorted orbitals lies: first(s, c) at
// [16(c-1) + 2(s-1)], last at the next word (1-based orbital indices; an empty block has
// last = first - 1). Classes 1..4: frozen core, doubly occupied, active, external.
struct Mqsylb {
    std::array<int32_t, 64> w{};
    int32_t first(int c, int s) const { return w[size_t(16 * (c - 1) + 2 * (s - 1))]; }
    int32_t last(int c, int s) const { return w[size_t(16 * (c - 1) + 2 * (s - 1) + 1)]; }
};
inline Mqsylb MQSYLB;

// What this process wrote to the CAS-CI coupling-constant file: record pairs and entries.
struct Mqft02 {
    int64_t nwft0 = 0, nwft0p = 0;
};
inline Mqft02 MQFT02;

// What one step of the PT coupling-constant reduction wrote: blocks, entries, and the blocks that
// end an (orbital, configuration) group (flag other than 100).
struct Mqftb2 {
    int64_t nwftb = 0, nwftbp = 0, nwftbg = 0;
};
inline Mqftb2 MQFTB2;  // step one, MCQD53
inline Mqftb2 MQFTC2;  // step two, MCQD54

struct Mqmem {
    int64_t memory = 0;  // words
    int32_t mempxj = 0;  // megawords
};
inline Mqmem MQMEM;

struct Somcqd {
    int32_t maxspf = 0, maxsoc = 0, ncsf = 0, nocf = 0;
};
inline Somcqd SOMCQD;

// The IVO-CAS switch of $CASCI: while it is off the MC-QDPT input checks the electron count and
// multiplicity against the molecule.
struct Mropt {
    int32_t ivocas = 0;
};
inline Mropt MROPT;

// The orbital class counts of the IVO-CAS front end: occupied valence, singly occupied,
// unoccupied valence, core, external and active total. $CASCI gives the first three; the front
// end derives all six from the electrons and $MCQDPT before anything reads them.
struct Ivoin {
    int32_t occval = 0, nsingv = 0, unoval = 0, ncore = 0, next = 0, nact = 0;
};
inline Ivoin IVOIN;

// $CASCI switches of the front end: the orbital list of $IVOORB, the Coulomb hole shared by the
// two highest doubly occupied orbitals, and the debug print of the orbital energies.
struct Ivoopt {
    int32_t molist = 0, degenr = 0, print = 0;
};
inline Ivoopt IVOOPT;

}  // namespace korvid
