// The model-core-potential steps that lower areas call: the MCP line of a $DATA atom, the core
// removal after $DATA and the one-electron terms. The program points these at the routines of
// the model-core-potential area; an empty slot stops a run that needs it.
#pragma once
#include <cstdint>

namespace korvid {

struct McpSteps {
    // The rest of an atom's MCP line (PP=MCP or PP=MCPINFO). The arrays are those of the $DATA
    // reader, each pointing at its first element: raw s, p, d, f coefficients by primitive, the
    // input kind of each shell, the four shell-type tables by type, the per-atom shell counts;
    // loc and nprim are the running function and primitive counts.
    void (*line)(int32_t iz, double* cs, double* cp, double* cd, double* cf, int32_t& ovfsh, int32_t& ovfpr,
                 int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf, const int32_t* maxf,
                 int32_t& loc, int32_t& nprim, int32_t* ns) = nullptr;
    // Core removal and the potential records of atoms nskip+1 .. NAT.
    void (*mmpcor)(int32_t nskip) = nullptr;
    // Adds the model potentials and core projectors to record 11, written back with length lq.
    void (*oneei)(int64_t lq) = nullptr;
    // Adds this process's share of the MCP gradient for the packed total density da to eg;
    // print writes a gradient table in the debug print.
    void (*grad)(double* eg, const double* da, void (*print)(const double*, int32_t)) = nullptr;
};
inline McpSteps MCP_STEPS;

}  // namespace korvid
