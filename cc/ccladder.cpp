// The four-virtual operators in symmetric and antisymmetric pair parts, blocked by symmetry.
#include "cc/ccladder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "cc/eomcc/eom.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// Elements outside the blocks above this stop the blocking: they are not symmetry zeros.
constexpr double kOffBlock = 1.0e-12;
// Rows of a block whose amplitudes all lie below this are another symmetry's zeros.
constexpr double kZeroRow = 1.0e-14;

struct GroupCodes {
    const char* name;
    const char* labels[8];
    int codes[8];
};
// Representation labels of the Abelian groups and their codes: the product of two
// representations has the exclusive or of their codes.
constexpr GroupCodes kCodes[] = {
    {"C1", {"A"}, {0}},
    {"C2", {"A", "B"}, {0, 1}},
    {"CS", {"A'", "A''"}, {0, 1}},
    {"CI", {"AG", "AU"}, {0, 1}},
    {"C2V", {"A1", "A2", "B1", "B2"}, {0, 3, 1, 2}},
    {"C2H", {"AG", "AU", "BG", "BU"}, {0, 1, 2, 3}},
    {"D2", {"A", "B1", "B2", "B3"}, {0, 1, 2, 3}},
    {"D2H", {"AG", "B1G", "B2G", "B3G", "AU", "B1U", "B2U", "B3U"}, {0, 1, 2, 3, 4, 5, 6, 7}},
};

std::string trimmed(std::string_view s) {
    std::string t(s);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    return t;
}

void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
          const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

// Weights of the pair-symmetry check: fixed, different for each index position.
std::vector<double> weights(int n, double step) {
    std::vector<double> w(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) w[size_t(k)] = 0.5 + std::fmod((k + 1) * step, 1.0);
    return w;
}

int nblocks(const std::vector<int>& rep) {
    int n = 1;
    for (int c : rep) n = std::max(n, c + 1);
    return n;
}

int code_of(const std::vector<int>& rep, int64_t x) { return rep.empty() ? 0 : rep[size_t(x)]; }

struct KeptVvvv {
    int nu = 0;
    std::vector<double> s;
    std::vector<double> t;  // one record's rows, transposed
};
KeptVvvv& kept() {
    static KeptVvvv k;
    return k;
}

}  // namespace

void cc_vvvv_keep(int nu, std::vector<double>&& square) {
    KeptVvvv& k = kept();
    k.nu = nu;
    k.s = std::move(square);
}

void cc_vvvv_release() { kept() = KeptVvvv{}; }

bool cc_vvvv_record(int a, double* buf) {
    KeptVvvv& k = kept();
    if (k.nu <= 0 || k.s.empty()) return false;
    const int64_t u = k.nu, np = u * (u + 1) / 2;
    auto pair = [](int64_t x, int64_t y) { return x >= y ? x * (x + 1) / 2 + y : y * (y + 1) / 2 + x; };
    // T(b,q) = (ab|q) for the pairs q = (c >= d), b fastest, then X(:,c,d) = T(:,pair(c,d)).
    k.t.resize(size_t(u * np));
    constexpr int64_t kTile = 64;
    for (int64_t q0 = 0; q0 < np; q0 += kTile) {
        const int64_t q1 = std::min(np, q0 + kTile);
        for (int64_t b = 0; b < u; ++b) {
            const double* row = k.s.data() + np * pair(a, b);
            for (int64_t q = q0; q < q1; ++q) k.t[size_t(b + u * q)] = row[q];
        }
    }
    for (int64_t d = 0; d < u; ++d)
        for (int64_t c = 0; c < u; ++c) std::memcpy(buf + u * (c + u * d), k.t.data() + u * pair(c, d), sizeof(double) * size_t(u));
    return true;
}

