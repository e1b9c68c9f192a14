// One built-in model-core-potential data set: the model potential, the core shells and the
// valence basis of one element under one code. The data routines keep tables of these.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mcp/mcp.h"

namespace korvid {

struct McpSet {
    int32_t iz, code;
    double ncore;
    int32_t nmp0;
    const double *mpa0, *mpz0;
    int32_t nmp1;
    const double *mpa1, *mpz1;
    // Core shells.
    int32_t ncsh;
    const int32_t *cityp, *cnprm;
    const double *cexpn, *ccoef, *bcore;
    // Valence shells.
    const char* vlabel;
    int32_t nval;
    const int32_t *vityp, *vnprm;
    const char* const* defcon;
    const double *vexpn, *vcoef;
};

// The fixed layout of one data set, known for every set the library lists whether or not its
// numbers are in this build: core size, term counts, shell types and primitive counts, the
// valence label and default contractions.
struct McpShape {
    int32_t code = 0;
    double ncore = 0;
    int32_t nmp0 = 0, nmp1 = 0;
    std::vector<int32_t> cityp, cnprm;  // core shells
    std::string vlabel;
    std::vector<int32_t> vityp, vnprm;  // valence shells
    std::vector<std::string> defcon;
};

// The layout of set `code` of element iz; null when the element does not hold that code.
const McpShape* mcp_shape(int32_t iz, int32_t code);

// The contract of a data routine for one element: icodes from the element's codes; istat 2
// when icode is not among them; else istat 0 and the request's fields from the set. A null set
// is a set whose numbers are not in this build: the run stops and names it.
void mcp_serve(McpArgs& a, const int32_t* codes, int ncodes, const McpSet* set);

// The data sets in this build, by range.
const McpSet* mg0310_set(int32_t iz, int32_t code);
const McpSet* mg1118_set(int32_t iz, int32_t code);
const McpSet* mg1936_set(int32_t iz, int32_t code);
const McpSet* mg3754_set(int32_t iz, int32_t code);
const McpSet* mg5586_set(int32_t iz, int32_t code);

}  // namespace korvid
