// The two-electron spin-orbit integral files: quartet loops, buffering and labels.
#include "spinorbit/so2e.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/blas.h"
#include "core/cpu.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2escr.h"

namespace korvid {

int so2e_label_size(int nbf) {
    // One-integer labels hold 8 bits per index: beyond 255 functions they would be corrupted.
    return nbf > 255 ? 2 : std::max(1, int(PCKLAB.labsiz));
}

double so2e_pack_label(int labsiz, int i, int j, int k, int l) {
    uint32_t w[2] = {0, 0};
    if (labsiz == 1) {
        w[1] = uint32_t(i) | uint32_t(j) << 8 | uint32_t(k) << 16 | uint32_t(l) << 24;
    } else if (labsiz == 2) {
        w[0] = uint32_t(i) | uint32_t(j) << 16;
        w[1] = uint32_t(k) | uint32_t(l) << 16;
    } else {
        abrt();
    }
    double d;
    std::memcpy(&d, w, sizeof d);
    return d;
}

void so2e_unpack_label(int labsiz, double word, int& i, int& j, int& k, int& l) {
    uint32_t w[2];
    std::memcpy(w, &word, sizeof w);
    if (labsiz == 1) {
        i = int(w[1] & 255u), j = int(w[1] >> 8 & 255u), k = int(w[1] >> 16 & 255u), l = int(w[1] >> 24);
    } else {
        i = int(w[0] & 65535u), j = int(w[0] >> 16), k = int(w[1] & 65535u), l = int(w[1] >> 16);
    }
}

namespace {

// The bits of a packed label, and back.
uint64_t label_bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}
double label_word(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}
constexpr int kMaxCompCount = 36;  // components of a shell up to g, and the 4 of an L shell

// Writes the records of full buffers on a thread of its own while the quartets go on: the
// kernel's copy into the page cache (a good part of it the allocation of the pages) then
// overlaps the integrals. Records of a unit keep their order; the caller's buffer is swapped for
// a spare one of the same length.
class WriteBehind {
  public:
    WriteBehind() : thread_([this] { run(); }) {}
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() { finish(); }
    // The count record (n, and the mask when masked), then the n doubles of buf when n > 0.
    void put(int unit, bool masked, uint32_t mask, int32_t n, std::vector<double>& buf) {
        std::unique_lock<std::mutex> lock(m_);
        room_.wait(lock, [&] { return jobs_.size() < kInFlight; });
        std::vector<double> next;
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        next.resize(buf.size());
        jobs_.push_back(Job{unit, masked, mask, n, std::move(buf)});
        buf = std::move(next);
        work_.notify_one();
    }
    // Waits for every record handed over.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (stop_) return;
            stop_ = true;
        }
        work_.notify_one();
        thread_.join();
    }

  private:
    static constexpr size_t kInFlight = 4;
    struct Job {
        int unit;
        bool masked;
        uint32_t mask;
        int32_t n;
        std::vector<double> buf;
    };
    void run() {
        for (;;) {
            Job j;
            {
                std::unique_lock<std::mutex> lock(m_);
                work_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                j = std::move(jobs_.front());
                jobs_.pop_front();
            }
            if (j.masked)
                sqwrit_parts(j.unit, {{&j.n, int64_t(sizeof j.n)}, {&j.mask, int64_t(sizeof j.mask)}});
            else
                sqwrit_parts(j.unit, {{&j.n, int64_t(sizeof j.n)}});
            if (j.n > 0) sqwrit(j.unit, j.buf.data(), j.n);
            std::lock_guard<std::mutex> lock(m_);
            spare_.push_back(std::move(j.buf));
            room_.notify_one();
        }
    }
    std::mutex m_;
    std::condition_variable work_, room_;
    std::deque<Job> jobs_;
    std::vector<std::vector<double>> spare_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

std::vector<So2eReflection> so2e_reflections() {
    std::vector<So2eReflection> out;
    const int nat = INFOA.nat, nsh = NSHEL.nshell;
    std::vector<std::vector<int>> on(size_t(nat) + 1);  // the shells of each atom, in order
    for (int s = 1; s <= nsh; ++s) on[size_t(NSHEL.katom[s])].push_back(s);
    auto same_shell = [](int a, int b) {
        if (NSHEL.ktype[a] != NSHEL.ktype[b] || NSHEL.kmin[a] != NSHEL.kmin[b] || NSHEL.kmax[a] != NSHEL.kmax[b] ||
            NSHEL.kng[a] != NSHEL.kng[b])
            return false;
        for (int k = 0; k < NSHEL.kng[a]; ++k) {
            const size_t pa = size_t(NSHEL.kstart[a] + k), pb = size_t(NSHEL.kstart[b] + k);
            if (NSHEL.ex[pa] != NSHEL.ex[pb] || NSHEL.cs[pa] != NSHEL.cs[pb] || NSHEL.cp[pa] != NSHEL.cp[pb] ||
                NSHEL.cd[pa] != NSHEL.cd[pb] || NSHEL.cf[pa] != NSHEL.cf[pb] || NSHEL.cg[pa] != NSHEL.cg[pb] ||
                NSHEL.ch[pa] != NSHEL.ch[pb] || NSHEL.ci[pa] != NSHEL.ci[pb])
                return false;
        }
        return true;
    };
    for (int code = 1; code < 8; ++code) {
        So2eReflection r;
        for (int x = 0; x < 3; ++x) r.sign[x] = (code >> x & 1) ? -1 : 1;
        r.shell.assign(size_t(nsh) + 1, 0);
        bool ok = true, moves = false;
        // Each atom goes to an atom not taken yet at the image place with the same shells (two
        // atoms may sit at one place).
        std::vector<char> taken(size_t(nat) + 1, 0);
        auto same_atom = [&](int a, int b) {
            if (taken[size_t(b)] || on[size_t(a)].size() != on[size_t(b)].size()) return false;
            for (int x = 0; x < 3; ++x)
                if (std::abs(INFOA.c[size_t(b)][size_t(x)] - r.sign[x] * INFOA.c[size_t(a)][size_t(x)]) > 1e-12)
                    return false;
            for (size_t k = 0; k < on[size_t(a)].size(); ++k)
                if (!same_shell(on[size_t(a)][k], on[size_t(b)][k])) return false;
            return true;
        };
        for (int a = 1; a <= nat && ok; ++a) {
            if (on[size_t(a)].empty()) continue;  // atoms without functions add nothing to these integrals
            int img = 0;
            for (int b = 1; b <= nat && img == 0; ++b)
                if (same_atom(a, b)) img = b;
            ok = img > 0;
            if (!ok) break;
            taken[size_t(img)] = 1;
            for (size_t k = 0; k < on[size_t(a)].size(); ++k) {
                const int s = on[size_t(a)][k], t = on[size_t(img)][k];
                r.shell[size_t(s)] = t;
                moves = moves || s != t;
            }
        }
        if (!ok || !moves) continue;
        bool seen = false;
        for (const So2eReflection& o : out) seen = seen || o.shell == r.shell;
        if (!seen) out.push_back(r);
    }
    // The writer takes a quartet's images under each listed map alone: with the identity the
    // maps must be closed under products (with atoms that share a place they need not be).
    for (const So2eReflection& g : out)
        for (const So2eReflection& h : out) {
            std::vector<int> gh(size_t(nsh) + 1, 0);
            bool ident = true;
            for (int s = 1; s <= nsh; ++s) {
                gh[size_t(s)] = g.shell[size_t(h.shell[size_t(s)])];
                ident = ident && gh[size_t(s)] == s;
            }
            bool in = ident;
            for (const So2eReflection& o : out) in = in || o.shell == gh;
            if (!in) return {};
        }
    return out;
}

