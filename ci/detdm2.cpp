// State-averaged one- and two-particle densities of the determinant full CI over the active
// orbitals, checked against the point-group symmetry and written for the MCSCF code: the
// two-particle elements to WORK15, the one-particle density to the dictionary file.
//
// The kernel forms, for every alpha string Ka, the rows Z(pq; Kb) = (E(pq) Psi)(Ka, Kb) of the
// spin-summed replacement E(pq) = Ea(pq) + Eb(pq) applied to the weighted vectors, so that
// <E(ij) E(kl)> = sum over Ka, Kb of Z(ji; Kb) Z(kl; Kb): one symmetric rank update per alpha
// string and irrep block.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Takes weighted CI vectors to a file of unique two-particle density elements, in stages run by
// detdm2. It selects states by weight and spin and reads their vectors; matrds then has
// det_two_density form the raw expectation values and det_density_forms fold them into
// coefficients of the unique integrals. detgrp gives each active orbital an irrep number, and
// wtdm12 uses these to drop or reject forbidden elements before writing the rest. d1 and d2 pass
// between the stages in place, and wtdm12 rescales them, so afterwards they no longer serve as
// integral coefficients.
inline int64_t tri(int64_t i, int64_t j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }

}  // namespace

// Inserting all determinants K between the two replacements gives <E(qp) E(rs)> as the sum over K
// of <K|E(pq)|Psi> <K|E(rs)|Psi> for real vectors. K has to run over every irrep, not just that of
// the state, which is why Z has a block for each pair irrep. In a parallel run every process must
// make the call, because the results are summed at the end.
void det_two_density(const DetSpace& sp, const double* c, int nv, const double* w, double* gam, double* g2) {
    const int n = sp.nact, nir = sp.nir, n2 = n * n;
    const int64_t ndet = sp.ndet;
    std::fill(gam, gam + int64_t(n2), 0.0);
    std::fill(g2, g2 + int64_t(n2) * n2, 0.0);
    std::vector<int32_t> ras, rbs;
    std::vector<StrRep> ra, rb;
    string_replacements(n, sp.na, sp.nstra, sp.ifa, ras, ra);
    string_replacements(n, sp.nb, sp.nstrb, sp.ifa, rbs, rb);
    // Occupations of every string, for the orientation of each replacement.
    auto occupations = [&](int nel, int nstr) {
        // One flag per orbital, with rows of n + 1 so that orbitals count from 1. Row i belongs to
        // the string of address i + 1, as advanc steps through the strings in address order.
        std::vector<char> occ(size_t(nstr) * (n + 1), 0);
        std::vector<int32_t> s(size_t(nel) + 1);
        for (int k = 0; k < nel; ++k) s[size_t(k)] = k + 1;
        for (int i = 0; i < nstr; ++i) {
            for (int k = 0; k < nel; ++k) occ[size_t(i) * (n + 1) + s[size_t(k)]] = 1;
            advanc(s.data(), nel, n);
        }
        return occ;
    };
    const std::vector<char> occa = occupations(sp.na, sp.nstra), occb = occupations(sp.nb, sp.nstrb);
    // The ordered pair (p, q) of a replacement of a string: q the orbital it empties, p the one it fills.
    std::vector<int> pk(size_t(n * (n + 1) / 2)), pl(pk.size());
    // Unpacks the pair index of a replacement, larger orbital first: indices 0, 1, 2, 3 stand for
    // (1,1), (2,1), (2,2), (3,1).
    for (int k = 1; k <= n; ++k)
        for (int l = 1; l <= k; ++l) pk[size_t(tri(k, l) - 1)] = k, pl[size_t(tri(k, l) - 1)] = l;
    // Z carries the square root of a weight, so a product of two rows carries the weight itself:
    // 0.25 enters as 0.5 twice. A negative weight counts as 0.
    std::vector<double> sq(static_cast<size_t>(nv));
    for (int v = 0; v < nv; ++v) sq[size_t(v)] = std::sqrt(std::max(w[v], 0.0));
    // The alpha strings go to the processes in turn (as the chunks of the sigma kernel).
    const bool par = PAR.goparr();
    // With four processes, process 1 takes strings 2, 6, 10 and so on. A run that is not parallel
    // takes all of them and skips the sums at the end; the two conditions have to stay the same.
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    std::vector<double> z;
    std::vector<int> rows_of(static_cast<size_t>(n2));
    std::vector<int> ncols(static_cast<size_t>(nir));
    for (int ka = 1 + me; ka <= sp.nstra; ka += nproc) {
        const int gka = sp.isyma[ka - 1];
        const char* oka = occa.data() + size_t(ka - 1) * (n + 1);
        // Z(pq; Kb, v) with Kb of irrep partner(gka) x irrep(pq); rows ordered (p, q) -> (p-1) n + q - 1.
        for (int g = 1; g <= nir; ++g)
            ncols[size_t(g - 1)] = sp.nsymb[sp.prod[(sp.partner[gka - 1] - 1) + nir * (g - 1)] - 1] * nv;
        // All rows share the length of the widest block, so a row's place in z does not depend on
        // its irrep. z is cleared for each alpha string, because both spin parts below add into
        // it.
        int64_t maxc = 0;
        for (int g = 0; g < nir; ++g) maxc = std::max<int64_t>(maxc, ncols[size_t(g)]);
        z.assign(size_t(n2) * maxc, 0.0);
        auto pair_irrep = [&](int p, int q) { return sp.prod[(sp.orbsym[p - 1] - 1) + nir * (sp.orbsym[q - 1] - 1)]; };
        // Alpha part: Ka = E(pq) T with T = E(qp) Ka, from the replacements of Ka.
        for (int32_t r = ras[size_t(ka - 1)]; r < ras[size_t(ka)]; ++r) {
            const StrRep& e = ra[size_t(r)];
            const int a = pk[size_t(e.pair)], b = pl[size_t(e.pair)];
            // StrRep does not say which way the pair is oriented, so the occupations decide. For
            // the pair (3, 1) and a Ka that holds 1 but not 3, p is 1 and q is 3, and T holds 3 in
            // place of 1. With a = b both are the same orbital and T is Ka. The sign serves either
            // direction, since the matrix element is real and symmetric.
            const int p = oka[a] && (a == b || !oka[b]) ? a : b;  // emptied in Ka -> T: the orbital Ka holds
            const int q = p == a ? b : a;
            const int t = e.target;
            // The beta strings that pair with T are the Kb of this row's block, so rank kb means
            // the same string in the source row and in Z.
            const int nbt = sp.nbeta_of(sp.isyma[t - 1]);
            if (nbt == 0) continue;
            const int64_t ot = sp.offa[t - 1];
            double* row = z.data() + size_t((p - 1) * n + q - 1) * maxc;
            // Each vector keeps its own columns, interleaved by v, so the products below never mix
            // two states.
            for (int v = 0; v < nv; ++v) {
                const double x = e.sign * sq[size_t(v)];
                const double* src = c + v * ndet + ot;
                for (int kb = 0; kb < nbt; ++kb) row[int64_t(kb) * nv + v] += x * src[kb];
            }
        }
        // Beta part: Kb = E(pq) Jb from the replacements of the beta strings Jb that pair with Ka.
        const int nbl = sp.nbeta_of(gka);
        // The rank tb in this list is also the offset of C(Ka, Jb) within the row of Ka.
        const int32_t* bl = sp.beta_of(gka);
        const int64_t oka0 = sp.offa[ka - 1];
        for (int tb = 0; tb < nbl; ++tb) {
            const int jb = bl[tb];
            const char* ojb = occb.data() + size_t(jb - 1) * (n + 1);
            for (int32_t r = rbs[size_t(jb - 1)]; r < rbs[size_t(jb)]; ++r) {
                const StrRep& e = rb[size_t(r)];
                const int a = pk[size_t(e.pair)], b = pl[size_t(e.pair)];
                // Here the replacement acts on the stored string itself, so the occupied orbital
                // of the pair is the emptied q, whereas in the alpha part it was p.
                const int q = ojb[a] && (a == b || !ojb[b]) ? a : b;  // the orbital Jb holds
                const int p = q == a ? b : a;
                // Column of the new string within its own irrep, the same numbering that the alpha
                // part uses; the two parts therefore add up to the spin-summed replacement.
                const int kb = sp.posb[e.target - 1] - 1;
                double* row = z.data() + size_t((p - 1) * n + q - 1) * maxc;
                for (int v = 0; v < nv; ++v)
                    row[int64_t(kb) * nv + v] += e.sign * sq[size_t(v)] * c[v * ndet + oka0 + tb];
            }
        }
        // Rows grouped by the irrep of their Kb block; the symmetric products within each group.
        for (int g = 1; g <= nir; ++g) {
            // Pairs of different irreps lead to Kb of different irreps and so have no column in
            // common. Their products are zero and only pairs within a group are multiplied.
            const int nc = ncols[size_t(g - 1)];
            if (nc == 0) continue;
            std::vector<int> rows;
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q)
                    if (pair_irrep(p, q) == g) rows.push_back((p - 1) * n + q - 1);
            const int nr = int(rows.size());
            if (nr == 0) continue;
            // Each row of Z becomes a column of blk, of length nc, which is why dsyrk is called
            // with the transposed form: out = blk(T) blk, of size nr x nr.
            std::vector<double> blk(size_t(nr) * nc), out(size_t(nr) * nr);
            for (int i = 0; i < nr; ++i)
                std::copy(z.data() + size_t(rows[size_t(i)]) * maxc, z.data() + size_t(rows[size_t(i)]) * maxc + nc,
                          blk.data() + size_t(i) * nc);
            // The product is symmetric: its upper triangle, placed in both halves.
            const char uu = 'U', tt = 'T';
            const double one = 1.0, zero = 0.0;
            dsyrk_(&uu, &tt, &nr, &nc, &one, blk.data(), &nc, &zero, out.data(), &nr);
            for (int j = 0; j < nr; ++j)
                for (int i = 0; i <= j; ++i) {
                    // dsyrk fills only i <= j. The diagonal must not be mirrored, or it would be
                    // added twice.
                    const double x = out[size_t(i) + size_t(nr) * j];
                    g2[int64_t(rows[size_t(i)]) * n2 + rows[size_t(j)]] += x;
                    if (i != j) g2[int64_t(rows[size_t(j)]) * n2 + rows[size_t(i)]] += x;
                }
            // The one-particle part: <E(pq)> = sum of C times Z over the stored determinants of Ka.
            if (g == 1)
                for (int i = 0; i < nr; ++i) {
                    // Only for totally symmetric pairs is (Ka, Kb) a determinant of the state's
                    // own irrep, and then its coefficient lies at oka0 + kb. The factor sq here
                    // and the one inside Z together make the full weight.
                    const double* row = z.data() + size_t(rows[size_t(i)]) * maxc;
                    double x = 0;
                    for (int kb = 0; kb < nbl; ++kb)
                        for (int v = 0; v < nv; ++v)
                            x += sq[size_t(v)] * c[v * ndet + oka0 + kb] * row[int64_t(kb) * nv + v];
                    gam[rows[size_t(i)]] += x;
                }
        }
    }
    // Each process holds the contributions of its own alpha strings until these sums; afterwards
    // all hold the full densities.
    if (par) {
        pxj_gsumf(2730, gam, n2);
        pxj_gsumf(2731, g2, int64_t(n2) * n2);
    }
}

