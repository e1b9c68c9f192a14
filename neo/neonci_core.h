// The algebra of the NEO non-orthogonal CI, apart from the files: the determinant list, the
// Hamiltonian and overlap between two non-orthogonal NEO determinants (closed-shell electrons
// times a single-kind nuclear determinant), and the generalised eigenproblem HC = SCE.
#pragma once
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace korvid::neonci {

inline constexpr double kHartreeToWavenumber = 219474.63;
// Singular values of an orbital overlap below this count as exact zeros (the determinants are
// then orthogonal and the matrix element is formed from the reduced cofactors).
inline constexpr double kZeroSingular = 1.0e-9;
// An orbital overlap whose inverse has a 1-norm below 1 / kLuCeiling is factorised by LU (its
// smallest singular value is then far above kZeroSingular); the others by their singular values.
inline constexpr double kLuCeiling = 1.0e-4;
// Eigenvalues of the determinant overlap below this mark linearly dependent combinations.
inline constexpr double kOverlapDrop = 1.0e-8;

// One determinant: its side and its electronic and nuclear replacements (1-based orbitals; equal
// numbers for none).
struct Det {
    bool right = false;
    int eo = 1, ev = 1, po = 1, pv = 1;
};
struct Space {
    std::vector<Det> dets;
};
// Determinant k (0-based): the side alternates fastest, then the nuclear configuration, then the
// electronic one. iexe and iexp hold the replacement pairs; nucfci puts the nucleus in orbital
// p + 1 for configuration p.
Space make_space(int numexe, int numexp, const int32_t* iexe, const int32_t* iexp, bool nucfci);

// The two orbital sets: electronic num x num and nuclear nn x nn, one orbital per column.
struct Sets {
    int num = 0, nn = 0, noce = 0, nq = 0;
    std::vector<double> le, re, ln, rn;
};
// AO quantities: overlaps and one-particle Hamiltonians (square), the two-particle integrals:
// gee (pq|rs) over electronic functions and gnn over nuclear functions (only with several quantum
// nuclei), both over the pairs p >= q with r and s full (see eri_at), gen (pq|ab) electronic pair
// then nuclear pair as a full tensor (plain Coulomb value, the attraction sign applied where
// used), and the classical nuclear repulsion. genp holds gen over
// the packed pairs p >= q and a >= b (the nuclear pair fastest), all the CI's attraction reads:
// set_en fills whichever of the two is sized, and matrices forms genp from gen when it is not.
// The place of (pq|rs) in a tensor of n functions stored over the pairs p >= q (the pair packed,
// then r, then s fastest): every reader takes whole (rs) rows of a pair, and half the storage.
inline size_t eri_at(size_t n, size_t p, size_t q, size_t r, size_t s) {
    const size_t pq = p >= q ? p * (p + 1) / 2 + q : q * (q + 1) / 2 + p;
    return (pq * n + r) * n + s;
}
inline size_t eri_size(size_t n) { return n * (n + 1) / 2 * n * n; }
struct Ints {
    int num = 0, nn = 0;
    std::vector<double> se, he, sn, hn, gee, gen, gnn, genp;
    double enuc = 0;
    void set_ee(int p, int q, int r, int s, double v);
    void set_nn(int p, int q, int r, int s, double v);
    void set_en(int p, int q, int a, int b, double v);
};

// One kind's share of a matrix element between two determinants of n functions and o occupied
// orbitals, g particles per spatial orbital (2 closed-shell electrons, 1 nuclei): the overlap,
// the one-particle transition matrix gam (gam[q + n p] multiplies h(p, q)), and the one- and
// two-particle energies, each already carrying the overlap factor of this kind.
struct KindTerms {
    double s = 0, e1 = 0, e2 = 0;
    int zeros = 0;  // singular values counted as zero
    std::vector<double> gam;
};
KindTerms kind_terms(const double* bra, const double* ket, int n, int o, int g, const double* metric,
                     const double* h, const double* eri);

struct Element {
    double h = 0, s = 0, se = 0, sp = 0;
};
// H and S between the bra and the ket determinant.
Element element(const Sets& sets, const Ints& ints, const Det& bra, const Det& ket);

// H, S and the electronic and nuclear overlaps of every determinant pair of the space (nd x nd,
// symmetric; element (i, j) has determinant j as the bra). Each kind's terms depend only on the
// sides and replacements of that kind, so they are formed once per configuration pair, and the
// two-particle contractions and the attraction are done as matrix products over all pairs, the
// attraction for nuclear_block nuclear pairs at a time (0: as many as a few megawords allow).
// The electronic and nuclear overlaps depend only on each determinant's configuration of that
// kind, so they are kept per configuration pair (a few dozen squared, not nd x nd).
struct Matrices {
    std::vector<double> h, s;
    bool used_orbitals = false;  // the electronic J and K over the orbitals used (orthonormal sets)
    int nd = 0, me = 0, mp = 0;
    std::vector<int> eof, nof;     // each determinant's electronic and nuclear configuration
    std::vector<double> sef, spf;  // sef[bra * me + ket], bra the later determinant's configuration
    double se(int i, int j) const {
        const int a = std::min(i, j), b = std::max(i, j);
        return sef[size_t(eof[size_t(b)]) * me + eof[size_t(a)]];
    }
    double sp(int i, int j) const {
        const int a = std::min(i, j), b = std::max(i, j);
        return spf[size_t(nof[size_t(b)]) * mp + nof[size_t(a)]];
    }
};
Matrices matrices(const Sets& sets, const Ints& ints, const Space& space, int nuclear_block = 0);

// HC = SCE for n determinants (h and s square): the lowest nroots energies of the independent
// combinations in ascending order (fewer when fewer combinations are kept), their vectors in the
// determinant basis (cdet[k * n + d]) and in the symmetrically orthogonalised determinant basis
// (c), the orthogonalised Hamiltonian (its lower triangle a copy of the upper one), and the
// numbers of combinations kept and dropped.
struct Solution {
    std::vector<double> e, c, cdet, hortho;
    int kept = 0, dropped = 0;
};
// The overlap of make_space's list factorises: S = S_e S_p elementwise, with S_e depending on the
// sides and electronic configurations only (nxe per side) and S_p on the nuclear ones (nxp).
// When each side's determinants are orthonormal (to kFactorTol), S^(-1/2) comes from the
// singular vectors of the two small left-right overlaps instead of an eigen-decomposition of S.
struct Factors {
    int nxe = 0, nxp = 0;
    const Matrices* m = nullptr;  // its se and sp
};
inline constexpr double kFactorTol = 1.0e-12;
// spare: storage the caller gives up (s itself may be named), taken for the working matrix where
// the factorised path succeeds, after s has been read; left alone otherwise.
Solution solve(const std::vector<double>& h, const std::vector<double>& s, int n, int nroots,
               const Factors* f = nullptr, std::vector<double>* spare = nullptr);
// The factorised path alone: nothing when the overlap does not have that form or a combination
// is dependent.
std::optional<Solution> solve_factored(const std::vector<double>& h, const std::vector<double>& s, int n, int nroots,
                                       const Factors& f, std::vector<double>* spare = nullptr);

namespace detail {
// True when the symmetric m x m matrix a (its upper triangle read, diagonal d) has at most k eigenvalues
// at or below sigma, shown on the np rows ord[0..np) (P) and the others (Q) without factorising a.
// With A = a - sigma, D its diagonal over Q (all above zero) and rho the largest row sum of
// |D^-1/2 (A_QQ - D) D^-1/2| (a bound on its norm), A_QQ >= (1 - rho) D is positive definite
// when rho < 1. A then has as many negative eigenvalues as its Schur complement on P, which lies
// above T = A_PP - A_PQ D^-1 A_QP / (1 - rho): T of order np with at most k eigenvalues at or
// below zero proves it.
// False says nothing either way. The iterations for a few lowest roots prove with it that they
// missed no lower one.
bool few_below_by_blocks(const std::vector<double>& a, int m, const std::vector<double>& d, const std::vector<int>& ord,
                         int np, double sigma, int k);

// The integer part 0-999 of F12.7 right-justified in its four characters and where its sign
// goes, and the fraction's groups of four and three digits: three table reads a number.
struct Fixed7Tables {
    std::array<std::array<char, 4>, 1000> whole{}, three{};
    std::array<int8_t, 1000> sign{};
    std::array<std::array<char, 4>, 10000> four{};
    constexpr Fixed7Tables() {
        for (int v = 0; v < 1000; ++v) {
            const int nd = v >= 100 ? 3 : v >= 10 ? 2 : 1;
            int x = v;
            for (int k = 0; k < 4; ++k) whole[size_t(v)][size_t(k)] = ' ';
            for (int k = 3; k > 3 - nd; --k, x /= 10) whole[size_t(v)][size_t(k)] = char('0' + x % 10);
            sign[size_t(v)] = int8_t(3 - nd);
            x = v;
            for (int k = 2; k >= 0; --k, x /= 10) three[size_t(v)][size_t(k)] = char('0' + x % 10);
        }
        for (int v = 0; v < 10000; ++v) {
            int x = v;
            for (int k = 3; k >= 0; --k, x /= 10) four[size_t(v)][size_t(k)] = char('0' + x % 10);
        }
    }
};
inline constexpr Fixed7Tables kFixed7{};
}  // namespace detail

// The n characters at f (at most 31) as sscanf reads them with "%d" and with "%lf" (a D exponent
// taken as E first): false where it finds no number. Fields of blanks, digits, a point, signs and
// exponents, the orbital groups' own, by from_chars (the same correctly rounded value); anything
// else by sscanf itself.
inline bool card_int(const char* f, size_t n, int& v) {
    char b[32];
    n = std::min(n, sizeof b - 1);
    std::memcpy(b, f, n);
    b[n] = 0;
    size_t i = 0;
    while (i < n && b[i] == ' ') ++i;
    size_t e = i;
    while (e < n && b[e] >= '0' && b[e] <= '9') ++e;
    if (e > i && e - i < 9 && (e == n || b[e] == ' ')) {
        int x = 0;
        for (size_t k = i; k < e; ++k) x = 10 * x + (b[k] - '0');
        v = x;
        return true;
    }
    return std::sscanf(b, "%d", &v) == 1;
}
inline bool card_real(const char* f, size_t n, double& v) {
    char b[32];
    n = std::min(n, sizeof b - 1);
    bool plain = true;
    for (size_t k = 0; k < n; ++k) {
        char c = f[k];
        if (c == 'D' || c == 'd') c = 'E';
        plain = plain && ((c >= '0' && c <= '9') || c == ' ' || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-');
        b[k] = c;
    }
    b[n] = 0;
    if (plain) {
        // from_chars takes no leading '+' (and would take "-1" after it, where sscanf stops).
        size_t i = 0;
        while (i < n && b[i] == ' ') ++i;
        const bool plus = i < n && b[i] == '+';
        if (plus) ++i;
        if (!(plus && i < n && b[i] == '-') && std::from_chars(b + i, b + n, v).ec == std::errc()) return true;
    }
    return std::sscanf(b, "%lf", &v) == 1;
}

// x as the 12 characters of F12.7 (the digits of the correctly rounded value, right-justified)
// for |x| < 1000 away from a rounding tie, the common case of the CI's matrix prints; false,
// with out undefined, where the general writer has to do it. From the integer count of 1e-7
// units: the product x 1e7 (off by under 1e-6 units) and y + 0.5 (exact to an ulp) round as the
// exact binary value does away from a tie, so the digits are those of std::to_chars.
// Long runs of zeros (H and S over replacements) go fastest through their own branch; where
// zeros and other values come mixed (the orthogonalised H) that branch is mispredicted, and
// zeros_apart false takes every number through the digits, which give the zeros too (ip 0,
// fraction 0, the sign where the integer part's goes).
template <bool zeros_apart = true>
inline bool fixed7(double x, char* out) {
    const double y = std::fabs(x) * 1.0e7;
    if (!(y < 1.0e10)) return false;
    if (zeros_apart && y < 0.4999) {
        // Rounds to zero, the common case of the prints (orthogonal pairs): the digits below
        // with the sign where the integer part's goes.
        std::memcpy(out, "   0.0000000", 12);
        if (std::signbit(x)) out[2] = '-';
        return true;
    }
    const double r = y + 0.5;
    const int64_t v = int64_t(r);  // signed: one conversion instruction
    const double d = r - double(v);  // the fraction of y + 0.5: near 0 or 1 at a tie
    if (d < 1.0e-4 || d > 1.0 - 1.0e-4 || v >= 10000000000ll) return false;
    const uint32_t ip = uint32_t(uint64_t(v) / 10000000), fr = uint32_t(uint64_t(v) - uint64_t(ip) * 10000000);
    const uint32_t hi = fr / 1000, lo = fr - hi * 1000;  // digits 1-4 and 5-7 of the fraction
    std::memcpy(out, detail::kFixed7.whole[ip].data(), 4);
    out[4] = '.';
    std::memcpy(out + 5, detail::kFixed7.four[hi].data(), 4);
    std::memcpy(out + 9, detail::kFixed7.three[lo].data(), 3);
    out[detail::kFixed7.sign[ip]] = std::signbit(x) ? '-' : ' ';  // a blank there otherwise
    return true;
}

}  // namespace korvid::neonci
