// The MC-QDPT CAS-CI: the active-space integrals and the Hamiltonian passes over the CAS-CI
// coupling-constant file, the full or Davidson solve and the choice of the target states.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid {

// The active-space operators of one solve: V (nmoact x nmoact) added to h over the active
// orbitals, the active integrals (nmoaa x nmoaa over pair numbers) and the core energy.
struct MqActiveInts {
    int ndoub = 0, nmoact = 0, nmo = 0;
    std::vector<double> hcore;   // nmo x nmo
    std::vector<double> voneel;  // nmoact x nmoact
    std::vector<double> vtwoel;  // nmoaa x nmoaa
    std::vector<int32_t> lijmo;  // nmoact x nmoact
    double ecore = 0;
    int pair(int p, int q) const { return lijmo[size_t(p - ndoub - 1) + size_t(nmoact) * size_t(q - ndoub - 1)]; }
    double h(int p, int q) const { return hcore[size_t(p - 1) + size_t(nmo) * size_t(q - 1)]; }
    double v(int p, int q) const { return voneel[size_t(p - ndoub - 1) + size_t(nmoact) * size_t(q - ndoub - 1)]; }
    double g(int a, int b) const {
        const int n = nmoact * (nmoact + 1) / 2;
        return vtwoel[size_t(a - 1) + size_t(n) * size_t(b - 1)];
    }
};
// Reads MCQD57 (unit) from its start; summed over the processes.
MqActiveInts mq_active_ints(int iw, int lpout, int unit, int maxeri, int nmo, int ndoub, int nmoact,
                            const std::vector<double>& hcore, double enuc);

// The records of this process's CAS-CI coupling-constant file: per record the entries
// (K, J, p, q) and their values; read from the unit in every pass, or held.
class MqCouplingFile {
  public:
    MqCouplingFile(int unit, int maxcsf, bool hold);
    // Calls each(n, labels, values) for every record in file order; counts the pass.
    void pass(const std::function<void(int32_t, const int32_t*, const double*)>& each);
    int passes() const { return passes_; }

  private:
    int unit_, maxcsf_;
    bool hold_;
    int passes_ = 0;
    std::vector<int64_t> start_;
    std::vector<int32_t> lab_;
    std::vector<double> val_;
    std::vector<int32_t> lbuf_;
    std::vector<double> vbuf_;
};

struct MqCaciInput {
    int iw = 6, lpout = 0, maxovl = 0, luniii = 57, lunft0 = 51;
    int nmo = 0, ndoub = 0, nmoact = 0, ncsf = 0, nstci = 1, nstate = 1, mdi = 50, maxeri = 4096, maxcsf = 2048;
    int mxbase = 50, nsolut = 1, nstop = 100;
    double enuc = 0, thrcon = 1e-6, threne = -1;
    std::array<int32_t, 3> maincs{};
    bool caciop = false;
};
struct MqCaciResult {
    std::vector<double> energy;  // 3 nstate: total energies, last changes, residual norms
    std::vector<double> vec;     // ncsf x nstate
    double eav = 0;
    int passes = 0;
};
// hcore: nmo x nmo; csfsym: ncsf flags; kstflg: 100 flags; ref: ncsf x nstate (maxovl);
// swght: the state weights.
MqCaciResult mqcaci(const MqCaciInput& in, const std::vector<double>& hcore, const int32_t* csfsym,
                    const int32_t* kstflg, const double* ref, const double* swght);

// The CAS-CI Hamiltonian over all CSFs (ncsf x ncsf, unflagged rows and columns zero), from the
// coupling-constant file: the full pass, for tests and small spaces.
std::vector<double> mq_full_hamiltonian(const MqActiveInts& a, MqCouplingFile& f, int ncsf, const int32_t* csfsym);

}  // namespace korvid
