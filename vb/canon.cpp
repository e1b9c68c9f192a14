/*
 * Replaces localised orbitals by combinations that follow library lone-pair and bond shapes, and
 * numbers their labels to match. canonlp treats the one-centre LMOs atom by atom, canonpi the
 * two-centre LMOs pair by pair. Both build normalised target orbitals, project them onto the
 * existing LMOs, normalise, orthonormalise with lowd and write the result back into the columns
 * the LMOs came from. The pair codes in the labels must therefore be set before either runs; they
 * are read but not changed, while the kinds are overwritten. Orbitals are stored by columns of
 * length n, and the packed overlap is indexed from 1.
 */
#include "vb/canon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "core/format.h"
#include "vb/directions.h"
#include "vb/kernels.h"
#include "vb/package.h"
#include "vb/transform.h"
#include "vb/vbogen.h"
#include "vb/vbolib.h"

namespace korvid {

// Scales each column in place to unit norm under s. On failure the columns before the bad one are
// already scaled, and the bad one and those after it are untouched.
void normorb(int n, int m, double* c, const std::vector<double>& s, int& fail) {
    fail = 0;
    for (int o = 0; o < m; ++o) {
        double* v = c + size_t(o) * n;
        const double x = orbovl(n, v, v, s);
        // Written as !(x > 0) so that a NaN also fails, and tested first so that no negative value
        // reaches the square root.
        if (!(x > 0) || std::sqrt(x) < 0.000001) {
            fail = 1;
            return;
        }
        const double f = 1.0 / std::sqrt(x);
        for (int k = 0; k < n; ++k) v[k] *= f;
    }
}

// The full double sum a^T S b. It looks up both (p,q) and (q,p), so ij00 has to accept its indices
// in either order.
double orbovl(int n, const double* a, const double* b, const std::vector<double>& s) {
    double x = 0;
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) x += a[p] * s[ij00(p + 1, q + 1)] * b[q];
    return x;
}

namespace {

// Unpacks s to the square, column-ordered matrix that lowd takes.
std::vector<double> full_overlap(int n, const std::vector<double>& s) {
    std::vector<double> sf(size_t(n) * n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) sf[a + size_t(b) * n] = s[ij00(a + 1, b + 1)];
    return sf;
}

// Atomic numbers of N, O, F, P, S, Cl, Br and I. On any other element canonlp leaves the
// one-centre LMOs as they are, with kind 0.
bool has_lone_pairs(int z) {
    return z == 7 || z == 8 || z == 9 || z == 15 || z == 16 || z == 17 || z == 35 || z == 53;
}

// Inverts the pair code: i is the smallest number with i(i+1)/2 >= pair. Code 5 gives i = 3 (3 < 5
// <= 6) and j = 5 - 3 = 2; code 6 gives i = j = 3, a one-atom label. Code 0 has no atoms and must
// be filtered out by the caller.
void pair_atoms(int pair, int& i, int& j) {
    i = 1;
    while (i * (i + 1) / 2 < pair) ++i;
    j = pair - i * (i - 1) / 2;
}

// The m new orbitals (n x m) projected from the candidate LMOs `cand` onto the targets: for each
// target k in turn the not yet chosen candidate of largest |overlap| is chosen (none above 1e-10
// stops with none_code), and target k becomes sum_c <cand c|target k> cand c. Returns the chosen
// candidates, in target order.
std::vector<int> project(int n, const std::vector<int>& cand, const std::vector<double>& lmo, const double* targets,
                         int m, const std::vector<double>& s, std::vector<double>& out, const char* none_code) {
    const int nc = int(cand.size());
    std::vector<double> ov(size_t(nc) * m);
    for (int c = 0; c < nc; ++c)
        for (int k = 0; k < m; ++k)
            ov[c + size_t(k) * nc] = orbovl(n, &lmo[size_t(cand[c]) * n], targets + size_t(k) * n, s);
    std::vector<int> chosen;
    std::vector<char> used(nc, 0);
    out.assign(size_t(n) * m, 0.0);
    // The choice is greedy in target order. With overlaps 0.9 and 0.4 for the first target and 0.8
    // and 0.6 for the second, the first takes candidate 0 and the second must take candidate 1.
    // The used flags keep the chosen columns distinct, so no two results are written to the same
    // place.
    for (int k = 0; k < m; ++k) {
        int best = -1;
        double big = 1e-10;
        for (int c = 0; c < nc; ++c)
            if (!used[c] && std::abs(ov[c + size_t(k) * nc]) > big) {
                big = std::abs(ov[c + size_t(k) * nc]);
                best = c;
            }
        if (best < 0) abort0(none_code);
        used[best] = 1;
        chosen.push_back(cand[best]);
        // The sum runs over every candidate, not just the chosen one, which only fixes where the
        // result is stored. The plain overlaps serve as weights, so this is a true projection only
        // while the candidates are orthonormal.
        for (int c = 0; c < nc; ++c) {
            const double w = ov[c + size_t(k) * nc];
            const double* v = &lmo[size_t(cand[c]) * n];
            for (int p = 0; p < n; ++p) out[p + size_t(k) * n] += w * v[p];
        }
    }
    return chosen;
}

}  // namespace

