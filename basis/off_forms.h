// Basis families that are not built yet. Each stops the run with a message naming itself.
#pragma once
#include <cstdint>

namespace korvid {

void hwbas(const int32_t& level, const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, int32_t& ovfsh,
           int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
           const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns);
}  // namespace korvid
