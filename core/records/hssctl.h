// Hessian controls of a run: the first word is 2 while an analytic Hessian is wanted or computed,
// 1 while a semi-numerical one runs, 0 otherwise (the derivative level the integral and response
// steps see); IHREP (recompute every IHREP points of a search) and HSSEND (a Hessian at the end).
#pragma once
#include <cstdint>

namespace korvid {

struct Hssctl {
    int32_t ihess = 0;
    int32_t ihrep = 0;
    int32_t hssend = 0;
};
inline Hssctl HSSCTL;

}  // namespace korvid
