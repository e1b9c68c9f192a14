// Orbital cards of a transition run past 100 orbitals: the cards of orbital j carry j modulo 100,
// so orbital 101 is read from cards numbered 1, and every value lands in its own column.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "spinorbit/transini.h"

namespace korvid {
namespace {

TEST(Trnrdm, OrbitalNumbersWrapAtOneHundred) {
    PAR = Par{};
    IOFILE = Iofile{};
    set_unit_stream(6, stdout);
    // 7 functions: two cards per orbital, the second with two values.
    const int naos = 7, nmos = 103;
    auto value = [](int j, int i) { return j + 0.01 * i; };
    std::string deck = " $VEC1\n";
    for (int j = 1; j <= nmos; ++j)
        for (int k = 1, i = 1; i <= naos; ++k, i += 5) {
            char head[8];
            std::snprintf(head, sizeof head, "%2d%3d", j % 100, k);
            deck += head;
            for (int m = i; m <= std::min(naos, i + 4); ++m) {
                char v[20];
                std::snprintf(v, sizeof v, "%15.8E", value(j, m));
                deck += v;
            }
            deck += "\n";
        }
    deck += " $END\n";
    test::use_deck(deck);
    std::vector<double> v(size_t(naos) * nmos, -1.0);
    trnrdm(IOFILE.ir, IOFILE.iw, Word8(" $VEC1"), naos, nmos, v.data());
    for (int j = 1; j <= nmos; ++j)
        for (int i = 1; i <= naos; ++i)
            EXPECT_DOUBLE_EQ(v[size_t(j - 1) * naos + i - 1], value(j, i)) << "orbital " << j << " function " << i;
}

}  // namespace
}  // namespace korvid
