// The gradient of a step on a cut chain. The SCF makes the energy of the whole chain stationary
// with the fragment's density frozen (its Fock matrix holds the attraction to the fragment's
// nuclei and the two-electron field of the frozen density), so the gradient of the current atoms
// is that of the whole chain's energy with the fragment's density coefficients and nuclei held:
// the ordinary terms of the current density, plus those the fragment adds. Each added term is
// the extended one (the fragment's atoms, functions and frozen density rows appended) less the
// ordinary one, taken at the current atoms; the frozen density takes no overlap term, its
// coefficients being held.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "elongation/elg_internal.h"
#include "input/efield.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The one-electron terms of density d over the live tables (Hellmann-Feynman, kinetic and
// attraction, applied field), this process's share, 3 per live atom.
std::vector<double> one_electron_terms(const double* d) {
    const int n = 3 * INFOA.nat;
    std::fill(GRAD.de.begin(), GRAD.de.begin() + n, 0.0);
    helfey(d);
    tvder(d);
    if (EFLDC.ifield != 0) efld2(d);
    return std::vector<double>(GRAD.de.begin(), GRAD.de.begin() + n);
}

}  // namespace

void cut_gradient() {
    CutChain& c = CUT_CHAIN;
    if (!c.on) return;
    const int nat = INFOA.nat, n0 = c.nold;
    const int64_t l2 = int64_t(n0) * (n0 + 1) / 2;
    // The total density (UHF, ROHF: alpha + beta, and the spin density alpha - beta for the exchange),
    // current and extended.
    std::vector<double> d(static_cast<size_t>(l2)), db;
    daread(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 16, 0);
    const std::vector<double> da = d;
    std::vector<double> dx = dencut(c, d.data()), dsx;
    if (c.uhf) {
        db.resize(static_cast<size_t>(l2));
        daread(IOFILE.idaf, IOFILE.dir(), db.data(), l2, 20, 0);
        const std::vector<double> dxb = dencut(c, db.data(), c.dcutb);
        dsx = dx;
        for (size_t k = 0; k < dx.size(); ++k) dx[k] += dxb[k], dsx[k] -= dxb[k];
        for (int64_t k = 0; k < l2; ++k) d[size_t(k)] += db[size_t(k)];
    }
    const auto saved = GRAD.de;
    std::vector<double> add(3 * size_t(nat), 0.0);
    // The added terms come whole, over every quartet and pair, whatever the point group: the
    // ordinary gradient is complete by now.
    const int32_t nt = SYMTRY.nt;
    SYMTRY.nt = 1;
    {
        const std::vector<double> cur = one_electron_terms(d.data());
        std::vector<double> ext;
        {
            ExtendedCounts e(c);
            ext = one_electron_terms(dx.data());
        }
        for (int k = 0; k < 3 * nat; ++k) add[size_t(k)] = ext[size_t(k)] - cur[size_t(k)];
        if (PAR.goparr()) pxj_gsumf(2177, add.data(), 3 * nat);
    }
    GRAD.de = saved;
    // The current nuclei with the fragment's.
    for (int a = 1; a <= nat; ++a)
        for (int b = nat + 1; b <= c.natx; ++b) {
            double r[3], r2 = 0;
            for (int k = 0; k < 3; ++k) r[k] = INFOA.c[a][k] - INFOA.c[b][k], r2 += r[k] * r[k];
            const double f = -INFOA.zan[a] * INFOA.zan[b] / (r2 * std::sqrt(r2));
            for (int k = 0; k < 3; ++k) add[size_t(3 * (a - 1) + k)] += f * r[k];
        }
    // The two-electron terms: the quartets with a fragment shell, which are numbered last.
    {
        std::vector<double> g2(3 * size_t(c.natx), 0.0);
        ExtendedCounts e(c);
        jkder_from_shell(dx.data(), c.uhf ? dsx.data() : nullptr, c.nshx - c.nshc + 1, g2.data());
        for (int k = 0; k < 3 * nat; ++k) add[size_t(k)] += g2[size_t(k)];
    }
    SYMTRY.nt = nt;
    for (int k = 0; k < 3 * nat; ++k) FUNCT.de[size_t(k) + 1] += add[size_t(k)];
    dawrit(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], 3 * nat, 3, 0);
    // The energy that goes with this gradient, for the search: the whole chain's.
    FUNCT.e = c.uhf ? encut2(c, da.data(), db.data()) : encut1(c, da.data());
}

}  // namespace korvid
