// The Onsager reaction field of the SCF drivers. The model lives above this area; the main
// program points the hook at its iteration step. The drivers call it only while ISCRF of ZRFPAR
// is 1.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

struct ZrfHooks {
    // One iteration (rcnfld): h1 (the bare Hamiltonian on entry) receives the field of the total
    // density d; on the Fock-difference path (fa not null) fa, and fb when not null, receive the
    // change of the field since the previous iteration, p the field and ps the previous one. x, y,
    // z are the dipole integrals; iter is the caller's count (MCSCF only).
    void (*rcnfld)(double* h1, double* fa, double* fb, const double* d, double* p, double* ps, const double* x,
                   const double* y, const double* z, int64_t l2, int32_t n, int32_t iter) = nullptr;
};
inline ZrfHooks ZRF_HOOKS;

// The model in one SCF: record 87 and the dipole integrals before the iterations, the step of
// each iteration, the induced-dipole table after convergence.
class ZrfScf {
  public:
    // Switches the model on for this SCF when ISCRF is 1 (on without its hook the run stops):
    // the bare Hamiltonian h (packed, l2) is saved as record 87 and records 95 to 97 are read.
    void begin(const double* h, int64_t l2, int32_t n);
    bool on() const { return on_; }
    // Reloads h from record 87 and adds the field of the density da (+ db when not null). fa and
    // fb: the Fock matrices of a difference build (null when the driver builds them whole).
    void step(double* h, double* fa, double* fb, const double* da, const double* db, int32_t iter);
    // The "INDUCED DIPOLE" table of the last step (master only).
    void report() const;

  private:
    bool on_ = false;
    int64_t l2_ = 0;
    int32_t n_ = 0;
    std::vector<double> x_, y_, z_, p_, ps_, d_;
};

}  // namespace korvid
