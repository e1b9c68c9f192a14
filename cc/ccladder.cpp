// The four-virtual operators in symmetric and antisymmetric pair parts, blocked by symmetry.
#include "cc/ccladder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>

#include "cc/ccchain.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "core/blas.h"
#include "core/cpu.h"
#include "core/daf.h"
#include "core/pool.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// Elements outside the blocks above this stop the blocking: they are not symmetry zeros. Those of
// H-bar carry the rounding of the amplitudes (about 1e-12); they couple a vector of one symmetry
// only to other symmetries, so leaving them out moves its energy at second order.
constexpr double kOffBlock = 1.0e-9;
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
    chain_gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

// Weights of the pair-symmetry check: fixed, different for each index position.
std::vector<double> weights(int n, double step) {
    std::vector<double> w(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) w[size_t(k)] = 0.5 + std::fmod((k + 1) * step, 1.0);
    return w;
}

// Blocks for these codes: the products of codes below a power of two stay below it, whichever
// codes are missing.
int nblocks(const std::vector<int>& rep) {
    int top = 0, n = 1;
    for (int c : rep) top = std::max(top, c);
    while (n <= top) n <<= 1;
    return n;
}

int code_of(const std::vector<int>& rep, int64_t x) { return rep.empty() ? 0 : rep[size_t(x)]; }

struct KeptVvvv {
    int no = 0, nu = 0;
    VvvvMatrix m;
};
KeptVvvv& kept() {
    static KeptVvvv k;
    return k;
}

int64_t pair_of(int64_t x, int64_t y) { return x >= y ? x * (x + 1) / 2 + y : y * (y + 1) / 2 + x; }

}  // namespace

void VvvvMatrix::layout(int nu, const std::vector<int>& rep) {
    const int64_t u = nu, np = u * (u + 1) / 2;
    nu_ = nu;
    const int nb = nblocks(rep);
    code_.assign(size_t(np), 0);
    loc_.assign(size_t(np), 0);
    n_.assign(size_t(nb), 0);
    off_.assign(size_t(nb), 0);
    for (int64_t x = 0; x < u; ++x)
        for (int64_t y = 0; y <= x; ++y) {
            const int h = code_of(rep, x) ^ code_of(rep, y);
            const int64_t p = x * (x + 1) / 2 + y;
            code_[size_t(p)] = h;
            loc_[size_t(p)] = n_[size_t(h)]++;
        }
    int64_t w = 0;
    for (int h = 0; h < nb; ++h) off_[size_t(h)] = w, w += n_[size_t(h)] * n_[size_t(h)];
    first_.assign(size_t(nb), 0);
    for (int h = 1; h < nb; ++h) first_[size_t(h)] = first_[size_t(h - 1)] + n_[size_t(h - 1)];
    px_.assign(size_t(np), 0);
    py_.assign(size_t(np), 0);
    for (int64_t x = 0; x < u; ++x)
        for (int64_t y = 0; y <= x; ++y) {
            const int64_t p = x * (x + 1) / 2 + y, k = first_[size_t(code_[size_t(p)])] + loc_[size_t(p)];
            px_[size_t(k)] = int32_t(x), py_[size_t(k)] = int32_t(y);
        }
    zeroed_large(s_, size_t(w));
}

void VvvvMatrix::make(int nu, const std::vector<int>& rep) { layout(nu, rep); }

void VvvvMatrix::put(int64_t p, int64_t q, double x) {
    if (code_[size_t(p)] != code_[size_t(q)]) {
        if (x == 0.0 && !std::signbit(x)) return;
        // Not a symmetry zero: the whole square, the blocks copied in.
        VvvvMatrix one;
        one.layout(nu_, {});
        const int64_t np = int64_t(code_.size());
        for (int64_t c = 0; c < np; ++c) {
            double* col = one.s_.data() + np * c;
            const double* mine = column(c);
            for (int64_t r = 0; r < np; ++r)
                if (code_[size_t(r)] == code_[size_t(c)]) col[r] = mine[loc_[size_t(r)]];
        }
        *this = std::move(one);
    }
    const int h = code_[size_t(p)];
    const int64_t n = n_[size_t(h)], o = off_[size_t(h)], lp = loc_[size_t(p)], lq = loc_[size_t(q)];
    s_[size_t(o + lp + n * lq)] = x;
    s_[size_t(o + lq + n * lp)] = x;
}

