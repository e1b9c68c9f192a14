// The start, the checks and the end that the test programs run under pxjkick share: each process
// prints "FAIL rank <me>: <what>" for a broken expectation and "DONE <me>" when it has got to the
// end, which the driving test looks for on every rank.
#pragma once

#include <cstdio>
#include <string>

#include "pxj/pxj.h"

namespace korvid::pxj_prog {

inline int np = 1, me = 0;

inline void check(bool ok, const std::string& what) {
    if (!ok) std::printf("FAIL rank %d: %s\n", me, what.c_str());
}

// Starts the process layer and takes the process count and this process's rank into np and me.
inline void begin(int argc, char** argv) {
    pxj_pbeg(argc, argv);
    pxj_nproc(np, me);
}

// Reports this process done and ends the process layer; main returns what it returns.
inline int done() {
    std::printf("DONE %d\n", me);
    std::fflush(stdout);
    pxj_pend(0);
    return 0;
}

}  // namespace korvid::pxj_prog
