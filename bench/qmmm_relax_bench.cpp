// The MM relaxation of a QM/MM step timed: sets up the model of a $FELXYZ/$FELKEY deck (its
// parameter file beside it; the fixed atoms made inactive by the deck), relaxes the active atoms
// once (untimed) as the previous step would have, moves every fixed atom by 0.05 A along x as a
// QM step would, writes that start to START (x y z a line), then relaxes REPEATS times from it
// with the given preconditioner and prints the least wall seconds of one relaxation (the machine
// is shared), the start and relaxed energies and the minimiser's end; its table is on stdout.
//   qmmm_relax_bench DECK REPEATS METHOD GRDMIN START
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
    if (argc < 6) {
        std::fprintf(stderr, "usage: qmmm_relax_bench DECK REPEATS METHOD GRDMIN START\n");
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
    const std::string method = argv[3];
    const double grdmin = std::atof(argv[4]);
    {
        MINIMA = Minima{};
        LINMIN = Linmin{};
        MINIMA.iprint = 0;
        std::string mode = "dtncg", m = "iccg";
        double qm = 0;
        tnewtx(mode, m, grdmin, qm);
    }
    for (int i = 1; i <= ATOMST.n; ++i)
        if (!USAGE.use[size_t(i)]) ATOMST.x[size_t(i)] += 0.05;
    {
        FILE* out = std::fopen(argv[5], "w");
        for (int i = 1; i <= ATOMST.n; ++i)
            std::fprintf(out, "%.12f %.12f %.12f\n", ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]);
        std::fclose(out);
    }
    const auto x0 = ATOMST.x, y0 = ATOMST.y, z0 = ATOMST.z;
    double e0 = 0, e = 0, best = 1e30;
    std::vector<double> g;
    gradient(e0, g);
    for (int r = 0; r < repeats; ++r) {
        ATOMST.x = x0, ATOMST.y = y0, ATOMST.z = z0;
        MINIMA = Minima{};
        LINMIN = Linmin{};
        MINIMA.iprint = r == 0 ? 1 : 0;
        std::string mode = "dtncg", m = method;
        double qm = 0;
        const auto t0 = std::chrono::steady_clock::now();
        tnewtx(mode, m, grdmin, qm);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        e = qm / 0.0015936013717720609;
    }
    std::printf("BENCH atoms %d active %d start %.6f relaxed %.6f status %s seconds %.6f\n", ATOMST.n, USAGE.nuse, e0, e,
                tncg_status().c_str(), best);
    return 0;
}