// The result is a count of 32-bit integers. detdm2 takes that many and matrds tests its size
// argument with the same formula, so both calls need the same orbital, electron and irrep numbers.
void matme2(int norb, int ncore, int na, int nb, const int32_t* ifa, int nir, int64_t& need) {
    const int n = norb - ncore;
    const int64_t nstra = bincoef(ifa, n, n, na), nstrb = bincoef(ifa, n, n, nb), npair = int64_t(n) * (n + 1) / 2;
    need = 3 * nstra + 4 * nstrb + 6 * int64_t(nir) + int64_t(nir) * nir + 3 * int64_t(na) +
           3 * int64_t(na) * (n - na) + int64_t(nir) * na * (n - na) + npair * npair + nb +
           int64_t(nb) * (n - nb) * nstrb + 45;
}

// The working forms: D1 the coefficients of h(ij), i >= j, and D2 those of the unique (ij|kl).
void det_density_forms(int n, const double* gam, const double* g2, double* d1, double* d2) {
    const int64_t n2 = int64_t(n) * n;
    auto G = [&](int i, int j, int k, int l) {  // <a+(i) a+(k) a(l) a(j)> summed over spins
        // g2 stores <E(qp) E(rs)> at row (p, q), so <E(ij) E(kl)> is found at row (j, i) and
        // column (k, l).
        double x = g2[int64_t((j - 1) * n + i - 1) * n2 + (k - 1) * n + l - 1];
        // Reordering the operators leaves a one-particle term when j = k: E(ij) E(kl) is the
        // normal-ordered product plus E(il). For a doubly occupied orbital 1, G(1,1,1,1) = 4 - 2 =
        // 2.
        if (j == k) x -= gam[size_t((i - 1) * n + l - 1)];
        return x;
    };
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            // An off-diagonal h(ij) stands for both orders, so its coefficient is doubled: 0.3 in
            // both (2,1) and (1,2) gives 0.6 in d1.
            const double gij = 0.5 * (gam[size_t((i - 1) * n + j - 1)] + gam[size_t((j - 1) * n + i - 1)]);
            d1[tri(i, j) - 1] = i == j ? gij : 2.0 * gij;
        }
    // The bounds visit each unique integral once, with i >= j, k >= l and pair (k, l) not above
    // pair (i, j); when k = i, l stops at j.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    // The integral is unchanged by these eight index orders, so only the average
                    // over them can matter to the energy.
                    const double s = (G(i, j, k, l) + G(j, i, k, l) + G(i, j, l, k) + G(j, i, l, k) + G(k, l, i, j) +
                                      G(l, k, i, j) + G(k, l, j, i) + G(l, k, j, i)) /
                                     8.0;
                    // A general integral occurs in 8 orders, which with the factor 1/2 of the
                    // energy gives 4. Every coincidence of indices halves the number of orders.
                    // For (11|11) mult is 8, so the doubly occupied orbital with s = 2 gets 4 * 2
                    // / 8 = 1, one repulsion for one electron pair.
                    const int mult = (i == j ? 2 : 1) * (k == l ? 2 : 1) * (tri(i, j) == tri(k, l) ? 2 : 1);
                    d2[tri(tri(i, j), tri(k, l)) - 1] = 4.0 * s / mult;
                }
}

