/*
 * Turns the molecular grid that dftset leaves in DFT_GRID into a flat list of weighted points,
 * evaluates basis functions on that list, and moves lists or whole grids to and from DFTGRID.
 * Listing and the weight-gradient walk rebuild the grid alike and apply the same cut-off in the
 * same order, so position i means the same point in both. A saved grid travels with a header
 * describing the run; reading compares it, and a kept copy tells whether the grid in memory still
 * matches. The file routines set the global PAR.dskwrk while the file is open and put it back
 * after closing.
 */
#include "dft/gridlist.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/dftgrad.h"
#include "dft/grid.h"
#include "dft/gridao.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr int kGridUnit = 22;

// The max calls keep the divisor nonzero when a grid size is 0. With 3 atoms, 302 angular and 96
// radial points, n is 86976 and the cut-off about 1.15e-13.
double list_cut() {
    const double n = double(INFOA.nat) * std::max(1, DFGRID.nang[1]) * std::max(1, DFGRID.nrad);
    return 1.0e-8 / n;
}

// The whole grid in the order of the walk, built by this process alone.
void whole_grid() {
    // PAR is global, so the real process count and rank must be back before any later parallel
    // call.
    const int32_t nproc = PAR.nproc, me = PAR.me;
    PAR.nproc = 1, PAR.me = 0;
    dftset(0, false, false);
    PAR.nproc = nproc, PAR.me = me;
}

[[noreturn]] void stop(const char* text) {
    lwrite(IOFILE.iw, text);
    abrt();
}

// Opens DFTGRID with every process on its own copy; the caller restores the flag.
int32_t open_own(int lu) {
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqopn(lu, "DFTGRID", "UNKNOWN", false, "UNFORMATTED");
    return keep;
}

// Point p of the batch and function mu start at chi[(p * l1 + mu) * ns]: with l1 = 10 and ns = 4,
// p = 2 and mu = 3 start at 92. k1 is 1-based, so k1 = 5 reads from xyz + 12. aomax covers this
// batch only.
void ao_list(int64_t k1, int64_t k2, const double* xyz, double* chi, double* aomax, int l1, int order) {
    const int n = int(k2 - k1 + 1), ns = order == 1 ? 4 : 10;
    std::vector<double> px(n), py(n), pz(n);
    for (int p = 0; p < n; ++p) {
        const double* q = xyz + 3 * (k1 - 1 + p);
        px[p] = q[0], py[p] = q[1], pz[p] = q[2];
    }
    AoBlock b;
    // 2.30258 is ln 10: it turns itol powers of ten into an exponent of e, so itol = 20 gives
    // 46.05.
    ao_on_points(px.data(), py.data(), pz.data(), n, order, 2.30258 * OUTPUT.itol, b);
    // Second derivatives in the order xx, yy, zz, xy, yz, xz.
    static const int slot[10] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8};
    for (int mu = 0; mu < l1; ++mu) aomax[mu] = 0;
    for (int p = 0; p < n; ++p)
        for (int mu = 0; mu < l1; ++mu) {
            double* c = chi + (size_t(p) * l1 + mu) * ns;
            // Functions from b.nbf up to l1 are filled with zeros, so chi has no unset entries.
            // The slot table matters for order 2 only, where the block's last two components are
            // swapped; its first four entries map to themselves.
            for (int s = 0; s < ns; ++s) c[s] = mu < b.nbf ? b.at(slot[s], mu)[p] : 0.0;
            aomax[mu] = std::max(aomax[mu], std::abs(c[0]));
        }
}

}  // namespace

// Mode 0 never touches xyz, w or iatm, so a caller can count first and then size the arrays. When
// listing, npts doubles as the write position.
void mgrdmng(double* xyz, double* w, int32_t* iatm, int64_t& npts, int mode) {
    // The cut-off counts the angular points of the grid being built, which the build sets: taken
    // before it, a count and a listing after a change of grid sizes would disagree.
    npts = 0;
    if (mode == 0) {
        // This process's share of the points, summed.
        dftset(0, false, false);
        const double cut = list_cut();
        const MolGrid& g = DFT_GRID;
        int32_t n = 0;
        for (int64_t b = 0; b < g.nblock(); ++b) {
            // Only blocks owned by this process count; otherwise the sum over processes would
            // count points repeatedly.
            if (g.bown[b] != PAR.me) continue;
            for (int64_t k = g.bstart[b]; k < g.bstart[b + 1]; ++k) n += g.w[k] * g.fac[g.atom[k]] >= cut;
        }
        if (PAR.goparr()) pxj_gsumi(2320, &n, 1);
        npts = n;
        return;
    }
    whole_grid();
    const double cut = list_cut();
    const MolGrid& g = DFT_GRID;
    for (size_t k = 0; k < g.w.size(); ++k) {
        const double t = g.w[k] * g.fac[g.atom[k]];
        if (t < cut) continue;
        xyz[3 * npts] = g.x[k], xyz[3 * npts + 1] = g.y[k], xyz[3 * npts + 2] = g.z[k];
        w[npts] = t;
        iatm[npts] = g.atom[k];
        ++npts;
    }
}

