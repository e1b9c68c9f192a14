// A run of korvid's input phase and RUNTYP=TDHF on the deck in INPUT (the driver as the program
// calls it), then the unrounded tensors of the passes that ran, one write per process:
// "ALPHA m" with alpha(k,i) of first-order pass m (k fastest), "BETA m" with beta(i; pair p) of
// second-order pass m (i fastest), "BETANI m" with the 27 non-iterative components (i + 3j + 9k)
// of static, SHG, EOPE and OR, "ITER m" with the iteration counts of the three directions of
// first-order pass m and of the pairs of second-order pass m, "GAMMA m" with the average and the components of THG,
// EFISH, IDRI, OKE and static (all from the master), and "DONE <rank>" from every process.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/files.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/input.h"
#include "integrals/integrals.h"
#include "response/tdhf.h"
#include "response/tdhf_internal.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

void numbers(std::string& out, const char* tag, int m, const double* v, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %d", tag, m);
    out += buf;
    for (int k = 0; k < n; ++k) {
        std::snprintf(buf, sizeof buf, " %.12e", v[k]);
        out += buf;
    }
    out += "\n";
}

}  // namespace

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    const int64_t l0 = deck_prog::input();
    tdhfx();
    // The tensors once, from the master: the lines of several processes must not cut into each
    // other.
    std::string out;
    if (PAR.maswrk)
        for (int m = 0; m < 4; ++m) numbers(out, "ALPHA", m, &TDRES.alpha[m][0][0], 9);
    for (int m = 0; m < 4 && PAR.maswrk; ++m) {
        double b[27];
        for (int p = 0; p < 9; ++p)
            for (int i = 0; i < 3; ++i) b[3 * p + i] = TDRES.beta[m][i][p];
        numbers(out, "BETA", m, b, 27);
    }
    for (int m = 0; m < 4 && PAR.maswrk; ++m) numbers(out, "BETANI", m, TDRES.beta_ni[m], 27);
    for (int m = 0; m < 4 && PAR.maswrk; ++m) {
        double it[12];
        for (int i = 0; i < 3; ++i) it[i] = TDRES.alpha_iter[m][i];
        for (int p = 0; p < 9; ++p) it[3 + p] = TDRES.beta_iter[m][p];
        numbers(out, "ITER", m, it, 12);
    }
    for (int m = 0; m < 5 && PAR.maswrk; ++m) {
        double g[16];
        g[0] = TDRES.gamma_avg[m];
        for (int c = 0; c < 15; ++c) g[c + 1] = TDRES.gamma[m][c];
        numbers(out, "GAMMA", m, g, 16);
    }
    out += "DONE " + std::to_string(PAR.me) + "\n";
    std::fflush(stdout);
    if (::write(1, out.data(), out.size()) < 0) std::perror("write");
    return deck_prog::end(l0);
}