// Column j of c must be the vector of averaged state avglst[j], because the weights are gathered
// in that order. avglst is read from index 0, but its entries are state numbers that index wstate
// directly.
void matrds(int iw, double* d1, double* d2, int norb, int ncore, int na, int nb, const double* c, int64_t ndet,
            const int32_t* ifa, int32_t* iwrk, int64_t size, const int32_t* orbsym, int ngen, int istsym, int nir,
            int navg, const int32_t* avglst, const double* wstate, int32_t* iw2, double* w) {
    (void)ndet, (void)iwrk, (void)iw2;
    int64_t need = 0;
    matme2(norb, ncore, na, nb, ifa, nir, need);
    if (size < need) {
        if (PAR.maswrk) {
            lwrite(iw, "NOT ENOUGH MEMORY SPECIFIED FOR IWRK");
            lwrite(iw, "ASKED FOR ", size, " NEED ", need);
        }
        abrt();
    }
    const int n = norb - ncore, n2 = n * n;
    for (int j = 0; j < navg; ++j) w[j] = wstate[avglst[j]];
    DetSpaceStore st;
    make_detspace(st, orbsym, n, na, nb, ngen, istsym);
    // g2 grows with the fourth power of the active count: 10 orbitals need 10,000 numbers here,
    // apart from the packed d2.
    std::vector<double> gam(static_cast<size_t>(n2)), g2(size_t(n2) * n2);
    det_two_density(st.sp, c, navg, w, gam.data(), g2.data());
    det_density_forms(n, gam.data(), g2.data(), d1, d2);
}