std::vector<So2eImageMap> so2e_image_maps(const std::vector<So2eReflection>& refl) {
    std::vector<So2eImageMap> out;
    const int nsh = NSHEL.nshell;
    int nbf = 0;
    for (int s = 1; s <= nsh; ++s) nbf = std::max(nbf, NSHEL.kloc[s] + NSHEL.kmax[s] - NSHEL.kmin[s]);
    for (const So2eReflection& r : refl) {
        So2eImageMap m;
        for (int x = 0; x < 3; ++x) m.sign[x] = r.sign[x];
        m.image.assign(size_t(nbf), 0);
        for (int s = 1; s <= nsh; ++s) {
            const int t = r.shell[size_t(s)];
            for (int c = 0; c <= NSHEL.kmax[s] - NSHEL.kmin[s]; ++c) {
                // A Cartesian component of the image shell is the reflected component times the
                // signs of its odd powers.
                const CartPow& q = cart_powers(NSHEL.kmin[s] + c);
                const int e[3] = {q.lx, q.ly, q.lz};
                int f = 1;
                for (int x = 0; x < 3; ++x)
                    if (e[x] % 2 == 1) f *= r.sign[x];
                m.image[size_t(NSHEL.kloc[s] + c - 1)] = f * (NSHEL.kloc[t] + c);
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

double so2e_axial(const So2eImageMap& m, int x) { return double(m.sign[(x + 1) % 3] * m.sign[(x + 2) % 3]); }

void so2e_apply_image(const So2eImageMap& m, int x, double& v, int& i, int& j, int& k, int& l) {
    const int32_t a = m.image[size_t(i - 1)], b = m.image[size_t(j - 1)], c = m.image[size_t(k - 1)],
                  d = m.image[size_t(l - 1)];
    int ia = std::abs(a), ib = std::abs(b), ic = std::abs(c), id = std::abs(d);
    double f = so2e_axial(m, x) * ((a < 0) != (b < 0) ? -1.0 : 1.0) * ((c < 0) != (d < 0) ? -1.0 : 1.0);
    if ((ia < ib) != (i < j)) std::swap(ia, ib), f = -f;
    if ((ic < id) != (k < l)) std::swap(ic, id);
    v *= f, i = ia, j = ib, k = ic, l = id;
}

void so2e_integrals(const int* units, const int32_t* allowed, bool distribute, int onecnt, int64_t nb, int labsiz,
                    int64_t* totals, const std::vector<So2eReflection>& refl) {
    setpnrm();
    const int nsh = NSHEL.nshell;
    int lmax = 0;
    for (int s = 1; s <= nsh; ++s) lmax = std::max(lmax, NSHEL.ktype[s] - 1);
    const int nc = (lmax + 1) * (lmax + 2) / 2 + (lmax == 1 ? 1 : 0);
    std::vector<double> block(size_t(3) * nc * nc * nc * nc, 0.0);
    const int nref = int(refl.size());
    if (nref > 7) abrt();  // the reflections of D2h and their products, at most seven
    const bool masked = nref > 0;
    // One buffer for each component and image mask (those of a file without maps: mask 0), made
    // when first used.
    const size_t nmask = size_t(1) << nref;
    std::vector<std::vector<double>> buf(3 * nmask);
    std::vector<int32_t> count(3 * nmask, 0);
    WriteBehind writer;
    auto flush = [&](int x, uint32_t mask) {
        const size_t b = size_t(x) * nmask + mask;
        int32_t& n = count[b];
        writer.put(units[x], masked, mask, n, buf[b]);
        totals[x] += int64_t(n) * (1 + std::popcount(mask));
        n = 0;
    };
    int64_t quartet = 0;
    // Quartets whose bound stays below the write threshold less a hundredth are not computed: the
    // margin covers the primitives the quartet drops (below e^-46 of a pair's weight) and the
    // rounding of both computations, each orders of magnitude smaller.
    const So2eBounds bounds(onecnt, refl, distribute);
    auto atom = [](int s) { return NSHEL.katom[s]; };
    auto is_l = [](int s) { return NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1; };
    auto left_out = [&](const int* sh) {
        if (atom(sh[0]) == atom(sh[1]) && atom(sh[1]) == atom(sh[2]) && atom(sh[2]) == atom(sh[3]) && !is_l(sh[0]) &&
            !is_l(sh[1]) && !is_l(sh[2]) && !is_l(sh[3])) {
            // One-centre quartets vanish by parity, or with more than two s shells.
            int lsum = 0, ns = 0;
            for (int s = 0; s < 4; ++s) lsum += NSHEL.ktype[sh[s]] - 1, ns += NSHEL.ktype[sh[s]] == 1;
            if (lsum % 2 == 1 || ns > 2) return true;
        }
        return bounds.below(sh[0], sh[1], sh[2], sh[3], allowed, kSo2eSkipBound);
    };
    // The coordinate planes that hold every atom with functions: the reflection through such a
    // plane maps each shell onto itself, so an entry vanishes unless the powers of its four
    // components along the plane's normal add up to an odd number for the two operator
    // components in the plane and to an even one for the component along the normal. Such
    // entries are not looked at.
    int planar = 0, exact = 0;
    for (int a = 0; a < 3; ++a) {
        bool on = true, zero = true;
        for (int s = 1; s <= nsh && on; ++s) {
            const double c = INFOA.c[size_t(atom(s))][size_t(a)];
            on = std::abs(c) <= 1e-12, zero = zero && c == 0;
        }
        if (on) planar |= 1 << a;
        if (on && zero) exact |= 1 << a;
    }
    // The quartet function leaves entries out by the planes through exact zeros only: with a
    // coordinate a little off a plane it writes entries the writer does not look at, and the block
    // is cleared whole after each quartet.
    const bool clear_read = exact == planar;
    auto parity = [](int c) {  // bit a: odd power along axis a
        const CartPow& q = cart_powers(c);
        return (q.lx & 1) | (q.ly & 1) << 1 | (q.lz & 1) << 2;
    };
    auto tri = [](int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j - 1 : int64_t(j) * (j - 1) / 2 + i - 1; };
    // The pair index of each shell pair's image under each map.
    const size_t npair = size_t(nsh) * (nsh + 1) / 2;
    std::vector<int64_t> pair_img(size_t(nref) * npair);
    for (int r = 0; r < nref; ++r)
        for (int i = 1; i <= nsh; ++i)
            for (int j = 1; j <= i; ++j)
                pair_img[size_t(r) * npair + size_t(tri(i, j))] =
                    tri(refl[size_t(r)].shell[size_t(i)], refl[size_t(r)].shell[size_t(j)]);
    // What the writer looks at in a quartet depends on its shells' kinds (first and last
    // component) only: per kind quartet a plan lists, for each operator component, the block
    // offsets of the entries in file order (i, j, k, then l) and the label of each relative to
    // the quartet's first functions. A label is the sum of the two: no field of it carries (each
    // holds a function index, at most the largest the label size allows).
    std::vector<int> kind(size_t(nsh) + 1, 0), kind_min, kind_max;
    for (int s = 1; s <= nsh; ++s) {
        int k = 0;
        while (k < int(kind_min.size()) && (kind_min[size_t(k)] != NSHEL.kmin[s] || kind_max[size_t(k)] != NSHEL.kmax[s])) ++k;
        if (k == int(kind_min.size())) kind_min.push_back(NSHEL.kmin[s]), kind_max.push_back(NSHEL.kmax[s]);
        kind[size_t(s)] = k;
    }
    const size_t nkind = kind_min.size();
    struct WritePlan {
        bool made = false;
        size_t start[4] = {0, 0, 0, 0};  // the entries of component x: start[x] .. start[x + 1]
        std::vector<uint32_t> off;
        std::vector<uint64_t> rel;
    };
    std::vector<WritePlan> plans(nkind * nkind * nkind * nkind);
    auto make_plan = [&](WritePlan& pl, const int* kd) {
        int n[4], pw[4][kMaxCompCount];
        for (int s = 0; s < 4; ++s) {
            n[s] = kind_max[size_t(kd[s])] - kind_min[size_t(kd[s])] + 1;
            for (int c = 0; c < n[s]; ++c) pw[s][c] = parity(kind_min[size_t(kd[s])] + c) & planar;
        }
        const size_t si = 3, sj = 3 * size_t(nc), sk = 3 * size_t(nc) * nc, sl = 3 * size_t(nc) * nc * nc;
        for (int x = 0; x < 3; ++x) {
            pl.start[x] = pl.off.size();
            for (int i = 0; i < n[0]; ++i)
                for (int j = 0; j < n[1]; ++j)
                    for (int k = 0; k < n[2]; ++k) {
                        // The parities the last component needs: odd along the normals but x's.
                        const int want = (pw[0][i] ^ pw[1][j] ^ pw[2][k] ^ (7 ^ (1 << x))) & planar;
                        for (int l = 0; l < n[3]; ++l) {
                            if (pw[3][l] != want) continue;
                            pl.off.push_back(uint32_t(size_t(i) * si + size_t(j) * sj + size_t(k) * sk + size_t(l) * sl + size_t(x)));
                            pl.rel.push_back(label_bits(so2e_pack_label(labsiz, i, j, k, l)));
                        }
                    }
        }
        pl.start[3] = pl.off.size();
        pl.made = true;
    };
    // Writes quartet sh from the block into the buffers of image mask `mask` and sets every entry
    // it looks at back to zero, those of the components not asked for too. With clear_read the
    // quartet function writes no others: the planes it leaves out entries by hold the four
    // centres, so they include the planes here, which hold every atom. The block is then clear for
    // the next quartet.
    auto write_quartet = [&](const int* sh, uint32_t mask) {
        const int kd[4] = {kind[size_t(sh[0])], kind[size_t(sh[1])], kind[size_t(sh[2])], kind[size_t(sh[3])]};
        WritePlan& pl = plans[((size_t(kd[0]) * nkind + size_t(kd[1])) * nkind + size_t(kd[2])) * nkind + size_t(kd[3])];
        if (!pl.made) make_plan(pl, kd);
        const uint64_t base = label_bits(
            so2e_pack_label(labsiz, NSHEL.kloc[sh[0]], NSHEL.kloc[sh[1]], NSHEL.kloc[sh[2]], NSHEL.kloc[sh[3]]));
        double* const blk = block.data();
        for (int x = 0; x < 3; ++x) {
            const uint32_t* off = pl.off.data() + pl.start[x];
            const uint64_t* rel = pl.rel.data() + pl.start[x];
            const int64_t m = int64_t(pl.start[x + 1] - pl.start[x]);
            if (!allowed[x]) {
                for (int64_t t = 0; t < m; ++t) blk[off[t]] = 0;
                continue;
            }
            const size_t b = size_t(x) * nmask + mask;
            if (buf[b].empty()) buf[b].assign(size_t(nb), 0.0);
            int32_t c = count[b];
            double* o = buf[b].data();
            if (c + 2 * m < nb) {
                // No buffer fills up within this quartet: every entry is stored at the next
                // place, which moves on only for the kept ones (about half of them, in no order a
                // branch would learn).
                for (int64_t t = 0; t < m; ++t) {
                    const double v = blk[off[t]];
                    blk[off[t]] = 0;
                    o[c] = v;
                    o[c + 1] = label_word(base + rel[t]);
                    c += std::abs(v) <= 1e-8 ? 0 : 2;
                }
            } else {
                for (int64_t t = 0; t < m; ++t) {
                    const double v = blk[off[t]];
                    blk[off[t]] = 0;
                    if (std::abs(v) <= 1e-8) continue;
                    if (c >= nb - 2) {
                        count[b] = c;
                        flush(x, mask);
                        c = 0;
                        o = buf[b].data();
                    }
                    o[c] = v;
                    o[c + 1] = label_word(base + rel[t]);
                    c += 2;
                }
            }
            count[b] = c;
        }
    };
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            if (onecnt >= 1 && atom(ii) != atom(jj)) continue;
            const int64_t p0 = tri(ii, jj);
            int64_t pr[8];  // the bra pair's images
            bool earlier = false;
            for (int r = 0; r < nref; ++r) {
                pr[r] = pair_img[size_t(r) * npair + size_t(p0)];
                earlier = earlier || pr[r] < p0;
            }
            if (earlier) continue;  // every quartet of the row has an image in an earlier row
            for (int kk = 1; kk <= nsh; ++kk) {
                if (onecnt >= 1 && atom(kk) != atom(jj)) continue;
                for (int ll = 1; ll <= kk; ++ll) {
                    // A quartet with an image earlier in loop order is written by that image; the
                    // others stand for their distinct images. The reflections keep the atoms of a
                    // quartet together and the bounds of its images equal, so the set is computed
                    // or left out as a whole.
                    const int sh[4] = {ii, jj, kk, ll};
                    const int64_t q0 = tri(kk, ll);
                    bool first = true;
                    uint32_t mask = 0;
                    std::array<std::pair<int64_t, int64_t>, 8> seen;  // at most seven maps
                    int nseen = 0;
                    for (int r = 0; r < nref && first; ++r) {
                        const int64_t p = pr[r], q = pair_img[size_t(r) * npair + size_t(q0)];
                        if (p < p0 || (p == p0 && q < q0)) first = false;
                        if (p == p0 && q == q0) continue;
                        bool dup = false;
                        for (int o = 0; o < nseen; ++o) dup = dup || seen[size_t(o)] == std::pair{p, q};
                        if (!dup) seen[size_t(nseen++)] = {p, q}, mask |= 1u << r;
                    }
                    if (!first) continue;
                    const int64_t mine = quartet++;
                    if (distribute && PAR.nproc > 1 && so2e_quartet_owner(mine, PAR.nproc) != PAR.me) continue;
                    if (onecnt >= 1 && atom(ll) != atom(kk)) continue;
                    if (left_out(sh)) continue;
                    if (!so2e_quartet(ii, jj, kk, ll, block.data(), nc)) continue;
                    write_quartet(sh, mask);
                    if (clear_read) continue;
                    // Clear this quartet's entries (the block is sized for the largest shells).
                    const int n0 = NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, n1 = NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1;
                    const int n2 = NSHEL.kmax[kk] - NSHEL.kmin[kk] + 1, n3 = NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1;
                    for (int l = 0; l < n3; ++l)
                        for (int k = 0; k < n2; ++k)
                            for (int j = 0; j < n1; ++j) {
                                double* e = &block[3 * (size_t(nc) * (size_t(j) + size_t(nc) * (size_t(k) + size_t(nc) * size_t(l))))];
                                std::fill(e, e + 3 * size_t(n0), 0.0);
                            }
                }
            }
        }
    for (int x = 0; x < 3; ++x) {
        if (!allowed[x]) continue;
        if (!masked) flush(x, 0);
        for (uint32_t m = 0; masked && m < nmask; ++m)
            if (count[size_t(x) * nmask + m] > 0) flush(x, m);
    }
    writer.finish();
}

int64_t so2e_read_records(int unit, int64_t bufmax, const std::function<void(const double*, int64_t, uint32_t)>& f,
                          int64_t nexpect, char letter, bool masked) {
    std::vector<double> buf(size_t(std::max<int64_t>(bufmax, 1)));
    int64_t read = 0;
    while (nexpect <= 0 || read < nexpect) {
        int32_t n = 0;
        uint32_t mask = 0;
        if (masked ? !sqread_parts(unit, {{&n, int64_t(sizeof n)}, {&mask, int64_t(sizeof mask)}})
                   : !sqread_parts(unit, {{&n, int64_t(sizeof n)}}))
            break;
        if (n > bufmax) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "INSUFFICIENT BUFFER IN TMOINT2", n, bufmax);
            abrt();
        }
        if (n == 0) continue;
        int64_t len = n;
        sqread(unit, buf.data(), len);
        if (len != n) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'ERROR READING INTEGRAL FILE L',A1,/)", std::string(1, letter));
            abrt();
        }
        f(buf.data(), n, mask);
        read += int64_t(n) * (1 + std::popcount(mask));
    }
    return read;
}

