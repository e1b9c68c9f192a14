// A molecule typed into the shell table for the multipole tests: atoms at given positions (bohr),
// each carrying the same shells of unit contraction coefficients (or, for an L shell, the s and p
// coefficients given).
#pragma once
#include <array>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "core/run.h"

namespace korvid {

struct ShellDef {
    int type;  // 1 s, 2 p, 3 d, 4 L (s and p sharing exponents)
    std::vector<double> ex;
    std::vector<double> cs = {}, cp = {};  // L shell: its own s and p coefficients (else unit)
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
            NSHEL.ktype[size_t(sh)] = s.type == 4 ? 2 : s.type;
            NSHEL.kng[size_t(sh)] = int32_t(s.ex.size());
            NSHEL.kloc[size_t(sh)] = fn;
            const int kmin[5] = {0, 1, 2, 5, 1}, kmax[5] = {0, 1, 4, 10, 4};
            NSHEL.kmin[size_t(sh)] = kmin[s.type];
            NSHEL.kmax[size_t(sh)] = kmax[s.type];
            fn += kmax[s.type] - kmin[s.type] + 1;
            for (size_t g = 0; g < s.ex.size(); ++g) {
                NSHEL.ex[size_t(++prim)] = s.ex[g];
                NSHEL.cs[size_t(prim)] = NSHEL.cp[size_t(prim)] = NSHEL.cd[size_t(prim)] = 1.0;
                if (g < s.cs.size()) NSHEL.cs[size_t(prim)] = s.cs[g];
                if (g < s.cp.size()) NSHEL.cp[size_t(prim)] = s.cp[g];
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