namespace {

// Maps the orbital labels of a point group to irrep numbers. The numbers have to be chosen so that
// the exclusive or in sieve_product gives the true product: in C2V, B1 = 3 and B2 = 4 give 2,
// which is A2.
struct Sieve {
    const char* name;
    int nirr;
    std::vector<std::pair<const char*, int>> labels;
};
// A label of a degenerate irrep is listed once per component, and the order matters: detgrp gives
// the first entry to the first orbital of a set. In D4H the two EG entries give 4 and then 3. The
// table is built at the first call and then shared.
const std::vector<Sieve>& sieves() {
    static const std::vector<Sieve> s = {
        {"C1", 1, {{"A", 1}}},
        {"CI", 2, {{"AG", 1}, {"AU", 2}}},
        {"CS", 2, {{"A'", 1}, {"A''", 2}}},
        {"C2", 2, {{"A", 1}, {"B", 2}}},
        {"C2V", 4, {{"A1", 1}, {"A2", 2}, {"B1", 3}, {"B2", 4}}},
        {"C2H", 4, {{"AG", 1}, {"BU", 2}, {"BG", 3}, {"AU", 4}}},
        {"D2", 4, {{"A", 1}, {"B1", 2}, {"B2", 3}, {"B3", 4}}},
        {"D2H", 8, {{"AG", 1}, {"B1G", 2}, {"B2G", 3}, {"B3G", 4}, {"AU", 5}, {"B1U", 6}, {"B2U", 7}, {"B3U", 8}}},
        {"D4H",
         8,
         {{"A1G", 1},
          {"A2G", 2},
          {"B1G", 1},
          {"B2G", 2},
          {"A1U", 5},
          {"A2U", 6},
          {"B1U", 5},
          {"B2U", 6},
          {"EG", 4},
          {"EG", 3},
          {"EU", 8},
          {"EU", 7}}},
        {"D4", 4, {{"A1", 1}, {"A2", 2}, {"B1", 1}, {"B2", 2}, {"E", 4}, {"E", 3}}},
        {"C4V", 4, {{"A1", 1}, {"A2", 2}, {"B1", 1}, {"B2", 2}, {"E", 3}, {"E", 4}}},
    };
    return s;
}

}  // namespace

