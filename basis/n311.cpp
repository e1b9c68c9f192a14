// 6-311G triple-split valence sets, hydrogen to neon.
#include <cmath>

#include "basis/basis.h"
#include "basis/data/tables.h"
#include "basis/frame.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_frame;

// Walks the stored shells of one element in order and appends each to the shell tables. ngauss
// carries data both ways: it must enter as 6 and leaves holding the primitive count of the last
// shell handled.
void n311g(const int32_t& nucz, int32_t& ngauss, double* csinp, double* cpinp, int32_t& ovfsh, int32_t& ovfpr,
           int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf, const int32_t* maxf,
           int32_t& loc, int32_t& nprim, int32_t* ns) {
    if (ngauss != 6) berror(2);
    if (nucz < 1 || nucz > 10) berror(2);
    const basis_data::ShellSet* s = basis_data::find_set(basis_data::n311_sets, basis_data::n311_set_count, nucz, 6);

    const Dest d = nshel_dest();
    Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    Nshel& sh = NSHEL;
    int pos = 0;
    for (int ish = 0; ish < s->nshell; ++ish) {
        const int32_t code = s->code[ish];
        ngauss = s->count[ish];
        const int32_t n = ngauss;
        const int32_t k1 = append_shell(d, b, code, n);
        if (k1 == 0) return;
        // k1 counts from 1 for the NSHEL arrays, k0 from 0 for the caller's input arrays; both
        // name the same primitive.
        const int32_t k0 = k1 - 1;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t k = k1 + j, p = pos + j;
            sh.ex[k] = s->ex[p];
            csinp[k0 + j] = s->cs[p], cpinp[k0 + j] = s->cp[p];
            sh.cs[k] = s->cs[p] / std::sqrt(vs(sh.ex[k]));
            sh.cp[k] = s->cp[p] / std::sqrt(vp(sh.ex[k]));
            sh.cd[k] = sh.cf[k] = sh.cg[k] = sh.ch[k] = sh.ci[k] = 0;
        }
        if (OUTPUT.normf != 1) {
            // Pointers to element 1 let the loops below use the k0 offset for shell table and
            // input arrays alike.
            double* nsh[2] = {&sh.cs[1], &sh.cp[1]};
            double* inp[2] = {csinp, cpinp};
            for (int l = 0; l < 2; ++l) {
                const double sum = csum(&sh.ex[1], nsh[l], k0, n, l);
                // A kind the shell lacks sums to 0 and gets the factor 0, which avoids dividing by
                // zero.
                const double fac = sum > 1e-10 ? 1.0 / std::sqrt(PI32 * sum) : sum;
                for (int32_t j = 0; j < n; ++j) nsh[l][k0 + j] *= fac, inp[l][k0 + j] *= fac;
            }
        }
        // The stored set is one flat run of primitives, so the next shell starts n further on.
        pos += n;
    }
}

}  // namespace korvid
