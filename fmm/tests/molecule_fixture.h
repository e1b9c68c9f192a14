// A molecule typed into the shell table for the multipole tests: atoms at given positions (bohr),
// each carrying the same shells of unit contraction coefficients.
#pragma once
#include <array>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "core/run.h"

namespace korvid {

struct ShellDef {
    int type;  // 1 s, 2 p, 3 d
    std::vector<double> ex;
};

inline void set_molecule(const std::vector<std::array<double, 3>>& atoms, const std::vector<ShellDef>& shells) {
    INFOA = Infoa{};
    NSHEL = Nshel{};
    INFOA.nat = int32_t(atoms.size());
    int prim = 0, sh = 0, fn = 1;
    for (size_t a = 0; a < atoms.size(); ++a) {
        for (int k = 0; k < 3; ++k) INFOA.c[a + 1][size_t(k)] = atoms[a][size_t(k)];
        for (const auto& s : shells) {
            ++sh;
            NSHEL.kstart[size_t(sh)] = prim + 1;
            NSHEL.katom[size_t(sh)] = int32_t(a + 1);
            NSHEL.ktype[size_t(sh)] = s.type;
            NSHEL.kng[size_t(sh)] = int32_t(s.ex.size());
            NSHEL.kloc[size_t(sh)] = fn;
            const int kmin[4] = {0, 1, 2, 5}, kmax[4] = {0, 1, 4, 10};
            NSHEL.kmin[size_t(sh)] = kmin[s.type];
            NSHEL.kmax[size_t(sh)] = kmax[s.type];
            fn += kmax[s.type] - kmin[s.type] + 1;
            for (double e : s.ex) {
                NSHEL.ex[size_t(++prim)] = e;
                NSHEL.cs[size_t(prim)] = NSHEL.cp[size_t(prim)] = NSHEL.cd[size_t(prim)] = 1.0;
            }
        }
    }
    NSHEL.nshell = sh;
    INFOA.num = fn - 1;
}

inline void fmm_defaults() {
    QMFM = Qmfm{};
    IQMFM = Iqmfm{};
    SLFM = Slfm{};
    OUTPUT = Output{};
    PAR.maswrk = 0;
}

}  // namespace korvid