// Sets sieve to the irrep number of each active orbital, and hands back the chosen group with its
// labels. glabels and subirr need room for the longest label list, the 12 of D4H, which is just
// what detdm2 provides in glab.
void detgrp(const Word8& group, int32_t* label_work, int32_t* sieve, Word8& gname, int32_t* subirr, Lab4* glabels,
            int32_t& nsub, int32_t& nlab, int num, int n, int ncore) {
    (void)label_work;
    const int g = SYMMOL.igroup, ax = SYMMOL.naxis;
    const char* pick = "C1";
    // An axis order without a case falls back to C1, where no element is forbidden. Each name set
    // here must also be in the table, because the entry found there is used without a further
    // test.
    switch (g) {
        case 3:
            pick = "CI";
            break;
        case 2:
            pick = "CS";
            break;
        case 4:
            pick = ax == 2 ? "C2" : "C1";
            break;
        case 7:
            pick = ax == 2 ? "C2V" : ax == 4 ? "C4V" : "C1";
            break;
        case 6:
            pick = ax == 2 ? "C2H" : "C1";
            break;
        case 8:
            pick = ax == 2 ? "D2" : ax == 4 ? "D4" : "C1";
            break;
        case 9:
            pick = ax == 2 ? "D2H" : ax == 4 ? "D4H" : "C1";
            break;
        default:
            pick = "C1";
    }
    if (SYMTRY.nt == 1 || SYMFLG.labels == 0 || group == "C1") pick = "C1";
    const Sieve* sv = nullptr;
    for (const Sieve& s : sieves())
        if (std::string(s.name) == pick) sv = &s;
    gname = Word8(sv->name);
    nsub = sv->nirr;
    nlab = int32_t(sv->labels.size());
    for (int k = 0; k < nlab; ++k)
        glabels[k] = Lab4(sv->labels[size_t(k)].first), subirr[k] = sv->labels[size_t(k)].second;
    // In C1 the labels of record 255 are not needed, and the record is not read.
    if (std::string(pick) == "C1") {
        for (int i = 0; i < n; ++i) sieve[i] = 1;
        return;
    }
    std::vector<double> rec(static_cast<size_t>(num));
    daread(IOFILE.idaf, IOFILE.dir(), rec.data(), num, 255, 1);
    int errors = 0, counter = 0;
    for (int i = 1; i <= n; ++i) {
        Lab4 lab;
        // Each orbital has one 8-byte word in the record, with its label in the first four
        // characters.
        std::memcpy(lab.c, &rec[size_t(ncore + i - 1)], 4);
        // Zero means that the label is not among the molecule's irreps. Otherwise degen is the
        // size of the degenerate set, taken from tdim when that is positive and from dim when not.
        int degen = 0;
        for (int p = 1; p <= SYMBLK.nirred; ++p)
            if (SYMQMT.label[size_t(p)] == lab)
                degen = std::max(1, SYMQMT.tdim[size_t(p)] > 0 ? SYMQMT.tdim[size_t(p)] : SYMQMT.dim[size_t(p)]);
        if (degen == 0) {
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(1X,'MO=',I5,' HAS ILLEGAL SYMMETRY LABEL ',A4)", ncore + i, std::string(lab.sv()));
            // This case is not added to errors; the 0 left in sieve makes wtdm12 stop the run.
            sieve[i - 1] = 0;
            counter = 0;
            continue;
        }
        // counter tells which member of a degenerate set this orbital is, and the matching table
        // entry is taken. Two EU orbitals in a row in D4H get 8 and then 7. The members have to be
        // neighbours in the orbital order, because the count simply runs from one orbital to the
        // next.
        const int want = degen > 1 ? counter : 0;
        int seen = 0, found = 0;
        for (int k = 0; k < nlab; ++k)
            if (glabels[k] == lab) {
                if (seen == want) {
                    found = subirr[k];
                    break;
                }
                ++seen;
            }
        if (degen > 1) {
            if (++counter == degen) counter = 0;
        } else {
            counter = 0;
        }
        sieve[i - 1] = found;
        // The loop goes on after an unknown label, so that all such orbitals are reported before
        // the stop below.
        if (found == 0) {
            ++errors;
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(1X,'MO=',I5,' HAS A SYMMETRY LABEL ',A4,' UNKNOWN IN GROUP ',A8)", ncore + i,
                       std::string(lab.sv()), gname.str());
        }
    }
    if (errors > 0) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "CONFUSION WITH GROUPS IN -DETGRP-");
        abrt();
    }
}

namespace {

void sift_advice() {
    if (!PAR.maswrk) return;
    fwrite(IOFILE.iw,
           "(/1X,'LOSS OF SYMMETRY IN THE DENSITY MATRIX MAY BE DUE TO'/1X,'    UNSYMMETRICAL ORBITALS: CHECK $VEC "
           "GROUP,'/1X,'         ADJUST $GUESS TOLZ=1.0D-5 TOLE=1.0D-04'/1X,'    OR, UNSYMMETRICAL CI ROOT: $DET "
           "CVGTOL=5.0D-06')");
}

// Irreps count from 1, so both numbers are lowered before the exclusive or: 3 and 4 give (2 ^ 3) +
// 1 = 2. An irrep times itself gives 1, the totally symmetric one.
inline int sieve_product(int a, int b) { return ((a - 1) ^ (b - 1)) + 1; }

}  // namespace