int64_t so2e_read(int unit, int labsiz, int64_t bufmax, const std::function<void(double, int, int, int, int)>& f,
                  int64_t nexpect, char letter, const std::vector<So2eImageMap>& maps) {
    const int x = letter == 'Y' ? 1 : letter == 'Z' ? 2 : 0;
    return so2e_read_records(
        unit, bufmax,
        [&](const double* w, int64_t n, uint32_t mask) {
            if (mask >> maps.size() != 0) {  // an image of a map the header does not hold
                if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'ERROR READING INTEGRAL FILE L',A1,/)", std::string(1, letter));
                abrt();
            }
            for (int64_t p = 0; p + 1 < n; p += 2) {
                int i, j, k, l;
                so2e_unpack_label(labsiz, w[p + 1], i, j, k, l);
                f(w[p], i, j, k, l);
                for (size_t m = 0; m < maps.size(); ++m) {
                    if (!(mask >> m & 1)) continue;
                    double v = w[p];
                    int a = i, b = j, c = k, d = l;
                    so2e_apply_image(maps[m], x, v, a, b, c, d);
                    f(v, a, b, c, d);
                }
            }
        },
        nexpect, letter, !maps.empty());
}

void so2e_write_header(int unit, const So2eHeader& h, const std::vector<So2eImageMap>& maps) {
    const int32_t w[5] = {h.intsperword, h.labsiz, h.lpack, h.buflen, h.onecnt};
    if (maps.empty()) {
        sqwrit_parts(unit, {{w, int64_t(sizeof w)}, {&h.check, int64_t(sizeof h.check)}});
        return;
    }
    const int32_t nfun = int32_t(maps[0].image.size());
    const int32_t sizes[2] = {int32_t(maps.size()), nfun};
    sqwrit_parts(unit, {{w, int64_t(sizeof w)}, {&h.check, int64_t(sizeof h.check)}, {sizes, int64_t(sizeof sizes)}});
    std::vector<int32_t> rec;
    for (const So2eImageMap& m : maps) {
        if (int32_t(m.image.size()) != nfun) abrt();
        rec.insert(rec.end(), m.sign, m.sign + 3);
        rec.insert(rec.end(), m.image.begin(), m.image.end());
    }
    sqwrit_parts(unit, {{rec.data(), int64_t(rec.size() * sizeof(int32_t))}});
}