std::vector<int> cc_virtual_reps(int ncore, int no, int nu) {
    if (!abelpt() || IOFILE.idaf != 10 || IOFILE.dir()[323] == -1) return {};
    const std::string g = trimmed(eom_default_group(SYMMOL.igroup, SYMMOL.naxis).str());
    const GroupCodes* grp = nullptr;
    for (const GroupCodes& c : kCodes)
        if (g == c.name) grp = &c;
    if (grp == nullptr || g == "C1") return {};
    const std::vector<Lab4> lab = eom_mo_labels(ncore + no + nu);
    std::vector<int> rep(static_cast<size_t>(nu), 0);
    for (int a = 0; a < nu; ++a) {
        const std::string l = trimmed(lab[size_t(ncore + no + a)].sv());
        int code = -1;
        for (int r = 0; r < 8 && grp->labels[r] != nullptr; ++r)
            if (l == grp->labels[r]) code = grp->codes[r];
        if (code < 0) return {};
        rep[size_t(a)] = code;
    }
    return rep;
}

int64_t PairLadder::words(int nu, const std::vector<int>& rep) {
    std::vector<int64_t> np(size_t(nblocks(rep)), 0), nm(np);
    for (int64_t x = 0; x < nu; ++x)
        for (int64_t y = 0; y <= x; ++y) {
            const int h = code_of(rep, x) ^ code_of(rep, y);
            ++np[size_t(h)];
            if (x > y) ++nm[size_t(h)];
        }
    int64_t w = 0;
    for (size_t h = 0; h < np.size(); ++h) w += np[h] * np[h] + nm[h] * nm[h];
    return w;
}

void PairLadder::clear() {
    nu_ = 0;
    blocks_.clear();
    std::vector<double>().swap(s_);
    std::vector<double>().swap(m_);
}

bool PairLadder::build(int nu, const std::vector<int>& rep, int64_t max_words,
                       const std::function<void(int, double*)>& read) {
    clear();
    if (nu <= 0) return false;
    if (words(nu, rep) <= max_words && fill(nu, rep, read)) return true;
    const bool blocked = nblocks(rep) > 1;
    const bool symmetric = nu_ == -1 ? false : true;  // fill marks a failed pair symmetry with -1
    clear();
    if (blocked && symmetric && words(nu, {}) <= max_words && fill(nu, {}, read)) return true;
    clear();
    return false;
}