// Turns the integral coefficients back into plain density elements, tests them against symmetry
// and writes them. d1 is changed in place and ends as the plain density; d2 is left at a quarter
// of its input. lbuf needs two integers per element unless labsiz is 1.
void wtdm12(const Word8& exetyp, double* d1, double* d2, const int32_t* sieve, double* vbuf, int32_t* lbuf,
            int64_t nintmx, int labsiz, int n, int64_t npair, int64_t np2, double* full, int64_t nfull, int ncore,
            double cutoff, int unit, int& nbuf, int64_t& nelem) {
    const int iw = IOFILE.iw;
    for (int i = 0; i < n; ++i)
        if (sieve[i] == 0) {
            if (PAR.maswrk)
                fwrite(iw, "(1X,'UNABLE TO SIFT DENSITY MATRIX, ORBITAL',I5,' HAS UNKNOWN SYMMETRY.')", ncore + i + 1);
            abrt();
        }
    // Undoes the doubling of the off-diagonal elements. The diagonal, which was never doubled, is
    // halved as well and gets its factor 2 back in the loop below.
    for (int64_t k = 0; k < npair; ++k) d1[k] *= 0.5;
    for (int64_t k = 0; k < np2; ++k) d2[k] *= 0.25;
    const bool check = exetyp == "CHECK";
    // A CHECK run has zero densities, so the occupation test gets a limit that zeros pass.
    const double tol = check ? -0.5 : 1.0e-7;
    int small = 0;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j < i; ++j) {
            if (sieve_product(sieve[i - 1], sieve[j - 1]) == 1) continue;
            double& x = d1[tri(i, j) - 1];
            // A forbidden element below ten times the cutoff counts as noise and is set to zero; a
            // larger one means that the orbitals or the state have lost their symmetry, and the
            // run stops.
            if (std::fabs(x) < 10.0 * cutoff) {
                x = 0.0;
                continue;
            }
            if (PAR.maswrk)
                fwrite(iw,
                       "(/1X,'INACCURATE 1ST ORDER DENSITY MATRIX ELEMENT FOUND,'/1X,'GAMMA(',2I5,')=',E20.10,' "
                       "FOUND, IT SHOULD BE ZERO'/1X,'BY SYMMETRY.')",
                       ncore + i, ncore + j, x);
            sift_advice();
            abrt();
        }
        double& dii = d1[tri(i, i) - 1];
        dii *= 2.0;
        if (dii < tol) {
            if (PAR.maswrk)
                fwrite(iw, "(1X,'***** ERROR: ACTIVE ORBITAL',I3,' HAS VERY SMALL OCCUPATION NUMBER=',1P,E13.6)", i,
                       dii);
            // Only counted here, so that every weak orbital is listed before the stop.
            ++small;
        }
    }
    if (small > 0) {
        if (PAR.maswrk) {
            lwrite(iw, "CHECK YOUR ACTIVE SPACE CAREFULLY.");
            lwrite(iw, "THE 1ST ORDER DENSITY MATRIX IS:");
        }
        prtri(d1, n);
        abrt();
    }
    nbuf = 0;
    nelem = 0;
    int32_t count = 0;
    auto flush = [&](int32_t cnt) {
        pwrit(unit, vbuf, lbuf, cnt, nintmx);
        ++nbuf;
    };
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    double g = d2[tri(tri(i, j), tri(k, l)) - 1];
                    // Together with the quarter above, these factors cancel 4 / mult from
                    // det_density_forms, so g is again the averaged element s. For (11|11) a d2 of
                    // 1 becomes 0.25 and then 0.25 * 8 = 2. The cutoff therefore applies to the
                    // plain element.
                    if (i == j) g *= 2.0;
                    if (k == l) g *= 2.0;
                    if (tri(i, j) == tri(k, l)) g *= 2.0;
                    if (std::fabs(g) < cutoff) continue;
                    const int prod = sieve_product(sieve_product(sieve[i - 1], sieve[j - 1]),
                                                   sieve_product(sieve[k - 1], sieve[l - 1]));
                    if (prod != 1) {
                        if (std::fabs(g) < 10.0 * cutoff) continue;
                        if (PAR.maswrk)
                            fwrite(
                                iw,
                                "(/1X,'INACCURATE 2ND ORDER DENSITY MATRIX ELEMENT FOUND,'/1X,'GAMMA(',4I5,')=',E20.10,"
                                "' FOUND, IT SHOULD BE ZERO'/1X,'BY SYMMETRY.')",
                                ncore + i, ncore + j, ncore + k, ncore + l, g);
                        sift_advice();
                        abrt();
                    }
                    vbuf[count] = g;
                    if (labsiz == 1) {
                        // Four labels of 8 bits fit in one integer only while orbital numbers stay
                        // below 256: (3,2|1,1) becomes hexadecimal 03020101. The other form uses
                        // two integers with 16 bits per label. Numbers count from the first active
                        // orbital.
                        lbuf[count] =
                            int32_t((uint32_t(i) << 24) | (uint32_t(j) << 16) | (uint32_t(k) << 8) | uint32_t(l));
                    } else {
                        lbuf[2 * count] = int32_t((uint32_t(i) << 16) | uint32_t(j));
                        lbuf[2 * count + 1] = int32_t((uint32_t(k) << 16) | uint32_t(l));
                    }
                    ++count;
                    ++nelem;
                    if (count == nintmx) {
                        flush(int32_t(nintmx));
                        count = 0;
                    }
                }
    // The last record carries its count with a minus sign, which marks the end. With a buffer of
    // 1000, 2500 elements give counts of 1000, 1000 and -500. The record is written even when it
    // is empty, with count 0.
    flush(-count);
    // The one-particle density over the core and active orbitals.
    const int nocc = ncore + n;
    std::fill(full, full + nfull, 0.0);
    for (int i = 1; i <= ncore; ++i) full[tri(i, i) - 1] = 2.0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) full[tri(ncore + i, ncore + j) - 1] = d1[tri(i, j) - 1];
    dawrit(IOFILE.idaf, IOFILE.dir(), d1, npair, 320, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), full, int64_t(nocc) * (nocc + 1) / 2, 68, 0);
    // The one-particle density follows the last two-particle record on the same unit, so a reader
    // reaches it only after passing all buffers.
    sqwrit(unit, full, int64_t(nocc) * (nocc + 1) / 2);
}

