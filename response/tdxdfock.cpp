// Nuclear derivatives of the Fock-like perturbation operators of the extended response package:
// the two-electron derivative terms of given densities, and the field operators of the mixed
// electric-nuclear response (the dipole-integral derivatives plus the two-electron derivative
// terms of the first-order field densities).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/records/molecule.h"
#include "derivatives/anahess.h"
#include "response/tdxstore.h"

namespace korvid {

void getdjka(const double* d, double* g, int m) {
    lwrite(IOFILE.iw, "module TDHFX");
    lwrite(IOFILE.iw, lformat({"GetDJKa:", m}));
    const int nao = VEP.nao, nx = VEP.ncart, nc = VEP.ncoord;
    const int64_t nn = int64_t(nao) * nao;
    const std::array<int32_t, 8> saved = HSSPAR.sw;
    HSSPAR.sw = {0, 1, 0, 0, 0, 1, 0, 0};
    std::vector<double> block(static_cast<size_t>(nn * nx * m), 0.0);
    dderjkvepx(d, block.data(), nao, nx, m, 1);
    HSSPAR.sw = saved;
    const bool modes = igetvep(4) != 0;
    std::vector<double> l;
    if (modes) {
        l.assign(static_cast<size_t>(nx) * nc, 0.0);
        if (getfnm(nullptr, 0, l.data(), 1) == 0) abrtx("GETDJKA:1");
    }
    dxtoda(modes ? l.data() : nullptr, modes ? 1 : 0, block.data(), g, int(nn), nx, nc, m);
}

void makefffa(double w) {
    const int nao = VEP.nao, nmo = VEP.nmo, ndir = VEP.ndir, nc = VEP.ncoord;
    const int64_t nn = int64_t(nao) * nao;
    if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    if (gethfa(nullptr, 0) == 0) makehfa();
    std::vector<double> df(static_cast<size_t>(nn * ndir));
    if (getgudef(w, nullptr, 0, nullptr, 0, df.data(), 1, nullptr, 0, nmo, nao, ndir) == 0) abrtx("MAKEFFFA:1");
    std::vector<double> g(static_cast<size_t>(nn * ndir * nc)), h(g.size());
    getdjka(df.data(), g.data(), ndir);
    if (gethfa(h.data(), 1) == 0) abrtx("MAKEFFFA:2");
    for (size_t k = 0; k < g.size(); ++k) g[k] += h[k];
    setfffa(w, g.data(), nao, ndir, nc);
}

}  // namespace korvid