void cc_vvvv_keep(int no, int nu, VvvvMatrix&& m) {
    KeptVvvv& k = kept();
    k.no = no, k.nu = nu;
    k.m = std::move(m);
}

void cc_vvvv_release(bool readers_follow, bool keep_pages) {
    if (cc_deferred(CCFILE.ints)) {
        if (readers_follow)
            cc_deferred_write(CCFILE.ints);
        else
            cc_deferred_drop(CCFILE.ints);
    }
    const bool held = !kept().m.empty();
    kept() = KeptVvvv{};
    // Nothing large follows that would take the matrix's pages, unless the caller says so (then
    // they stay, the matrix's run whole, for the next large arrays). With no matrix held (the
    // sort's call before it makes one) the bank's free pages are the transformation's, which the
    // sort's matrix and the ladder are about to take: they stay.
    if (held) {
        if (keep_pages)
            bank_release_free_but_largest();
        else
            bank_release_free();
    }
}

void cc_vvvv_defer_records(int no, int nu) {
    const int64_t o = no, u = nu;
    cc_defer(CCFILE.ints, 5 * o + u + 1, 5 * o + 2 * u, [no, nu] {
        const int64_t o = no, u = nu, u3 = u * u * u;
        std::vector<double> rec(static_cast<size_t>(u3));
        for (int64_t a = 0; a < u; ++a) {
            rdvvvv(no, nu, int(a), rec.data());
            wccfl(CCFILE.ints, 5 * o + u + a + 1, u3, rec.data());
        }
    });
}

const VvvvMatrix* cc_vvvv_matrix(int no, int nu) {
    const KeptVvvv& k = kept();
    return k.m.empty() || k.no != no || k.nu != nu ? nullptr : &k.m;
}

void rdvvvv(int no, int nu, int a, double* buf) {
    const KeptVvvv& k = kept();
    if (k.m.empty() || k.no != no || k.nu != nu) {
        rdvppt(a + 1, no, nu, buf);
        return;
    }
    const VvvvMatrix& m = k.m;
    const int64_t u = k.nu, np = u * (u + 1) / 2;
    const bool one = m.blocks() == 1;
    // T(b,q) = (ab|q) for a tile of pairs q = (c >= d), b fastest, then straight into X(:,c,d) and
    // X(:,d,c) while the tile is in cache. The columns of pair(a,b) are read in order; with
    // several blocks the pairs q of another symmetry than pair(a,b) give zeros.
    static thread_local std::vector<double> t;
    constexpr int64_t kTile = 64;
    t.resize(size_t(u * kTile));
    std::vector<const double*> cols(static_cast<size_t>(u));
    std::vector<int> hb(static_cast<size_t>(u));
    for (int64_t b = 0; b < u; ++b) {
        const int64_t ab = pair_of(a, b);
        cols[size_t(b)] = m.column(ab);
        hb[size_t(b)] = m.code(ab);
    }
    int64_t c = 0, d = 0;  // q0 = c(c+1)/2 + d
    for (int64_t q0 = 0; q0 < np; q0 += kTile) {
        const int64_t nq = std::min(np, q0 + kTile) - q0;
        for (int64_t b = 0; b < u; ++b) {
            const double* col = cols[size_t(b)];
            if (one) {
                for (int64_t q = 0; q < nq; ++q) t[size_t(b + u * q)] = col[q0 + q];
            } else {
                const int h = hb[size_t(b)];
                for (int64_t q = 0; q < nq; ++q)
                    t[size_t(b + u * q)] = m.code(q0 + q) == h ? col[m.loc(q0 + q)] : 0.0;
            }
        }
        for (int64_t q = 0; q < nq; ++q) {
            const double* col = t.data() + u * q;
            std::memcpy(buf + u * (c + u * d), col, sizeof(double) * size_t(u));
            if (c != d) std::memcpy(buf + u * (d + u * c), col, sizeof(double) * size_t(u));
            if (++d > c) ++c, d = 0;
        }
    }
}

