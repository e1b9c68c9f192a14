// Coupling lists of the perturbation step: for one determinant of an ionized space, every
// operator string of one kind that carries it into a reference determinant, with its sign.
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"

namespace korvid {

namespace {

// The decoded source determinant: occupations (1-based), parities below each spin orbital,
// occupied and empty spin orbitals in ascending order.
struct Source {
    std::vector<int32_t> occ;
    // pi[k] is 0 or 1, with pi[0] unused. It describes the source as decoded and is not updated
    // while work changes, so the makers below correct it for spin orbitals they have already
    // emptied or filled.
    std::vector<int> pi, occd, empty;
};

// s is the electron count of the source relative to the reference determinants: -1 when the
// operator string adds one electron, 2 when it removes two. work receives the source occupation,
// and each maker must undo its changes before the next trial.
void decode(int32_t walk, int s, int32_t* work, Source& d) {
    const int n = OSGLOBAL.nso;
    os_det2occx(walk, work, s);
    d.pi.assign(size_t(n + 1), 0);
    d.occd.clear();
    d.empty.clear();
    int par = 0;
    for (int k = 1; k <= n; ++k) {
        d.pi[size_t(k)] = par;
        if (work[k - 1]) {
            d.occd.push_back(k);
            par ^= 1;
        } else {
            d.empty.push_back(k);
        }
    }
}

// Appends the entry when work (changed in place by the caller) is a target reference determinant.
class Lister {
  public:
    // count is the caller's variable and is reset here, so a list always starts afresh. width must
    // be the number of labels plus one, for the signed position.
    Lister(const char* stop, int32_t capacity, int32_t& count, int32_t* list, const int32_t* pos, int32_t* work,
           int width, bool checks)
        : stop_(stop),
          capacity_(capacity),
          count_(count),
          list_(list),
          pos_(pos),
          work_(work),
          width_(width),
          checks_(checks) {
        count_ = 0;
    }
    void offer(std::initializer_list<int32_t> labels, int parity) {
        // The cheap tests come before the walk lookup. Any of the three istsym values is accepted
        // as target symmetry, while the spin must match nsz2 exactly; knosym and knospn switch off
        // one test each.
        if (checks_) {
            if (!OSGMCPT.knosym) {
                const int g = os_det_symmetry(work_) + 1;
                const auto& t = OSGLOBAL.istsym;
                if (g != t[1] && g != t[2] && g != t[3]) return;
            }
            if (!OSGMCPT.knospn && os_det_sz2(work_) != OSGLOBAL.nsz2) return;
        }
        int32_t w = 0;
        os_occ2det(w, work_, 0);
        if (w <= 0) return;
        const int32_t j = pos_[w - 1];
        if (j == 0) return;
        // Counting before storing means that entry capacity + 1 stops the run before anything is
        // written past the end of list.
        if (++count_ > capacity_) {
            // Every process stops through the abnormal end, which takes the others down too.
            if (PAR.maswrk)
                fwrite(OSLUN.iw, "(1X,A)", stop_);
            else
                std::fprintf(stderr, " %s\n", stop_);
            abrt();
        }
        int32_t* e = list_ + int64_t(count_ - 1) * width_;
        int x = 0;
        for (int32_t l : labels) e[x++] = l;
        // The sign travels on the position, which works because j is never 0 here. Label 5 with
        // position 7 and odd parity is stored as 5, -7.
        e[x] = parity ? -j : j;
    }