void grdwt(int lu, const double* xyz, const double* w, const int32_t* iatm, int64_t npts) {
    const int32_t keep = open_own(lu);
    const int32_t n = int32_t(npts);
    // The count is written even for an empty list, so that reading one back succeeds with npts =
    // 0.
    sqwrit_parts(lu, {{&n, 4}});
    if (n > 0) {
        sqwrit_parts(lu, {{xyz, 24 * npts}});
        sqwrit_parts(lu, {{w, 8 * npts}});
        sqwrit_parts(lu, {{iatm, 4 * npts}});
    }
    seqclo(lu, "KEEP");
    PAR.dskwrk = keep;
}

// xyz and w must already have room for the stored count, which is not checked against their size.
// npts is set only after a successful read.
void grdrd(int lu, double* xyz, double* w, int32_t* iatm, int64_t& npts, int needatm) {
    const int32_t keep = open_own(lu);
    int32_t n = 0;
    bool ok = sqread_parts(lu, {{&n, 4}}) && n >= 0;
    if (ok && n > 0) {
        ok = sqread_parts(lu, {{xyz, 24 * int64_t(n)}}) && sqread_parts(lu, {{w, 8 * int64_t(n)}});
        // IATM is the last record, so leaving it unread disturbs no other read.
        if (ok && needatm > 0) ok = sqread_parts(lu, {{iatm, 4 * int64_t(n)}});
    }
    seqclo(lu, "KEEP");
    PAR.dskwrk = keep;
    if (!ok) stop("DFTGRID DOES NOT HOLD A GRID POINT LIST.");
    npts = n;
}

void grdgao(int64_t k1, int64_t k2, const double* xyz, double* chi, double* aomax, int l1) {
    ao_list(k1, k2, xyz, chi, aomax, l1, 1);
}

void grdggao(int64_t k1, int64_t k2, const double* xyz, double* chi, double* aomax, int l1) {
    ao_list(k1, k2, xyz, chi, aomax, l1, 2);
}

// rho and fac are indexed by list position, not grid index. Every process walks the whole list and
// adds the full term, so summing the result over processes would multiply it. sum and nwalk start
// from zero, while FUNCT.de is added to.
void wgtgrad(double& sum, const double* rho, const double* fac, int64_t& nwalk) {
    const int nat = INFOA.nat;
    whole_grid();
    const double cut = list_cut();
    const double dcut = SCFOPT.conv / (double(nat) * std::max(1, DFGRID.nang[1]) * std::max(1, DFGRID.nrad));
    const MolGrid& g = DFT_GRID;
    sum = 0;
    nwalk = 0;
    std::vector<double> dw;
    for (size_t k = 0; k < g.w.size(); ++k) {
        if (g.w[k] * g.fac[g.atom[k]] < cut) continue;
        // The position advances before the rho test, so a skipped point still uses up its entry.
        // If grid point 1 falls below the cut-off, grid point 2 reads rho[1].
        const int64_t i = nwalk++;
        if (rho[i] < dcut) continue;
        const double p[3] = {g.x[k], g.y[k], g.z[k]};
        becke_weight_gradient(p, g.atom[k], g.wq[k], dw);
        const double r = g.facr[g.atom[k]];
        for (int c = 0; c < 3 * nat; ++c) FUNCT.de[c + 1] += r * fac[i] * dw[c];
        sum += 2 * r * g.w[k] * rho[i];
    }
}

namespace {
constexpr double kGridTag = 2113.0;  // marks a saved grid (the point list starts with a 4-byte count)
// Entries 1 and 2 must stay the point and block counts, because dftgrid_read takes its array sizes
// from them and compares from entry 3 on. Three atoms give 9 + 9 = 18 values.
std::vector<double> grid_header() {
    const MolGrid& g = DFT_GRID;
    std::vector<double> h = {kGridTag,           double(g.w.size()),  double(g.nblock()), double(INFOA.nat),
                             double(DFGRID.nrad), double(DFGRID.nang[1]), double(PAR.nproc), double(PAR.me),
                             double(PAR.ibtyp)};
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int k = 0; k < 3; ++k) h.push_back(INFOA.c[a][k]);
    return h;
}
// The header of the grid DFT_GRID holds when its saved flag is set.
std::vector<double> g_saved_header;
}  // namespace

