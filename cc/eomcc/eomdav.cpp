// The single-root Davidson solver of the right EOM-CCSD problem (MEOM 0 and 1) and the subspace
// routines it needs: the spin-adapted metric, normalisation and orthogonalisation against the
// subspace on EOMVEC1/EOMVEC2, the projected matrix, its eigenvectors sorted by real part, root
// homing, the preconditioned correction, and the report of every converged state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccsym.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/pagebank.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "properties/rg.h"

namespace korvid {

namespace {

constexpr double kEv = 27.2113957;
constexpr double kDependent = 1.0e-8;

using Vec = std::vector<double>;

constexpr int kVec = 1, kSigma = 3;  // EOMVEC1/EOMVEC2 and EOMHC1/EOMHC2 in EOMFIL

// The subspace vectors and their sigma vectors on the work files. When the whole subspace fits in
// the free pool a copy of each record stays in memory as well (the files stay complete: the sigma
// builders read the vectors from them), so the solvers' passes over the subspace read memory, not
// the files, every iteration.
// A record kept in memory: its words in one of the space's blocks, taken when first filled and
// kept for the record number (empty again when the files hold a newer copy).
class Slot {
  public:
    bool empty() const { return !full_; }
    double* data() const { return p_; }
    void assign(const double* a, const double* b) { std::copy(a, b, p_), full_ = true; }
    void assign(size_t n, double x) { std::fill(p_, p_ + n, x), full_ = true; }
    void fill_from_file() { full_ = true; }
    void clear() { full_ = false; }
    void place(double* p) { p_ = p; }

  private:
    double* p_ = nullptr;
    bool full_ = false;
};

// The subspace vectors and their sigma vectors on the work files. When the whole subspace fits in
// the free pool a copy of each record stays in memory as well (the files stay complete: the sigma
// builders read the vectors from them), so the solvers' passes over the subspace read memory, not
// the files, every iteration. The kept records live in blocks of several records from the page
// bank, taken as the subspace grows: pages the released integral arrays left there.
struct Space {
    int no, nu;
    int64_t n1, n2, n;
    bool cached = false;
    // Records kept in memory are not written to the files (a solver whose products read their
    // vectors from memory).
    bool mem_only = false;
    mutable std::vector<Slot> mem[2];
    mutable std::vector<LargeVector> blocks;
    mutable int64_t used = 0;  // records of the last block taken
    int64_t per = 1;           // records a block
    Space(int o, int u) : no(o), nu(u), n1(int64_t(o) * u), n2(n1 * n1), n(n1 + n2) {}
    // Keep up to nrec records of each kind in memory when 2 nrec vectors fit in `words`.
    void cache_if_room(int64_t nrec, int64_t words) {
        cached = 2 * nrec * n <= words;
        if (!cached) return;
        mem[0].assign(size_t(nrec + 1), Slot());
        mem[1].assign(size_t(nrec + 1), Slot());
        // Records of a few MB in blocks of the bank's size; smaller ones one to a block, from the heap.
        const size_t bytes = 8 * size_t(n);
        per = eom_records_in_bank(n) ? int64_t((kBankMinBytes + bytes - 1) / bytes) : 1;
        per = std::min(per, 2 * (nrec + 1));
        used = per;
    }
    // The words of a record slot, placed when it is first filled.
    Slot* placed(Slot* m) const {
        if (m->data() == nullptr) {
            if (used == per) {
                blocks.emplace_back(size_t(per * n));
                used = 0;
            }
            m->place(blocks.back().data() + n * used++);
        }
        return m;
    }
    Slot* slot(int unit1, int64_t rec) const {
        auto& m = mem[unit1 == kVec ? 0 : 1];
        if (!cached || rec >= int64_t(m.size())) return nullptr;
        return &m[size_t(rec)];
    }
    void read_file(int unit1, int64_t rec, double* v) const {
        rccfl(EOMFIL.unit[size_t(unit1)], rec, n1, v);
        rccfl(EOMFIL.unit[size_t(unit1 + 1)], rec, n2, v + n1);
    }
    // Record rec: from memory when kept there, else read into scratch.
    const double* at(int unit1, int64_t rec, Vec& scratch) const {
        Slot* m = slot(unit1, rec);
        if (m == nullptr) {
            read_file(unit1, rec, scratch.data());
            return scratch.data();
        }
        if (m->empty()) {
            read_file(unit1, rec, placed(m)->data());
            m->fill_from_file();
        }
        return m->data();
    }
    void read(int unit1, int64_t rec, double* v) const {
        Vec scratch;
        if (slot(unit1, rec) == nullptr) scratch.resize(size_t(n));
        const double* x = at(unit1, rec, scratch);
        std::copy(x, x + n, v);
    }
    void write(int unit1, int64_t rec, const double* v) const {
        Slot* m = slot(unit1, rec);
        if (m == nullptr || !mem_only) {
            wccfl(EOMFIL.unit[size_t(unit1)], rec, n1, v);
            wccfl(EOMFIL.unit[size_t(unit1 + 1)], rec, n2, v + n1);
        }
        if (m != nullptr) placed(m)->assign(v, v + n);
    }
    // After a sigma builder rewrote record rec on the files.
    void forget(int unit1, int64_t rec) const {
        if (Slot* m = slot(unit1, rec)) m->clear();
    }
};

double dot(const Vec& x, const Vec& y) {
    const int n = int(x.size()), one = 1;
    return ddot_(&n, x.data(), &one, y.data(), &one);
}
double dot(const double* x, const Vec& y) {
    const int n = int(y.size()), one = 1;
    return ddot_(&n, x, &one, y.data(), &one);
}
// y += a x over n elements.
void axpy(int64_t n, double a, const double* x, Vec& y) {
    const int m = int(n), one = 1;
    daxpy_(&m, &a, x, &one, y.data(), &one);
}

// The sigma builders' work arrays go back when the solver ends, on any path.
struct SigmaRelease {
    SigmaRelease() { eom_sigma_hold(); }
    SigmaRelease(const SigmaRelease&) = delete;
    SigmaRelease& operator=(const SigmaRelease&) = delete;
    ~SigmaRelease() { eom_sigma_release(); }
};

[[noreturn]] void zero_norm() {
    fwrite(IOFILE.iw, "(1X,'EOM-CCSD: A VECTOR OF ZERO NORM CANNOT BE NORMALISED; THE SUBSPACE IS EXHAUSTED.')");
    abrt();
}

// The fields a property run of the right solvers sets: RESA(k,1), RESB(k,1), IRPCNV.
// Root homing: of the d eigenvectors (columns of z), the one whose overlap with the reference,
// given as its overlaps ov with the subspace vectors, is largest in size.
int64_t homing_root(int64_t d, const Vec& ov, const Vec& z) {
    int64_t iroot = 0;
    double best = -1.0;
    for (int64_t l = 0; l < d; ++l) {
        double x = 0;
        for (int64_t j = 0; j < d; ++j) x += ov[size_t(j)] * z[size_t(j + d * l)];
        if (std::fabs(x) > best) {
            best = std::fabs(x);
            iroot = l;
        }
    }
    return iroot;
}

void clear_property_fields() {
    for (int k = 0; k < MXEOMST; ++k) EOMWFE.resa[size_t(k)] = EOMWFE.resb[size_t(k)] = 0.0;
    EOMWFE.irpcnv.fill(0);
}

}  // namespace

void spinka(int no, int nu, double* v) {
    const int64_t o = no, u = nu, n1 = o * u;
    for (int64_t k = 0; k < n1; ++k) v[k] *= 2.0;
    double* x = v + n1;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t i = 0; i < o; ++i)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < b; ++a) {
                    double& p = x[i + o * (a + u * (b + u * j))];
                    double& q = x[i + o * (b + u * (a + u * j))];
                    const double pa = p, qa = q;
                    p = 2.0 * pa - qa;
                    q = 2.0 * qa - pa;
                }
}

