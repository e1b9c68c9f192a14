// The charge-penetration screening fit of RUNTYP=MAKEFP.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// Fits the screening parameters of the expansion points that the multipole step left in ABIIMG to
// the electronic potential on the $PDC grid and appends the SCREEN sections to unit iout.
void cgpx(int iout);

// The data and the objective of one fit, open to the tests.
struct ScreenFit {
    struct Centre {
        std::array<double, 3> xyz{}, mu{};
        double q = 0;
        std::array<double, 6> quad{};  // 3 Q_ab - delta_ab tr Q
        std::array<double, 10> oct{};  // 5 O_abc - (delta T) terms
        double alp = 0, coef = 1;
    };
    std::vector<Centre> centres;
    std::vector<double> grid;                 // 3 per point, bohr
    std::vector<double> vqm, diff;            // electronic potential and its unscreened error
    std::vector<int32_t> layer_bound;         // geodesic layers: first point of each, then the count
    std::vector<double> layer_weight;         // weight of each layer's squared errors
    int effective = 0;                        // the weighted point count
    int considered = 0, nvar = 0;
    std::vector<int32_t> ieq;                 // parameter of each point (1-based), 0 none
    double chi = 0;
    bool singular = false;                    // a coefficient fit met a singular normal matrix
    int iterations = 0;
    std::vector<double> last;                 // the parameters the minimiser ended on

    // The screened potential of every expansion point at every grid point, kept between calls, with
    // the unscreened values and each block of points' least distance and squared distance.
    mutable std::vector<double> geo, contrib, cached_alp, cached_coef, unscreened, block_least;
    mutable int cached_form = -99;
    void reset_cache() const;

    double point_potential(int l, double x, double y, double z) const;
    double octupole_term(int l, double dx, double dy, double dz, double r2) const;
    double screened_potential(int l, double x, double y, double z, int form) const;
    void fitted(int form, std::vector<double>& vfit) const;
    double chisq(const std::vector<double>& vfit) const;
    // The objective at parameters p (exponents, or Gaussian exponents for form 0), kcal/mol.
    double objective(const std::vector<double>& p, int form, int fixc, std::vector<double>& vfit);
};

// Powell's minimisation of fit.objective from p (left at the minimum) within maxit iterations;
// returns the iterations made.
int screen_minimise(ScreenFit& fit, int form, int fixc, int maxit, std::vector<double>& p);

// y[i] = exp(x[i]) for the n arguments x[i] <= 0 of the damping factors: four at a time with AVX2
// and FMA where the processor has them (within 2 ulp of std::exp; arguments below -700 give
// exp(-700)), otherwise std::exp. Every element takes the same path whatever its position.
void screen_exp(const double* x, double* y, int n);

// Gauss-Jordan elimination with full pivoting, b := a^-1 b; false for a singular a.
bool cgpinv(std::vector<double>& a, int n, std::vector<double>& b);

}  // namespace korvid
