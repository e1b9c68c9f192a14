// The induced dipoles of polarisable effective fragments in the SCF drivers. The fragment code
// lives above this area; the main program points the hooks at it. The drivers use them while
// SCFLINKS.nfrag is nonzero (polarisable points beside a QM molecule).
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// One iteration's call: h is the one-electron Hamiltonian without the polarisation operator on
// entry and with it on return; d the total density (packed, l2 = n(n+1)/2). On the difference
// path of a direct SCF fa (and fb, when not null) receive the change of the operator since the
// previous call, vold holding that operator between calls; otherwise fa and fb are null. vnew:
// l2 words of work that hold this call's operator on return. first marks the first call of an
// SCF; write_h1 asks for the Hamiltonian to be stored in record 11 as well.
struct EfpPolCall {
    double* h = nullptr;
    double* fa = nullptr;
    double* fb = nullptr;
    const double* d = nullptr;
    double* vnew = nullptr;
    double* vold = nullptr;
    int64_t l2 = 0;
    int32_t n = 0;
    bool first = false;
    bool write_h1 = false;
    // When not null (l2 words): receives the part of this call's operator that comes from the
    // continuum's surface charges of the fragments' multipoles and induced dipoles.
    double* vcont = nullptr;
};

struct EfpPolHooks {
    // The step of one iteration: returns the part of the polarisation energy that the SCF adds to
    // its nuclear repulsion energy (the density's part lies in the operator).
    double (*efpcmp)(const EfpPolCall& call) = nullptr;
    // The total induced dipole after convergence (and the warning on dipoles beyond the model).
    void (*report)() = nullptr;
};
inline EfpPolHooks EFP_POL_HOOKS;

// The drivers' side: the bare Hamiltonian and the nuclear energy of the SCF kept from the first
// iteration, the operator of the previous one.
class EfpPolScf {
  public:
    // On for this SCF when polarisable points sit beside the molecule (without the hook the run
    // stops); h is the bare one-electron Hamiltonian. write_h1: every step stores the Hamiltonian
    // with the operator in record 11 too.
    void begin(const double* h, int64_t l2, int32_t n, bool write_h1 = false);
    bool on() const { return on_; }
    // A covalent boundary (NBUFFMO) whose buffer orbitals this SCF leaves out.
    bool buffer() const { return buffer_; }
    // Restores the bare Hamiltonian into h and adds the operator of the induced dipoles in the
    // field of da (+ db when not null); the SCF's nuclear energy (CONV) becomes the saved one plus
    // the polarisation part. fa, fb: the Fock matrices of a difference build, or null.
    // fresh_h: the caller has just rebuilt h from the bare Hamiltonian with terms of its own (the
    // GVB driver's continuum field), so the step adds to h as it stands.
    void step(double* h, double* fa, double* fb, const double* da, const double* db, bool fresh_h = false);
    void report() const;
    // With a covalent boundary (NBUFFMO) the buffer orbitals belong to the fragment, whose
    // potential already holds their charge: the induced dipoles take the density without them
    // (step), and the electronic energy loses tr(P_buf (h - h_bare)), which this returns for the
    // Hamiltonian h of the iteration (0 without a boundary). P_buf: the first NBUFFMO orbitals
    // of record 15, doubly occupied; UHF and ROHF fill them per spin (UHF's beta ones from
    // record 19). In a continuum the buffer electrons keep half their energy with the surface
    // charges, whichever solver: the iterative one holds the charges in the Fock matrix; a stored
    // one holds some of them in h, and half of those stay in the difference; GVB holds them all
    // in h, and so does the MCSCF's (continuum_in_h).
    double buffer_energy(const double* h);
    // The density the continuum's field is made from: d without the buffer orbitals' density
    // (d itself without a boundary). Valid until the next call.
    const double* continuum_density(const double* d);
    // A driver that puts the continuum's field into h itself (GVB, MCSCF) hands over the
    // continuum operators h holds (with a stored solver the nuclei's charges' too): buffer_energy
    // takes half the buffer's share of them out as well.
    void continuum_in_h(const double* v);
    // The frozen-orbital Lagrangian w (packed, as stored: minus the energy-weighted density) of
    // a covalent boundary: the frozen buffer orbitals do not see the fragment operator
    // V = h - h_bare that the Fock matrix holds, so their block loses it: w += P_buf V P_buf / 2
    // (RHF), the sum of P_s V P_s over the spins (UHF, ROHF).
    void buffer_lagrangian(double* w, const double* h);
    // The same for the GVB Lagrangian eps (norb x norb, eps(j,i) = 2 f_i v_j^T F^i v_i at
    // i*norb + j) of the orbitals v (leading dimension n): the block of the buffer orbitals loses
    // 2 f_i v_j^T V v_i.
    void buffer_lagrangian_gvb(double* eps, int norb, const double* v, const double* h);

  private:
    // The density of the first NBUFFMO orbitals (see buffer_energy), packed.
    void buffer_density();

    bool on_ = false, first_ = true, write_h1_ = false, buffer_ = false;
    int64_t l2_ = 0;
    int32_t n_ = 0;
    double enuc0_ = 0;
    std::vector<double> h0_, vnew_, vold_, d_, hbare_, pbuf_, pbufa_, pbufb_, dnet_, dcont_;
    // The surface charges' operators in h with a stored solver: of the nuclei's charges, and (from
    // the last step) of the fragments' charges.
    std::vector<double> hcont_, vcont_;
    // The continuum operators a driver put into h itself (continuum_in_h).
    std::vector<double> vfield_;
};

}  // namespace korvid
