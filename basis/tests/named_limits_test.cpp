// The shell and primitive limits of the table, reached inside one atom of each named family.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "basis/tests/named_harness.h"

namespace korvid::basis_test {
namespace {

TEST(NamedLimits, OverflowFlagsStopTheAppend) {
    struct Row {
        const char* family;
        std::function<void(NamedCaller&)> call;
    };
    const Row rows[] = {{"DZV", [](NamedCaller& c) { c.dzv(6); }},
                        {"TZV", [](NamedCaller& c) { c.tzv(6); }},
                        {"G3L", [](NamedCaller& c) { c.g3l(6, 1); }},
                        {"APC4", [](NamedCaller& c) { c.pcn(6, 14); }}};
    std::FILE* quiet = std::fopen("/dev/null", "w");
    set_unit_stream(6, quiet);
    for (const Row& r : rows) {
        // two shells short of the shell limit: the third shell raises the flag and ends the call
        NamedCaller s;
        NSHEL.nshell = MXSH - 2;
        r.call(s);
        EXPECT_EQ(s.ovfsh, 1) << r.family;
        EXPECT_EQ(s.ovfpr, 0) << r.family;
        EXPECT_EQ(NSHEL.nshell, MXSH + 1) << r.family;
        EXPECT_EQ(s.ns[0], 2) << r.family;
        // ten primitives short of the primitive limit
        NamedCaller p;
        p.nprim = MXGTOT - 10;
        r.call(p);
        EXPECT_EQ(p.ovfpr, 1) << r.family;
        EXPECT_EQ(p.ovfsh, 0) << r.family;
        EXPECT_GT(p.nprim, MXGTOT) << r.family;
    }
    set_unit_stream(6, stdout);
    std::fclose(quiet);
}

}  // namespace
}  // namespace korvid::basis_test