bool so2e_read_header(int unit, So2eHeader& h, std::vector<So2eImageMap>* maps) {
    int32_t w[5];
    if (maps) maps->clear();
    if (sqread_parts(unit, {{w, int64_t(sizeof w)}, {&h.check, int64_t(sizeof h.check)}})) {
        h.intsperword = w[0], h.labsiz = w[1], h.lpack = w[2], h.buflen = w[3], h.onecnt = w[4];
        return true;
    }
    // A header of a file with maps is two words longer: read it again from the start.
    seqrew(unit);
    int32_t sizes[2];
    if (!sqread_parts(unit, {{w, int64_t(sizeof w)}, {&h.check, int64_t(sizeof h.check)}, {sizes, int64_t(sizeof sizes)}}))
        return false;
    if (sizes[0] < 1 || sizes[0] > 7 || sizes[1] < 1) return false;
    std::vector<int32_t> rec(size_t(sizes[0]) * size_t(3 + sizes[1]));
    if (!sqread_parts(unit, {{rec.data(), int64_t(rec.size() * sizeof(int32_t))}})) return false;
    h.intsperword = w[0], h.labsiz = w[1], h.lpack = w[2], h.buflen = w[3], h.onecnt = w[4];
    if (maps) {
        for (int m = 0; m < sizes[0]; ++m) {
            const int32_t* r = rec.data() + size_t(m) * size_t(3 + sizes[1]);
            So2eImageMap im;
            for (int x = 0; x < 3; ++x) im.sign[x] = r[x];
            im.image.assign(r + 3, r + 3 + sizes[1]);
            for (int32_t e : im.image)
                if (e == 0 || std::abs(e) > sizes[1]) return false;
            maps->push_back(std::move(im));
        }
    }
    return true;
}