  private:
    const char* stop_;
    int32_t capacity_;
    int32_t& count_;
    int32_t* list_;
    const int32_t* pos_;
    int32_t* work_;
    int width_;
    bool checks_;
};

}  // namespace

// Adds one electron. The sign is the parity of the electrons below p: with only 2 occupied, p = 3
// has pi = 1 and gives a negative position.
void os_make_cc_p(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work) {
    Source d;
    decode(walk, -1, work, d);
    Lister out("numelm>nump", capacity, count, list, pos, work, 2, true);
    for (int p : d.empty) {
        work[p - 1] = 1;
        out.offer({p}, d.pi[size_t(p)]);
        work[p - 1] = 0;
    }
}

// Removes one electron. pi[q] excludes q itself, so it can be used as it stands.
void os_make_cc_q(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work) {
    Source d;
    decode(walk, 1, work, d);
    Lister out("numelm>numq", capacity, count, list, pos, work, 2, true);
    for (int q : d.occd) {
        work[q - 1] = 0;
        out.offer({q}, d.pi[size_t(q)]);
        work[q - 1] = 1;
    }
}

void os_make_cc_pq(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work) {
    Source d;
    decode(walk, 0, work, d);
    Lister out("numelm>numpq", capacity, count, list, pos, work, 3, true);
    for (int q : d.occd) {
        work[q - 1] = 0;
        std::vector<int> ps = d.empty;
        // q has just been emptied, so it may be filled again; this keeps the diagonal string p =
        // q.
        ps.push_back(q);
        for (int p : ps) {
            work[p - 1] = 1;
            // pi[p] still counts q, so one is added back when q lies below p. With 1 and 2
            // occupied, q = 1 and p = 3 give 0 + 0 + 1, a minus.
            out.offer({p, q}, (d.pi[size_t(q)] + d.pi[size_t(p)] + (q < p ? 1 : 0)) & 1);
            work[p - 1] = 0;
        }
        work[q - 1] = 1;
    }
}

void os_make_cc_pr(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work) {
    Source d;
    decode(walk, -2, work, d);
    Lister out("numelm>numpr", capacity, count, list, pos, work, 3, true);
    for (int r : d.empty) {
        work[r - 1] = 1;
        for (int p : d.empty) {
            // empty is ascending, so the break leaves each pair once, with p < r. Taking r as
            // filled first, it lies above p and does not alter the parity of p, so no correction
            // is needed.
            if (p >= r) break;
            work[p - 1] = 1;
            out.offer({p, r}, (d.pi[size_t(p)] + d.pi[size_t(r)]) & 1);
            work[p - 1] = 0;
        }
        work[r - 1] = 0;
    }
}

void os_make_cc_prs(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work) {
    Source d;
    decode(walk, -1, work, d);
    Lister out("numelm>numprs", capacity, count, list, pos, work, 4, true);
    for (int s : d.occd) {
        work[s - 1] = 0;
        std::vector<int> e = d.empty;
        // s goes last, out of order. It can therefore appear as r but not as p, and each pair of
        // free spin orbitals is still tried once.
        e.push_back(s);
        for (size_t ir = 0; ir < e.size(); ++ir) {
            const int r = e[ir];
            work[r - 1] = 1;
            for (size_t ip = 0; ip < ir; ++ip) {
                const int p = e[ip];
                work[p - 1] = 1;
                // The string acts as s removed, r filled, then p filled. The removed s disturbs
                // both parities if it lies below p and r, which cancels, and just one if it lies
                // between them. With only 2 occupied, s = 2, p = 1 and r = 3 give 0 + 1 + 0 + 1, a
                // plus. For r = s the effects cancel for every p.
                const int corr = (r != s && p < s && s < r) ? 1 : 0;
                out.offer({p, r, s}, (d.pi[size_t(s)] + d.pi[size_t(r)] + d.pi[size_t(p)] + corr) & 1);
                work[p - 1] = 0;
            }
            work[r - 1] = 0;
        }
        work[s - 1] = 1;
    }
}

void os_make_cc_rsq(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work) {
    Source d;
    decode(walk, 1, work, d);
    Lister out("numelm>numrsq", capacity, count, list, pos, work, 4, true);
    for (int q : d.occd) {
        work[q - 1] = 0;
        for (int s : d.occd) {
            if (s >= q) break;
            work[s - 1] = 0;
            std::vector<int> rs = d.empty;
            rs.push_back(q);
            rs.push_back(s);
            for (int r : rs) {
                work[r - 1] = 1;
                // q is removed first, then s < q, then r is filled. pi[r] still counts both
                // removed electrons: above q the two errors cancel, from s + 1 up to q one
                // remains, and at or below s there is none. With 1 and 2 occupied, q = 2, s = 1
                // and r = 2 give 1 + 0 + 1 + 1, a minus.
                const int corr = (s < r && r <= q) ? 1 : 0;
                out.offer({r, s, q}, (d.pi[size_t(q)] + d.pi[size_t(s)] + d.pi[size_t(r)] + corr) & 1);
                work[r - 1] = 0;
            }
            work[s - 1] = 1;
        }
        work[q - 1] = 1;
    }
}

void os_make_cc_sq(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work) {
    Source d;
    decode(walk, 2, work, d);
    Lister out("numelm>numsq", capacity, count, list, pos, work, 3, true);
    for (int q : d.occd) {
        work[q - 1] = 0;
        for (int s : d.occd) {
            if (s >= q) break;
            work[s - 1] = 0;
            // q is removed first and lies above s, so the parity of s is unaffected.
            out.offer({s, q}, (d.pi[size_t(s)] + d.pi[size_t(q)]) & 1);
            work[s - 1] = 1;
        }
        work[q - 1] = 1;
    }
}

// Same walk as replacements in gmccc.cpp without the symmetry test, for one determinant and into a
// caller's array. list needs room for every triple: at most the number of electrons times the
// number of empty spin orbitals plus one.
void os_make_cc0_pq_oscstr(int32_t& count, int32_t walk, int32_t* list, const int32_t* pos) {
    const int n = OSGLOBAL.nso;
    std::vector<int32_t> occ(size_t(std::max(n, 1)));
    os_det2occ0(walk, occ.data(), 0);
    count = 0;
    bool below = false;
    for (int i = 1; i <= n; ++i) {
        if (!occ[size_t(i - 1)]) continue;
        occ[size_t(i - 1)] = 0;
        bool sign = below;
        for (int j = 1; j <= n; ++j) {
            if (occ[size_t(j - 1)]) {
                sign = !sign;
                continue;
            }
            if (OSSOMO.mospn[size_t(j)] != OSSOMO.mospn[size_t(i)]) continue;
            occ[size_t(j - 1)] = 1;
            int32_t w = 0;
            os_occ2det0(w, occ.data(), 0);
            const int32_t at = w > 0 ? pos[w - 1] : 0;
            if (at > 0) {
                int32_t* e = list + int64_t(count) * 3;
                // The filled spin orbital comes first, as in os_make_cc_pq, whereas the
                // os_make_cc0 file has the emptied one first.
                e[0] = j, e[1] = i, e[2] = sign ? -at : at;
                ++count;
            }
            occ[size_t(j - 1)] = 0;
        }
        occ[size_t(i - 1)] = 1;
        below = !below;
    }
}

}  // namespace korvid