void canonlp(int nat, int nocc, std::vector<LmoLabel>& labels, const std::vector<int32_t>& ian,
             std::vector<double>& lmo, int n, const std::vector<double>& s, const std::vector<std::string>& bflab,
             const std::vector<int32_t>& nbfat, int32_t unit) {
    // Two-centre LMOs per atom, so a double bond adds 2 to both of its atoms; multi-centre LMOs
    // are not counted.
    std::vector<int> bonds(nat + 1, 0);
    for (const LmoLabel& l : labels) {
        if (l.pair == 0) continue;
        int i, j;
        pair_atoms(l.pair, i, j);
        if (i != j) {
            ++bonds[i];
            ++bonds[j];
        }
    }
    std::vector<double> sf;
    for (int a = 1; a <= nat; ++a) {
        std::vector<int> mine;
        // Runs from the last column down, so when fewer lone pairs than one-centre LMOs are
        // wanted, the highest columns are taken and the rest keep kind 0.
        for (int o = nocc - 1; o >= 0; --o)
            if (labels[o].pair == a * (a + 1) / 2) {
                mine.push_back(o);
                labels[o].kind = 0;
            }
        if (!has_lone_pairs(ian[a])) continue;
        int nlp = 0, err = 0;
        std::array<int, 3> type{};
        std::array<Vec3, 3> dir{};
        findlpdir(a, nlp, type, dir, err);
        if (err != 0) nlp = 0;
        // Bonds and lone pairs together may not exceed four. An atom with two bonds gets at most 2
        // lone pairs; with five bonds the limit is -1 and the atom is skipped below.
        nlp = std::min({nlp, 4 - bonds[a], int(mine.size())});
        if (nlp <= 0 || unit == 0) continue;
        std::vector<int> cand(mine.begin(), mine.begin() + nlp);
        // The library lone pairs, each rotated onto its direction and normalised.
        std::vector<double> lib(size_t(n) * nlp), work(n);
        for (int k = 0; k < nlp; ++k) {
            VboEntry e;
            looklp(ian[a], type[k], e, unit);
            place_library_orbital(e, a, dir[k], n, nbfat, bflab, work, "CANONLP001", "CANONLP002");
            int fail = 0;
            normorb(n, 1, work.data(), s, fail);
            if (fail != 0) abort0("CANONLP004");
            std::copy(work.begin(), work.end(), lib.begin() + size_t(k) * n);
        }
        // The candidates that overlap the library lone pairs most take part.
        std::vector<double> weight(nlp, 0.0);
        for (int c = 0; c < nlp; ++c)
            for (int k = 0; k < nlp; ++k) {
                const double x = orbovl(n, &lmo[size_t(cand[c]) * n], &lib[size_t(k) * n], s);
                weight[c] += x * x;
            }
        std::vector<int> order(nlp);
        std::iota(order.begin(), order.end(), 0);
        // Sets the order in which project sees the candidates. Its comparison is strict, so on
        // equal overlaps the earlier one wins.
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return weight[x] > weight[y]; });
        std::vector<int> part;
        for (int i = 0; i < nlp; ++i) part.push_back(cand[order[i]]);
        std::vector<double> fresh;
        const std::vector<int> chosen = project(n, part, lmo, lib.data(), nlp, s, fresh, "CANONLP003");
        int fail = 0;
        normorb(n, nlp, fresh.data(), s, fail);
        if (fail != 0) abort0("CANONLP004");
        if (sf.empty()) sf = full_overlap(n, s);
        std::vector<double> orth;
        // There are as many targets as candidates, so if the projected orbitals are independent
        // they span the same space as the LMOs they replace.
        if (!lowd(n, nlp, sf, fresh, orth)) abort0("CANONLP005");
        for (int k = 0; k < nlp; ++k) {
            labels[chosen[k]].kind = k + 1;
            std::copy(orth.begin() + size_t(k) * n, orth.begin() + size_t(k + 1) * n, lmo.begin() + size_t(chosen[k]) * n);
        }
    }
}

