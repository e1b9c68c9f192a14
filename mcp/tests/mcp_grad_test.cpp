// The size limits of the MCP gradient: each count beyond its limit stops the run with its line,
// the first limit in the order core orbitals, basis functions, valence shells, atoms.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/mmp2.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "mcp/mcp.h"

namespace korvid {
namespace {

void no_print(const double*, int32_t) {}

struct Limits {
    int ncorb, nbf, nshell;
    const char* line;
};

TEST(McpGradientDeath, CountsOverTheirLimits) {
    const Limits cases[] = {
        {901, 10, 4, "# OF CORE ORBITALS +901 +IS OVER MXCO= +900"},
        // Both too large: the core-orbital count is the one reported.
        {901, 901, 4, "# OF CORE ORBITALS +901 +IS OVER MXCO= +900"},
        {900, 901, 4, "# OF BASIS FUNCTIONS +901 +IS OVER MXVO= +900"},
        {5, 900, 1001, "# OF VALENCE SHELLS +1001 +IS OVER MXCS= +1000"},
    };
    for (const Limits& c : cases) {
        INFOA.nat = 1;
        INFOA.num = c.nbf;
        NSHEL.nshell = c.nshell;
        MMP2.cnone[1] = 0;
        MMP2.ncsh[1] = 1;
        MMP2.csloc[1] = 1;
        MMP2.csloc[2] = c.ncorb + 1;
        std::vector<double> eg(3, 0.0), da(1, 0.0);
        set_unit_stream(6, stderr);
        EXPECT_EXIT(mcpgrd(eg.data(), da.data(), no_print), ::testing::ExitedWithCode(911 & 255),
                    std::string("ERROR IN SUB.MCPGRD\n *") + c.line)
            << c.line;
        set_unit_stream(6, stdout);
    }
}

}  // namespace
}  // namespace korvid