namespace {

typedef double dpair __attribute__((vector_size(16)));
typedef double dquad __attribute__((vector_size(32)));

// What the pass over the integral file updates: the half-transformed integrals W(x, y, z, i),
// x > y, at w + nbs (z + nbf (x (x - 1) / 2 + y)) + i with the batch coefficients cb (row x at
// cb + nbs x; nbs is nb rounded up to whole vectors, the lanes beyond nb hold zero coefficients),
// and, on the first pass, the mirror-free part A of every core operator with the densities d and
// their Coulomb triangles dj.
struct HalfPass {
    int nbf = 0, nv = 0, nden = 0, comp = 1;
    size_t nbs = 1, n2 = 0, ntri1 = 0;
    bool active = false, core = false;
    double* w = nullptr;
    const double* cb = nullptr;
    const double* d = nullptr;
    const double* dj = nullptr;
    double* acc = nullptr;
    // With to set, the pass takes the integrals' images under one map (a file written with
    // maps) instead of the integrals: the 0-based function each function goes to, the sign of
    // each, and the operator's factor.
    const int32_t* to = nullptr;
    const uint64_t* neg = nullptr;  // the sign bit of each function's image, or 0
    uint64_t axneg = 0;             // the operator component's
};

[[gnu::noinline, gnu::cold]] void same_pair_stop(double v, int comp, int ia, int ib, int ic, int id) {
    lwrite(IOFILE.iw, "COULOMB 12", v, comp, ia, ib, ic, id);
    abrt();
}

// One record of n words (value, label) into W and the core operators. NV is the number of
// vectors of V in a row of W and ND the number of densities, 0 for the counts of h (the constant
// ones let the compiler keep each update to a few whole-vector operations). Every element rounds
// as out += u * c (a product and a sum, never fused), whatever the width.
template <int LAB, class V, int NV, int ND>
[[gnu::always_inline]] inline void half_record(const HalfPass& h, const double* words, int64_t n) {
    constexpr int w = int(sizeof(V) / sizeof(double));
    const int nbf = h.nbf, nv = NV > 0 ? NV : h.nv, nden = ND > 0 ? ND : h.nden;
    const size_t nbs = h.nbs, n2 = h.n2, ntri1 = h.ntri1;
    double* const wbase = h.w;
    const double *const cb = h.cb, *const d0 = h.d, *const dj0 = h.dj;
    double* const l0 = h.acc;
    const bool active = h.active, core = h.core;
    auto one = [&](const double v, const int p, const int q, const int r, const int s) __attribute__((always_inline)) {
        if (p == q && std::abs(v) > 1e-8) same_pair_stop(v, h.comp, p + 1, q + 1, r + 1, s + 1);
        if (active && p != q) {
            // W(p, q, .) += v c, W(q, p, .) -= v c: the kept one of the two (with p = q, below the
            // threshold, the two cancel).
            const bool up = p > q;
            const double u = up ? v : -v;
            const int hi = up ? p : q, lo = up ? q : p;
            double* pq = wbase + nbs * size_t(nbf) * (size_t(hi) * size_t(hi - 1) / 2 + size_t(lo));
            V uv;
            for (int j = 0; j < w; ++j) uv[j] = u;
            auto add = [&](double* out, const double* c) {
                for (int j = 0; j < nv; ++j) {
                    V x, o;
                    std::memcpy(&x, c + w * j, sizeof x);
                    std::memcpy(&o, out + w * j, sizeof o);
                    o += uv * x;
                    std::memcpy(out + w * j, &o, sizeof o);
                }
            };
            add(pq + nbs * size_t(r), cb + nbs * size_t(s));
            if (r != s) add(pq + nbs * size_t(s), cb + nbs * size_t(r));
        }
        if (core)
            for (int k = 0; k < nden; ++k) {
                // Lc is antisymmetric (D symmetric, the integrals antisymmetric in p, q): of each
                // pair of mirror updates only one goes into A, Lc = A - A^T. The rows taken are r
                // and s, which run fastest on the file.
                const double* d = d0 + n2 * size_t(k);
                const double* dj = dj0 + ntri1 * size_t(k);
                double* l = l0 + n2 * size_t(k);
                auto D = [&](int x, int y) { return d[size_t(x) + size_t(nbf) * size_t(y)]; };
                auto L = [&](int x, int y) -> double& { return l[size_t(x) + size_t(nbf) * size_t(y)]; };
                const double g = -3 * v;
                L(p, q) += v * dj[r >= s ? size_t(r) * (r + 1) / 2 + size_t(s) : size_t(s) * (s + 1) / 2 + size_t(r)];
                L(r, q) += g * D(s, p);
                L(r, p) -= g * D(s, q);
                if (r != s) {
                    L(s, p) -= g * D(r, q);
                    L(s, q) += g * D(r, p);
                }
            }
    };
    auto label = [&](const double* word, int& p, int& q, int& r, int& s) __attribute__((always_inline)) {
        uint32_t lw[2];
        std::memcpy(lw, word, sizeof lw);
        if constexpr (LAB == 1) {
            p = int(lw[1] & 255u) - 1, q = int(lw[1] >> 8 & 255u) - 1, r = int(lw[1] >> 16 & 255u) - 1;
            s = int(lw[1] >> 24) - 1;
        } else {
            p = int(lw[0] & 65535u) - 1, q = int(lw[0] >> 16) - 1, r = int(lw[1] & 65535u) - 1, s = int(lw[1] >> 16) - 1;
        }
    };
    if (h.to == nullptr) {
        for (int64_t e = 0; e + 1 < n; e += 2) {
            int p, q, r, s;
            label(words + e + 1, p, q, r, s);
            one(words[e], p, q, r, s);
        }
        return;
    }
    // The images: the value's sign bit flipped by those of the four functions and of the
    // operator component (exact, as the product by the signs). A pair that the map turns round
    // is left so: W takes (q, p) as -(p, q) with the same bits, and the core operators take it
    // into the other half of A, which Lc = A - A^T joins.
    const int32_t* to = h.to;
    const uint64_t* neg = h.neg;
    const uint64_t axneg = h.axneg;
    for (int64_t e = 0; e + 1 < n; e += 2) {
        int p, q, r, s;
        label(words + e + 1, p, q, r, s);
        uint64_t bits;
        std::memcpy(&bits, words + e, sizeof bits);
        bits ^= axneg ^ neg[p] ^ neg[q] ^ neg[r] ^ neg[s];
        double u;
        std::memcpy(&u, &bits, sizeof u);
        one(u, to[p], to[q], to[r], to[s]);
    }
}

using HalfRecord = void (*)(const HalfPass&, const double*, int64_t);

template <int LAB, int NV, int ND>
[[gnu::noinline, gnu::target("avx2")]] void half_record_avx2(const HalfPass& h, const double* words, int64_t n) {
    half_record<LAB, dquad, NV, ND>(h, words, n);
}
template <int LAB, int NV, int ND>
[[gnu::noinline]] void half_record_pairs(const HalfPass& h, const double* words, int64_t n) {
    half_record<LAB, dpair, NV, ND>(h, words, n);
}

template <int LAB, int ND>
HalfRecord pick_nv(bool wide, int nv) {
    if (wide) {
        switch (nv) {
            case 1: return half_record_avx2<LAB, 1, ND>;
            case 2: return half_record_avx2<LAB, 2, ND>;
            case 3: return half_record_avx2<LAB, 3, ND>;
            default: return half_record_avx2<LAB, 0, ND>;
        }
    }
    switch (nv) {
        case 1: return half_record_pairs<LAB, 1, ND>;
        case 2: return half_record_pairs<LAB, 2, ND>;
        default: return half_record_pairs<LAB, 0, ND>;
    }
}

// The record loop for a pass with nv vectors a row (256-bit ones when wide) and nden densities.
template <int LAB>
HalfRecord pick_record(bool wide, int nv, int nden) {
    return nden == 1 ? pick_nv<LAB, 1>(wide, nv) : nden == 2 ? pick_nv<LAB, 2>(wide, nv) : pick_nv<LAB, 0>(wide, nv);
}

// R(i, r) = sum over z of W(i, z) C(z, r) for one pair's block of W (nbf rows of nv vectors)
// into out (nbs x nact, leading dimension nbs); ct is C with its columns padded to a multiple of
// four with zeros (leading dimension nbf). Four orbitals r at a time, each its own sum.
template <class V>
[[gnu::always_inline]] inline void z_quarter(const double* wxy, int nbf, int nv, int nact4, const double* ct,
                                             double* out) {
    constexpr int w = int(sizeof(V) / sizeof(double));
    const size_t nbs = size_t(nv) * w;
    for (int r0 = 0; r0 < nact4; r0 += 4)
        for (int j = 0; j < nv; ++j) {
            V acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
            const double* c0 = ct + size_t(nbf) * size_t(r0);
            const double *c1 = c0 + nbf, *c2 = c1 + nbf, *c3 = c2 + nbf;
            for (int z = 0; z < nbf; ++z) {
                V x;
                std::memcpy(&x, wxy + nbs * size_t(z) + size_t(w * j), sizeof x);
                acc0 += x * c0[z];
                acc1 += x * c1[z];
                acc2 += x * c2[z];
                acc3 += x * c3[z];
            }
            double* o = out + size_t(w * j) + nbs * size_t(r0);
            std::memcpy(o, &acc0, sizeof acc0);
            std::memcpy(o + nbs, &acc1, sizeof acc1);
            std::memcpy(o + 2 * nbs, &acc2, sizeof acc2);
            std::memcpy(o + 3 * nbs, &acc3, sizeof acc3);
        }
}

// The z quarter of every pair: r[xy] (nbs x nact4) from W.
[[gnu::noinline, gnu::target("avx2")]] void z_quarters_avx2(const double* w, size_t ntri, int nbf, int nv, int nact4,
                                                             const double* ct, double* r) {
    const size_t blk = size_t(nbf) * size_t(nv) * 4, out = size_t(nv) * 4 * size_t(nact4);
    for (size_t xy = 0; xy < ntri; ++xy) z_quarter<dquad>(w + xy * blk, nbf, nv, nact4, ct, r + xy * out);
}
[[gnu::noinline]] void z_quarters_pairs(const double* w, size_t ntri, int nbf, int nv, int nact4, const double* ct,
                                        double* r) {
    const size_t blk = size_t(nbf) * size_t(nv) * 2, out = size_t(nv) * 2 * size_t(nact4);
    for (size_t xy = 0; xy < ntri; ++xy) z_quarter<dpair>(w + xy * blk, nbf, nv, nact4, ct, r + xy * out);
}

// The other three quarters of one batch: V(p, q, r, i) = sum over x > y and z of
// [C(x, p) C'(y, q) - C(y, p) C'(x, q)] C''(z, r) W(x, y, z, i). The z quarter goes first, on each
// pair's block as it lies in W (read once, in order); the pair quarters then are one product
// with the antisymmetrised pair coefficients. The batch's integrals go to v4 at
// p + nact (q + nact (r + nact (first + i))).
void remaining_quarters(const double* w, int nbf, int nb, bool wide, int nv, int nact, const double* cmo,
                        const double* cmoq, const double* cmor, int first, double* v4) {
    const size_t ntri = size_t(nbf) * size_t(nbf - 1) / 2, nbs = size_t(nv) * (wide ? 4 : 2);
    const int nact4 = (nact + 3) / 4 * 4;
    const size_t nbr = nbs * size_t(nact4), pq = size_t(nact) * size_t(nact);
    std::vector<double> ct(size_t(nbf) * size_t(nact4), 0.0), r(ntri * nbr), cp(ntri * pq), v(pq * nbr);
    std::copy_n(cmor, size_t(nbf) * size_t(nact), ct.data());
    if (wide)
        z_quarters_avx2(w, ntri, nbf, nv, nact4, ct.data(), r.data());
    else
        z_quarters_pairs(w, ntri, nbf, nv, nact4, ct.data(), r.data());
    for (int q = 0; q < nact; ++q)
        for (int p = 0; p < nact; ++p) {
            double* col = cp.data() + ntri * (size_t(p) + size_t(nact) * size_t(q));
            const double *cpx = cmo + size_t(nbf) * size_t(p), *cqx = cmoq + size_t(nbf) * size_t(q);
            for (int x = 1, xy = 0; x < nbf; ++x)
                for (int y = 0; y < x; ++y, ++xy) col[xy] = cpx[x] * cqx[y] - cpx[y] * cqx[x];
        }
    // V(pq, i + nbs r) = sum over xy of cp(xy, pq) R(i + nbs r, xy).
    const double one = 1, zero = 0;
    const int nri = int(nbr), npq = int(pq), nt = int(ntri);
    dgemm_("T", "T", &npq, &nri, &nt, &one, cp.data(), &nt, r.data(), &nri, &zero, v.data(), &npq);
    for (int i = 0; i < nb; ++i)
        for (int rr = 0; rr < nact; ++rr)
            std::copy_n(v.data() + pq * (size_t(i) + nbs * size_t(rr)), pq,
                        v4 + pq * (size_t(rr) + size_t(nact) * size_t(first + i)));
}

}  // namespace