void rdvvvv_swapped(int no, int nu, int e, double* buf) {
    const KeptVvvv& k = kept();
    const int64_t u = nu;
    if (k.m.empty() || k.no != no || k.nu != nu) {
        std::vector<double> rec(static_cast<size_t>(u * u * u));
        rdvvvv(no, nu, e, rec.data());
        for (int64_t f = 0; f < u; ++f)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) buf[size_t(a + u * (b + u * f))] = rec[size_t(b + u * (a + u * f))];
        return;
    }
    const VvvvMatrix& m = k.m;
    const bool one = m.blocks() == 1;
    // X(a,b,f) = (af|be): along the column of pair(b,e), pair(a,f) runs contiguously for a <= f;
    // for a > f the pairs (a,f) of a few f at a time are neighbours, read together. With several
    // blocks the pairs (a,f) of another symmetry than pair(b,e) give zeros.
    const int64_t u2 = u * u;
    constexpr int64_t kF = 8;
    for (int64_t b = 0; b < u; ++b) {
        const int64_t be = pair_of(b, e);
        const double* col = m.column(be);
        const int h = m.code(be);
        double* xb = buf + u * b;
        if (!one) {
            // Zeros, then the block's pairs (x,y) to X(x,b,y) and X(y,b,x).
            for (int64_t f = 0; f < u; ++f) std::fill(xb + u2 * f, xb + u2 * f + u, 0.0);
            const int32_t *px, *py;
            int64_t nh;
            m.pairs(h, px, py, nh);
            for (int64_t r = 0; r < nh; ++r) {
                const int64_t x = px[r], y = py[r];
                xb[x + u2 * y] = col[r];
                xb[y + u2 * x] = col[r];
            }
            continue;
        }
        for (int64_t f = 0; f < u; ++f) std::memcpy(xb + u2 * f, col + f * (f + 1) / 2, sizeof(double) * size_t(f + 1));
        for (int64_t f0 = 0; f0 < u; f0 += kF) {
            const int64_t f1 = std::min(u, f0 + kF);
            for (int64_t a = f0 + 1; a < u; ++a) {
                const double* ra = col + a * (a + 1) / 2;
                const int64_t fe = std::min(f1, a);
                for (int64_t f = f0; f < fe; ++f) xb[a + u2 * f] = ra[f];
            }
        }
    }
}

namespace {

// The codes of orbitals first .. first + count - 1 (0-based) from the labels of the first ntot;
// empty when the group gives none or one of their labels is not known.
std::vector<int> orbital_codes(int ntot, int first, int count) {
    if (!abelpt() || IOFILE.idaf != 10 || IOFILE.dir()[323] == -1) return {};
    const std::string g = trimmed(eom_default_group(SYMMOL.igroup, SYMMOL.naxis).str());
    const GroupCodes* grp = nullptr;
    for (const GroupCodes& c : kCodes)
        if (g == c.name) grp = &c;
    if (grp == nullptr || g == "C1") return {};
    const std::vector<Lab4> lab = eom_mo_labels(ntot);
    std::vector<int> rep(static_cast<size_t>(count), 0);
    for (int a = 0; a < count; ++a) {
        const std::string l = trimmed(lab[size_t(first + a)].sv());
        int code = -1;
        for (int r = 0; r < 8 && grp->labels[r] != nullptr; ++r)
            if (l == grp->labels[r]) code = grp->codes[r];
        if (code < 0) return {};
        rep[size_t(a)] = code;
    }
    return rep;
}

}  // namespace

std::vector<int> cc_orbital_reps(int ncore, int no, int nu) { return orbital_codes(ncore + no + nu, ncore, no + nu); }

std::vector<int> cc_virtual_reps(int ncore, int no, int nu) { return orbital_codes(ncore + no + nu, ncore + no, nu); }

void RingBlocks::make(int no, int nu, const std::vector<int>& rep) {
    ov_ = int64_t(no) * nu;
    pairs_.clear(), code_.clear();
    if (int64_t(rep.size()) != int64_t(no) + nu || ov_ == 0) return;
    int hmax = 0;
    for (const int r : rep) hmax = std::max(hmax, r);
    int nb = 1;
    while (nb <= hmax) nb *= 2;
    if (nb == 1) return;
    pairs_.assign(size_t(nb), {});
    code_.resize(size_t(ov_));
    for (int64_t i = 0; i < no; ++i)
        for (int64_t a = 0; a < nu; ++a) {
            const int h = rep[size_t(i)] ^ rep[size_t(no + a)];
            code_[size_t(a + nu * i)] = h;
            pairs_[size_t(h)].push_back(a + nu * i);
        }
}

