// 3-21G, with the 4-21G and 6-21G inner shells of the lighter rows.
#include <cmath>
#include <span>

#include "basis/basis.h"
#include "basis/data/tables.h"
#include "basis/frame.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_frame;

namespace {

// Shells of each element class in append order (family codes).
constexpr int32_t kClassShells[9][9] = {
    {KS, KS},
    {KS, KL, KL},
    {KS, KL, KL, KL},
    {KS, KL, KL, KL, KL},
    {KS, KL, KL, KD, KD, KL, KL},
    {KS, KL, KL, KD, KL, KL},
    {KS, KL, KL, KD, KL, KL, KL},
    {KS, KL, KL, KD, KL, KD, KD, KL, KL},
    {KS, KL, KL, KD, KL, KD, KL, KL},
};
// Used length of each kClassShells row; the entries beyond it are zero padding and not shell
// codes.
constexpr int32_t kClassCount[9] = {2, 3, 4, 5, 7, 6, 7, 9, 8};

int n21_class(int32_t z) {
    if (z <= 2) return 1;
    if (z <= 10) return 2;
    if (z <= 18) return 3;
    if (z <= 20) return 4;
    if (z <= 30) return 5;
    if (z <= 36) return 6;
    if (z <= 38) return 7;
    if (z <= 48) return 8;
    return 9;
}

// One element's primitives in shell order. Yttrium to cadmium fill all 21: six inner shells would
// not fit, but five of 3 plus two split pairs of 2 + 1 do.
struct Buffer {
    double ex[21] = {}, cs[21] = {}, cp[21] = {}, cd[21] = {};
};

void fill(Buffer& b, int32_t z, int32_t ngauss) {
    const basis_data::ShellSet* s = basis_data::find_set(basis_data::n21_sets, basis_data::n21_set_count, z, ngauss);
    if (!s) {
        // The published 4-21G inner shells are not carried.
        not_built_in(ngauss == 4 ? "4-21G" : "N-21G", z);
    }
    for (int i = 0; i < s->nprim; ++i) b.ex[i] = s->ex[i], b.cs[i] = s->cs[i], b.cp[i] = s->cp[i], b.cd[i] = s->cd[i];
}

// Element routines: each accepts the NGAUSS values of its row.
void n21one(Buffer& b, int32_t z) { fill(b, z == 2 ? 2 : 1, 3); }
void n21two(Buffer& b, int32_t z, int32_t ng) {
    if (ng != 3 && ng != 4 && ng != 6) berror(2);
    fill(b, z, ng == 4 ? 4 : ng);
}
void n21thr(Buffer& b, int32_t z, int32_t ng) {
    if (ng != 3 && ng != 6) berror(2);
    fill(b, z, ng);
}
void n21fou(Buffer& b, int32_t z, int32_t ng) {
    if (ng != 3) berror(2);
    fill(b, z, 3);  // scandium to zinc come from the same table (the transition-metal routine)
}
void n21fiv(Buffer& b, int32_t z, int32_t ng) {
    if (ng != 3) berror(2);
    fill(b, z, 3);
}

}  // namespace

// Gives the code and length of shell k. ng is both input and output: inner shells leave it
// untouched, so it must enter holding the inner expansion length, and the split shells at the end
// set it to 2 and then 1.
void n21shl(int32_t nucz, int32_t k, int32_t& code, int32_t& ng, int32_t& done) {
    const int c = n21_class(nucz);
    const int32_t n = kClassCount[c - 1];
    if (k > n) {
        done = 1;
        return;
    }
    done = 0;
    if (c == 5 || c == 8) {
        // These transition rows also split their outermost d shell, just ahead of the split sp
        // pair. For iron, n = 7, so shells 4 and 5 are d with 2 and 1 primitives, and shells 6 and
        // 7 are sp.
        if (k == n - 3) ng = 2;
        if (k == n - 2) ng = 1;
    }
    if (k == n - 1) ng = 2;
    if (k == n) ng = 1;
    code = kClassShells[c - 1][k - 1];
}