bool grid_kept_for_gradient() {
    const Word8& r = RUNOPT.runtyp;
    const bool nder = r == "GRADIENT" || r == "OPTIMIZE" || r == "OPTFMO" || r == "SADPOINT" || r == "MEX" ||
                      r == "IRC" || r == "DRC" || r == "GRADEXTR" || r == "MD" || r == "RAMAN" || r == "NACME" ||
                      r == "HESSIAN";
    return nder && GRIDSYM.isymc1 == 1 && !(RUNOPT.exetyp == "CHECK");
}

void dftgrid_save() {
    const int32_t keep = open_own(kGridUnit);
    const std::vector<double> h = grid_header();
    const MolGrid& g = DFT_GRID;
    const int64_t n = int64_t(g.w.size()), nb = g.nblock(), na = INFOA.nat + 1;
    // The integer arrays go out as doubles, so the whole record is made of 8-byte items.
    // dftgrid_read must list the parts in this same order.
    std::vector<double> atom(g.atom.begin(), g.atom.end()), bstart(g.bstart.begin(), g.bstart.end()),
        bown(g.bown.begin(), g.bown.end());
    const double dyn = g.dynamic ? 1.0 : 0.0;
    sqwrit_parts(kGridUnit, {{h.data(), 8 * int64_t(h.size())}});
    sqwrit_parts(kGridUnit, {{g.x.data(), 8 * n}, {g.y.data(), 8 * n}, {g.z.data(), 8 * n}, {g.w.data(), 8 * n},
                             {g.wq.data(), 8 * n}, {atom.data(), 8 * n}, {bstart.data(), 8 * (nb + 1)},
                             {bown.data(), 8 * nb}, {g.fac.data(), 8 * na}, {g.facr.data(), 8 * na}, {&dyn, 8}});
    seqclo(kGridUnit, "KEEP");
    PAR.dskwrk = keep;
    g_saved_header = h;
    DFT_GRID.saved = true;
}

// The header comparison catches changes made after the save: moving one atom alters a coordinate
// and the answer becomes false.
bool dftgrid_in_memory() { return DFT_GRID.saved && g_saved_header == grid_header(); }

void dftgrid_read() {
    const int32_t keep = open_own(kGridUnit);
    // The expected counts come from whatever DFT_GRID holds now, so they say nothing about the
    // file.
    std::vector<double> want = grid_header(), h(want.size());
    bool ok = sqread_parts(kGridUnit, {{h.data(), 8 * int64_t(h.size())}});
    // Everything but the point and block counts must match this run.
    ok = ok && h[0] == kGridTag && h[1] >= 0 && h[2] >= 0;
    for (size_t k = 3; ok && k < h.size(); ++k) ok = h[k] == want[k];
    MolGrid g;
    if (ok) {
        const int64_t n = int64_t(h[1]), nb = int64_t(h[2]), na = INFOA.nat + 1;
        g.x.resize(n), g.y.resize(n), g.z.resize(n), g.w.resize(n), g.wq.resize(n);
        g.fac.resize(na), g.facr.resize(na);
        std::vector<double> atom(n), bstart(nb + 1), bown(nb);
        double dyn = 0;
        ok = sqread_parts(kGridUnit, {{g.x.data(), 8 * n}, {g.y.data(), 8 * n}, {g.z.data(), 8 * n},
                                      {g.w.data(), 8 * n}, {g.wq.data(), 8 * n}, {atom.data(), 8 * n},
                                      {bstart.data(), 8 * (nb + 1)}, {bown.data(), 8 * nb}, {g.fac.data(), 8 * na},
                                      {g.facr.data(), 8 * na}, {&dyn, 8}});
        g.atom.assign(atom.begin(), atom.end());
        g.bstart.assign(bstart.begin(), bstart.end());
        g.bown.assign(bown.begin(), bown.end());
        g.dynamic = dyn != 0;
        // The block bounds must run from 0 to n, since loops over blocks use them to index the
        // point arrays.
        ok = ok && !g.bstart.empty() && g.bstart.front() == 0 && g.bstart.back() == n;
    }
    seqclo(kGridUnit, "KEEP");
    PAR.dskwrk = keep;
    if (!ok) stop("DFTGRID DOES NOT HOLD THE GRID OF THIS RUN; ITS FILE IS SHORT OR OF ANOTHER LAYOUT.");
    // These sizes are not in the grid record; the header check has already matched them to the
    // input.
    g.nrad = DFGRID.nrad;
    g.nang = DFGRID.nang[1];
    g.full = int64_t(INFOA.nat) * g.nang * g.nrad;
    g.saved = true;
    g.serial = next_grid_serial();
    DFT_GRID = std::move(g);
    // Recomputed after the move because the header includes the counts of DFT_GRID; keeping the
    // earlier one could make dftgrid_in_memory answer false.
    g_saved_header = grid_header();
}

}  // namespace korvid
