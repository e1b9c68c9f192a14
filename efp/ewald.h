// Ewald sums of fragment multipoles in a periodic box: the $EWALD options, the reciprocal
// lattice, the self and same-fragment exclusion energies, the reciprocal-space energy with its
// gradient and the surface-dipole term of a non-conducting boundary. The real-space part lives
// in the pair electrostatics (ffelec), which reads EWALD for its screening factors.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvid {

inline constexpr int MAXVEC = 20000;  // reciprocal vectors that can be kept

// The $EWALD options and the number of kept reciprocal vectors.
struct Ewald {
    int32_t ifewld = 0;    // Ewald sums on
    int32_t tnfoil = 1;    // conducting boundary: no surface-dipole term
    double beta = 0.2;     // splitting parameter, 1/bohr
    double elcnst = 1.0;   // factor of every Ewald energy term and field
    double epsln = 1.0;    // dielectric constant dividing the same terms
    double cutoff = 1000;  // printed only: the real-space sum takes the $EFRAG cut-offs
    double cutlst = 1000;  // printed only
    int32_t kmax = 10;     // largest lattice index per axis
    int32_t nkvec = 0;     // kept vectors, 0 until kvectors has run
    int32_t level = 1;     // 1 charges, 2 and dipoles, 3 and charge-quadrupole
    int32_t ewldpl = 0;    // Ewald fields for the induced dipoles too
};
inline Ewald EWALD;

// Kept reciprocal vectors (one of each +-k pair) and their weights, which count both members.
struct Ewald1 {
    std::array<double, MAXVEC> kweight{};
    std::array<std::array<double, 3>, MAXVEC> kvec{};
    std::array<std::array<int32_t, 3>, MAXVEC> kint{};  // the lattice indices nx, ny, nz of each
};
inline Ewald1 EWALD1;

// Per-vector structure sums of the last recipr call: sum (k.mu) cos, (k.mu) sin, q cos, q sin.
struct Ewald2 {
    std::array<double, MAXVEC> dip_cos{}, dip_sin{}, chg_cos{}, chg_sin{};
};
inline Ewald2 EWALD2;

// Self and same-fragment exclusion energies, made once at input.
struct Selfe {
    double eselfcc = 0, eselfdd = 0, eexclcc = 0, eexclcd = 0, eexcldd = 0, eexclcq = 0;
    double sum() const { return eselfcc + eselfdd + eexclcc + eexclcd + eexcldd + eexclcq; }
};
inline Selfe SELFE;

// Surface-dipole sums of the current geometry: sum q r and sum mu over all multipole points.
struct Ewtinf {
    std::array<double, 3> tf_mchg{}, tf_mdip{};
};
inline Ewtinf EWTINF;
// Lattice-summed fields at the polarisable points (1-based, three per point): of the static
// multipoles (reciprocal, own-fragment exclusion, surface) and of the two induced-dipole sets
// (reciprocal, self, own-fragment exclusion, surface).
struct Ewfld {
    std::array<double, 3> fld_tf_static{};  // the same at every point
    std::vector<std::array<double, 3>> fld_rec_static, fld_excl_static;
    std::vector<std::array<double, 3>> fld_rec_mu, fld_rec_mut, fld_self_mu, fld_self_mut, fld_excl_mu, fld_excl_mut;
    std::array<double, 3> fld_tf_mu{}, fld_tf_mut{};
};
inline Ewfld EWFLD;

// Reads $EWALD, prints its options and, with IFEWLD, makes the self energies and the vectors.
void ewaldx();
// Fills NKVEC, kvec and kweight once (again only while NKVEC is 0).
void kvectors();
// SELFE from the fragments where the input placed them; prints the six terms.
void selfcc();
// Reciprocal-space energies: e1 charge-charge, e2 charge-dipole, e3 dipole-dipole, e4
// charge-quadrupole (e5..e7 stay zero); with igrad the gradient is added to EFPGES.
void recipr(double& e1, double& e2, double& e3, double& e4, double& e5, double& e6, double& e7, int igrad);
// Surface-dipole energies of a non-conducting boundary (charge-charge, charge-dipole,
// dipole-dipole); with igrad the gradient is added to EFPGES.
void tinfoil(double& t1, double& t2, double& t3, int igrad);

// Tests: the widest lanes the reciprocal sums and fields may take, 1 (the plain loops), 4 (AVX2)
// or 8 (AVX-512 in the induced-dipole sweep, the default where the machine has it); all give
// the same bits.
void ewald_loop_width(int lanes);

// Whether the induced dipoles feel the periodic fields: IFEWLD, EWLDPL and LEVEL 2 or more.
bool ewald_pol_on();
// The excluded field of each point's own fragment multipoles, once at input.
void excl_field();
// The reciprocal field of all charges and dipoles, from the sums of the last recipr.
void recipr_field();
// The reciprocal, self, exclusion and surface fields of the current induced dipoles.
void recipr_iifld();
void self_field();
void tinfoil_field();
// Adds the static periodic fields (reciprocal, surface, exclusion) to efld (three per point).
void ewald_static_field(double* efld);
// The periodic field of the induced dipoles (reciprocal, self, own-fragment exclusion, surface)
// through one dipole iteration, the points fixed. The lattice sums follow the dipoles group by
// group of fragments: each group sees the new dipoles of the groups before it. Across processes
// the vectors are shared out (every process holds every point's dipoles), so a group's field is
// made by all, by slices of the vectors summed in one order on any process count, for the owners
// of its fragments: every process calls start_group and moved for every group, with the group's
// new dipoles in place on all before moved.
class EwaldDipoleSweep {
public:
    // The sums of the current dipoles of all points; across processes on one machine the
    // group's fields go through shared memory unless `shared_memory` is false (then by sockets).
    explicit EwaldDipoleSweep(bool shared_memory = true);
    ~EwaldDipoleSweep();
    // Points a group gathers at least (so that the vector loops run full).
    static constexpr int kGroupPoints = 16;
    // Makes the fields of the group of fragments from f1 (to flast at most) and returns its last.
    int start_group(int f1, int flast);
    // The same for the fragments listed.
    void start_group(const std::vector<int>& frags);
    // Adds the field at the polarisable points of fragment fi of the group, three per point, to
    // fm and ft (across processes: fi one of this process's fragments).
    void add_field(int fi, double* fm, double* ft) const;
    // The group's dipoles have changed: into the sums.
    void moved();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The derivatives of the polarisation energy's lattice sums with the converged dipoles held:
// the reciprocal field of the static multipoles at the polarisable points, its surface part,
// and the reciprocal coupling of the induced dipoles; added to EFPGES (the real-space pairs and
// the turning of the polarisability tensors are the pair gradient's). second: the second pass of
// FRAGTYP=MP2 fragments, whose dipoles (each fragment's last point's) meet the static sums alone.
void ewald_pol_gradient(bool second = false);

}  // namespace korvid