// Loads one element's 3-21G, 4-21G or 6-21G data and appends it to NSHEL for the current atom.
// ngauss is the caller's variable and holds 1 after a complete pass, so it has to be set again
// before the next atom.
void n21g(const int32_t& nucz, int32_t& ngauss, double* csinp, double* cpinp, double* cdinp, const double* scfac,
          int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs,
          const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns) {
    Buffer buf;
    // Local copies keep the hydrogen defaults out of the caller's SCFAC. A zero means not given,
    // and hydrogen then uses 1.1, which multiplies its exponents by 1.21.
    double sc1 = scfac[0], sc2 = scfac[1];
    if (nucz <= 2) {
        n21one(buf, nucz);
        if (nucz == 1) {
            if (sc1 == 0) sc1 = 1.1;
            if (sc2 == 0) sc2 = 1.1;
        }
    } else if (nucz <= 10) {
        n21two(buf, nucz, ngauss);
    } else if (nucz <= 18) {
        n21thr(buf, nucz, ngauss);
    } else if (nucz <= 36) {
        n21fou(buf, nucz, ngauss);
    } else if (nucz <= 54) {
        n21fiv(buf, nucz, ngauss);
    } else {
        berror(2);
    }

    const Dest d = nshel_dest();
    Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    Nshel& sh = NSHEL;
    int32_t nerr = 0, pos = 0;
    for (int32_t k = 1;; ++k) {
        int32_t code = 0, done = 0;
        n21shl(nucz, k, code, ngauss, done);
        if (done) {
            if (nerr > 0) {
                if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'NORMALIZATION ERROR --- CHECK BASIS SET')");
                abrt();
            }
            return;
        }
        const int32_t n = ngauss;
        const int32_t k1 = append_shell(d, b, code, n);
        if (k1 == 0) return;
        const int32_t k0 = k1 - 1;
        // The scale is chosen by length alone: sc1 for two primitives, sc2 for one. Split d shells
        // are therefore scaled too.
        double f = n == 2 ? sc1 : n == 1 ? sc2 : 1.0;
        if (f == 0) f = 1.0;
        for (int32_t j = 0; j < n; ++j) {
            // k is the 1-based NSHEL index and hides the shell counter of the outer loop; the
            // input arrays use k0 + j, one lower.
            const int32_t k = k1 + j, p = pos + j;
            sh.ex[k] = f * f * buf.ex[p];
            csinp[k0 + j] = buf.cs[p], cpinp[k0 + j] = buf.cp[p], cdinp[k0 + j] = buf.cd[p];
            sh.cs[k] = buf.cs[p], sh.cp[k] = buf.cp[p], sh.cd[k] = buf.cd[p];
            sh.cf[k] = sh.cg[k] = sh.ch[k] = sh.ci[k] = 0;
            // An L shell holds s and p parts on the same exponents, and each part gets its own
            // divisor.
            if (code == KS || code == KL) sh.cs[k] /= std::sqrt(vs(sh.ex[k]));
            if (code == KL) sh.cp[k] /= std::sqrt(vp(sh.ex[k]));
            if (code == KD) sh.cd[k] /= std::sqrt(vd(sh.ex[k]));
        }
        if (OUTPUT.normf != 1) {
            const bool has[3] = {code == KS || code == KL, code == KL, code == KD};
            double* nsh[3] = {&sh.cs[1], &sh.cp[1], &sh.cd[1]};
            double* inp[3] = {csinp, cpinp, cdinp};
            static const char* const word[3] = {"   S", "   P", "   D"};
            double tol = 1e-6;
            // The accepted deviation grows to 5e-6 for two-primitive shells up to argon and for
            // silicon's six-primitive shells.
            if (nucz <= 18 && n == 2) tol *= 5;
            if (nucz == 14 && n == 6) tol *= 5;
            for (int l = 0; l < 3; ++l) {
                if (!has[l]) continue;
                const double fac = 1.0 / std::sqrt(csum(&sh.ex[1], nsh[l], k0, n, l) * PI32);
                if (std::fabs(1 - fac) >= tol) {
                    if (PAR.maswrk) {
                        fwrite(IOFILE.iw,
                               "(1X,'ERROR WITH NORMALIZATION OF N-21G BASIS FUNCTION',/,1X,'NUCZ=',I4,' TYPE=',A4,"
                               "' NORMALIZATION=',F15.8)",
                               nucz, word[l], fac);
                        fwrite(IOFILE.iw, "(1X,6F16.7)", std::span<const double>(&sh.ex[k1], n));
                        fwrite(IOFILE.iw, "(1X,6F16.7)", std::span<const double>(inp[l] + k0, n));
                    }
                    ++nerr;
                }
                // Rescales even when the test failed; the run stops only after the last shell, so
                // all errors are listed.
                for (int32_t j = 0; j < n; ++j) nsh[l][k0 + j] *= fac, inp[l][k0 + j] *= fac;
            }
        }
        // pos walks the buffer in step with the shell list, so kClassShells and the stored counts
        // must agree in order and length.
        pos += n;
    }
}

}  // namespace korvid