bool PairLadder::fill(int nu, const std::vector<int>& rep, const std::function<void(int, double*)>& read) {
    const int64_t u = nu, uu = u * u;
    const int nb = nblocks(rep);
    blocks_.assign(size_t(nb), Block{});
    // Local position of each pair in its block: x >= y pairs and x > y pairs.
    std::vector<int64_t> posp(size_t(u * (u + 1) / 2)), posm(size_t(std::max<int64_t>(u * (u - 1) / 2, 1)));
    for (int64_t x = 0; x < u; ++x)
        for (int64_t y = 0; y <= x; ++y) {
            Block& b = blocks_[size_t(code_of(rep, x) ^ code_of(rep, y))];
            posp[size_t(x * (x + 1) / 2 + y)] = int64_t(b.p.size());
            b.p.push_back(x + u * y);
            if (x > y) {
                posm[size_t(x * (x - 1) / 2 + y)] = int64_t(b.m.size());
                b.m.push_back(x + u * y);
            }
        }
    int64_t so = 0, mo = 0;
    for (Block& b : blocks_) {
        b.so = so, b.mo = mo;
        so += int64_t(b.p.size() * b.p.size());
        mo += int64_t(b.m.size() * b.m.size());
    }
    s_.assign(size_t(so), 0.0);
    m_.assign(size_t(std::max<int64_t>(mo, 1)), 0.0);

    const std::vector<double> cx = weights(nu, 0.6180339887498949), cy = weights(nu, 0.4142135623730951),
                              cr = weights(nu, 0.7320508075688772), cs = weights(nu, 0.2360679774997897);
    double suma = 0, sumb = 0, scale = 0, dropped = 0;
    std::vector<double> buf(size_t(u * uu));
    for (int64_t r = 0; r < u; ++r) {
        read(int(r), buf.data());
        for (int64_t s = 0; s < u; ++s) {
            const double* w = buf.data() + uu * s;
            const int64_t p = std::max(r, s), q = std::min(r, s);
            const int h = code_of(rep, p) ^ code_of(rep, q);
            const Block& b = blocks_[size_t(h)];
            const int64_t np = int64_t(b.p.size());
            double* sc = s_.data() + b.so + np * posp[size_t(p * (p + 1) / 2 + q)];
            for (int64_t k = 0; k < np; ++k) sc[k] += w[b.p[size_t(k)]];
            if (p > q) {
                const int64_t nm = int64_t(b.m.size());
                double* mc = m_.data() + b.mo + nm * posm[size_t(p * (p - 1) / 2 + q)];
                if (r > s)
                    for (int64_t k = 0; k < nm; ++k) mc[k] += w[b.m[size_t(k)]];
                else
                    for (int64_t k = 0; k < nm; ++k) mc[k] -= w[b.m[size_t(k)]];
            }
            // The pair symmetry, through weighted sums over the elements and over their partners,
            // and the elements the blocks leave out.
            double a = 0, bsum = 0, t = 0, diag = 0, tdiag = 0;
            for (int64_t y = 0; y < u; ++y) {
                const double* col = w + u * y;
                for (int64_t x = 0; x < y; ++x) bsum += col[x] * cx[size_t(y)] * cy[size_t(x)];
                diag += col[y] * cx[size_t(y)] * cy[size_t(y)];
                tdiag += std::fabs(col[y]) * cx[size_t(y)] * cy[size_t(y)];
                const int cyy = code_of(rep, y);
                for (int64_t x = y + 1; x < u; ++x) {
                    a += col[x] * cx[size_t(x)] * cy[size_t(y)];
                    t += std::fabs(col[x]) * cx[size_t(x)] * cy[size_t(y)];
                    if ((code_of(rep, x) ^ cyy) != h) dropped = std::max(dropped, std::fabs(col[x]));
                }
                if (h != 0) dropped = std::max(dropped, std::fabs(col[y]));  // (yy) is totally symmetric
            }
            if (r > s) a += diag, t += tdiag;
            if (s > r) bsum += diag;
            suma += cr[size_t(r)] * cs[size_t(s)] * a;
            sumb += cr[size_t(s)] * cs[size_t(r)] * bsum;
            scale += cr[size_t(r)] * cs[size_t(s)] * t;
        }
    }
    nu_ = nu;
    if (std::fabs(suma - sumb) > 1.0e-10 * scale + 1.0e-300) {
        nu_ = -1;
        return false;
    }
    return dropped <= kOffBlock;
}