bool RingBlocks::check(const double* m) {
    if (pairs_.empty()) return false;
    for (int64_t q = 0; q < ov_; ++q) {
        const int hq = code_[size_t(q)];
        const double* col = m + ov_ * q;
        for (int64_t p = 0; p < ov_; ++p)
            if (std::fabs(col[p]) > kOffBlock && code_[size_t(p)] != hq) {
                pairs_.clear(), code_.clear();
                return false;
            }
    }
    return true;
}

void RingBlocks::multiply(double alpha, const double* a, const double* b, double* c) {
    const int64_t ov = ov_;
    auto product = [](int64_t n, double al, const double* x, const double* y, double be, double* z) {
        chain_gemm('N', 'N', n, n, n, al, x, n, y, n, be, z, n);
    };
    if (pairs_.empty()) {
        product(ov, alpha, a, b, 1.0, c);
        return;
    }
    for (const std::vector<int64_t>& ps : pairs_) {
        const int64_t n = int64_t(ps.size());
        if (n == 0) continue;
        wa_.resize(size_t(n * n)), wb_.resize(size_t(n * n)), wc_.resize(size_t(n * n));
        for (int64_t s = 0; s < n; ++s) {
            const int64_t q = ov * ps[size_t(s)];
            for (int64_t r = 0; r < n; ++r) {
                wa_[size_t(r + n * s)] = a[ps[size_t(r)] + q];
                wb_[size_t(r + n * s)] = b[ps[size_t(r)] + q];
            }
        }
        product(n, alpha, wa_.data(), wb_.data(), 0.0, wc_.data());
        for (int64_t s = 0; s < n; ++s) {
            double* cq = c + ov * ps[size_t(s)];
            for (int64_t r = 0; r < n; ++r) cq[ps[size_t(r)]] += wc_[size_t(r + n * s)];
        }
    }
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
    rep_.clear();
    LargeVector().swap(s_);
    LargeVector().swap(m_);
}

bool PairLadder::build(int nu, const std::vector<int>& rep, int64_t max_words,
                       const std::function<void(int, double*)>& read) {
    clear();
    if (nu <= 0) return false;
    if (words(nu, rep) <= max_words && fill(nu, rep, read)) return true;
    const bool retry = nblocks(rep) > 1 && !asymmetric_;
    clear();
    if (retry && words(nu, {}) <= max_words && fill(nu, {}, read)) return true;
    clear();
    return false;
}

