// Term records of structures and the tree of their shared tails, whose nodes carry the MAP keys
// of the expansion steps.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// Node: orbital key, MAP entry, tag, next class, leaf flag.
using VbNode = std::array<int32_t, 5>;

// Records of levels 1 .. c+2 of the structures in `lists` (nel orbitals each, 1-based), sorted,
// classed and turned into nodes (appended to `nodes`, at most `capacity`).
void gsymbo(int nel, int twos, const int32_t* lists, int nstr, std::vector<VbNode>& nodes, int c, int capacity);

// The pieces, exposed for their tests. A record holds nel+5 integers (positions 1..nel+5 at
// indices 0..nel+4).
using VbRecord = std::vector<int32_t>;
// Records of one structure at level L (one per increasing L-tuple of positions), in canonical form.
void gsym_level(int nel, int twos, int L, const int32_t* list, int strno, std::vector<VbRecord>& out);
void stdfom(VbRecord& r, int nel, int L, int twos);
int ibtdiff(const VbRecord& a, const VbRecord& b, int nel);
int kbtdiff(const VbRecord& a, const VbRecord& b, int nel, int k);
void btype(const VbRecord& r, int nel, int twos, int p, int& u, int& t, int& pairs);

}  // namespace korvid

namespace korvid {

// Brillouin rotation table of a group: rotation r lets orbital pairs[r][0] take an admixture of
// orbital pairs[r][1]; number(i, j) at (i-1)*ngrp + j - 1 (0 when j = i); partners of i from
// (i-1)*ngrp; mask 1 optimised, 0 frozen by $BRILLMASK.
struct BrillouinTable {
    std::vector<std::array<int32_t, 2>> pairs;
    std::vector<int32_t> number, partners, mask;
    int nrot = 0;
};
BrillouinTable britab(int nact, int ngrp);

}  // namespace korvid
