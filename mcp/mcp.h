// Model core potentials: the MCP lines of $DATA, the $MCP group, the core removal and the
// model-potential and core-projector one-electron integrals.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace korvid {

// Points the steps of core/mcp_steps.h at this area's routines.
void mcp_install_hooks();

// The argument record of the built-in library and of every data routine. Texts are 20
// characters, blank-padded. Capacities are what every caller provides.
struct McpArgs {
    int32_t mode = 0;   // 0 valence basis (fills vlabel .. coef, ncore); nonzero potential and core shells
    int32_t iz = 0;     // atomic number
    int32_t icode = 0;  // requested data-set code
    std::string vlabel = std::string(20, ' ');                // label of the valence shells ("2S/2P")
    std::array<std::string, 5> defcon{};                      // default contraction of each valence shell
    int32_t nshl = 0;                                         // valence shells (mode 0) or core shells
    std::array<int32_t, 16> ityp{};                           // 1 S, 2 P, 3 D, 4 F
    std::array<int32_t, 16> nprm{};                           // primitives of each shell
    std::array<double, 320> expn{};                           // exponents, shell after shell
    std::array<double, 320> coef{};                           // raw coefficients, same order
    double ncore = 0;                                         // core electrons the set replaces
    int32_t nmp0 = 0, nmp1 = 0;                               // terms of the first (N=0) and second (N=1) set
    std::array<double, 10> mpa0{}, mpz0{}, mpa1{}, mpz1{};    // coefficients and exponents of the terms
    std::array<double, 16> bcore{};                           // projection constant of each core shell
    std::array<int32_t, 10> icodes{};                         // codes the element holds, then zeros
    int32_t istat = 0;  // 0 served, 1 no data for this Z, 2 the element does not hold icode
    McpArgs() { defcon.fill(std::string(20, ' ')); }
};

// The library entry: the data routine of the atomic number's range fills the record.
void mcplib(McpArgs& a);
// The data routines of the ranges (called by mcplib).
void mg0310(McpArgs& a);
void mg1118(McpArgs& a);
void mg1936(McpArgs& a);
void mg3754(McpArgs& a);
void mg5586(McpArgs& a);
void tm2130(McpArgs& a);
void tm3948(McpArgs& a);
void tm7180(McpArgs& a);
void la5770(McpArgs& a);

// The MCP line of atom NAT under PP=MCP: the data-set code into MMPDOC and, for a built-in
// set, its contracted valence shells into the shell table (arguments as McpSteps::line).
void mmpinp(int32_t iz, double* cs, double* cp, double* cd, double* cf, int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp,
            const int32_t* nangm, const int32_t* nbfs, const int32_t* minf, const int32_t* maxf, int32_t& loc,
            int32_t& nprim, int32_t* ns);
// The 20 digits of a contraction string for a shell of nprm primitives (functions up to the
// first zero): 0 matched, 1 a character outside 0-9 and A, 2 the digits miss nprm (also when read
// with the first two digits as one number).
int mcp_contraction(const std::string& s, int nprm, int* digits);
// The information listing of atom NAT and its one-primitive placeholder shell.
void mmpinf(int32_t iz, double* cs, int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, int32_t& loc, int32_t& nprim,
            int32_t* ns);

// The model potential and core shells of atom iatom from the $MCP group (deck or external
// file) into the potential half of the record (nshl .. bcore, ncore).
void mmpred(int32_t iatom, McpArgs& a);

// Core removal of atoms nskip+1 .. NAT: MMP1, MMP2, ECP2, the charges and electron counts,
// the nuclear repulsion and the tables.
void mmpcor(int32_t nskip);
// Normalises the primitives i1..i2 (1-based) of one core shell in place; noprim / nocon skip
// the primitive / contraction step when 1.
void mmpnor(int32_t iz, int32_t shell, int32_t noprim, int32_t nocon, int32_t i1, int32_t i2, const double* ex,
            double* cs, double* cp, double* cd, double* cf);

// The model-potential matrix into h (packed, N(N+1)/2, zeroed here); record 11 + h into w and
// back to record 11 with length lq.
void mcpint(double* h, double* w, int64_t lq);
// The core-projector matrix into h, likewise; smp holds mpsiz x N overlaps of the core
// components with the basis functions; l1 is set to N.
void mcppro(double* h, double* w, double* smp, int64_t lq, int32_t mpsiz, int32_t& l1);
// The model-potential matrix alone (no record), packed, over the current shell table and MMP1.
void mcp_potential_matrix(double* h);
// The overlaps of the basis functions with the core components (mpsiz rows, N columns) and the
// projector matrix formed from them (packed into h, added to what it holds).
void mcp_core_overlaps(double* smp, int32_t mpsiz, int32_t n);
void mcp_projector_matrix(double* h, const double* smp, int32_t mpsiz, int32_t n);
// The MCP part of the nuclear gradient for the packed total density da: this process's share
// (1/P of the total) is added to eg (3 per atom); print writes a gradient table (debug runs).
void mcpgrd(double* eg, const double* da, void (*print)(const double*, int32_t));
// The one-electron step of oneei: records 76 and 77 cleared, mcpint, mcppro.
void mcp_oneei(int64_t lq);

}  // namespace korvid