bool PairLadder::build_from(const VvvvMatrix& mx, const std::vector<int>& rep, int64_t max_words) {
    clear();
    const int64_t u = mx.nu();
    if (u <= 0 || mx.empty()) return false;
    const bool blocked = mx.blocks() > 1;
    if (blocked) {
        if (int64_t(rep.size()) != u) return false;
        for (int64_t x = 0; x < u; ++x)
            for (int64_t y = 0; y <= x; ++y)
                if (mx.code(pair_of(x, y)) != (rep[size_t(x)] ^ rep[size_t(y)])) return false;
    } else if (!rep.empty()) {
        return false;
    }
    const std::vector<int> none;
    const std::vector<int>& lr = blocked ? rep : none;
    if (words(int(u), lr) > max_words) return false;
    layout(int(u), lr);
    // Each block's pairs split into x and y.
    std::vector<std::vector<int32_t>> bx(blocks_.size()), by(blocks_.size()), mxs(blocks_.size()), mys(blocks_.size());
    for (size_t h = 0; h < blocks_.size(); ++h) {
        for (const int64_t xy : blocks_[h].p) bx[h].push_back(int32_t(xy % u)), by[h].push_back(int32_t(xy / u));
        for (const int64_t xy : blocks_[h].m) mxs[h].push_back(int32_t(xy % u)), mys[h].push_back(int32_t(xy / u));
    }
    const size_t nx = static_cast<size_t>(u);
    std::vector<const double*> cols(nx);
    std::vector<int64_t> ls(nx);
    // W(x,y,r,s) = (rx|ys): column pair(r,x) of the matrix at pair(y,s). A pair (x,y) of the
    // ladder's block of (r,s) has code(x) ^ code(y) = code(r) ^ code(s), so pair(r,x) and pair(y,s)
    // lie in one block of the matrix: no element is looked for between its blocks. The sums into
    // the blocks in add's order (r, then s), so that each element is the same sum.
    for (int64_t r = 0; r < u; ++r) {
        for (int64_t x = 0; x < u; ++x) cols[size_t(x)] = mx.column(pair_of(r, x));
        for (int64_t s = 0; s < u; ++s) {
            for (int64_t y = 0; y < u; ++y) ls[size_t(y)] = mx.loc(pair_of(y, s));
            auto w = [&](int32_t x, int32_t y) { return cols[size_t(x)][ls[size_t(y)]]; };
            const int64_t p = std::max(r, s), q = std::min(r, s);
            const int h = code_of(lr, p) ^ code_of(lr, q);
            const Block& b = blocks_[size_t(h)];
            const int64_t np = int64_t(b.p.size());
            const int32_t *px = bx[size_t(h)].data(), *py = by[size_t(h)].data();
            double* sc = s_.data() + b.so + np * posp_[size_t(p * (p + 1) / 2 + q)];
            for (int64_t k = 0; k < np; ++k) sc[k] += w(px[k], py[k]);
            if (p > q) {
                const int64_t nm = int64_t(b.m.size());
                const int32_t *qx = mxs[size_t(h)].data(), *qy = mys[size_t(h)].data();
                double* mc = m_.data() + b.mo + nm * posm_[size_t(p * (p - 1) / 2 + q)];
                if (r > s)
                    for (int64_t k = 0; k < nm; ++k) mc[k] += w(qx[k], qy[k]);
                else
                    for (int64_t k = 0; k < nm; ++k) mc[k] -= w(qx[k], qy[k]);
            }
        }
    }
    return finish();
}

bool PairLadder::fill(int nu, const std::vector<int>& rep, const std::function<void(int, double*)>& read) {
    layout(nu, rep);
    std::vector<double> buf(size_t(int64_t(nu) * nu * nu));
    for (int r = 0; r < nu; ++r) {
        read(r, buf.data());
        add(r, buf.data());
    }
    return finish();
}

bool PairLadder::begin(int nu, const std::vector<int>& rep, int64_t max_words) {
    clear();
    if (nu <= 0 || words(nu, rep) > max_words) return false;
    layout(nu, rep);
    return true;
}

void PairLadder::layout(int nu, const std::vector<int>& rep) {
    const int64_t u = nu;
    rep_ = rep;
    blocks_.assign(size_t(nblocks(rep)), Block{});
    // Local position of each pair in its block: x >= y pairs and x > y pairs.
    posp_.assign(size_t(u * (u + 1) / 2), 0);
    posm_.assign(size_t(std::max<int64_t>(u * (u - 1) / 2, 1)), 0);
    for (int64_t x = 0; x < u; ++x)
        for (int64_t y = 0; y <= x; ++y) {
            Block& b = blocks_[size_t(code_of(rep, x) ^ code_of(rep, y))];
            posp_[size_t(x * (x + 1) / 2 + y)] = int64_t(b.p.size());
            b.p.push_back(x + u * y);
            if (x > y) {
                posm_[size_t(x * (x - 1) / 2 + y)] = int64_t(b.m.size());
                b.m.push_back(x + u * y);
            }
        }
    int64_t so = 0, mo = 0;
    for (Block& b : blocks_) {
        b.so = so, b.mo = mo;
        so += int64_t(b.p.size() * b.p.size());
        mo += int64_t(b.m.size() * b.m.size());
    }
    zeroed_large(s_, size_t(so));
    zeroed_large(m_, size_t(std::max<int64_t>(mo, 1)));
    cx_ = weights(nu, 0.6180339887498949), cy_ = weights(nu, 0.4142135623730951);
    cr_ = weights(nu, 0.7320508075688772), cs_ = weights(nu, 0.2360679774997897);
    // off_(x, c) = 1 where code(x) differs from c: with c = code(y) ^ h, the orbitals x whose pair
    // with y lies outside block h.
    off_.assign(size_t(u * 8), 0.0);
    for (int c = 0; c < 8; ++c)
        for (int64_t x = 0; x < u; ++x) off_[size_t(x + u * c)] = code_of(rep, x) != c ? 1.0 : 0.0;
    suma_ = sumb_ = scale_ = dropped_ = 0;
    asymmetric_ = false;
    nu_ = 0;
}

