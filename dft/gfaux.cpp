// Auxiliary basis of the grid-free DFT method: generation from the built-in even-tempered sets,
// the shell table (record 349) and its symmetry map.
#include "dft/gfaux.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/off_forms.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {
constexpr int kComp[kAuxL + 1] = {0, 1, 3, 6, 10, 15};
constexpr double kFl[kAuxL + 1] = {0, 1.0, 0.5, 0.75, 1.875, 6.5625};
constexpr double kPi32 = 5.5683279968317;
bool master() { return PAR.maswrk != 0; }
}  // namespace

double auxnrm(int l, double a) { return 1.0 / std::sqrt(kPi32 * kFl[l] * std::pow(2.0 * a, -(l + 0.5))); }

void dftax2(double* a0, double* beta, int32_t* n, double auxset) {
    if (auxset <= 0.1) return;
    if (auxset > 3.1) {
        if (master()) fwrite(IOFILE.iw, "(1X,'NO AUXILIARY BASIS SET NUMBER',F8.2)", auxset);
        abrt();
    }
    const bool one = auxset <= 1.1;
    auto put = [&](int z, int l, int cnt, double a, double b) {
        a0[auxidx(z, l)] = a, beta[auxidx(z, l)] = b, n[auxidx(z, l)] = cnt;
    };
    for (int z = 1; z <= 18; ++z) {
        const double zz = z;
        if (z <= 2) {
            const double s = 25.35 * zz - 12.34, p = 0.548 * zz + 0.179;
            if (one) {
                put(z, 1, 5, s, 0.2135992178372);
                put(z, 2, 2, p, 0.1939542573563);
            } else {
                put(z, 1, 10, s, 0.46216795414351264);
                put(z, 2, 5, 2.2706507564783127 * p, 0.44040238118827196);
            }
        } else if (z <= 10) {
            const double s = 139.48 * zz * zz + 575.17 * zz - 1801.3;
            const double p = 0.26511 * zz * zz + 0.47448 * zz - 2.9524;
            const double d = 0.045125 * zz * zz - 0.30736 * zz + 0.75814;
            put(z, 1, 10, s, 0.2666693538008);
            if (one) {
                put(z, 2, 5, p, 0.2507885875822);
                put(z, 3, 2, d, 0.278212222366);
            } else {
                put(z, 2, 8, 63.39816551632269 * p, 0.2507885875822);
                put(z, 3, 4, 12.919556012922053 * d, 0.278212222366);
            }
        } else {
            const double s = 340.0 * zz * zz + 5744.0 * zz - 68030.0;
            const double p = -7.4143 * zz * zz + 262.57 * zz - 1903.0;
            const double d = 0.0055714 * zz * zz - 0.064543 * zz + 0.086629;
            put(z, 1, one ? 13 : 14, s, 0.2946928781115);
            if (one) {
                put(z, 2, 9, p, 0.3106353753392);
                put(z, 3, 2, d, 0.30585700097);
            } else {
                put(z, 2, 12, 33.3616302127072 * p, 0.3106353753392);
                put(z, 3, 4, 10.68964169493846 * d, 0.30585700097);
            }
        }
    }
}

void dftax1(int mode, int32_t* atom, int32_t* type, double* ex, double* cnorm, int32_t& nauxsh, int32_t& nauxbf,
            int32_t* first, double auxset) {
    std::vector<double> a0(kAuxZ * kAuxL, 0.0), beta(kAuxZ * kAuxL, 0.0);
    std::vector<int32_t> n(kAuxZ * kAuxL, 0);
    dftax2(a0.data(), beta.data(), n.data(), auxset);
    nauxsh = 0;
    int32_t c = 1;
    for (int at = 1; at <= INFOA.nat; ++at) {
        // Truncated, not rounded; charges without an entry (ghosts, beyond Ar) get no shells.
        const double zr = INFOA.zan[at];
        if (!(zr >= 1.0 && zr < kAuxZ + 1.0)) continue;
        const int z = int(zr);
        for (int l = 1; l <= kAuxL; ++l) {
            const int k0 = auxidx(z, l);
            for (int k = 1; k <= n[k0]; ++k) {
                const int s = nauxsh++;
                if (mode == 1) {
                    const double a = a0[k0] * std::pow(beta[k0], k - 1);
                    atom[s] = at, type[s] = l, ex[s] = a, cnorm[s] = auxnrm(l, a), first[s] = c + INFOA.num;
                }
                c += kComp[l];
            }
        }
    }
    nauxbf = c - 1;
}

