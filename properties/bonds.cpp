// Mayer bond orders and atomic valences.
#include "properties/bonds.h"
#include "properties/driver.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

// Computes bond orders and valences from products of the density and overlap matrices and prints
// them. bndorm decides whether a usable density exists, lays out the pool and reads the matrices;
// bndord then forms PS, sums its elements over pairs of atoms using the ranges from
// bond_atom_limits, and prints the tables. Open-shell cases add a second product with the spin
// density. The threshold affects the printed pair list alone, not the valences.
constexpr double kThreshold = 0.05;
constexpr double kBohrToAngstrom = 0.52917724924;

// At most eight characters plus two, which fits the A10 field of the valence table.
std::string atom_label(int i) { return RUNLAB.anam[i].str() + RUNLAB.bnam[i].str().substr(0, 2); }

// Decides whether a second density is present. bndorm uses it to choose what to read and bndord to
// choose what to use, so both must pass the same detsw.
bool open_case(int32_t detsw) {
    const Word8& t = WFNOPT.scftyp;
    return t == "UHF" || t == "ROHF" || detsw != 0;
}

// One line of up to three collected pairs.
struct Pair {
    int a, b;
    double dist, order;
};
// An empty line prints nothing, so the last call in bndord is harmless when the number of pairs is
// a multiple of three or zero.
void print_pairs(const std::vector<Pair>& line) {
    if (line.size() == 3)
        fwrite(6, "(1X,3(2I4,2F7.3,5X))", line[0].a, line[0].b, line[0].dist, line[0].order, line[1].a, line[1].b,
               line[1].dist, line[1].order, line[2].a, line[2].b, line[2].dist, line[2].order);
    else if (line.size() == 2)
        fwrite(6, "(1X,3(2I4,2F7.3,5X))", line[0].a, line[0].b, line[0].dist, line[0].order, line[1].a, line[1].b,
               line[1].dist, line[1].order);
    else if (line.size() == 1)
        fwrite(6, "(1X,3(2I4,2F7.3,5X))", line[0].a, line[0].b, line[0].dist, line[0].order);
}

}  // namespace

// Both vectors have nat + 1 entries so that atoms can be indexed from 1; entry 0 is a filler with
// an empty range.
void bond_atom_limits(std::vector<int32_t>& first, std::vector<int32_t>& last) {
    const int nat = INFOA.nat;
    aolim();
    first.assign(nat + 1, 1);
    last.assign(nat + 1, 0);
    // aolim's empty range (NUM..1) becomes 1..0 here, so loops over an atom's functions skip it.
    for (int a = 1; a <= nat; ++a)
        if (ATLIM.limsup[a] >= ATLIM.limlow[a]) first[a] = ATLIM.limlow[a], last[a] = ATLIM.limsup[a];
}