namespace {

// The pair-symmetry sums of one slice W(x, y) at w[x + u y]: over each column y the elements
// above the diagonal weighted by cy (b), those below by cx (a) and their sizes (t), and the
// largest size outside block h (off + u c: 1 where x's code differs from c); four partial sums a
// column (lane x mod 4 from the first element of each run) keep the loops free of one long chain
// of additions. The same sums whatever the width of the processor's registers.
struct SliceSums {
    double a = 0, b = 0, t = 0, diag = 0, tdiag = 0, dropped = 0;
};
typedef double dquad __attribute__((vector_size(32)));
typedef long long lquad __attribute__((vector_size(32)));

// A 256-bit value from four doubles anywhere (by reference: a vector return would change the
// calling convention with the processor's registers).
#define LOAD4(v, p) std::memcpy(&(v), (p), sizeof(dquad))

template <int Tag>
[[gnu::always_inline]] inline SliceSums slice_sums_v(const double* w, int64_t u, const double* cx, const double* cy,
                                                     const double* offs, const int* code, int h) {
    SliceSums z;
    const lquad mask = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    for (int64_t y = 0; y < u; ++y) {
        const double* col = w + u * y;
        const double* off = offs + u * int64_t((code ? code[y] : 0) ^ h);
        dquad b4 = {0, 0, 0, 0}, a4 = {0, 0, 0, 0}, t4 = {0, 0, 0, 0}, d4 = {0, 0, 0, 0};
        int64_t x = 0;
        for (; x + 4 <= y; x += 4) {
            dquad c, wy;
            LOAD4(c, col + x);
            LOAD4(wy, cy + x);
            b4 += c * wy;
        }
        for (; x < y; ++x) b4[0] += col[x] * cy[x];
        x = y + 1;
        for (; x + 4 <= u; x += 4) {
            dquad c, wx, ox;
            LOAD4(c, col + x);
            LOAD4(wx, cx + x);
            LOAD4(ox, off + x);
            const dquad m = (dquad)((lquad)c & mask);
            a4 += c * wx;
            t4 += m * wx;
            const dquad v = m * ox;
            d4 = d4 > v ? d4 : v;
        }
        for (; x < u; ++x) {
            const double c = col[x], m = std::fabs(c), v = m * off[x];
            a4[0] += c * cx[x];
            t4[0] += m * cx[x];
            d4[0] = d4[0] > v ? d4[0] : v;
        }
        z.b += ((b4[0] + b4[1]) + (b4[2] + b4[3])) * cx[y];
        z.a += ((a4[0] + a4[1]) + (a4[2] + a4[3])) * cy[y];
        z.t += ((t4[0] + t4[1]) + (t4[2] + t4[3])) * cy[y];
        z.dropped = std::max({z.dropped, d4[0], d4[1], d4[2], d4[3]});
        z.diag += col[y] * cx[y] * cy[y];
        z.tdiag += std::fabs(col[y]) * cx[y] * cy[y];
        if (h != 0) z.dropped = std::max(z.dropped, std::fabs(col[y]));  // (yy) is totally symmetric
    }
    return z;
}

[[gnu::noinline, gnu::target("avx2")]] SliceSums slice_sums_avx2(const double* w, int64_t u, const double* cx,
                                                                 const double* cy, const double* offs,
                                                                 const int* code, int h) {
    return slice_sums_v<1>(w, u, cx, cy, offs, code, h);
}

[[gnu::noinline]] SliceSums slice_sums_plain(const double* w, int64_t u, const double* cx, const double* cy,
                                             const double* offs, const int* code, int h) {
    return slice_sums_v<0>(w, u, cx, cy, offs, code, h);
}
#undef LOAD4

SliceSums slice_sums(const double* w, int64_t u, const double* cx, const double* cy, const double* offs,
                     const int* code, int h) {
    return CPU_AVX2 ? slice_sums_avx2(w, u, cx, cy, offs, code, h) : slice_sums_plain(w, u, cx, cy, offs, code, h);
}

}  // namespace

