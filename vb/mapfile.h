// MAP files: the symmetric-group expansion coefficients of structure matrix elements, their
// generator, the tables they are loaded into, and the matrix elements built from them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvid {

inline constexpr int32_t MAP_MAXKEY = 100;       // keys (entries) of the loaded tables
inline constexpr int64_t MAP_MSIZE = 2500000;    // triples held in core
// Written into the header's unused third number; a file of another version is made again.
inline constexpr int32_t MAP_GENERATOR_VERSION = 2;
// Levels of the term records whose leaves the files hold: 1-2 for the matrix elements, 3-4 for
// the gradient and Hessian.
inline constexpr int VB_MAP_MAX_LEVEL = 4;

// One entry of a MAP file: the six-integer key and, for each of the V output minors, `terms`
// triples (column, denominator, input minor); the input minors are n_in.
struct MapEntry {
    std::array<int32_t, 6> key{};
    int32_t v = 0, n_in = 0;
    std::vector<std::array<int32_t, 3>> triples;
};

// All entries of one (electron count, 2S): the expansion steps of every row role that the term
// trees of records of levels 1 to VB_MAP_MAX_LEVEL can reach. Stops with a message when the tables
// would pass MAP_MAXKEY keys.
std::vector<MapEntry> mapgen(int nel, int twos);
// Writes the entries in the MAP layout (header, two lines per entry, end line).
void write_map(const std::string& path, int nel, int twos, const std::vector<MapEntry>& entries);
// Name of the MAP file under the package directory: dir/MAP/MAPnnsst.
std::string map_path(const std::string& dir, int nel, int twos);
// Makes the MAP file when it is not there yet (directory included); false when it cannot be written.
bool ensure_map(const std::string& dir, int nel, int twos);

// The loaded MAP tables.
struct Ltab {
    int32_t nkey = 0;   // entry count
    int32_t incore = 1; // all triples in core
    int32_t nel = 0, twos = -1;  // (N_el, 2S) of the file loaded
    std::array<std::array<int32_t, 6>, MAP_MAXKEY + 1> key{};
    std::array<std::array<int32_t, 4>, MAP_MAXKEY + 1> rec{};  // V, n_in, T, offset of the first triple
};
inline Ltab LTAB;
struct Map {
    std::vector<std::array<int32_t, 3>> triples;  // up to MAP_MSIZE
    std::array<int64_t, 201> agoff{};              // minor-store offsets by depth
    int32_t mvbmap = 0;
};
inline Map MAP;

// Reads the MAP file into LTAB and MAP (the file is opened on its path).
void loadmap(const std::string& path, int nel, int twos);
// 1-based position of the entry's first triple in MAP.triples.
int64_t mapadd(const std::string& path, int entry);
// Finds or appends a key; the entry number (1-based).
int32_t lookup(const std::array<int32_t, 6>& key);

// The MAP tables of (nel, 2S) in core: the file made when missing, loaded when another shape is in.
void ensure_tables(int nel, int twos);
// Walks a term tree for one column structure: internal nodes run the expansion steps into the
// minor store `ag` (1-based, `capacity` words) with the overlaps work(U, k) at U*(nel+1)+k; each
// leaf is handed to `leaf` with its level, the base of its input minors and its first triple
// (0-based in MAP.triples).
using LeafVisit = std::function<void(const std::array<int32_t, 5>& node, int level, int64_t in0, int64_t start)>;
void expand_tree(int nel, int ngrp, const std::vector<std::array<int32_t, 5>>& nodes, const std::vector<double>& work,
                 std::vector<double>& ag, int64_t capacity, const LeafVisit& leaf);

// Structure matrices, densities and energy of one group (`vbmatr`): packed arrays as
// the package keeps them; orbital numbers in `str` are 1-based, nel per structure.
struct VbmatrResult {
    std::vector<double> sstr, hstr, d1, d2;
    double energy = 0;
};
VbmatrResult vbmatr(int nel, int twos, int ngrp, int nstr, const std::vector<int32_t>& str,
                    const std::vector<double>& c, const std::vector<double>& s, const std::vector<double>& h,
                    const std::vector<double>& eri, int64_t minor_capacity);

}  // namespace korvid
