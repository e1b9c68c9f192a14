// The input phase on the deck in INPUT, then the current molecule dumped: for a fragment run the
// dimer of fragments 1 and 2 that makemol builds from the run's tables (in place of the layer
// loop, after the set-up, with the fragment tables before it), for a plain deck the molecule of
// $DATA. Prints "@TABLE_...", "@ATOM", "@MOL", "@SHELL", "@PRIM" and the one-electron matrices
// ("@S", "@T", "@H") as lines of numbers, then "DONE <rank>".
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/daf.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/energy.h"
#include "core/linalg.h"
#include "core/off_forms.h"
#include "core/records/molecule.h"
#include "fmo/fmo.h"
#include "fmo/fmo_internal.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

using namespace korvid;

namespace {

// The master's dump goes to the file MAKEMOL_DUMP names (the test reads it from there: on a pipe
// shared by every process a long line can be cut by another process's output), else stdout.
std::FILE* dump_stream() {
    static std::FILE* f = [] {
        const char* path = std::getenv("MAKEMOL_DUMP");
        std::FILE* g = path != nullptr && PAR.maswrk ? std::fopen(path, "w") : nullptr;
        return g != nullptr ? g : stdout;
    }();
    return f;
}

void dump() {
    if (PAR.maswrk) {
        for (int a = 1; a <= INFOA.nat; ++a)
            std::fprintf(dump_stream(), "@ATOM %d %.17g %.17g %.17g %.17g\n", a, INFOA.zan[a], INFOA.c[a][0], INFOA.c[a][1],
                        INFOA.c[a][2]);
        std::fprintf(dump_stream(), "@MOL %d %d %d %d %d %d %.17g\n", INFOA.nat, INFOA.ich, INFOA.mul, INFOA.ne, INFOA.na, INFOA.nb,
                    nuclear_repulsion(INFOA.nat, &INFOA.zan[1], &INFOA.c[1]));
        for (int s = 1; s <= NSHEL.nshell; ++s) {
            std::fprintf(dump_stream(), "@SHELL %d %d %d %d %d %d %d %d\n", s, NSHEL.katom[s], NSHEL.ktype[s], NSHEL.kng[s],
                        NSHEL.kmin[s], NSHEL.kmax[s], NSHEL.kstart[s], NSHEL.kloc[s]);
            for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p)
                std::fprintf(dump_stream(), "@PRIM %d %.17g %.17g %.17g %.17g\n", p, NSHEL.ex[p], NSHEL.cs[p], NSHEL.cp[p], NSHEL.cd[p]);
        }
    }
    const int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
    const size_t len = static_cast<size_t>(l2);
    std::vector<double> h(len), s(len), t(len);
    one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2);
    if (PAR.maswrk) {
        for (auto [name, m] : {std::pair{"S", &s}, std::pair{"T", &t}, std::pair{"H", &h}}) {
            std::fprintf(dump_stream(), "@%s %lld", name, static_cast<long long>(n));
            for (double x : *m) std::fprintf(dump_stream(), " %.17g", x);
            std::fprintf(dump_stream(), "\n");
        }
    }
}

// The fragment slot table and the basis size of each fragment, as "@TABLE NAME values".
void dump_tables() {
    if (!PAR.maswrk) return;
    const int nf = FMOINF.nfg, nslot = FMOINF.natfmo + FMOINF.nbdfmo;
    auto ints = [](const char* name, const int32_t* v, int n) {
        std::fprintf(dump_stream(), "@TABLE_%s", name);
        for (int i = 0; i < n; ++i) std::fprintf(dump_stream(), " %d", v[i]);
        std::fprintf(dump_stream(), "\n");
    };
    ints("LATFRG", fmo_i(FMO_LATFRG), nf);
    ints("LEXFRG", fmo_i(FMO_LEXFRG), nf);
    ints("NATFRG", fmo_i(FMO_NATFRG), nf);
    ints("NOWFRG", fmo_i(FMO_NOWFRG), nf);
    ints("NAOFRG", fmo_i(FMO_NAOFRG), nf);
    ints("IATSLT", fmo_i(FMO_IATSLT), nslot);
    ints("IFSFMO", fmo_i(FMO_IFSFMO), nslot);
    std::fprintf(dump_stream(), "@TABLE_ZANSLT");
    for (int i = 0; i < nslot; ++i) std::fprintf(dump_stream(), " %.17g", fmo_d(FMO_ZANSLT)[i]);
    std::fprintf(dump_stream(), "\n");
}

}  // namespace

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    const int64_t l0 = deck_prog::input();
    if (fmo_fragment_count() != 0) {
        FMO_STEPS.layers = [] {
            FMORUN.ilayer = 1;
            FMORUN.ifrun = 1, FMORUN.jfrun = 2, FMORUN.kfrun = 0;
            FMORUN.istepf = 4;
            dump_tables();
            makemol(1, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1);
            dump();
        };
        fmox(0);
    } else {
        dump();
    }
    // The master's long dump lines go out whole before any other process writes its DONE line: a
    // line longer than a pipe's atomic write could otherwise be split by it.
    std::fflush(dump_stream());
    std::fflush(stdout);
    pxj_sync(1);
    std::printf("DONE %d\n", PAR.me);
    std::fflush(stdout);
    return deck_prog::end(l0);
}
