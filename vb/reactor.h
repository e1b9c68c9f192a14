// Pieces of the reaction-path mode: the path input after $REACTION (interpolated points between
// neighbouring structures, the structures), the alignment of each structure onto the one before,
// the point list and the interpolated geometries, and the printed energy profile with its bar
// chart, and the run over the points.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace korvid {

struct ReactionPath {
    int ipoint = 0, ngeoms = 0, natoms = 0;
    std::vector<std::vector<int>> z;                     // per structure, per atom
    std::vector<std::vector<std::array<double, 3>>> xyz; // angstrom
};

// Reads the path from the lines of the input deck (the first line holding "$REACTION" and the
// records after it). Stops REACTOR01 (unreadable counts), REACTOR02 (a negative count), REACTOR03
// (more than 1000 atom records or an unreadable structure). false when there is no $REACTION.
bool reaction_input(const std::vector<std::string>& deck, ReactionPath& path);
// Structure i moved onto structure i-1 (centroids at the origin, least-squares rotation), i = 2.. in
// order.
void aliall(ReactionPath& path);
// The points: (structure a, weight a, structure b, weight b); more than 1000 stop (REACTOR03).
std::vector<std::array<int, 4>> reaction_points(const ReactionPath& path);
// The geometry of one point: x * (structure a) + (1 - x) * (structure a + 1), x = wa / (wa + wb).
std::vector<std::array<double, 3>> intgeom(const ReactionPath& path, const std::array<int, 4>& point);
// "Energy profile" table and the bar chart on unit 6.
void energy_profile(const std::vector<double>& e);

// The path run: per point the host geometry, the host integrals and SCF at it, then one package
// run (vbengine, which returns its energy); the multi-structure XYZ file with $XYZFILE in the deck;
// the energy profile at the end. Returns the last point's energy.
double reactor(const std::vector<std::string>& deck, const std::function<double()>& vbengine);

}  // namespace korvid