void genbdlmo(int a, int b, int n, std::vector<double>& out, int f, int32_t unit, const std::vector<int32_t>& nbfat,
              const std::vector<std::string>& bflab, int& fail) {
    fail = 0;
    out.assign(size_t(n) * f, 0.0);
    std::vector<double> va, vb;
    for (int k = 1; k <= f; ++k) {
        Vec3 da{}, db{};
        int err = 0;
        avbogen(a, b, k, n, nbfat, bflab, va, da, unit, err);
        avbogen(b, a, k, n, nbfat, bflab, vb, db, unit, err);
        const double dot = dotprod(da, db);
        // 0.866 is about cos 30 degrees: for unit vectors, the two directions must lie within 30
        // degrees of one line, pointing either way. On failure the remaining columns of out stay
        // zero.
        if (std::abs(dot) < 0.866) {
            fail = 1;
            return;
        }
        // Pi orbitals add in phase when their directions agree; the two sigma hybrids of a bond
        // point at each other, so their bonding sum takes the opposite sign of the dot product.
        double sign = dot < 0 ? -1.0 : 1.0;
        // For a dot product of -0.95, k = 1 turns the sign to +1 and gives vb + va, while k = 2
        // keeps -1 and gives vb - va.
        if (k == 1) sign = -sign;
        for (int p = 0; p < n; ++p) out[p + size_t(k - 1) * n] = vb[p] + sign * va[p];
    }
}

void canonpi(int nat, int nocc, std::vector<LmoLabel>& labels, std::vector<double>& lmo, int n,
             const std::vector<double>& s, int32_t unit, const std::vector<int32_t>& nbfat,
             const std::vector<std::string>& bflab, int& fail) {
    fail = 0;
    std::vector<double> sf;
    for (int b = 2; b <= nat; ++b)
        for (int a = 1; a < b; ++a) {
            const int t = b * (b - 1) / 2 + a;
            std::vector<int> mine;
            for (int o = 0; o < nocc; ++o)
                if (labels[o].pair == t) {
                    mine.push_back(o);
                    // A provisional number in column order. It stands for pairs with one or two
                    // LMOs, without a library unit, or when the bond orbitals cannot be built.
                    labels[o].kind = int(mine.size());
                }
            const int f = int(mine.size());
            if (f <= 2 || unit == 0) continue;
            std::vector<double> bond;
            int bad = 0;
            genbdlmo(a, b, n, bond, f, unit, nbfat, bflab, bad);
            if (bad == 0) normorb(n, f, bond.data(), s, bad);
            if (bad != 0) {
                // One bad pair does not stop the others: it keeps its LMOs and running numbers,
                // and fail stays set for the caller.
                fail = 1;
                continue;
            }
            std::vector<double> fresh;
            const std::vector<int> chosen = project(n, mine, lmo, bond.data(), f, s, fresh, "CANONPIX");
            if (sf.empty()) sf = full_overlap(n, s);
            std::vector<double> orth;
            if (!lowd(n, f, sf, fresh, orth)) abort0("CANONPI01");
            for (int k = 0; k < f; ++k) {
                labels[chosen[k]].kind = k + 1;
                std::copy(orth.begin() + size_t(k) * n, orth.begin() + size_t(k + 1) * n,
                          lmo.begin() + size_t(chosen[k]) * n);
            }
        }
}

// The factor 2 is for double occupation, so the populations of a normalised LMO add up to 2 over
// the atoms. These are gross populations, with overlap terms included, and a single atom's value
// can be slightly negative.
std::vector<double> lmo_populations(int n, int nocc, int nat, const std::vector<int>& atom_of,
                                    const std::vector<double>& lmo, const std::vector<double>& s) {
    std::vector<double> pop(size_t(nat) * nocc, 0.0);
    for (int o = 0; o < nocc; ++o) {
        const double* c = &lmo[size_t(o) * n];
        for (int p = 0; p < n; ++p) {
            double sc = 0;
            for (int q = 0; q < n; ++q) sc += s[ij00(p + 1, q + 1)] * c[q];
            pop[(atom_of[p] - 1) + size_t(o) * nat] += 2 * c[p] * sc;
        }
    }
    return pop;
}

}  // namespace korvid