void PairLadder::add(int rr, const double* rec) {
    const int64_t u = int64_t(cx_.size()), uu = u * u, r = rr;
    const std::vector<int>& rep = rep_;
    const double *cx = cx_.data(), *cy = cy_.data();
    for (int64_t s = 0; s < u; ++s) {
        const double* w = rec + uu * s;
        const int64_t p = std::max(r, s), q = std::min(r, s);
        const int h = code_of(rep, p) ^ code_of(rep, q);
        // The pair symmetry, through weighted sums over the elements and over their partners,
        // and the largest element the blocks leave out.
        const SliceSums z = slice_sums(w, u, cx, cy, off_.data(), rep.empty() ? nullptr : rep.data(), h);
        double a = z.a, bsum = z.b, t = z.t;
        const double diag = z.diag, tdiag = z.tdiag;
        dropped_ = std::max(dropped_, z.dropped);
        if (r > s) a += diag, t += tdiag;
        if (s > r) bsum += diag;
        suma_ += cr_[size_t(r)] * cs_[size_t(s)] * a;
        sumb_ += cr_[size_t(s)] * cs_[size_t(r)] * bsum;
        scale_ += cr_[size_t(r)] * cs_[size_t(s)] * t;
        // The slice's elements into the blocks once the sums above have read it in order: the
        // blocks take them a column apart (nu words), which from a slice not yet in cache costs
        // a miss each.
        const Block& b = blocks_[size_t(h)];
        const int64_t np = int64_t(b.p.size());
        double* sc = s_.data() + b.so + np * posp_[size_t(p * (p + 1) / 2 + q)];
        for (int64_t k = 0; k < np; ++k) sc[k] += w[b.p[size_t(k)]];
        if (p > q) {
            const int64_t nm = int64_t(b.m.size());
            double* mc = m_.data() + b.mo + nm * posm_[size_t(p * (p - 1) / 2 + q)];
            if (r > s)
                for (int64_t k = 0; k < nm; ++k) mc[k] += w[b.m[size_t(k)]];
            else
                for (int64_t k = 0; k < nm; ++k) mc[k] -= w[b.m[size_t(k)]];
        }
    }
}

bool PairLadder::finish() {
    asymmetric_ = std::fabs(suma_ - sumb_) > 1.0e-10 * scale_ + 1.0e-300;
    const int nu = int(cx_.size());
    const bool ok = !asymmetric_ && dropped_ <= kOffBlock;
    std::vector<int64_t>().swap(posp_);
    std::vector<int64_t>().swap(posm_);
    std::vector<double>().swap(off_);
    if (!ok) {
        const bool asym = asymmetric_;
        clear();
        asymmetric_ = asym;
        return false;
    }
    nu_ = nu;
    return true;
}

void PairLadder::apply(int no, const double* r, int64_t rr, int64_t ss, int64_t ii, int64_t jj,
                       std::vector<double>& lp, std::vector<double>& lm) const {
    std::vector<std::vector<double>> p(1), m(1);
    apply(no, 1, &r, rr, ss, ii, jj, p, m);
    lp = std::move(p[0]);
    lm = std::move(m[0]);
}

// From this many rows on, the ladder's products take the rows as their left factor.
constexpr int64_t kRowsLeft = 32;

