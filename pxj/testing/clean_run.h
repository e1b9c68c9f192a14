// The checks a test makes of a run of one of the programs built on core/tests/pxj_prog.h: the
// launcher returned 0, no process printed a FAIL line, and every rank printed its "DONE <rank>".
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/launch.h"

namespace korvid::testing {

// EXPECT_TRUE(ran_clean(r, np)): on failure, the first fault and all the run printed.
inline ::testing::AssertionResult ran_clean(const LaunchResult& r, int np) {
    if (r.status != 0) return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out;
    if (r.out.find("FAIL") != std::string::npos) return ::testing::AssertionFailure() << "a FAIL line\n" << r.out;
    for (int k = 0; k < np; ++k)
        if (r.out.find("DONE " + std::to_string(k) + "\n") == std::string::npos)
            return ::testing::AssertionFailure() << "no DONE line of rank " << k << "\n" << r.out;
    return ::testing::AssertionSuccess();
}

}  // namespace korvid::testing