void tmoint2(const Tmoint2Args& a) {
    const char letter = "XYZ"[a.comp - 1];
    const std::string let(1, letter);
    const int nbf = a.nbf, nact = a.nact, ncmo = a.ncmo;
    const size_t n2 = size_t(nbf) * nbf, nact4 = size_t(nact) * nact * nact * nact;
    const bool mas = PAR.maswrk != 0;
    if (!a.haveint) {
        if (a.mode == 2) std::fill(a.v4, a.v4 + nact4, 0.0);
        if (a.core) std::fill(a.lcore, a.lcore + n2 * size_t(a.nden), 0.0);
        if (a.lmo) std::fill(a.lmo, a.lmo + size_t(ncmo) * ncmo * size_t(a.nden), 0.0);
        return;
    }
    if (a.core) std::fill(a.lcore, a.lcore + n2 * size_t(a.nden), 0.0);
    if (a.mode == 2) std::fill(a.v4, a.v4 + nact4, 0.0);
    const bool active = a.mode == 2;
    if (a.fromdict > 0 && a.core) {
        daread(IOFILE.idaf, IOFILE.dir(), a.lcore, int64_t(n2), a.record, 0);
        // The record holds 1/P of the operator on each of the P processes, for the sum of the
        // shares below; without that sum (integrals duplicated) every process takes it whole.
        if (!a.gsum && PAR.nproc > 1)
            for (size_t x = 0; x < n2; ++x) a.lcore[x] *= double(PAR.nproc);
    }
    if ((active || a.core) && a.fromdict != 1) {
        const int nbatch = std::max(1, a.nbatch);
        const int passes = active ? std::max(1, (nact + nbatch - 1) / nbatch) : 1;
        // W(x, y, z, i) = -W(y, x, z, i) and no integral has x = y, so only x > y is kept.
        const size_t ntri = size_t(nbf) * size_t(nbf - 1) / 2;
        std::vector<double> own;
        std::vector<double>& w = a.work != nullptr ? *a.work : own;
        for (int pass = 0; pass < passes; ++pass) {
            const int first = pass * nbatch, last = active ? std::min(nact, first + nbatch) : 0, nb = last - first;
            // The half-transformed integrals W(x, y, z, i), x > y, kept with the batch orbital i
            // innermost, then z (the files run through the last index fastest), then the pair xy:
            // the updates of one integral touch a few cache lines, and those of the next integral
            // the lines beside them. The coefficients of the batch are kept with i innermost too.
            // A row of W is nb rounded up to whole vectors: four-wide where the processor has
            // 256-bit registers and the batch fills one, two-wide otherwise.
            const bool wide = CPU_AVX2 && nb >= 4;
            const int width = wide ? 4 : 2, nv = std::max(1, (nb + width - 1) / width);
            const size_t nbs = size_t(nv) * size_t(width);
            if (active) {
                if (mas)
                    fwrite(IOFILE.iw, "(1X,'PROCESSING',I4,'-',I4,' OUT OF',I4,' MOS, <L',A1,'>')", first + 1, last,
                           nact, let);
                const size_t need = ntri * size_t(nbf) * nbs;
                if (w.size() < need)
                    w.assign(need, 0.0);
                else
                    std::fill(w.begin(), w.begin() + ptrdiff_t(need), 0.0);
            }
            seqrew(a.unit);
            So2eHeader h;
            std::vector<So2eImageMap> maps;
            if (!so2e_read_header(a.unit, h, &maps)) {
                if (mas) fwrite(IOFILE.iw, "(/,1X,'ERROR READING INTEGRAL FILE L',A1,/)", let);
                abrt();
            }
            if (h.labsiz != 1 && h.labsiz != 2) abrt();
            std::vector<double> cb(active ? size_t(nbf) * nbs : 0, 0.0);
            std::vector<double> acc(a.core && pass == 0 ? n2 * size_t(a.nden) : 0, 0.0);
            // The Coulomb term takes 2 f D(r, s) (f = 2 for r != s) from a packed triangle, half the
            // lines of D.
            const size_t ntri1 = size_t(nbf) * size_t(nbf + 1) / 2;
            std::vector<double> dj(a.core && pass == 0 ? ntri1 * size_t(a.nden) : 0);
            for (int k = 0; k < (a.core && pass == 0 ? a.nden : 0); ++k)
                for (int x = 0; x < nbf; ++x)
                    for (int y = 0; y <= x; ++y)
                        dj[size_t(k) * ntri1 + size_t(x) * (x + 1) / 2 + size_t(y)] =
                            (x != y ? 4.0 : 2.0) * a.dcore[n2 * size_t(k) + size_t(x) + size_t(nbf) * size_t(y)];
            for (int i = 0; i < nb; ++i)
                for (int x = 0; x < nbf; ++x) cb[size_t(x) * nbs + size_t(i)] = a.cao[size_t(x) + size_t(nbf) * size_t(first + i)];
            HalfPass hp;
            hp.nbf = nbf, hp.nv = nv, hp.nden = a.nden, hp.comp = a.comp, hp.nbs = nbs, hp.n2 = n2, hp.ntri1 = ntri1;
            hp.active = active, hp.core = a.core && pass == 0;
            hp.w = w.data(), hp.cb = cb.data(), hp.d = a.dcore, hp.dj = dj.data(), hp.acc = acc.data();
            const HalfRecord each = h.labsiz == 1 ? pick_record<1>(wide, nv, a.nden) : pick_record<2>(wide, nv, a.nden);
            // The maps of a file written through reflections, as 0-based images and signs.
            const size_t nmap = maps.size();
            constexpr uint64_t kSign = uint64_t(1) << 63;
            std::vector<int32_t> to(nmap * size_t(nbf));
            std::vector<uint64_t> neg(nmap * size_t(nbf));
            for (size_t m = 0; m < nmap; ++m) {
                if (maps[m].image.size() != size_t(nbf)) {
                    if (mas) fwrite(IOFILE.iw, "(/,1X,'ERROR READING INTEGRAL FILE L',A1,/)", let);
                    abrt();
                }
                for (int mu = 0; mu < nbf; ++mu) {
                    const int32_t e = maps[m].image[size_t(mu)];
                    to[m * size_t(nbf) + size_t(mu)] = std::abs(e) - 1;
                    neg[m * size_t(nbf) + size_t(mu)] = e < 0 ? kSign : 0;
                }
            }
            const int64_t nread = so2e_read_records(
                a.unit, a.bufmax,
                [&](const double* words, int64_t n, uint32_t mask) {
                    if (mask >> nmap != 0) {
                        if (mas) fwrite(IOFILE.iw, "(/,1X,'ERROR READING INTEGRAL FILE L',A1,/)", let);
                        abrt();
                    }
                    // The record, then its images one map at a time: the integrals of a record
                    // come quartet by quartet, and so do their images under one map, so the updates
                    // of W stay near one another.
                    hp.to = nullptr, hp.neg = nullptr, hp.axneg = 0;
                    each(hp, words, n);
                    for (size_t m = 0; m < nmap; ++m)
                        if (mask >> m & 1) {
                            hp.to = to.data() + m * size_t(nbf), hp.neg = neg.data() + m * size_t(nbf);
                            hp.axneg = so2e_axial(maps[m], a.comp - 1) < 0 ? kSign : 0;
                            each(hp, words, n);
                        }
                },
                a.nexpect, letter, nmap > 0);
            if (a.core && pass == 0)
                for (int k = 0; k < a.nden; ++k) {
                    const double* m = acc.data() + n2 * size_t(k);
                    double* l = a.lcore + n2 * size_t(k);
                    for (int y = 0; y < nbf; ++y)
                        for (int x = 0; x < nbf; ++x)
                            l[size_t(x) + size_t(nbf) * size_t(y)] +=
                                m[size_t(x) + size_t(nbf) * size_t(y)] - m[size_t(y) + size_t(nbf) * size_t(x)];
                }
            if (a.nexpect == 0 && mas) {
                if (nread > 0)
                    fwrite(IOFILE.iw, "(1X,'READ ',I10,' L',A1,' INTEGRALS',/)", nread, let);
                else
                    fwrite(IOFILE.iw, "(/,1X,'WARNING: NO L',A1,' INTEGRALS,',' INTEGRAL FILE ERRORS?',/)", let);
            }
            if (!active || nb == 0) continue;
            remaining_quarters(w.data(), nbf, nb, wide, nv, nact, a.cmo, a.cmo2 != nullptr ? a.cmo2 : a.cmo,
                               a.cmo3 != nullptr ? a.cmo3 : a.cmo, first, a.v4);
        }
    }
    if (a.core && a.lmo) {
        std::vector<double> wnm(size_t(nbf) * ncmo);
        const double one = 1, zero = 0;
        for (int k = 0; k < a.nden; ++k) {
            dgemm_("N", "N", &nbf, &ncmo, &nbf, &one, a.lcore + n2 * size_t(k), &nbf, a.cket, &nbf, &zero, wnm.data(),
                   &nbf);
            dgemm_("T", "N", &ncmo, &ncmo, &nbf, &one, a.cbra, &nbf, wnm.data(), &nbf, &zero,
                   a.lmo + size_t(ncmo) * ncmo * size_t(k), &ncmo);
        }
    }
    if (a.gsum) {
        if (a.core && a.lmo) pxj_gsumf(2305, a.lmo, int64_t(ncmo) * ncmo * a.nden);
        if (active) pxj_gsumf(2307, a.v4, int64_t(nact4));
    }
}

void preinit(int n, const double* c, int ncore, double* p, int32_t* offsets, int flag) {
    for (int i = 1; i <= n; ++i) offsets[i - 1] = i * (i - 1) / 2;
    if (flag == 0) return;
    for (int mu = 1; mu <= n; ++mu)
        for (int nu = 1; nu <= mu; ++nu) {
            double s = 0;
            for (int k = 0; k < ncore; ++k) s += c[size_t(mu - 1) + size_t(n) * k] * c[size_t(nu - 1) + size_t(n) * k];
            p[offsets[mu - 1] + nu - 1] = s;
        }
}

}  // namespace korvid