void bndord(const double* p, const double* pb, const double* s, double* ps, double* psb, double* bo, double* vtot,
            double* vbnd, int num, int64_t l2, int nat, int32_t detsw) {
    if (!PAR.maswrk) return;
    const bool open = open_case(detsw);
    fwrite(6,
           "(/10X,31(1H-)/10X,'BOND ORDER AND VALENCE ANALYSIS',5X,'BOND ORDER THRESHOLD=',F5.3/10X,31(1H-)/"
           "/1X,3(18X,'BOND',5X)/1X,3(1X,'ATOM PAIR',1X,'DIST',2X,'ORDER',5X))",
           kThreshold);

    const size_t nn = size_t(num) * num;
    std::vector<double> psq(nn), ssq(nn);
    std::vector<double> sum(l2), dif;
    if (open) {
        dif.resize(l2);
        // In an open case p and pb hold the alpha and beta densities, so their sum is the total
        // and their difference the spin density. In a closed case p is already the total and pb is
        // not touched.
        for (int64_t k = 0; k < l2; ++k) sum[k] = p[k] + pb[k], dif[k] = p[k] - pb[k];
    } else {
        for (int64_t k = 0; k < l2; ++k) sum[k] = p[k];
    }
    cpytsq(s, ssq.data(), num, 1);
    cpytsq(sum.data(), psq.data(), num, 1);
    mrarbr(psq.data(), num, num, num, ssq.data(), num, num, ps, num);
    if (open) {
        // psq is reused for the spin density, so the product for the total density must be
        // finished first.
        cpytsq(dif.data(), psq.data(), num, 1);
        mrarbr(psq.data(), num, num, num, ssq.data(), num, num, psb, num);
    }
    auto at = [num](const double* m, int i, int j) { return m[size_t(j - 1) * num + (i - 1)]; };

    std::vector<int32_t> lo, hi;
    bond_atom_limits(lo, hi);
    for (int a = 1; a <= nat; ++a) vbnd[a - 1] = 0;
    for (int a = 1; a <= nat; ++a) {
        bo[size_t(a - 1) * nat + (a - 1)] = 0;
        for (int b = a + 1; b <= nat; ++b) {
            // The order of a pair is the sum of (PS)(nu,mu) * (PS)(mu,nu) over the functions of
            // both atoms. For H2 in a minimal basis every element of PS is 1, so the order is 1 *
            // 1 = 1.
            double x = 0;
            for (int mu = lo[a]; mu <= hi[a]; ++mu)
                for (int nu = lo[b]; nu <= hi[b]; ++nu) {
                    x += at(ps, nu, mu) * at(ps, mu, nu);
                    if (open) x += at(psb, nu, mu) * at(psb, mu, nu);
                }
            bo[size_t(b - 1) * nat + (a - 1)] = bo[size_t(a - 1) * nat + (b - 1)] = x;
            vbnd[a - 1] += x;
            vbnd[b - 1] += x;
        }
        double tr = 0, sq = 0;
        for (int mu = lo[a]; mu <= hi[a]; ++mu) {
            tr += at(ps, mu, mu);
            for (int nu = lo[a]; nu <= hi[a]; ++nu) sq += at(ps, mu, nu) * at(ps, nu, mu);
        }
        // The total valence is twice the trace of the atom's block of PS less the block's own
        // squared sum: 2 * 1 - 1 = 1 for each atom of H2. Subtracting the bonded valence of 1
        // leaves a free valence of 0.
        vtot[a - 1] = 2 * tr - sq;
    }

    std::vector<Pair> line;
    for (int a = 1; a <= nat; ++a)
        for (int b = a; b <= nat; ++b) {
            const double x = bo[size_t(b - 1) * nat + (a - 1)];
            // The diagonal was set to zero, so this test also drops the pairs with a = b. It uses
            // the absolute value, so a sizeable negative order is still listed.
            if (std::fabs(x) <= kThreshold) continue;
            double r2 = 0;
            for (int k = 0; k < 3; ++k) r2 += (INFOA.c[a][k] - INFOA.c[b][k]) * (INFOA.c[a][k] - INFOA.c[b][k]);
            line.push_back({a, b, std::sqrt(r2) * kBohrToAngstrom, x});
            if (line.size() == 3) {
                print_pairs(line);
                line.clear();
            }
        }
    print_pairs(line);

    fwrite(6, "(/23X,'TOTAL',7X,'BONDED',8X,'FREE'/6X,'ATOM',12X,'VALENCE',5X,'VALENCE',5X,'VALENCE')");
    for (int a = 1; a <= nat; ++a)
        fwrite(6, "(1X,I4,1X,A10,1X,3F12.3)", a, atom_label(a), vtot[a - 1], vbnd[a - 1], vtot[a - 1] - vbnd[a - 1]);
}

void bndorm(int32_t& detsw) {
    const Word8& scftyp = WFNOPT.scftyp;
    // The analysis is skipped for GVB, and for MCSCF or CI runs unless detsw is set.
    if (scftyp == "GVB") return;
    if (scftyp == "MCSCF") {
        if (detsw == 0) return;
    } else if (!(WFNOPT.cityp == "NONE") && detsw == 0) {
        return;
    }
    const bool open = open_case(detsw);
    const int num = INFOA.num, nat = INFOA.nat;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, l3 = int64_t(num) * num;
    // Offsets of the packed triangle rows: row 4 starts after 4 * 3 / 2 = 6 elements.
    for (int i = 1; i <= num; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;

    // The arrays lie back to back: three packed triangles, two square matrices, the atom-pair
    // table and two atom vectors. With num = 7 and nat = 3 this is 84 + 98 + 9 + 6 = 197 words. A
    // new array must be added before last, or the claim will not cover it.
    const int64_t lp = valfm() + 1, lpb = lp + l2, ls = lpb + l2, lps = ls + l2, lpsb = lps + l3, lbo = lpsb + l3,
                  lvt = lbo + int64_t(nat) * nat, lvb = lvt + nat, last = lvb + nat;
    const int64_t need = last - lp;
    getfm(need);
    // A check run claims and returns the same memory but reads no records and prints no tables.
    if (!(RUNOPT.exetyp == "CHECK")) {
        daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lp), l2, 16, 0);
        // In a closed case this block stays unfilled, which is acceptable because bndord reads pb
        // only when the case is open.
        if (open) daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lpb), l2, 20, 0);
        daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(ls), l2, 12, 0);
        bndord(FMCOM.x(lp), FMCOM.x(lpb), FMCOM.x(ls), FMCOM.x(lps), FMCOM.x(lpsb), FMCOM.x(lbo), FMCOM.x(lvt),
               FMCOM.x(lvb), num, l2, nat, detsw);
    }
    retfm(need);
}

}  // namespace korvid
