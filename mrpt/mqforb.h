// The canonical Fock orbitals of MC-QDPT and the orbital energies of the final orbitals.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

struct MqOrbInput {
    int iw = 6, lpout = 0, luneri = 8, lunft0 = 51;
    int nci = 0, nstate = 1, nmo = 0, ndoub = 0, nmoact = 0, ngo = 0, maxeri = 4096, maxcsf = 2048;
    int itype = 1;  // 1 Fock active block, 2 natural active orbitals
    // Orbital energies of a transition run's blocks (IFORB=0): 1 keeps the AO density in
    // dictionary record 393, 2 takes the density kept there (the kept block's).
    int ltrz = 0;
    // Canonical orbitals averaged over a transition run's blocks (IFORB=3, first pass): the weights
    // are divided by the states of all blocks, the core counts 2/blocks, and the AO density adds up
    // block by block in dictionary record 393 (the first block starts it).
    int ltrans = 0, ltrans_first = 1, ltrans_states = 1, ltrans_blocks = 1;
    int64_t nintmx = 0;
};
struct MqOrbResult {
    std::vector<double> c, e, d;  // canonical orbitals (ngo x nmo), energies, active density
};

// The state-averaged active density (nmoact x nmoact) of the CI vectors ci (nci x nstate) with the
// weights w from this process's CAS-CI coupling constants, summed over the processes; last_head
// gets the last record header read.
std::vector<double> mq_active_density(const MqOrbInput& in, const double* ci, const std::vector<double>& w,
                                      int32_t* last_head = nullptr);
// Canonical orbitals from the orbitals c (ngo x nmo, class and representation order as in
// MQSYLB), the core Hamiltonian h over them and their labels isym; w is normalised in place. The
// new set is punched on MCQD63.
MqOrbResult mqforb(const MqOrbInput& in, const double* ci, std::vector<double>& w, const double* c,
                   const std::vector<double>& h, const int32_t* isym);
// The canonical orbitals cnew (energies enew) in the order of cold by overlap in the metric s
// (square), block by block (core, active iniact..lasact, external); punched on MCQD63.
void mqmxol(int iw, int lpout, int ngo, int nmo, int iniact, int lasact, const double* cold, const double* cnew,
            const double* enew, const double* s, double* cout, double* eout);
// The diagonal Fock elements of the orbitals c with the state-averaged density of ci, printed by
// class; w is normalised in place.
std::vector<double> mqorb2(const MqOrbInput& in, const double* ci, std::vector<double>& w, const double* c,
                           const std::vector<double>& h);

}  // namespace korvid
