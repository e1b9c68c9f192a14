// Orbitals carried from one geometry to the next, and the renormalisation of scaled basis
// functions.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/orthog.h"
#include "core/matrix.h"
#include "geometry/geometry.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/guess.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {
constexpr int kRecFrozenReference = 318;
}  // namespace

void orthdn() {
    if (!(std::string(WFNOPT.semi, 4) == "NONE")) return;
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> s(l2), q(size_t(num) * num), v(size_t(num) * num), wrk(8 * size_t(num) * num + num);
    // The orthonormal basis of the new overlap (record 45, NQMT).
    guess_make_q(s.data(), q.data());
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), l2, scfrec::OVERLAP, 0);
    const int nqmt = INFOA.nqmt;
    std::vector<int> recs{scfrec::VECA};
    if (WFNOPT.scftyp == "UHF" && INFOA.nb > 0) recs.push_back(scfrec::VECB);
    for (int rec : recs) {
        std::fill(v.begin(), v.end(), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(nqmt) * num, rec, 0);
        ortho(q.data(), s.data(), v.data(), wrk.data(), nqmt, nqmt, num, 0, num);
        tfsqb(v.data(), q.data(), wrk.data(), nqmt, num, num);
        dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, rec, 0);
        // The frozen orbitals lead the set, so the ordered orthonormalisation keeps their span;
        // the RHF driver decouples them in the basis of record 318, which must be orthonormal at
        // this geometry too.
        if (SCFLINKS.frz != 0 && rec == scfrec::VECA)
            dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, kRecFrozenReference, 0);
    }
    std::vector<double> e(num, 0.0);
    GuessSwitches sw;
    iniden(Word8("MOSAVED"), e.data(), 0, &GSSORD.iorder[1], &GSSORD.jorder[1], sw, INFOA.na, 1);
}

namespace {

// Normalisation integral weight of angular kind l (0 s ... 4 g) relative to s, at exponent sum a.
double weight(int l, double a) {
    switch (l) {
        case 0: return 1.0;
        case 1: return 0.5 / a;
        case 2: return 0.75 / (a * a);
        case 3: return 1.875 / (a * a * a);
        default: return 6.5625 / (a * a * a * a);
    }
}

}  // namespace

void normao(int32_t mode) {
    const double p = std::pow(M_PI, 1.5);
    double* coef[5] = {NSHEL.cs.data(), NSHEL.cp.data(), NSHEL.cd.data(), NSHEL.cf.data(), NSHEL.cg.data()};
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const int k1 = NSHEL.kstart[sh], k2 = k1 + NSHEL.kng[sh] - 1;
        for (int l = 0; l < 5; ++l) {
            double* c = coef[l];
            for (int k = k1; k <= k2; ++k) {
                const double a = 2 * NSHEL.ex[k];
                const double integral = p / (a * std::sqrt(a)) * weight(l, a);
                if (mode == 1) c[k] *= std::sqrt(integral);
                else c[k] /= std::sqrt(integral);
            }
            if (mode != 2) continue;
            double sum = 0;
            for (int i = k1; i <= k2; ++i)
                for (int j = k1; j <= k2; ++j) {
                    const double a = NSHEL.ex[i] + NSHEL.ex[j];
                    sum += c[i] * c[j] / (a * std::sqrt(a)) * weight(l, a);
                }
            const double f = sum < 1.0e-10 ? 0.0 : 1.0 / std::sqrt(sum * p);
            for (int k = k1; k <= k2; ++k) c[k] *= f;
        }
    }
}

}  // namespace korvid
