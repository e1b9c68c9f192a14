// The spin-orbit interaction of the basis with model-core-potential core shells, from the
// Breit-Pauli two-electron quartets of mixed basis and core shell sets.
#include "spinorbit/mcp2e.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

// Spreads the contraction coefficients of primitive p over the 35 Cartesian functions s to g: 1,
// 3, 6, 10 and 15 of them. Entries 4 to 9 of out, for example, all get cd[p].
void gsetcon(const double* cs, const double* cp, const double* cd, const double* cf, const double* cg, double* out,
             int p) {
    out[0] = cs[p];
    std::fill(out + 1, out + 4, cp[p]);
    std::fill(out + 4, out + 10, cd[p]);
    std::fill(out + 10, out + 20, cf[p]);
    std::fill(out + 20, out + 35, cg[p]);
}

namespace {

// Core shells of the atoms with a model core potential, in atom order.
int core_shell_count() {
    // Atoms and shells count from 1. The atom limit is the smaller of the molecule and the
    // record's capacity, so the record is not read past its end.
    int n = 0;
    for (int a = 1; a <= std::min(INFOA.nat, Mmp2::kAtoms); ++a)
        if (MMP2.cnone[size_t(a)] != 1) n += MMP2.ncsh[size_t(a)];
    return n;
}

}  // namespace

// Shell types are the angular momentum plus one, so types 1, 2 and 3 give 2. Without core shells
// the result is -1.
int mpbaschk() {
    const int n = core_shell_count();
    int top = 0;
    for (int s = 1; s <= n; ++s) top = std::max(top, int(MMP2.cstyp[size_t(s)]));
    return top - 1;
}

// The core shells have no g coefficients, so gzero supplies zeros in their place. Both arrays
// belong to the caller and must outlive the returned set. The atom filter has to match
// core_shell_count, or catom would no longer line up with the packed shells.
ShellSet mcp_core_set(int32_t* catom, double* gzero) {
    std::fill(gzero, gzero + Mmp2::kPrims + 1, 0.0);
    int n = 0;
    for (int a = 1; a <= std::min(INFOA.nat, Mmp2::kAtoms); ++a)
        if (MMP2.cnone[size_t(a)] != 1)
            for (int s = 0; s < MMP2.ncsh[size_t(a)]; ++s) catom[++n] = a;
    return ShellSet{MMP2.cex.data(),    MMP2.ccs.data(),   MMP2.ccp.data(),   MMP2.ccd.data(),
                    MMP2.ccf.data(),    gzero,            MMP2.csfst.data(), catom,
                    MMP2.cstyp.data(), MMP2.csnpr.data(),  MMP2.csloc.data(), MMP2.csmin.data(),
                    MMP2.csmax.data(),  n};
}

// Adds one shell quartet to res, summed over the core functions. Kind 1 has the core shell in
// places 3 and 4, otherwise it stands in places 2 and 4; the two remaining shells give row and
// column.
void mcpso2(const ShellSet* const* set, const int* sh, int n, double* res, int kind, const int* comp) {
    int nc = 0;
    for (int s = 0; s < 4; ++s) nc = std::max(nc, set[s]->kmax[sh[s]] - set[s]->kmin[sh[s]] + 1);
    thread_local std::vector<double> block;
    // The buffer is kept between calls but cleared each time, sized by the largest of the four
    // shells.
    block.assign(3 * size_t(nc) * nc * nc * nc, 0.0);
    const bool same12 = kind == 1 && set[0] == set[1] && sh[0] == sh[1];
    if (!so2e_quartet_sets(set, sh, same12, kind == 1, kind == 1 ? 1 : 2, block.data(), nc)) return;
    const int mn[3] = {set[0]->kmin[sh[0]], set[1]->kmin[sh[1]], set[2]->kmin[sh[2]]};
    const int mx[3] = {set[0]->kmax[sh[0]], set[1]->kmax[sh[1]], set[2]->kmax[sh[2]]};
    const int64_t n2 = int64_t(n) * n;
    for (int i = 0; i <= mx[0] - mn[0]; ++i) {
        const int64_t row = set[0]->kloc[sh[0]] + i - 1;
        // With the same shell in places 1 and 2, j stops at i - 1, so the diagonal and the upper
        // part of that block are not filled here.
        for (int j = 0; j <= (same12 ? i - 1 : mx[1] - mn[1]); ++j)
            for (int k = 0; k <= mx[2] - mn[2]; ++k) {
                // Setting the fourth index equal to the other core index picks the diagonal core
                // terms, which the loops then add up.
                const int l = kind == 1 ? k : j;
                // The component runs fastest, then i, j, k, l. With nc = 3, the element i = 1, j =
                // 0, k = 2, l = 2 starts at 3 * (1 + 3 * (0 + 3 * (2 + 3 * 2))) = 219.
                const double* v = &block[3 * (size_t(i) + size_t(nc) * (size_t(j) + size_t(nc) * (size_t(k) + size_t(nc) * size_t(l))))];
                const int64_t col = kind == 1 ? set[1]->kloc[sh[1]] + j - 1 : set[2]->kloc[sh[2]] + k - 1;
                for (int x = 0; x < 3; ++x)
                    if (comp[x] != 0) res[size_t(x * n2 + row + int64_t(n) * col)] += v[x];
            }
    }
}

