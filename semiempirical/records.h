// The records of the semi-empirical methods: the molecule in the minimal valence basis, the active
// method's parameters by element, and what the set-up leaves for the integral, Fock, property and
// gradient steps. Arrays by element are indexed 1..107, by atom and orbital from 1.
#pragma once
#include <array>
#include <cstdint>

#include "semiempirical/data/params.h"

namespace korvid {

inline constexpr int MXSEMI_ATOMS = 2000;
inline constexpr int MXSEMI_ORB = 8000;
inline constexpr int MXSEMI_TYPES = 30;
inline constexpr int MXPEPTIDE = 200;
inline constexpr int64_t MXSEMI_2E = 199900000;

using ElemArray = std::array<double, nddo::NELEM + 1>;

// The semi-empirical atom list and coordinates (angstrom), copied from the molecule by rdmol.
struct Geokst {
    int32_t natoms = 0;
    std::array<int32_t, MXSEMI_ATOMS + 1> nat{};  // element number of each atom
};
inline Geokst GEOKST;
struct Mpcgeo {
    std::array<std::array<double, 3>, MXSEMI_ATOMS + 1> c{};  // c[atom][0..2], angstrom
};
inline Mpcgeo MPCGEO;

// The molecule in the minimal valence basis.
struct Molkst {
    int32_t numat = 0;                               // atoms that take part
    std::array<int32_t, MXSEMI_ATOMS + 1> nat{};     // element of each
    std::array<int32_t, MXSEMI_ATOMS + 1> nfirst{};  // first (s) orbital
    std::array<int32_t, MXSEMI_ATOMS + 1> nmidle{};  // last s/p orbital
    std::array<int32_t, MXSEMI_ATOMS + 1> nlast{};   // last orbital
    int32_t norbs = 0;                               // orbital count
};
inline Molkst MOLKST;

// The element types present, in order of first appearance.
struct Natype {
    std::array<int32_t, nddo::NELEM + 1> index{};  // position of each element in the list
    std::array<int32_t, MXSEMI_TYPES + 1> list{};  // the distinct element numbers
    int32_t count = 0;
};
inline Natype NATYPE;

// One-centre energy of every orbital (eV).
struct Molorb {
    std::array<double, MXSEMI_ORB + 1> uspd{};
};
inline Molorb MOLORB;

// The atoms' heat-of-formation sum (kcal/mol) and the two-centre integral count.
inline double ATHEAT = 0;
inline int64_t N2ELCT = 0;

// Peptide linkages: energy constants by method, dihedral entries (O, C, N, fourth atom), method code.
struct Molmec {
    std::array<double, 4> htype{};                             // htype[method code], kcal/mol
    std::array<std::array<int32_t, 4>, MXPEPTIDE + 1> nhco{};  // nhco[entry][0..3]
    int32_t nnhco = 0;
    int32_t itype = 0;  // 1 MNDO, 2 AM1, 3 PM3
};
inline Molmec MOLMEC;

// The active method's parameters by element.
struct Onelec {
    ElemArray uss{}, upp{}, udd{};
};
inline Onelec ONELEC;
struct Expont {
    ElemArray zs{}, zp{}, zd{};
};
inline Expont EXPONT;
struct Betas {
    ElemArray betas{}, betap{}, betad{};
};
inline Betas BETAS;
struct Alpha {
    ElemArray alp{};
};
inline Alpha ALPHA;
struct Atomic {
    ElemArray eisol{}, eheat{};
};
inline Atomic ATOMIC;
struct Multip {
    ElemArray dd{}, qq{}, am{}, ad{}, aq{};
};
inline Multip MULTIP;
struct Twoele {
    ElemArray gss{}, gsp{}, gpp{}, gp2{}, hsp{};
};
inline Twoele TWOELE;
// Gaussian core-repulsion terms: multiplier, exponent, centre, [element][term].
struct Ideas {
    std::array<std::array<double, 10>, nddo::NELEM + 1> fn1{}, fn2{}, fn3{};
};
inline Ideas IDEAS;
// Core-core factors of the element pairs that carry their own: ALPB (1/angstrom) and XFAC by the two
// element numbers, both orders; zero for a pair without.
struct Corepair {
    std::array<ElemArray, nddo::NELEM + 1> alpb{}, xfac{};
};
inline Corepair COREPAIR;

// The built-in tables as mpcdat copies them: the three method blocks, their Gaussian tables and
// reference lines, and the shared per-element data.
struct MethodBlock {
    std::array<std::array<double, nddo::NELEM + 1>, nddo::NPARAM> v{};  // v[parameter][element]
    Ideas gauss;
    std::array<const char*, nddo::NELEM + 1> ref{};
    const nddo::PairRow* pairs = nullptr;  // the method's pair core-core factors
    int npairs = 0;
};
struct Mpctab {
    MethodBlock block[4];  // by method code 1..3
    ElemArray core{}, ams{}, eheat{};
    std::array<int32_t, nddo::NELEM + 1> natorb{};
    std::array<double, 3> fieldg{};
    bool loaded = false;
};
inline Mpctab MPCTAB;

// The heats of formation of the first set-up of the process.
inline ElemArray ESTORE{};

// $VESKA: the peptide-linkage switch.
inline int32_t VESKA_PEPTID = 1;

// The calculation number that the Fock build's index tables follow.
inline int32_t NUMCAL = 0;

// The dipole components (Debye) and the net charge of each atom of the last property step.
struct Dipsto {
    std::array<double, 3> dip{};
    std::array<double, MXSEMI_ATOMS + 1> chg{};
};
inline Dipsto DIPSTO;

}  // namespace korvid
