/*
 * Stores this area's routines in the MCP_STEPS table, where the line step is a small switch
 * between the information listing and the data-set path.
 */
#include "core/mcp_steps.h"
#include "core/records/contrl.h"
#include "mcp/mcp.h"

namespace korvid {

namespace {

void mcp_line(int32_t iz, double* cs, double* cp, double* cd, double* cf, int32_t& ovfsh, int32_t& ovfpr,
              int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf, const int32_t* maxf,
              int32_t& loc, int32_t& nprim, int32_t* ns) {
    // Only code 6 takes the listing, which needs neither the P, D and F coefficients nor the
    // angular tables.
    if (CTLOPT.ecpcod == 6) mmpinf(iz, cs, ovfsh, ovfpr, ityp, loc, nprim, ns);
    else mmpinp(iz, cs, cp, cd, cf, ovfsh, ovfpr, ityp, nangm, nbfs, minf, maxf, loc, nprim, ns);
}

}  // namespace

void mcp_install_hooks() {
    MCP_STEPS.line = mcp_line;
    MCP_STEPS.mmpcor = mmpcor;
    MCP_STEPS.oneei = mcp_oneei;
    MCP_STEPS.grad = mcpgrd;
}

}  // namespace korvid