void mcphso(const ShellSet* const* set, int n, double* res, int onecnt, int kind, const int* comp) {
    std::fill(res, res + 3 * int64_t(n) * n, 0.0);
    // A zero cutoff is replaced by 20 in the shared OUTPUT record, and the new value stays there
    // after the return.
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const int64_t np = std::max(PAR.nproc, 1);
    int64_t task = -1;
    // An sp shell: a p-type shell that starts at the s component.
    auto sp = [](const ShellSet* s, int i) { return s->ktype[i] == 2 && s->kmin[i] == 1; };
    for (int ii = 1; ii <= set[0]->nshell; ++ii) {
        const int ai = set[0]->katom[ii];
        // For kind 1 the first two sets must be the same basis, since pairs with jj > ii are left
        // out; asymtrze is applied to the triangle afterwards.
        const int jtop = kind == 1 ? ii : set[1]->nshell;
        for (int jj = 1; jj <= jtop; ++jj) {
            // The counter moves before the screening tests, so each process numbers the work alike
            // and takes its own share. With three shells kk, the first pair has number 0, its
            // triples 1 to 3, and the next pair 4.
            ++task;
            const int aj = set[1]->katom[jj];
            if (onecnt >= 1 && aj != ai) continue;
            for (int kk = 1; kk <= set[2]->nshell; ++kk) {
                ++task;
                if (task % np != PAR.me) continue;
                const int ak = set[2]->katom[kk];
                if (onecnt >= 1 && ak != aj) continue;
                const int sh[4] = {ii, jj, kk, kind == 1 ? kk : jj};
                if (ai == aj && aj == ak) {
                    const int l1 = set[0]->ktype[ii] - 1;
                    const int l2 = kind == 1 ? set[1]->ktype[jj] - 1 : set[2]->ktype[kk] - 1;
                    // On a single centre, an even sum and a difference of at most one leave just
                    // l1 = l2 > 0. A p-d pair fails on parity and a p-f pair on the difference,
                    // while d-d goes on.
                    if ((l1 + l2) % 2 == 1 || l1 == 0 || l2 == 0 || std::abs(l1 - l2) > 1) continue;
                    if (!(sp(set[0], ii) || sp(set[1], jj) || sp(set[2], kk))) {
                        int lsum = 0, ns = 0;
                        for (int s = 0; s < 4; ++s) {
                            const int l = set[s]->ktype[sh[s]] - 1;
                            lsum += l;
                            ns += l == 0;
                        }
                        if (lsum % 2 == 1 || ns > 2) continue;
                    }
                }
                mcpso2(set, sh, n, res, kind, comp);
            }
        }
    }
}

void mcp2eint(int n, double* result, double* exch, int32_t* catom, double* gzero, const int* comp, int onecnt,
              bool print) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    setpnrm();
    const ShellSet basis = nshel_set(), core = mcp_core_set(catom, gzero);
    const int64_t n2 = int64_t(n) * n;
    const double np = std::max(PAR.nproc, 1);
    double avg = 0;

    const ShellSet* coulomb[4] = {&basis, &basis, &core, &core};
    mcphso(coulomb, n, result, onecnt, 1, comp);
    for (int x = 0; x < 3; ++x) asymtrze(result + x * n2, n, n, avg);
    // Coulomb terms enter with 4 / np and exchange terms further down with -6 / np. On one
    // process, a Coulomb element of 0.5 and an exchange element of 0.1 give 2.0 - 0.6 = 1.4.
    for (int64_t i = 0; i < 3 * n2; ++i) result[i] *= 4 / np;
    if (mas) fwrite(iw, "(/,1X,'COULOMB-LIKE MCP 2E SOC INTEGRALS COMPUTED.')");
    timit(1);

    const ShellSet* exchange[4] = {&basis, &core, &basis, &core};
    mcphso(exchange, n, exch, onecnt, 0, comp);
    // The Coulomb matrices are printed after asymtrze and scaling, but the exchange ones as
    // accumulated, before either step.
    if (print) {
        const char letter[3] = {'X', 'Y', 'Z'};
        for (int x = 0; x < 3; ++x) {
            if (mas) lwrite(iw, std::string("COULOMB-LIKE SOC L") + letter[x] + " INTS");
            if (mas) prsq(result + x * n2, n, n, n);
            if (mas) lwrite(iw, std::string("EXCHANGE-LIKE SOC L") + letter[x] + " INTS");
            if (mas) prsq(exch + x * n2, n, n, n);
        }
    }
    for (int x = 0; x < 3; ++x) asymtrze(exch + x * n2, n, n, avg);
    if (mas) fwrite(iw, "(/,1X,'EXCHANGE-LIKE MCP 2E SOC INTEGRALS COMPUTED.')");
    timit(1);

    for (int64_t i = 0; i < 3 * n2; ++i) result[i] += -6 / np * exch[i];
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(2397, result, 3 * n2);
}

void mcp2e_records(int n, int base, const int* comp, int onecnt, bool print) {
    const size_t n2 = size_t(n) * n;
    // The extra element in gzero and catom leaves room for indices that count from 1.
    std::vector<double> result(3 * n2), exch(3 * n2), gzero(Mmp2::kPrims + 1);
    std::vector<int32_t> catom(Mmp2::kShells + 1);
    mcp2eint(n, result.data(), exch.data(), catom.data(), gzero.data(), comp, onecnt, print);
    // The x, y and z matrices go to records base + 1 to base + 3. A component switched off in comp
    // still gets its record.
    for (int x = 0; x < 3; ++x) dawrit(IOFILE.idaf, IOFILE.dir(), result.data() + x * n2, int64_t(n2), base + x + 1, 0);
}

}  // namespace korvid