// <x|y> in the spin-adapted metric; w is scratch.
double eom_metric(int no, int nu, const Vec& x, const Vec& y, Vec& w) {
    w = y;
    spinka(no, nu, w.data());
    return dot(x, w);
}

std::vector<int> afterrg(int d, const double* wr, double* z) {
    std::vector<int> idx(static_cast<size_t>(d));
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return wr[a] < wr[b]; });
    for (int k = 0; k < d; ++k) {
        double* c = z + int64_t(d) * k;
        double s = 0;
        for (int p = 0; p < d; ++p) s += c[p] * c[p];
        if (s > 0)
            for (int p = 0; p < d; ++p) c[p] /= std::sqrt(s);
    }
    return idx;
}

// Eigenvalues and right eigenvectors of the d x d matrix a (destroyed): z the eigenvectors as
// columns ordered by ascending real part, each of unit norm; wr, wi the eigenvalue parts in that
// order.
void diago(int d, double* a, Vec& z, Vec& wr, Vec& wi) {
    Vec r(static_cast<size_t>(d)), im(static_cast<size_t>(d)), vr(size_t(d) * size_t(d)), fv1(static_cast<size_t>(d));
    std::vector<int> iv1(static_cast<size_t>(d));
    // A non-finite element would keep the balancing sweeping for ever.
    for (int64_t k = 0; k < int64_t(d) * d; ++k)
        if (!std::isfinite(a[k])) {
            fwrite(IOFILE.iw, "(1X,'EOM-CCSD: THE SUBSPACE MATRIX HOLDS A NON-FINITE ELEMENT (ORDER',I6,')')", d);
            abrt();
        }
    int ierr = 0;
    rg(d, d, a, r.data(), im.data(), 1, vr.data(), iv1.data(), fv1.data(), ierr);
    // A QR budget that ran out leaves the eigenvectors unset: never hand them to the solver.
    if (ierr != 0) {
        fwrite(IOFILE.iw,
               "(1X,'EOM-CCSD: THE EIGENVALUES OF THE SUBSPACE MATRIX DID NOT CONVERGE, IERR=',I6,"
               "' (ORDER',I6,')')",
               ierr, d);
        abrt();
    }
    const std::vector<int> idx = afterrg(d, r.data(), vr.data());
    z.assign(size_t(d) * size_t(d), 0.0);
    wr.assign(size_t(d), 0.0);
    wi.assign(size_t(d), 0.0);
    for (int k = 0; k < d; ++k) {
        const int s = idx[size_t(k)];
        std::copy(vr.begin() + int64_t(d) * s, vr.begin() + int64_t(d) * (s + 1), z.begin() + int64_t(d) * k);
        wr[size_t(k)] = r[size_t(s)];
        wi[size_t(k)] = im[size_t(s)];
    }
}

// IORDER, the summary table and the energy of the state IROOT selects (step S of the solvers).
void eom_summary(int nstot, double ecc, double& eout) {
    const int iw = IOFILE.iw;
    // The states by ascending excitation energy, the summary and the selected state.
    std::vector<int> order(static_cast<size_t>(nstot));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return EOMWFE.excen[size_t(a)] < EOMWFE.excen[size_t(b)]; });
    for (int k = 0; k < nstot; ++k) EOMWFE.iorder[size_t(k)] = order[size_t(k)] + 1;
    // IROOT(2) = 0 selects the ground state; a state that is not among those found leaves the
    // energy passed in.
    if (EOMPAR.iroot[1] == 0) eout = ecc;
    if (nstot > 0) {
        fwrite(iw, "(/,/,15X,'---- SUMMARY OF EOM-CCSD CALCULATIONS ----',/)");
        fwrite(iw,
               "(17X,'EXCITATION',6X,'EXCITATION',6X,'TOTAL',/,4X,'SYMMETRY',5X,'ENERGY (H)',6X,'ENERGY (EV)',5X,"
               "'ENERGY (H)',10X,'ITERATIONS')");
        const int ir1 = EOMPAR.iroot[0], ir2 = EOMPAR.iroot[1];
        const std::array<char, 3> want = ir1 >= 1 && ir1 <= 8 ? EOMSYM.names[size_t(ir1 - 1)] : std::array<char, 3>{};
        int count = 0;
        for (int k : order) {
            const double om = EOMWFE.excen[size_t(k)];
            const auto& l = EOMWFE.symlab[size_t(k)];
            fwrite(iw, "(7X,A3,2X,F15.8,6X,F8.3,4X,F15.8,5X,A14)", std::string(l.data(), 3), om, om * kEv, ecc + om,
                   EOMWFE.iconv[size_t(k)] ? "     CONVERGED" : " NOT CONVERGED");
            if (l == want && ++count == ir2 && ir2 > 0) eout = ecc + om;
        }
    }
    fwrite(iw, "(1X)");
}

