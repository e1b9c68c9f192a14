// Valence sets of the SBKJC core potentials: hydrogen to radon.
#include <cmath>
#include <vector>

#include "basis/basis.h"
#include "basis/data/named.h"
#include "basis/named_frame.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_named;

// Fills the Work buffer, checks the stored contractions of heavier elements, appends the shells
// and only then reports failed checks.
void sbkbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* cfinp, int32_t& ovfsh,
            int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
            const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns) {
    const int32_t z = nucz;
    const bool master = PAR.maswrk != 0;
    if (z > 86) {
        if (master) lwrite(IOFILE.iw, "ERROR. SBK BASES DO NOT EXTEND PAST RN.");
        abrt();
    }
    Work w;
    int32_t codes[MXSHELL], counts[MXSHELL], nshell = 0;
    if (z <= 2) {
        // Hydrogen and helium bypass take: n31one writes straight into the exponent and s arrays,
        // so fill and the 3 + 1 shell split are set by hand.
        n31one(w.ex, w.c[0], z);
        w.fill = 4;
        codes[0] = codes[1] = KS;
        counts[0] = 3, counts[1] = 1;
        nshell = 2;
    } else {
        const basis_data::NamedSet* s = basis_data::find_named(basis_data::sbk_sets, basis_data::sbk_set_count, z, 0);
        if (!s) not_available_for("SBKJC", z);
        take(w, *s);
        nshell = s->nshell;
        for (int k = 0; k < nshell; ++k) codes[k] = s->code[k], counts[k] = s->count[k];
    }
    // The contraction factors of the stored shells (K on): each must be 1 to 1e-6.
    struct Bad {
        int shell, kind;
        double factor;
        int first, n;
    };
    // Four entries per shell is ample, as a shell adds at most two.
    Bad bad[4 * MXSHELL];
    int nbad = 0;
    // With NORMF=1 no contraction factors are applied, and the check is skipped as well.
    if (z >= 19 && OUTPUT.normf != 1) {
        static constexpr double wl[4] = {1.0, 0.5, 0.75, 1.875};
        const double pi32 = 5.5683279968317;
        int pos = 0;
        for (int k = 0; k < nshell; ++k) {
            const int n = counts[k];
            // An L shell is checked as s and as p, others as their own kind: a d shell (code 3)
            // gives {2, -1}, and -1 is passed over.
            const int kinds[2] = {codes[k] == KL ? 0 : codes[k] - 1, codes[k] == KL ? 1 : -1};
            for (int l : kinds) {
                if (l < 0) continue;
                // Sums over all ordered pairs, which equals the folded sum append_all uses. The
                // volume division is done here on the fly, because the buffer holds bare
                // coefficients.
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        const double ai = w.ex[pos + i], aj = w.ex[pos + j];
                        const double ci = w.c[l][pos + i] / std::sqrt(pi32 / std::pow(2 * ai, 1.5) * wl[l] / std::pow(2 * ai, l));
                        const double cj = w.c[l][pos + j] / std::sqrt(pi32 / std::pow(2 * aj, 1.5) * wl[l] / std::pow(2 * aj, l));
                        sum += wl[l] * ci * cj / std::pow(ai + aj, 1.5 + l);
                    }
                const double fac = 1.0 / std::sqrt(pi32 * sum);
                // A factor of 1.0000005 passes, 1.000002 is recorded. The place in the buffer is
                // kept so the report can print the primitives.
                if (std::abs(1.0 - fac) >= 1e-6) bad[nbad++] = {k + 1, l, fac, pos, n};
            }
            pos += n;
        }
    }
    basis_frame::Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    double* inp[5] = {csinp, cpinp, cdinp, cfinp, nullptr};
    // When a limit is passed, this return comes before the report, so the overflow flags take
    // precedence over a failed check.
    if (!append_all(w, nshell, codes, counts, inp, b, INFOA.nat, {4, true, false, false, 5.5683279968317})) return;
    if (nbad == 0) return;
    if (master) {
        static const char* letter[4] = {"S", "P", "D", "F"};
        for (int q = 0; q < nbad; ++q) {
            const Bad& e = bad[q];
            fwrite(IOFILE.iw,
                   "(1X,'ERROR WITH NORMALIZATION OF -SBK- BASIS FUNCTION',/,1X,'NUCZ=',I4,' SHELL=',I4,' TYPE=',A1,"
                   "' NORMALIZATION=',F15.8)",
                   z, e.shell, letter[e.kind], e.factor);
            // Prints the bare values from the buffer, not the scaled ones just appended.
            std::vector<double> ex, co;
            for (int i = 0; i < e.n; ++i) ex.push_back(w.ex[e.first + i]), co.push_back(w.c[e.kind][e.first + i]);
            fwrite(IOFILE.iw, "(1X,6F16.7)", ex);
            fwrite(IOFILE.iw, "(1X,6F16.7)", co);
        }
        fwrite(IOFILE.iw, "(1X,'NORMALIZATION ERROR --- CHECK INTERNAL BASIS SET')");
    }
    // Stands outside the master test so that every process stops, not just the one that prints.
    abrt();
}

}  // namespace korvid