// A CHECK run replaces only the vectors and densities by zeros: the memory requests, the state
// selection, detgrp and the writing of WORK15 all take place.
void detdm2(int print) {
    const int iw = IOFILE.iw;
    const bool prt = PAR.maswrk && print != -5;
    const Detwfn& d = DETWFN;
    const bool check = RUNOPT.exetyp == "CHECK";
    const int ncore = d.ncore, n = d.nact, num = INFOA.num, nocc = ncore + n;
    if (prt) fwrite(iw, "(/1X,50('-')/1X,' ONE AND TWO PARTICLE DENSITY MATRIX COMPUTATION'/1X,50('-'))");
    int kmax = 0, navg = 0;
    for (int k = MXDETST; k >= 1; --k)
        if (d.wstate[size_t(k)] > 0) {
            // The loop runs downwards, so the first positive weight found gives the highest
            // weighted state. Weights 0.5, 0, 0.5 give kmax = 3 and navg = 2.
            if (kmax == 0) kmax = k;
            ++navg;
        }
    if (navg == 0) {
        if (PAR.maswrk) lwrite(iw, "OOPS, IN -DETDM2-, SOMETHING HAPPENED TO WSTATE");
        abrt();
    }
    const int64_t npair = int64_t(n) * (n + 1) / 2, np2 = npair * (npair + 1) / 2,
                  nfull = int64_t(nocc) * (nocc + 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    PoolFrame f;
    f.take(nocc);
    // Only the averaged vectors are kept, so the space grows with navg and not with nstate.
    double* vecs = f.take(int64_t(std::max(d.ndetsy, 1)) * navg);
    double* d1 = f.take(npair);
    double* d2 = f.take(np2);
    double* vbuf = f.take(nintmx);
    // One word per element holds two integers, enough for either label form.
    int32_t* lbuf = reinterpret_cast<int32_t*>(f.take(nintmx));
    double* full = f.take(nfull);
    int32_t* ifa = f.take_ints(int64_t(n + 1) * (n + 1));
    double* w = f.take(navg);
    int32_t* iw2 = f.take_ints(navg);
    int32_t* labw = reinterpret_cast<int32_t*>(f.take(num));
    int32_t* sieve = f.take_ints(n);
    int32_t* gtabs = reinterpret_cast<int32_t*>(f.take(24));
    if (prt) {
        fwrite(iw, "(/1X,I10,' WORDS WILL BE USED TO FORM THE DENSITIES')", f.words());
        fwrite(iw, "(1X,'THE DENSITIES ARE STATE AVERAGED OVER',I4,' ROOT(S)')", navg);
    }
    // The averaged states and the energy of their average.
    FUNCT.e = 0;
    int k = 0;
    for (int r = 1; r <= d.nstate && k < kmax; ++r) {
        // With pures set, a state whose spin differs from spinmu by more than 0.03 is passed over
        // without raising k, so weights number the accepted states only. If the spins are 0, 1, 0
        // and spinmu is 0, weight 2 belongs to the third state.
        if (d.pures && std::fabs(d.stspin[size_t(std::min(r, MXDETST))] - d.spinmu) > 0.03) continue;
        ++k;
        const double wk = d.wstate[size_t(k)];
        if (wk > 0) {
            const double e = ENRGYS.w[size_t(14 + std::min(r, MXDETST))];
            FUNCT.e += wk * e;
            if (prt)
                fwrite(iw, "(1X,'STATE=',I4,'   ENERGY=',F20.10,'   WEIGHT=',F8.5,'   S=',F6.2)", r, e, wk,
                       d.stspin[size_t(std::min(r, MXDETST))]);
        }
    }
    // Fewer accepted states than the highest weighted one would leave a weight without a vector,
    // so the run stops before any density is formed.
    if (k < kmax) {
        if (PAR.maswrk) {
            fwrite(iw, "(/1X,'***** ERROR *****'/1X,'THIS RUN FOUND',I5,' CI EIGENVECTORS WITH S=',F5.2,',')", k,
                   d.spinmu);
            fwrite(iw,
                   "(1X,'BUT YOU REQUESTED STATE AVERAGING OF',I5,' ROOTS.'/1X,'PLEASE EXAMINE YOUR CHOICE OF "
                   "-NSTATE- INPUT DATA.'/)",
                   kmax);
        }
        if (print != -5) detprt(iw, CIFILS.nft12, PAR.maswrk != 0);
        abrt();
    }
    binom6(ifa, n);
    const int nir = 1 << d.ngen;
    int64_t need = 0;
    matme2(d.norbst, d.ncstr, d.nalact, d.nbeact, ifa, nir, need);
    std::vector<int32_t> orbsym = read_ints(num, 262);
    cortra(orbsym.data(), nocc, ncore);
    int32_t* iwrk = f.take_ints(need);
    Word8 gname;
    int32_t nsub = 0, nlab = 0;
    Lab4 glab[12];
    detgrp(d.group, labw, sieve, gname, gtabs, glab, nsub, nlab, num, n, ncore);
    if (check) {
        std::fill(d1, d1 + npair, 0.0);
        std::fill(d2, d2 + np2, 0.0);
    } else {
        const int unit = CIFILS.nft12;
        civec_open(unit);
        int32_t nvec = 0, ndet = 0;
        civec_header(unit, nvec, ndet);
        // Both counts have to agree with the current run, because the reads below rely on nstate
        // records of ndetsy numbers.
        if (nvec != d.nstate || ndet != d.ndetsy) {
            if (PAR.maswrk)
                fwrite(iw,
                       "(/1X,'***** ERROR IN -DETDM2- ROUTINE *****'/1X,'CI EIGENVECTOR FILE HAS DATA FOR "
                       "NSTATE,NDETS=',I3,I10/1X,'BUT THE PRESENT CALCULATION HAS NSTATE,NDETS=',I3,I10)",
                       nvec, ndet, d.nstate, d.ndetsy);
            abrt();
        }
        int col = 0, kk = 0;
        std::vector<double> skip(size_t(std::max(d.ndetsy, 1)));
        for (int r = 1; r <= d.nstate; ++r) {
            bool take = false;
            // This spin test has to match the one in the energy loop, or the densities and the
            // averaged energy would belong to different states.
            if (!(d.pures && std::fabs(d.stspin[size_t(std::min(r, MXDETST))] - d.spinmu) > 0.03)) {
                ++kk;
                // avglst counts from 1 and has to be ascending: the loop waits for its next entry,
                // and col moves on only when that state arrives.
                take = col < navg && kk == d.avglst[size_t(col + 1)];
            }
            // Unwanted vectors are still read, into skip, because the file can only be read in
            // order.
            double* dst = take ? vecs + int64_t(col) * d.ndetsy : skip.data();
            if (!civec_read(unit, dst, d.ndetsy)) {
                if (PAR.maswrk) lwrite(iw, "UNEXPECTED END OF FILE ON UNIT", unit);
                abrt();
            }
            if (take) ++col;
        }
        {
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 0;
            seqrew(unit);
            PAR.dskwrk = dsk;
        }
        // avglst is shifted by one so that matrds can start at 0, while wstate is passed unshifted
        // because state numbers index it from 1.
        matrds(iw, d1, d2, d.norbst, d.ncstr, d.nalact, d.nbeact, vecs, d.ndetsy, ifa, iwrk, need, orbsym.data(),
               d.ngen, d.istsym, nir, navg, d.avglst.data() + 1, d.wstate.data(), iw2, w);
    }
    if (prt)
        fwrite(iw, "(/1X,'SIEVING THE ',A4,' SYMMETRY NONZERO DENSITY ELEMENTS IN GROUP ',A8)",
               std::string(glab[0].sv()), gname.str());
    const int u15 = CIFILS.nft15;
    seqopn(u15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    seqrew(u15);
    int nbuf = 0;
    int64_t nelem = 0;
    // The cutoff is 10 to the power -icut but never below 1e-11: icut = 9 gives 1e-9, and icut =
    // 12 gives 1e-11. The symmetry tests in wtdm12 scale with it.
    const double cutoff = std::max(std::pow(10.0, -OUTPUT.icut), 1.0e-11);
    wtdm12(RUNOPT.exetyp, d1, d2, sieve, vbuf, lbuf, nintmx, PCKLAB.labsiz, n, npair, np2, full, nfull, ncore, cutoff,
           u15, nbuf, nelem);
    seqrew(u15);
    if (prt) fwrite(iw, "(1X,I10,' NONZERO DM2 ELEMENTS WRITTEN IN',I8,' RECORDS TO FILE',I3)", nelem, nbuf, u15);
    f.release();
    if (prt) fwrite(iw, "(/1X,'..... DONE WITH 1 AND 2 PARTICLE DENSITY MATRIX .....')");
    timit(prt ? 1 : 0);
}

}  // namespace korvid