void davidson(double ecc, double& eout, int no, int nu, const double* eo, const double* ev, bool props) {
    const SigmaRelease release;
    const int iw = IOFILE.iw;
    Space sp(no, nu);
    const int64_t n = sp.n, n1 = sp.n1;
    const int nstot = EOMINF.nstot, maxeom = EOMINF.maxeom, meom = EOMINF.meom;
    // The subspace limit: MICEOM (MAXEOM when 0); one subspace for all roots (MEOM 0) holds
    // NSTOT*MAXEOM vectors.
    if (meom == 0) EOMINF.miceom = nstot * maxeom;
    const int64_t big = std::max(1, EOMINF.miceom);
    const double cvg = EOMPAR.cvgeom;
    EOMWFE.excen.fill(0.0);
    EOMWFE.iconv.fill(0);
    EOMWFE.iorder.fill(0);
    if (props) clear_property_fields();
    const int64_t len = n;
    Vec c(static_cast<size_t>(n)), w(static_cast<size_t>(n)), r(static_cast<size_t>(n)), t1(static_cast<size_t>(n)),
        t2(static_cast<size_t>(n)), diag(static_cast<size_t>(n));
    rccfl(EOMFIL.unit[9], 1, len, diag.data());

    // F1 and the spin-combined integrals 2 v(i,a,b,j) - v(i,b,a,j) of the ground-state weight.
    Vec f1(static_cast<size_t>(n1)), vc(static_cast<size_t>(sp.n2)), buf(static_cast<size_t>(int64_t(nu) * nu * no));
    ro1(3, no, nu, f1.data());
    {
        Vec v(static_cast<size_t>(sp.n2));
        ro2hpp(1, no, nu, buf.data(), v.data());
        const int64_t o = no, u = nu;
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i)
                        vc[size_t(i + o * (a + u * (b + u * j)))] =
                            2.0 * v[size_t(i + o * (a + u * (b + u * j)))] - v[size_t(i + o * (b + u * (a + u * j)))];
    }

    // r0 of r, then (r0, r) scaled so that r0^2 + <r|r> = 1; the scaled r0.
    auto scale_with_r0 = [&](Vec& x, double om) {
        double w0 = 0;
        for (int64_t p = 0; p < n1; ++p) w0 += 2.0 * f1[size_t(p)] * x[size_t(p)];
        for (int64_t p = 0; p < sp.n2; ++p) w0 += vc[size_t(p)] * x[size_t(n1 + p)];
        w0 /= om;
        const double q = w0 * w0 + eom_metric(no, nu, x, x, t2);
        if (!(std::fabs(q) > 0)) zero_norm();
        const double c = 1.0 / std::sqrt(std::fabs(q));
        for (double& e : x) e *= c;
        return w0 * c;
    };
    auto normalise = [&](Vec& x) {
        const double s = eom_metric(no, nu, x, x, t2);
        if (!(s > 0)) zero_norm();
        const double f = 1.0 / std::sqrt(s);
        for (double& e : x) e *= f;
        return std::sqrt(s);
    };
    if (nstot > 0) fwrite(iw, "(/,7X,'RESULTS  OF  THE  EOM-CCSD   ITERATIONS')");
    // The roots run in groups. Each root is solved as alone in the subspace its predecessors left
    // (MEOM 0) or in a fresh one (MEOM 1), one correction vector per step; the roots of a group are
    // stepped side by side so that their products are formed together, one pass over the large
    // H-bar blocks for the whole group. A group holds consecutive roots of different symmetry
    // (MEOM 0: the vectors of another representation add nothing to a root's subspace, so each
    // root of a group leaves out those of the others) or any roots (MEOM 1, each subspace its
    // own). Each root's steps and printed lines are those of the root solved by itself; the lines
    // are printed root by root when the group ends.
    std::vector<int> rep(static_cast<size_t>(nstot), 0);
    {
        int k = 0;
        const int nrep = eom_nrep();
        for (int q = 1; q <= nrep && q <= 8; ++q)
            for (int m = 0; m < EOMPAR.nstate[size_t(q - 1)] && k < nstot; ++m) rep[size_t(k++)] = q;
        // States not counted per representation: no two roots are known to be apart.
        if (k != nstot) std::fill(rep.begin(), rep.end(), 0);
    }
    // At most eight roots a group, and no more than the pool holds their work vectors for.
    const int64_t room = gotfm();
    const int most = int(std::clamp<int64_t>(room / std::max<int64_t>(1, 16 * n), 1, 8));
    struct Line {
        int t;
        int64_t d;
        double omega, eta;
    };
    struct Root {
        int k = 0;
        std::vector<int64_t> recs;  // its subspace: the vectors left by earlier groups, then its own
        int64_t nprefix = 0;        // how many of recs came from earlier groups
        int64_t s = 1;              // the step's subspace count as printed (MEOM 1) or its own vectors
        Vec g, gs, r, ref;
        double omega = 0;
        int flag = 0, t = 0;
        bool done = false, unconverged = false;
        std::vector<Line> lines;
    };
    // The records of the subspace left for the next group (MEOM 0), and the next free record.
    std::vector<int64_t> prefix;
    Vec prefix_g;  // G over the prefix, as the last step before it left it
    int64_t next = 1;
    int64_t printed_base = 0;  // MEOM 0: the printed count of vectors before the group's first root
    const int64_t most_recs = meom == 0 ? big + 1 : int64_t(std::min(nstot, most)) * (maxeom + 1) + 1;
    sp.cache_if_room(std::max<int64_t>(big + 1, most_recs), gotfm());
    sp.mem_only = sp.cached;
    Vec z, wr, wi;
    int unconverged = 0;
    std::vector<double> ov;
    // x orthogonalised against the records recs in one classical pass, then normalised.
    auto orthogonalise_recs = [&](Vec& x, const std::vector<int64_t>& recs) {
        t2 = x;
        spinka(no, nu, t2.data());
        ov.assign(recs.size(), 0.0);
        for (size_t j = 0; j < recs.size(); ++j) ov[j] = dot(sp.at(kVec, recs[j], t1), t2);
        for (size_t j = 0; j < recs.size(); ++j) axpy(n, -ov[j], sp.at(kVec, recs[j], t1), x);
        const double left = std::sqrt(std::max(0.0, eom_metric(no, nu, x, x, t2)));
        if (left > kDependent) normalise(x);
        return left;
    };
    auto report = [&](Root& rt) {
        const int k = rt.k;
        Vec& r = rt.r;
        const double omega = rt.omega;
        const int flag = rt.flag;
        fwrite(iw,
               "(/,1X,'SOLVING FOR ROOT NUMBER',I5,' ...',/,1X,'        TOT        EXCITATION ENERGY',10X,"
               "'AMPLITUDE',/,1X,'   ITR  ITR      HARTREE         EV          ','CONVERGENCE')",
               k);
        for (const Line& l : rt.lines) fwrite(iw, "(1X,2I5,3F15.9)", l.t, int(l.d), l.omega, l.omega * kEv, l.eta);
        if (rt.unconverged) fwrite(iw, "(/,1X,'* * * UWAGA! * * * THIS STATE DID NOT CONVERGE.')");
        flshbf(iw);
        // The state: its vector, label, largest amplitudes, ground-state weight and energy. A
        // property run stores (r0, R) normalised together, r0^2 + <R|R> = 1.
        char lab[3] = {' ', ' ', ' '};  // blanks when no element is large enough to tell
        double r0n = 0;
        if (props && flag) r0n = scale_with_r0(r, omega);
        wccfl(EOMFIL.unit[7], k + 2, len, r.data());
        fixsym(no, nu, r.data(), r.data() + n1, lab);
        if (props && !flag) {
            r0n = scale_with_r0(r, omega);
            wccfl(EOMFIL.unit[7], k + 2, len, r.data());
        }
        fwrite(iw, "(1X,'SYMMETRY OF THE STATE: ',A3)", std::string(lab, 3));
        if (props) {
            EOMWFE.resa[size_t(k - 1)] = r0n;
            EOMWFE.resb[size_t(k - 1)] = omega;
            EOMWFE.irpcnv[size_t(k - 1)] = flag;
        }
        EOMWFE.excen[size_t(k - 1)] = omega;
        EOMWFE.iconv[size_t(k - 1)] = flag;
        EOMWFE.symlab[size_t(k - 1)] = {lab[0], lab[1], lab[2]};
        const int ncore = CCPAR.ncore;
        const int64_t o = no, u = nu;
        fwrite(iw, "(1X,'THE LARGEST R1 AND R2 AMPLITUDES FOR THIS ROOT ARE')");
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i)
                if (std::fabs(r[size_t(i + o * a)]) > 0.05)
                    fwrite(iw, "(1X,'R1=',F15.10,' FOR   I -> A   =',2I5)", r[size_t(i + o * a)], int(i + 1 + ncore),
                           int(a + 1 + no + ncore));
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) {
                        const double x = r[size_t(n1 + i + o * (a + u * (b + u * j)))];
                        if (std::fabs(x) > 0.05)
                            fwrite(iw, "(1X,'R2=',F15.10,' FOR I,J -> A,B =',4I5)", x, int(i + 1 + ncore),
                                   int(j + 1 + ncore), int(a + 1 + no + ncore), int(b + 1 + no + ncore));
                    }
        double r0 = 0;
        for (int64_t p = 0; p < n1; ++p) r0 += 2.0 * f1[size_t(p)] * r[size_t(p)];
        for (int64_t p = 0; p < sp.n2; ++p) r0 += vc[size_t(p)] * r[size_t(n1 + p)];
        r0 /= omega;
        if (props) r0 = r0n;
        ++EOMWFE.nrdone;
        fwrite(iw, "(1X,'GROUND STATE''S WEIGHT R0 = ',F15.10)", r0);
        EOMWFE.r0gs[size_t(k - 1)] = r0;
        fwrite(iw, "(1X,'REL DIAGNOSTIC (R1*R1 + 2*R2*R2): ',F8.3)", aelkk(no, nu, r.data(), r.data() + n1));
        fwrite(iw, "(1X,'THE TOTAL ENERGY OF ROOT',I4,' IS E(EOM-CCSD) =',F20.10)", k, ecc + omega);
    };

    for (int k0 = 1; k0 <= nstot;) {
        // The group from root k0 on.
        std::vector<Root> grp;
        for (int k = k0; k <= nstot && int(grp.size()) < most; ++k) {
            if (!grp.empty()) {
                if (meom == 0) {
                    if (rep[size_t(k - 1)] == 0) break;
                    bool seen = false;
                    for (const Root& q : grp) seen = seen || rep[size_t(q.k - 1)] == rep[size_t(k - 1)];
                    if (seen) break;
                }
            }
            Root rt;
            rt.k = k;
            rt.r.assign(size_t(n), 0.0);
            rstar(k, len, rt.r.data());
            normalise(rt.r);
            // The homing reference is the guess itself, before it is made orthogonal to the subspace.
            rt.ref = rt.r;
            if (k > 1) {
                const std::vector<int64_t> none;
                if (orthogonalise_recs(rt.r, meom == 0 ? prefix : none) <= kDependent) {
                    // A guess the subspace of the earlier roots already holds (a space smaller than
                    // the roots asked for times their iterations) starts a fresh subspace instead:
                    // only as the first root of a group, since it drops the vectors before it.
                    if (!grp.empty()) break;
                    prefix.clear();
                    prefix_g.clear();
                    printed_base = 0;
                    next = 1;
                    rstar(k, len, rt.r.data());
                    normalise(rt.r);
                }
            }
            grp.push_back(std::move(rt));
        }
        if (meom == 1) next = 1;
        for (Root& rt : grp) {
            if (meom == 0) {
                rt.recs = prefix;
                rt.nprefix = int64_t(prefix.size());
            }
            rt.recs.push_back(next++);
            sp.write(kVec, rt.recs.back(), rt.r.data());
            // The largest subspace of the root: its predecessors' vectors and one a step (MEOM 0),
            // or the limit (MEOM 1).
            const int64_t cap = (meom == 0 ? rt.nprefix + maxeom : big) + 1;
            rt.g.assign(size_t(cap * cap), 0.0);
            rt.gs.assign(size_t(cap * cap), 0.0);
            if (meom == 0) std::copy(prefix_g.begin(), prefix_g.end(), rt.gs.begin());
            rt.r.assign(size_t(n), 0.0);
        }

        for (int active = int(grp.size()); active > 0;) {
            std::vector<int> batch;
            for (const Root& rt : grp)
                if (!rt.done) batch.push_back(int(rt.recs.back()));
            // The products in memory when every vector of the batch is kept there; otherwise
            // through the files (the kept vectors written first, the products read back).
            bool in_memory = sp.cached;
            for (int rec : batch) in_memory = in_memory && sp.slot(kVec, rec) != nullptr;
            if (in_memory) {
                std::vector<const double*> x;
                std::vector<double*> sg;
                for (int rec : batch) {
                    x.push_back(sp.slot(kVec, rec)->data());
                    Slot* m = sp.placed(sp.slot(kSigma, rec));
                    m->assign(size_t(n), 0.0);
                    sg.push_back(m->data());
                }
                eom_sigma_batch(no, nu, eo, ev, int(batch.size()), x.data(), sg.data());
            } else {
                for (int rec : batch)
                    if (const Slot* m = sp.slot(kVec, rec)) {
                        wccfl(EOMFIL.unit[kVec], rec, n1, m->data());
                        wccfl(EOMFIL.unit[kVec + 1], rec, sp.n2, m->data() + n1);
                    }
                chc_batch(batch, no, nu, eo, ev);
                for (int rec : batch) sp.forget(kSigma, rec);
            }
            for (Root& rt : grp) {
                if (rt.done) continue;
                const int t = ++rt.t;
                const int64_t d = int64_t(rt.recs.size());
                auto rec = [&](int64_t j) { return rt.recs[size_t(j - 1)]; };
                Vec &g = rt.g, &gs = rt.gs, &r = rt.r;
                // G(i,j) = <b_i|sigma_j>: the new row and column, the rest kept from the last step.
                std::fill(g.begin(), g.begin() + d * d, 0.0);
                for (int64_t j = 0; j < d - 1; ++j)
                    for (int64_t i = 0; i < d - 1; ++i) g[size_t(i + d * j)] = gs[size_t(i + (d - 1) * j)];
                sp.read(kVec, rec(d), t2.data());
                spinka(no, nu, t2.data());
                for (int64_t j = d; j >= 1; --j) g[size_t(d - 1 + d * (j - 1))] = dot(sp.at(kSigma, rec(j), t1), t2);
                sp.read(kSigma, rec(d), t1.data());
                spinka(no, nu, t1.data());
                for (int64_t j = d; j >= 1; --j) g[size_t(j - 1 + d * (d - 1))] = dot(sp.at(kVec, rec(j), t2), t1);
                std::copy(g.begin(), g.begin() + d * d, gs.begin());
                Vec a(g.begin(), g.begin() + d * d);
                diago(int(d), a.data(), z, wr, wi);

                // Root homing: the eigenvector with the largest overlap with the reference.
                ov.assign(size_t(d), 0.0);
                for (int64_t j = 1; j <= d; ++j) ov[size_t(j - 1)] = dot(sp.at(kVec, rec(j), t1), rt.ref);
                const int64_t iroot = homing_root(d, ov, z);
                const double omega = wr[size_t(iroot)];
                std::fill(r.begin(), r.end(), 0.0);
                std::fill(w.begin(), w.end(), 0.0);
                for (int64_t j = 1; j <= d; ++j) {
                    const double zj = z[size_t(j - 1 + d * iroot)];
                    axpy(n, zj, sp.at(kVec, rec(j), t1), r);
                    axpy(n, zj, sp.at(kSigma, rec(j), t1), w);
                }
                // Residual and the preconditioned correction.
                for (int64_t p = 0; p < n; ++p)
                    w[size_t(p)] = (w[size_t(p)] - omega * r[size_t(p)]) / (omega - diag[size_t(p)]);
                const double eta2 = eom_metric(no, nu, w, w, t2);
                const double eta = std::sqrt(std::max(0.0, eta2));
                bool converged = eta <= cvg;
                if (!converged) {
                    normalise(w);
                    // A correction inside the subspace: the subspace is the whole space, the root exact.
                    if (orthogonalise_recs(w, rt.recs) <= kDependent) converged = true;
                }
                rt.omega = omega;
                rt.lines.push_back({t, meom == 0 ? d - rt.nprefix + printed_base : rt.s, omega, eta});
                ++rt.s;
                bool collapsed = false;
                // MEOM 1: a subspace past its limit restarts from the root's current vector. (MEOM 0
                // cannot pass NSTOT*MAXEOM before the last step of the last root.)
                if (meom == 1 && rt.s > big) {
                    rt.s = 1;
                    rt.recs.resize(1);
                    sp.write(kVec, rt.recs[0], r.data());
                    collapsed = true;
                }
                if (converged) {
                    rt.flag = 1;
                    rt.done = true;
                } else if (t >= maxeom) {
                    rt.unconverged = true;
                    ++unconverged;
                    rt.done = true;
                }
                if (rt.done) {
                    --active;
                    continue;
                }
                if (!collapsed) {
                    rt.recs.push_back(next++);
                    sp.write(kVec, rt.recs.back(), w.data());
                }
                rt.ref = r;
            }
        }
        // The printed subspace counts: each root's lines after the vectors of the roots before it.
        if (meom == 0) {
            int64_t before = 0;
            for (Root& rt : grp) {
                for (Line& l : rt.lines) l.d += before;
                before += rt.t;
            }
        }
        wccfl(EOMFIL.unit[7], 2, len, grp.back().ref.data());
        for (Root& rt : grp) report(rt);
        if (meom == 0) {
            printed_base += [&] {
                int64_t c = 0;
                for (const Root& rt : grp) c += rt.t;
                return c;
            }();
            // G over the longer prefix, as the roots solved one after another would leave it: the
            // old prefix block, each root's own rows and columns from its last step, and between
            // the vectors of two roots of the group the elements the later root would have formed.
            const int64_t p0 = int64_t(prefix.size());
            std::vector<int64_t> at(grp.size());
            int64_t np = p0;
            for (size_t q = 0; q < grp.size(); ++q) {
                at[q] = np;
                np += int64_t(grp[q].recs.size()) - grp[q].nprefix;
            }
            Vec gn(size_t(np * np), 0.0);
            for (int64_t j = 0; j < p0; ++j)
                for (int64_t i = 0; i < p0; ++i) gn[size_t(i + np * j)] = prefix_g[size_t(i + p0 * j)];
            // Index of element e of root q's subspace (prefix, then own) in the new prefix.
            auto place = [&](size_t q, int64_t e) { return e < p0 ? e : at[q] + e - p0; };
            for (size_t q = 0; q < grp.size(); ++q) {
                const Root& rt = grp[q];
                const int64_t dq = int64_t(rt.recs.size());
                for (int64_t j = 0; j < dq; ++j)
                    for (int64_t i = 0; i < dq; ++i)
                        if (i >= p0 || j >= p0) gn[size_t(place(q, i) + np * place(q, j))] = rt.gs[size_t(i + dq * j)];
            }
            for (size_t q = 1; q < grp.size(); ++q)
                for (size_t r = 0; r < q; ++r)
                    for (int64_t i = p0; i < int64_t(grp[q].recs.size()); ++i) {
                        const int64_t bi = grp[q].recs[size_t(i)], gi = place(q, i);
                        sp.read(kVec, bi, t2.data());
                        spinka(no, nu, t2.data());
                        sp.read(kSigma, bi, w.data());
                        spinka(no, nu, w.data());
                        for (int64_t j = p0; j < int64_t(grp[r].recs.size()); ++j) {
                            const int64_t bj = grp[r].recs[size_t(j)], gj = place(r, j);
                            gn[size_t(gi + np * gj)] = dot(sp.at(kSigma, bj, t1), t2);
                            gn[size_t(gj + np * gi)] = dot(sp.at(kVec, bj, t1), w);
                        }
                    }
            prefix_g = std::move(gn);
            for (Root& rt : grp)
                prefix.insert(prefix.end(), rt.recs.begin() + rt.nprefix, rt.recs.end());
        }
        k0 += int(grp.size());
    }

    eom_summary(nstot, ecc, eout);
    EOMWFE.nuncnv = unconverged;
    if (unconverged > 0) eom_halted(unconverged, nstot);
}

