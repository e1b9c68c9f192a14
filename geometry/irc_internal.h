// Pieces of the reaction-path driver shared by its files.
#pragma once
#include <string>
#include <vector>

#include "core/word.h"
#include "geometry/irc.h"

namespace korvid {

namespace irc {

bool master();
bool check_run();
int ncoord();
// Moves the molecule to x (3 NAT, bohr) and writes record 1.
void set_coordinates(const std::vector<double>& x);
std::vector<double> coordinates();
// Energy at the current geometry; false when the wave function failed (never in a CHECK run).
bool energy(double& e);
// The Cartesian gradient of the wave function just computed.
void gradient(std::vector<double>& g);
void scf_failed(const char* stars);
// The unit mass-weighted gradient (components below 1e-8 zeroed); returns the norm.
double unit_mw_gradient(const std::vector<double>& g, std::vector<double>& gu);
void print_unit_table(const std::vector<double>& gu);
// The internal coordinates with their gradient, when they are defined.
void print_internal(const std::vector<double>& g);
// One information packet on IRCDATA.
void packet(int point, double e, double gnorm, const std::vector<double>& gu, const std::vector<double>& x);
// The orbitals of the current wave function at a path point.
void ircmos(bool print, bool punch, bool all, int point, double stotal, double e);
// Symmetrises a mass-weighted step.
void sym_mw(std::vector<double>& d);

// ---------------------------------------------------------------- effective fragments
// Fragments alone (COORD=FRAGONLY): no wave function, no atoms.
bool pure_fragments();
// The GS2 vectors: the atoms' 3 NAT coordinates, then six per moving fragment.
int nvar();
// The fragment part of SQM from the fragments' present masses and inertia tensors.
void efrmss(bool print);
// The mass-weighted form of a gradient or of a Cartesian-to-mass-weighted factor applied to a
// rigid-body vector: atoms times SQM, each fragment's translation times M^-1/2 and rotation by
// I^-1/2 (the same factors turn a mass-weighted step into a Cartesian one).
void mass_weigh(const std::vector<double>& v, std::vector<double>& out);
// The fragments' placement at the reference (the present one), from which mass-weighted offsets
// are measured; its SQM converts them.
void fragment_reference();
// Moves every fragment to the mass-weighted rigid-body offset u (six per fragment) from the
// reference.
void fragments_to(const double* u);

}  // namespace irc

// One point of LINEAR, QUAD, AMPC4 or RK4.
void ircstp(const Word8& pace, bool saddle, bool stablz, double delta, double elbow, bool first, bool last,
            bool nextlast);
// One GS2 point; true when the stop near a minimum fired.
bool ircgs2(bool first, bool last, bool saddle);

}  // namespace korvid
