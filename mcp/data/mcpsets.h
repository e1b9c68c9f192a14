// One built-in model-core-potential data set: the model potential, the core shells and the
// valence basis of one element under one code. The data routines keep tables of these.
#pragma once
#include <cstdint>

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

// The contract of a data routine for one element: icodes from the element's codes; istat 2
// when icode is not among them; else istat 0 and the request's fields from the set (a null set
// stands for data not built yet, which stops the run).
void mcp_serve(McpArgs& a, const int32_t* codes, int ncodes, const McpSet* set);

// The data sets built so far, for Z 3 to 10.
const McpSet* mg0310_set(int32_t iz, int32_t code);

}  // namespace korvid