void eom_advice() {
    fwrite(IOFILE.iw,
           "(1X,'IF ADDITIONAL ITERATIONS SEEM APPROPRIATE, AFTER',' YOU HAVE CONSIDERED ',/,1X,'THE "
           "CONVERGENCE BEHAVIOR ABOVE, INCREASE BY CHANGING',/,5X,'MAXCCL IN $CCINP  FOR CCSD PROPERTIES, "
           "OR',' CCTYP=CR-CCL',/,5X,'MAXEOM IN $EOMINP FOR CCTYP=EOM-CCSD OR CR-EOM JOBS.')");
}

void eom_halted(int unconverged, int nstot) {
    fwrite(IOFILE.iw,
           "(/,1X,'EOM-CCSD HALTED WITHOUT FINDING ALL DESIRED STATES',/,1X,I4,' UNCONVERGED OUT OF',I4,"
           "' REQUESTED')",
           unconverged, nstot);
    eom_advice();
    abrt();
}

void davidsonmr(double ecc, double& eout, int no, int nu, const double* eo, const double* ev, bool props) {
    const SigmaRelease release;
    const int iw = IOFILE.iw;
    Space sp(no, nu);
    const int64_t n = sp.n, n1 = sp.n1;
    const int nstot = EOMINF.nstot, maxeom = EOMINF.maxeom;
    const int64_t nst = nstot;
    const double cvg = EOMPAR.cvgeom;
    const int64_t limit = std::max(1, EOMINF.miceom);
    const int64_t mxsave = std::max<int64_t>(maxeom, nst);
    sp.cache_if_room(nst * (limit + 2), gotfm());
    EOMWFE.excen.fill(0.0);
    EOMWFE.iconv.fill(0);
    EOMWFE.iorder.fill(0);
    if (props) {
        clear_property_fields();
        IBADMR = 0;
    }
    Vec t1(static_cast<size_t>(n)), t2(static_cast<size_t>(n)), diag(static_cast<size_t>(n)), c(static_cast<size_t>(n));
    rccfl(EOMFIL.unit[9], 1, n, diag.data());
    Vec f1(static_cast<size_t>(n1)), vc(static_cast<size_t>(sp.n2)), buf(static_cast<size_t>(int64_t(nu) * nu * no));
    ro1(3, no, nu, f1.data());
    {
        Vec v(static_cast<size_t>(sp.n2));
        ro2hpp(1, no, nu, buf.data(), v.data());
        const int64_t o = no, u = nu;
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i)
                        vc[size_t(i + o * (a + u * (b + u * j)))] =
                            2.0 * v[size_t(i + o * (a + u * (b + u * j)))] - v[size_t(i + o * (b + u * (a + u * j)))];
    }
    auto r0_of = [&](const Vec& r, double omega) {
        double x = 0;
        for (int64_t p = 0; p < n1; ++p) x += 2.0 * f1[size_t(p)] * r[size_t(p)];
        for (int64_t p = 0; p < sp.n2; ++p) x += vc[size_t(p)] * r[size_t(n1 + p)];
        return x / omega;
    };
    auto scale = [&](Vec& x, double f) {
        for (double& e : x) e *= f;
    };
    // The factor that makes r0^2 + <x|x> = 1 for the weight r0 of x.
    auto r0_norm = [&](const Vec& x, double r0) {
        const double q = r0 * r0 + eom_metric(no, nu, x, x, t2);
        if (!(std::fabs(q) > 0)) zero_norm();
        return 1.0 / std::sqrt(std::fabs(q));
    };
    auto normalise = [&](Vec& x) {
        const double q = eom_metric(no, nu, x, x, t2);
        if (!(q > 0)) zero_norm();
        scale(x, 1.0 / std::sqrt(q));
        return std::sqrt(q);
    };

    if (nstot > 0)
        fwrite(iw,
               "(/,7X,'RESULTS  OF  THE  EOM-CCSD   ITERATIONS',/,/,1X,'           AMPLITUDE     EXCITATION ENERGIES',"
               "' (HARTREE)',/,1X,'NSP IDIM    CONVERG.     TO ROOTS 1,  ...,',I4)",
               nstot);
    std::vector<Vec> r(static_cast<size_t>(nst), Vec(static_cast<size_t>(n))), pk = r;
    for (int64_t k = 1; k <= nst; ++k) {
        rstar(k, n, c.data());
        normalise(c);
        wccfl(EOMFIL.unit[7], k, n, c.data());
        if (k > 1) {
            t2 = c;
            spinka(no, nu, t2.data());
            std::vector<double> ov(static_cast<size_t>(k - 1));
            for (int64_t j = 1; j < k; ++j) ov[size_t(j - 1)] = dot(sp.at(kVec, j, t1), t2);
            for (int64_t j = 1; j < k; ++j) axpy(n, -ov[size_t(j - 1)], sp.at(kVec, j, t1), c);
            normalise(c);
        }
        sp.write(kVec, k, c.data());
    }

    std::vector<double> omega(static_cast<size_t>(nst)), eta(static_cast<size_t>(nst)), savw, savr0;
    Vec z, wr, wi;
    int64_t blocks = 1;
    bool normal = false;
    for (int t = 1; nstot > 0;) {
        for (int64_t k = 1; k <= nst; ++k) {
            chc1(int(nst * (blocks - 1) + k), no, nu, eo, ev);
            chc2(int(nst * (blocks - 1) + k), no, nu, eo, ev);
            sp.forget(kSigma, nst * (blocks - 1) + k);
        }
        const int64_t d = nst * blocks;
        Vec g(static_cast<size_t>(d * d));
        for (int64_t i = 1; i <= d; ++i) {
            sp.read(kVec, i, c.data());
            spinka(no, nu, c.data());
            for (int64_t j = 1; j <= d; ++j) g[size_t(i - 1 + d * (j - 1))] = dot(sp.at(kSigma, j, t1), c);
        }
        diago(int(d), g.data(), z, wr, wi);
        for (int64_t k = 0; k < nst; ++k) {
            rccfl(EOMFIL.unit[7], k + 1, n, c.data());
            std::vector<double> ov(static_cast<size_t>(d));
            for (int64_t j = 1; j <= d; ++j) ov[size_t(j - 1)] = dot(sp.at(kVec, j, t1), c);
            const int64_t iroot = homing_root(d, ov, z);
            omega[size_t(k)] = wr[size_t(iroot)];
            Vec& rk = r[size_t(k)];
            Vec& p = pk[size_t(k)];
            std::fill(rk.begin(), rk.end(), 0.0);
            std::fill(p.begin(), p.end(), 0.0);
            for (int64_t j = 1; j <= d; ++j) {
                const double zj = z[size_t(j - 1 + d * iroot)];
                axpy(n, zj, sp.at(kVec, j, t1), rk);
                axpy(n, zj, sp.at(kSigma, j, t1), p);
            }
            const double om = omega[size_t(k)];
            for (int64_t q = 0; q < n; ++q) p[size_t(q)] = (p[size_t(q)] - om * rk[size_t(q)]) / (om - diag[size_t(q)]);
        }
        // The corrections: each normalised, made orthogonal to the earlier new ones and to the
        // subspace with the image taken once, normalised again.
        double etamax = 0;
        for (int64_t k = 0; k < nst; ++k) {
            Vec& p = pk[size_t(k)];
            eta[size_t(k)] = std::sqrt(std::max(0.0, eom_metric(no, nu, p, p, t2)));
            etamax = std::max(etamax, eta[size_t(k)]);
            if (!(eta[size_t(k)] > 0)) continue;
            scale(p, 1.0 / eta[size_t(k)]);
            Vec img = p;
            spinka(no, nu, img.data());
            std::vector<double> s1(static_cast<size_t>(k)), s2(static_cast<size_t>(d));
            for (int64_t j = 0; j < k; ++j) s1[size_t(j)] = dot(pk[size_t(j)], img);
            for (int64_t j = 0; j < k; ++j)
                for (int64_t q = 0; q < n; ++q) p[size_t(q)] -= s1[size_t(j)] * pk[size_t(j)][size_t(q)];
            for (int64_t j = 1; j <= d; ++j) s2[size_t(j - 1)] = dot(sp.at(kVec, j, t1), img);
            for (int64_t j = 1; j <= d; ++j) axpy(n, -s2[size_t(j - 1)], sp.at(kVec, j, t1), p);
            const double left = std::sqrt(std::max(0.0, eom_metric(no, nu, p, p, t2)));
            if (left > kDependent) scale(p, 1.0 / left);
        }
        fwrite(iw, "(1X,2I3,F15.9,4F14.9,/,(22X,4F14.9))", t, int(blocks), etamax, std::span<const double>(omega));
        flshbf(iw);
        // Roots converged on the way are kept, each once, while the list has room.
        for (int64_t k = 0; k < nst; ++k) {
            if (!(std::fabs(eta[size_t(k)]) < cvg)) continue;
            double r0 = r0_of(r[size_t(k)], omega[size_t(k)]);
            const double c = props ? r0_norm(r[size_t(k)], r0) : 1.0;
            r0 *= c;
            bool repeat = false;
            for (size_t m = 0; m < savw.size(); ++m)
                if (std::fabs(std::fabs(r0) - std::fabs(savr0[m])) < cvg && std::fabs(omega[size_t(k)] - savw[m]) < cvg)
                    repeat = true;
            if (repeat || int64_t(savw.size()) >= std::min<int64_t>(mxsave, MXEOMST)) continue;
            savw.push_back(omega[size_t(k)]);
            savr0.push_back(r0);
            if (props) scale(r[size_t(k)], c);
            wccfl(EOMFIL.unit[8], int64_t(savw.size()), n, r[size_t(k)].data());
            if (props) scale(r[size_t(k)], 1.0 / c);
        }
        ++blocks;
        bool collapsed = false;
        if (blocks > limit) {
            blocks = 1;
            collapsed = true;
            for (int64_t k = 0; k < nst; ++k) wccfl(EOMFIL.unit[7], k + 1, n, r[size_t(k)].data());
            for (int64_t k = 0; k < nst; ++k) normalise(r[size_t(k)]);
            for (int64_t k = 1; k < nst; ++k) {
                Vec img = r[size_t(k)];
                spinka(no, nu, img.data());
                for (int64_t j = 0; j < k; ++j) {
                    const double q = dot(r[size_t(j)], img);
                    for (int64_t e = 0; e < n; ++e) r[size_t(k)][size_t(e)] -= q * r[size_t(j)][size_t(e)];
                }
                normalise(r[size_t(k)]);
            }
            for (int64_t k = 0; k < nst; ++k) sp.write(kVec, k + 1, r[size_t(k)].data());
        }
        if (etamax <= cvg) {
            normal = true;
            break;
        }
        ++t;
        const bool many = t > maxeom, large = etamax > 5000.0;
        if (many) fwrite(iw, "(1X,'DAVIDSONMR: TOO MANY ITERATIONS')");
        if (large) fwrite(iw, "(1X,'DAVIDSONMR: NORM OF RESIDUAL VECTOR TOO LARGE')");
        if (many || large) break;
        if (!collapsed)
            for (int64_t k = 0; k < nst; ++k) {
                sp.write(kVec, d + k + 1, pk[size_t(k)].data());
                wccfl(EOMFIL.unit[7], k + 1, n, r[size_t(k)].data());
            }
    }

    if (normal || nstot == 0) {
        const int ncore = CCPAR.ncore;
        const int64_t o = no, u = nu;
        for (int64_t k = 0; k < nst; ++k) {
            Vec& rk = r[size_t(k)];
            const double om = omega[size_t(k)];
            if (props) scale(rk, r0_norm(rk, r0_of(rk, om)));
            wccfl(EOMFIL.unit[7], k + 1, n, rk.data());
            fwrite(iw,
                   "(/,5X,'----- RESULTS FOR ROOT NUMBER',I4,' -----',/,1X,'EXCITATION ENERGY=',F10.5,' HARTREE, OR',"
                   "F10.5,' EV',/,1X,'THE TOTAL ENERGY IS E(EOM-CCSD) =',F20.10)",
                   int(k + 1), om, om * kEv, ecc + om);
            fwrite(iw, "(1X,'THE LARGEST R1 AND R2 AMPLITUDES FOR THIS ROOT ARE')");
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    if (std::fabs(rk[size_t(i + o * a)]) > 0.05)
                        fwrite(iw, "(1X,'R1=',F15.10,' FOR   I -> A   =',2I5)", rk[size_t(i + o * a)],
                               int(i + 1 + ncore), int(a + 1 + no + ncore));
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) {
                            const double x = rk[size_t(n1 + i + o * (a + u * (b + u * j)))];
                            if (std::fabs(x) > 0.05)
                                fwrite(iw, "(1X,'R2=',F15.10,' FOR I,J -> A,B =',4I5)", x, int(i + 1 + ncore),
                                       int(j + 1 + ncore), int(a + 1 + no + ncore), int(b + 1 + no + ncore));
                        }
            const double r0 = r0_of(rk, om);
            fwrite(iw, "(1X,'GROUND STATE''S WEIGHT R0 = ',F15.10)", r0);
            char lab[3] = {' ', ' ', ' '};
            fixsym(no, nu, rk.data(), rk.data() + n1, lab);
            EOMWFE.excen[size_t(k)] = om;
            EOMWFE.r0gs[size_t(k)] = r0;
            EOMWFE.symlab[size_t(k)] = {lab[0], lab[1], lab[2]};
            EOMWFE.iconv[size_t(k)] = 1;
            if (props) {
                EOMWFE.resb[size_t(k)] = om;
                EOMWFE.irpcnv[size_t(k)] = 1;
                EOMWFE.resa[size_t(k)] = r0;
            }
            fwrite(iw, "(1X,'REL DIAGNOSTIC (R1*R1 + 2*R2*R2): ',F8.3)", aelkk(no, nu, rk.data(), rk.data() + n1));
        }
        EOMWFE.nuncnv = 0;
        EOMWFE.nrdone = nstot;
        eom_summary(nstot, ecc, eout);
        return;
    }

    // Early exit: the states that converged on the way, in the order they converged.
    int nsave = int(savw.size());
    fwrite(iw,
           "(1X,I3,' CONVERGED VECTORS ARE STORED IN FILE -EOMRTMP-,',/,5X,'AND CAN FURTHER BE USED BY THE "
           "MMEOM(2,3) PROGRAM.')",
           nsave);
    for (int m = 0; m < nsave; ++m) {
        rccfl(EOMFIL.unit[8], m + 1, n, c.data());
        char lab[3] = {' ', ' ', ' '};
        fixsym(no, nu, c.data(), c.data() + n1, lab);
        EOMWFE.excen[size_t(m)] = savw[size_t(m)];
        EOMWFE.r0gs[size_t(m)] = savr0[size_t(m)];
        EOMWFE.symlab[size_t(m)] = {lab[0], lab[1], lab[2]};
        EOMWFE.iconv[size_t(m)] = 1;
        if (props) {
            EOMWFE.resb[size_t(m)] = savw[size_t(m)];
            EOMWFE.irpcnv[size_t(m)] = 1;
            EOMWFE.resa[size_t(m)] = savr0[size_t(m)];
        }
        fwrite(iw, "(4X,A3,4X,F15.8,6X,F8.3,4X,F15.8)", std::string(lab, 3), savw[size_t(m)], savw[size_t(m)] * kEv,
               ecc + savw[size_t(m)]);
        wccfl(EOMFIL.unit[7], m + 1, n, c.data());
    }
    if (nsave > nstot && EOMPAR.mtrip != 0) {
        nsave = nstot;
        fwrite(iw, "(1X,'THE FIRST',I4,' ROOTS WILL BE PASSED TO MMCC(2,3)')", nstot);
    }
    EOMWFE.nuncnv = 0;
    EOMWFE.nrdone = nsave;
    std::vector<int> order(static_cast<size_t>(nsave));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return EOMWFE.excen[size_t(a)] < EOMWFE.excen[size_t(b)]; });
    for (int k = 0; k < nsave; ++k) EOMWFE.iorder[size_t(k)] = order[size_t(k)] + 1;
    if (props) IBADMR = 1;
}

}  // namespace korvid
