// Exchange-correlation part of the nuclear gradient of a grid Kohn-Sham wave function.
#pragma once
#include <vector>

namespace korvid {

// Cut-offs of the gradient: stored point weight, total density, potential (orbital term), and
// basis-function value.
struct DftGradCuts {
    double weight = 0, density = 0, potential = 0, ao = 0;
};
DftGradCuts dft_grad_cuts();

// Derivatives of the Becke weight of one point (position p, on the grid of atom a, quadrature
// weight wq before the partition) with respect to every atom's position, the point moving with
// its atom: dw[3*(b-1)+k]. Returns the weight itself.
double becke_weight_gradient(const double p[3], int a, double wq, std::vector<double>& dw);

// Per grid atom, for the debug print: the energy, electrons and gradient terms of its points.
struct DftGradByAtom {
    std::vector<double> exc, nel, de;  // nat, nat, nat x 3 nat
};

// Gradient terms of the current grid (DFT_GRID) at fixed densities: da the total density (closed
// shell, db null) or the alpha density with db the beta density, packed. Adds this process's
// orbital and (with weights) weight-derivative terms into de (3 per atom); exc and totele get
// this process's integrated energy and electron count.
void dftgrad(const double* da, const double* db, double* de, double& exc, double& totele, bool weights = true,
             DftGradByAtom* byatom = nullptr);

// The driver the two-electron gradient calls: rebuilds (or reads back) the grid, reads the
// densities and adds the terms to the gradient being accumulated.
void dftder();

}  // namespace korvid