void dftax3(int32_t* map, const int32_t* atom, int32_t nauxsh) {
    const int nat = INFOA.nat;
    // first[a] = first shell (from 1) of atom a; first[nat+1] = nauxsh + 1.
    std::vector<int32_t> beg(size_t(nat) + 2, 0), cnt(size_t(nat) + 2, 0);
    for (int s = nauxsh; s >= 1; --s) beg[atom[s - 1]] = s;
    for (int s = 1; s <= nauxsh; ++s) ++cnt[atom[s - 1]];
    std::memset(map, 0, sizeof(int32_t) * size_t(48) * size_t(nauxsh));
    for (int a = 1; a <= nat; ++a) {
        if (cnt[a] == 0) continue;
        for (int op = 1; op <= SYMTRY.nt; ++op) {
            const int b = SYMTRY.mapctr[a][op];
            if (cnt[b] != cnt[a]) {
                // Equivalent atoms must carry equal shell lists.
                if (master()) fwrite(IOFILE.iw, "(1X,'AUXILIARY SHELLS OF ATOM',I5,' AND ITS IMAGE',I5,' DIFFER')", a, b);
                abrt();
            }
            for (int k = 0; k < cnt[a]; ++k) map[(beg[a] + k - 1) + size_t(nauxsh) * (op - 1)] = beg[b] + k;
        }
    }
}

void dftaxdrv(bool prnt) {
    int32_t ns = 0, nbf = 0;
    const double auxset = DFTPAR.auxset;
    dftax1(0, nullptr, nullptr, nullptr, nullptr, ns, nbf, nullptr, auxset);
    DFTPAR.nauxsh = ns, DFTPAR.nauxbf = nbf;
    const int64_t num = INFOA.num, t = num + nbf, nsh = NSHEL.nshell;
    const int64_t words = 2 * t * t + 3 * (t * (t + 1) / 2) + 53 * int64_t(ns) +
                          std::max(nsh * ns, int64_t(ns) * (ns + 1) / 2);
    getfm(words);
    // Record 349: five areas of ns words, then the 48-column map; integers packed from each
    // area's start.
    std::vector<int32_t> atom(ns), type(ns), first(ns), map(size_t(48) * ns);
    std::vector<double> ex(ns), cnorm(ns);
    dftax1(1, atom.data(), type.data(), ex.data(), cnorm.data(), ns, nbf, first.data(), auxset);
    if (prnt)
        fwrite(IOFILE.iw, "(1X,A,I10,A,I10,A)", std::string("GENERATED AUXILIARY BASIS WITH"), nbf,
               std::string(" AOS IN"), ns, std::string(" SHELLS."));
    dftax3(map.data(), atom.data(), ns);
    std::vector<double> rec(size_t(53) * ns, 0.0);
    char* base = reinterpret_cast<char*>(rec.data());
    const size_t area = sizeof(double) * size_t(ns);
    std::memcpy(base, atom.data(), sizeof(int32_t) * ns);
    std::memcpy(base + area, type.data(), sizeof(int32_t) * ns);
    std::memcpy(base + 2 * area, ex.data(), sizeof(double) * ns);
    std::memcpy(base + 3 * area, cnorm.data(), sizeof(double) * ns);
    std::memcpy(base + 4 * area, first.data(), sizeof(int32_t) * ns);
    std::memcpy(base + 5 * area, map.data(), sizeof(int32_t) * map.size());
    if (ns > 0) dawrit(IOFILE.idaf, IOFILE.dir(), rec.data(), int64_t(rec.size()), 349, 0);
    if (RUNOPT.exetyp == "CHECK") {
        retfm(words);
        return;
    }
    retfm(words);
    // The combined-basis integrals, the orthonormalisation and the per-iteration blocks are not
    // built yet.
    dft_gridfree_off("THE GRID-FREE AUXILIARY-BASIS INTEGRALS AND SCF (AUXFUN=AUX1, AUX2 OR AUX3)");
}

}  // namespace korvid
