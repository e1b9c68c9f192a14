// The molecular-mechanics energy and gradient timed: sets up the model of a $FELXYZ/$FELKEY
// deck (its parameter file beside it), then evaluates the energy and the gradient REPEATS times
// each and prints the least wall seconds of one evaluation (the machine is shared; the least is
// the one least disturbed) and the energies (non-bonded, then multipoles and polarization, then
// the implicit solvation).
//   mm_nonbonded_bench DECK REPEATS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/cardio.h"
#include "mm/mm.h"

using namespace korvid;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mm_nonbonded_bench DECK REPEATS [DUMP]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    setenv("INPUT", argv[1], 1);
    bind_card_text(5, text.str());
    feldin(5, 6);
    unbind_card_text(5);
    const int repeats = std::atoi(argv[2]);
    using clock = std::chrono::steady_clock;
    double e = 0, eg = 0, te = 1e30, tg = 1e30;
    std::vector<double> g;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = clock::now();
        e = energy();
        const auto t1 = clock::now();
        gradient(eg, g);
        const auto t2 = clock::now();
        te = std::min(te, std::chrono::duration<double>(t1 - t0).count());
        tg = std::min(tg, std::chrono::duration<double>(t2 - t1).count());
    }
    std::printf("BENCH atoms %d energy %.6f vdw %.6f charge %.6f energy_s %.6f gradient_s %.6f mpole %.6f polar %.6f solv %.6f\n",
                ATOMST.n, e, ENERGI.e[12] + ENERGI.e[13], ENERGI.e[14], te, tg, ENERGI.e[17], ENERGI.e[18], ENERGI.e[20]);
    // Every digit of the energy and gradient, to show that a faster version gives the same doubles.
    if (argc > 3) {
        FILE* f = std::fopen(argv[3], "w");
        if (!f) return 2;
        std::fprintf(f, "%.17g\n", eg);
        for (double v : g) std::fprintf(f, "%.17g\n", v);
        std::fclose(f);
    }
    return 0;
}