void PairLadder::apply(int no, const double* r, int64_t rr, int64_t ss, int64_t ii, int64_t jj,
                       std::vector<double>& lp, std::vector<double>& lm) const {
    const int64_t o = no, u = nu_, op = o * (o + 1) / 2, om = o * (o - 1) / 2;
    lp.assign(size_t(op * (u * (u + 1) / 2)), 0.0);
    lm.assign(size_t(std::max<int64_t>(om * (u * (u - 1) / 2), 1)), 0.0);
    // The pair-symmetric amplitude (r(ij,xy) + r(ji,yx)) / 2.
    auto rs = [&](int64_t i, int64_t j, int64_t x, int64_t y) {
        return 0.5 * (r[rr * x + ss * y + ii * i + jj * j] + r[rr * y + ss * x + ii * j + jj * i]);
    };
    std::vector<double> full, tp, out;
    std::vector<int64_t> rows;
    auto product = [&](const std::vector<int64_t>& pairs, const double* blk, int64_t nrow0, bool plus,
                       std::vector<double>& dst, int64_t ld) {
        const int64_t n = int64_t(pairs.size());
        if (n == 0 || nrow0 == 0) return;
        full.assign(size_t(nrow0 * n), 0.0);
        for (int64_t k = 0; k < n; ++k) {
            const int64_t x = pairs[size_t(k)] % u, y = pairs[size_t(k)] / u;
            for (int64_t i = 0, ij = 0; i < o; ++i)
                for (int64_t j = 0; j < (plus ? i + 1 : i); ++j, ++ij) {
                    double v;
                    if (x == y) {
                        v = rs(i, j, x, x);
                    } else {
                        const double a = rs(i, j, x, y), b = rs(i, j, y, x);
                        v = plus ? 0.5 * (a + b) : 0.5 * (a - b);
                    }
                    full[size_t(ij + nrow0 * k)] = v;
                }
        }
        rows.clear();
        for (int64_t ij = 0; ij < nrow0; ++ij) {
            double big = 0;
            for (int64_t k = 0; k < n; ++k) big = std::max(big, std::fabs(full[size_t(ij + nrow0 * k)]));
            if (big > kZeroRow) rows.push_back(ij);
        }
        const int64_t nr = int64_t(rows.size());
        if (nr == 0) return;
        tp.resize(size_t(nr * n));
        for (int64_t k = 0; k < n; ++k)
            for (int64_t q = 0; q < nr; ++q) tp[size_t(q + nr * k)] = full[size_t(rows[size_t(q)] + nrow0 * k)];
        if (nr >= 16) {
            out.resize(size_t(nr * n));
            gemm('N', 'T', nr, n, n, 1.0, tp.data(), nr, blk, n, 0.0, out.data(), nr);
            for (int64_t k = 0; k < n; ++k) {
                const int64_t x = pairs[size_t(k)] % u, y = pairs[size_t(k)] / u;
                const int64_t xy = plus ? x * (x + 1) / 2 + y : x * (x - 1) / 2 + y;
                for (int64_t q = 0; q < nr; ++q) dst[size_t(rows[size_t(q)] + ld * xy)] = out[size_t(q + nr * k)];
            }
            return;
        }
        // out(k,q) = sum over l of blk(k,l) tp(q,l): with a few rows a product of the library would
        // copy the whole block for them; here each column of the block is read once for all rows.
        out.assign(size_t(nr * n), 0.0);
        for (int64_t l = 0; l < n; ++l) {
            const double* col = blk + n * l;
            int64_t q = 0;
            for (; q + 4 <= nr; q += 4) {
                const double a0 = tp[size_t(q + nr * l)], a1 = tp[size_t(q + 1 + nr * l)],
                             a2 = tp[size_t(q + 2 + nr * l)], a3 = tp[size_t(q + 3 + nr * l)];
                double *o0 = out.data() + n * q, *o1 = o0 + n, *o2 = o1 + n, *o3 = o2 + n;
                for (int64_t k = 0; k < n; ++k) {
                    const double c = col[k];
                    o0[k] += a0 * c;
                    o1[k] += a1 * c;
                    o2[k] += a2 * c;
                    o3[k] += a3 * c;
                }
            }
            for (; q < nr; ++q) {
                const double a = tp[size_t(q + nr * l)];
                double* o0 = out.data() + n * q;
                for (int64_t k = 0; k < n; ++k) o0[k] += a * col[k];
            }
        }
        for (int64_t k = 0; k < n; ++k) {
            const int64_t x = pairs[size_t(k)] % u, y = pairs[size_t(k)] / u;
            const int64_t xy = plus ? x * (x + 1) / 2 + y : x * (x - 1) / 2 + y;
            for (int64_t q = 0; q < nr; ++q) dst[size_t(rows[size_t(q)] + ld * xy)] = out[size_t(k + n * q)];
        }
    };
    for (const Block& b : blocks_) {
        product(b.p, s_.data() + b.so, op, true, lp, op);
        if (om > 0) product(b.m, m_.data() + b.mo, om, false, lm, om);
    }
}

}  // namespace korvid