void PairLadder::apply(int no, int nb, const double* const* r, int64_t rr, int64_t ss, int64_t ii, int64_t jj,
                       std::vector<std::vector<double>>& lp, std::vector<std::vector<double>>& lm) const {
    const int64_t o = no, u = nu_, op = o * (o + 1) / 2, om = o * (o - 1) / 2;
    lp.resize(size_t(nb));
    lm.resize(size_t(nb));
    for (int v = 0; v < nb; ++v) {
        lp[size_t(v)].assign(size_t(op * (u * (u + 1) / 2)), 0.0);
        lm[size_t(v)].assign(size_t(std::max<int64_t>(om * (u * (u - 1) / 2), 1)), 0.0);
    }
    std::vector<double> full, tp, out;
    // The rows each vector keeps, and where they start among the columns of the product.
    std::vector<std::vector<int64_t>> rows(static_cast<size_t>(nb));
    std::vector<int64_t> first(static_cast<size_t>(nb) + 1);
    auto product = [&](const std::vector<int64_t>& pairs, const double* blk, int64_t nrow0, bool plus,
                       std::vector<std::vector<double>>& dst, int64_t ld) {
        const int64_t n = int64_t(pairs.size());
        if (n == 0 || nrow0 == 0) return;
        first[0] = 0;
        for (int v = 0; v < nb; ++v) {
            // The pair-symmetric amplitude (r(ij,xy) + r(ji,yx)) / 2.
            const double* x0 = r[v];
            auto rs = [&](int64_t i, int64_t j, int64_t x, int64_t y) {
                return 0.5 * (x0[rr * x + ss * y + ii * i + jj * j] + x0[rr * y + ss * x + ii * j + jj * i]);
            };
            full.assign(size_t(nrow0 * n), 0.0);
            for (int64_t k = 0; k < n; ++k) {
                const int64_t x = pairs[size_t(k)] % u, y = pairs[size_t(k)] / u;
                for (int64_t i = 0, ij = 0; i < o; ++i)
                    for (int64_t j = 0; j < (plus ? i + 1 : i); ++j, ++ij) {
                        double w;
                        if (x == y) {
                            w = rs(i, j, x, x);
                        } else {
                            const double a = rs(i, j, x, y), b = rs(i, j, y, x);
                            w = plus ? 0.5 * (a + b) : 0.5 * (a - b);
                        }
                        full[size_t(ij + nrow0 * k)] = w;
                    }
            }
            std::vector<int64_t>& kept = rows[size_t(v)];
            kept.clear();
            for (int64_t ij = 0; ij < nrow0; ++ij) {
                double big = 0;
                for (int64_t k = 0; k < n; ++k) big = std::max(big, std::fabs(full[size_t(ij + nrow0 * k)]));
                if (big > kZeroRow) kept.push_back(ij);
            }
            first[size_t(v) + 1] = first[size_t(v)] + int64_t(kept.size());
            // The kept rows of this vector into its columns of tp, whose leading dimension is only
            // known at the end: built with stride nrow0 * nb and packed below.
            if (v == 0) tp.assign(size_t(nrow0 * nb * n), 0.0);
            for (int64_t k = 0; k < n; ++k)
                for (size_t q = 0; q < kept.size(); ++q)
                    tp[size_t(first[size_t(v)] + int64_t(q) + nrow0 * nb * k)] = full[size_t(kept[q] + nrow0 * k)];
        }
        const int64_t nr = first[size_t(nb)];
        if (nr == 0) return;
        if (nr < nrow0 * nb)
            for (int64_t k = 0; k < n; ++k)
                std::copy_n(tp.begin() + nrow0 * nb * k, nr, tp.begin() + nr * k);
        // out(k,q) = sum over l of blk(k,l) tp(q,l), the block as the left factor: the library then
        // copies it in pieces that stay in cache for all the rows, which with a few rows is the
        // cheaper way round. The rows of all the vectors make one product: one pass over the block.
        // With many rows the rows are the left factor instead: out(q,k), the block then read as the
        // library's right factor.
        const bool rows_left = nr >= kRowsLeft;
        out.resize(size_t(nr * n));
        if (rows_left)
            gemm('N', 'T', nr, n, n, 1.0, tp.data(), nr, blk, n, 0.0, out.data(), nr);
        else
            gemm('N', 'T', n, nr, n, 1.0, blk, n, tp.data(), nr, 0.0, out.data(), n);
        for (int v = 0; v < nb; ++v) {
            const std::vector<int64_t>& kept = rows[size_t(v)];
            std::vector<double>& d = dst[size_t(v)];
            for (int64_t k = 0; k < n; ++k) {
                const int64_t x = pairs[size_t(k)] % u, y = pairs[size_t(k)] / u;
                const int64_t xy = plus ? x * (x + 1) / 2 + y : x * (x - 1) / 2 + y;
                for (size_t q = 0; q < kept.size(); ++q) {
                    const int64_t row = first[size_t(v)] + int64_t(q);
                    d[size_t(kept[q] + ld * xy)] = rows_left ? out[size_t(row + nr * k)] : out[size_t(k + n * row)];
                }
            }
        }
    };
    for (const Block& b : blocks_) {
        product(b.p, s_.data() + b.so, op, true, lp, op);
        if (om > 0) product(b.m, m_.data() + b.mo, om, false, lm, om);
    }
}

}  // namespace korvid
