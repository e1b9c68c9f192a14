// Nuclear derivatives of the first hyperpolarisability beta(-w1-w2; w1, w2) by iteration: the
// mixed second-order electric-nuclear response, its right-hand-side pieces from the field,
// nuclear and mixed first-order sets and the second-order field set, and the contraction.
#include <algorithm>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "response/tdxcycle.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using namespace tdx;

namespace {

// The pair table of the mixed second order: the entries of the beta table, the frequencies of
// factor A and B of each pass, and whether a pass fetches its factors (pass 2 reuses those of
// pass 1 when the frequencies are equal).
struct DBetaPerms {
    // Each entry holds four numbers counted from 1: the direction of factor A, that of factor B,
    // and the output directions j and k. count is cumulative: for counts 9 and 18, the first pass
    // covers entries 0 to 8 and the second 9 to 17.
    BetaPerms t;
    // Indexed by 2*pass for factor A and 2*pass + 1 for factor B, as is load.
    double freq[4] = {};
    int load[4] = {};
};

// For w1 = 0.05 and w2 = 0.07 the frequencies become 0.05, 0.07, 0.07, 0.05 and all four factors
// are fetched. For two equal values load is 1, 1, 0, 0. The comparison is exact, so frequencies
// that differ in the last digit, or just in sign, are fetched separately.
void makedbetadxperms(double w1, double w2, int ndir, DBetaPerms& p) {
    makebetaperms(w1, w2, ndir, p.t);
    p.freq[0] = w1, p.freq[1] = w2, p.freq[2] = w2, p.freq[3] = w1;
    p.load[0] = 1, p.load[1] = 1, p.load[2] = w2 != w1 ? 1 : 0, p.load[3] = w1 != w2 ? 1 : 0;
}

// Writes which set was absent to the output and then stops through abrtx, so code after a call may
// rely on the set being loaded.
[[noreturn]] void missing(const std::string& what, const char* stop) {
    lwrite(IOFILE.iw, what);
    abrtx(stop);
}
std::string fg_text(double w1, double w2) { return lformat({"Could not find Ufg(", w1, ",", w2, ")"}); }
// The caller's name already ends with the opening bracket; the frequency and closing bracket are
// added here.
std::string f_text(const char* name, double w) { return lformat({name, w, ")"}); }

// The mixed set (G, U, X, E) at exactly w, without the negated-frequency rule.
int mixed_set_at(double w, int nmo, int nao, int count) {
    // No target arrays are given and all load flags are zero, so this asks for the presence of the
    // set without copying it. A result of 0 means that it is absent. count is the number of
    // matrices per member, ndir*nx for the mixed sets.
    GuxdeSet s{{"G", "U", "X", "D", "E"}, {}, {0, 0, 0, 0, 0}};
    return loadguxde("FA", &w, 1, s, nmo, nao, count, 0);
}

}  // namespace

// ------------------------------------------------------------------ right-hand-side pieces

void makefffga(double* f, double w1, double w2, int nmo, int nao, int ndir) {
    // The densities have no nuclear index, ndir*ndir in all, but f must have room for ndir*ndir*nx
    // matrices, because makeddstep1 reads one for each right-hand side.
    const int64_t nn = int64_t(nao) * nao;
    Block d(nn * ndir * ndir);
    if (getguxdefg(w1, w2, nullptr, 0, nullptr, 0, nullptr, 0, d.p(), 1, nullptr, 0, nmo, nao, ndir) == 0)
        missing(fg_text(w1, w2), "MakeFFfga: not GetGUXDEfg");
    getdjka(d.p(), f, ndir * ndir);
}

// Adds up three groups of terms at second order. The groups load their sets independently, so
// memory is released between them, and the order matters little as long as q is cleared first.
void makeqfga(double* q, double w1, double w2, const double* eps, int nmo, int nao, int ndir, int nx) {
    const int64_t mm = int64_t(nmo) * nmo, n2 = int64_t(ndir) * ndir;
    const double ws = w1 + w2;
    std::fill(q, q + mm * n2 * nx, 0.0);
    // Direction j, which belongs to w1, runs fastest, then k for w2, then the nuclear parameter.
    // With ndir = 3, the matrix for j = 1, k = 2, a = 4 is number 1 + 2*3 + 4*9 = 43.
    auto out = [&](int j, int k, int a) { return q + (j + k * int64_t(ndir) + a * n2) * mm; };
    {  // Q1: the second-order field set with the nuclear set
        Block gg(mm * n2), ug(mm * n2), eg(mm * n2);
        if (getguxdefg(w1, w2, gg.p(), 1, ug.p(), 1, nullptr, 0, nullptr, 0, eg.p(), 1, nmo, nao, ndir) == 0)
            missing(fg_text(w1, w2), "CompQfga1: not GetGUXDEfg");
        Block ga(mm * nx), ua(mm * nx), ea(mm * nx);
        if (getguidea(ga.p(), 1, ua.p(), 1, nullptr, 0, nullptr, 0, ea.p(), 1, nmo, nao, nx) == 0)
            missing("Could not find Ua", "CompQfga1: not GetGUIDEa");
        // No permutation is needed here, as the second-order set already contains both
        // frequencies. Both orders of the product are added, and the nuclear U takes the flag 'a'
        // when it stands as the first factor, as in makeqfa.
        for (int a = 0; a < nx; ++a)
            for (int jk = 0; jk < n2; ++jk) {
                double* o = q + (jk + a * n2) * mm;
                compqterm(o, ga.p() + a * mm, ua.p() + a * mm, 'a', ug.p() + jk * mm, eg.p() + jk * mm, nmo, 1.0);
                compqterm(o, gg.p() + jk * mm, ug.p() + jk * mm, 'o', ua.p() + a * mm, ea.p() + a * mm, nmo, 1.0);
            }
    }
    {  // Q2: first-order field factor A with mixed factor B
        DBetaPerms p;
        makedbetadxperms(w1, w2, ndir, p);
        // fam is the size of a field set with one matrix per direction, mix that of a mixed set
        // with one per direction and parameter.
        const int64_t fam = mm * ndir, mix = mm * ndir * nx;
        Block ga(fam), ua(fam), ea(fam), gb(mix), ub(mix), eb(mix);
        for (int pass = 0; pass < 2; ++pass) {
            // With equal frequencies the second pass has load 0, the fetch is skipped by the short
            // circuit, and the blocks still hold the factors of the first pass. They must
            // therefore be declared outside the loop over passes and must not be changed inside
            // it.
            if (p.load[2 * pass] != 0 &&
                getgudef(p.freq[2 * pass], ga.p(), 1, ua.p(), 1, nullptr, 0, ea.p(), 1, nmo, nao, ndir) == 0)
                missing(f_text("Could not find Uf(", p.freq[2 * pass]), "CompQfga2: not GetGUDEf");
            if (p.load[2 * pass + 1] != 0 && getguxdefa(p.freq[2 * pass + 1], gb.p(), 1, ub.p(), 1, nullptr, 0, nullptr,
                                                        0, eb.p(), 1, nmo, nao, ndir, nx) == 0)
                missing(f_text("Could not find Ufa(", p.freq[2 * pass + 1]), "CompQfga2: not GetGUXDEfa");
            // The second pass starts where the first one ended, since the counts are cumulative.
            const int from = pass == 0 ? 0 : p.t.count[0], to = p.t.count[pass];
            for (int e = from; e < to; ++e) {
                const auto& en = p.t.entry[size_t(e)];
                // Inside this loop w is the weight of the entry, not a frequency.
                const double w = p.t.weight[size_t(e)];
                const int64_t ia = (en[0] - 1) * mm;
                for (int a = 0; a < nx; ++a) {
                    // The mixed factor carries the nuclear parameter as well, so its position
                    // depends on a, while that of the field factor is fixed for the whole entry.
                    const int64_t ib = ((en[1] - 1) + int64_t(a) * ndir) * mm;
                    double* o = out(en[2] - 1, en[3] - 1, a);
                    // The two factors do not commute, so the product is added in both orders with
                    // the same weight.
                    compqterm(o, ga.p() + ia, ua.p() + ia, 'o', ub.p() + ib, eb.p() + ib, nmo, w);
                    compqterm(o, gb.p() + ib, ub.p() + ib, 'o', ua.p() + ia, ea.p() + ia, nmo, w);
                }
            }
        }
    }
    {  // Q3: the overlap derivatives with the energy-weighted second-order orbital response
        // The second-order U is fetched again into a block of its own, because the loop below
        // turns it in place into the energy-weighted matrix.
        Block ug(mm * n2);
        if (getguxdefg(w1, w2, nullptr, 0, ug.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            missing(fg_text(w1, w2), "CompQfga3: not GetGUXDEfg");
        Block u1(mm * ndir), e1(mm * ndir), u2(mm * ndir), e2(mm * ndir);
        if (getgudef(w1, nullptr, 0, u1.p(), 1, nullptr, 0, e1.p(), 1, nmo, nao, ndir) == 0)
            missing(f_text("Could not find Uf(", w1), "CompQfga3: not GetGUDEf:1");
        if (getgudef(w2, nullptr, 0, u2.p(), 1, nullptr, 0, e2.p(), 1, nmo, nao, ndir) == 0)
            missing(f_text("Could not find Uf(", w2), "CompQfga3: not GetGUDEf:2");
        Block ia(mm * nx);
        if (getguidea(nullptr, 0, nullptr, 0, ia.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
            missing("Could not find Ua", "CompQfga3: not GetGUIDEa");
        for (int k = 0; k < ndir; ++k)
            for (int j = 0; j < ndir; ++j) {
                double* w = ug.p() + (j + int64_t(k) * ndir) * mm;
                // The solve is at the sum frequency, so the weighting uses ws and not w1 or w2.
                compqterm2(w, ws, eps, nmo);
                // Direction j belongs to w1 and k to w2, so U at w1 is paired with E at w2 and the
                // reverse. The flag 'f' subtracts both products. Exchanging the indices would mix
                // up the frequencies whenever w1 and w2 differ.
                compusum(w, u1.p() + j * mm, e2.p() + k * mm, 'f', nmo, nmo, 1.0);
                compusum(w, u2.p() + k * mm, e1.p() + j * mm, 'f', nmo, nmo, 1.0);
                // The matrix w has to be complete before this loop. It does not depend on the
                // nuclear parameter, so it is formed once and multiplied by each overlap
                // derivative.
                for (int a = 0; a < nx; ++a) compusum(out(j, k, a), ia.p() + a * mm, w, 'o', nmo, nmo, 1.0);
            }
    }
}

void makexfga(double* x, double w1, double w2, int nmo, int nao, int ndir, int nx) {
    const int64_t mm = int64_t(nmo) * nmo, n2 = int64_t(ndir) * ndir;
    std::fill(x, x + mm * n2 * nx, 0.0);
    auto out = [&](int j, int k, int a) { return x + (j + k * int64_t(ndir) + a * n2) * mm; };
    // Declared outside the first group because the second group uses the nuclear U as well. The
    // first group fills it and so has to run before the second.
    Block ua(mm * nx);
    {  // X1
        Block ug(mm * n2);
        if (getguxdefg(w1, w2, nullptr, 0, ug.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            missing(fg_text(w1, w2), "CompXfga1: not GetGUXDEfg");
        if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
            missing("Could not find Ua", "CompXfga1: not GetGUIDEa");
        for (int a = 0; a < nx; ++a)
            for (int jk = 0; jk < n2; ++jk) {
                double* o = x + (jk + a * n2) * mm;
                // The same pair of products as in makexfa, with the second-order U in place of the
                // field U.
                compusum(o, ua.p() + a * mm, ug.p() + jk * mm, 'o', nmo, nmo, 1.0);
                compusum(o, ug.p() + jk * mm, ua.p() + a * mm, 'a', nmo, nmo, -1.0);
            }
    }
    DBetaPerms p;
    makedbetadxperms(w1, w2, ndir, p);
    {  // X2: two first-order field factors with the nuclear U
        const int64_t fam = mm * ndir;
        // pm holds the product of the two field responses and rm the product of the nuclear
        // response with factor B. One matrix of each is enough, as they are rebuilt for each entry
        // or parameter.
        Block a1(fam), b1(fam), pm(mm), rm(mm);
        for (int pass = 0; pass < 2; ++pass) {
            if (p.load[2 * pass] != 0 &&
                getgudef(p.freq[2 * pass], nullptr, 0, a1.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
                missing(f_text("Could not find Uf(", p.freq[2 * pass]), "CompXfga2: not GetGUDEf:1");
            if (p.load[2 * pass + 1] != 0 &&
                getgudef(p.freq[2 * pass + 1], nullptr, 0, b1.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
                missing(f_text("Could not find Uf(", p.freq[2 * pass + 1]), "CompXfga2: not GetGUDEf:2");
            const int from = pass == 0 ? 0 : p.t.count[0], to = p.t.count[pass];
            for (int e = from; e < to; ++e) {
                const auto& en = p.t.entry[size_t(e)];
                const double w = p.t.weight[size_t(e)];
                const double* A = a1.p() + (en[0] - 1) * mm;
                const double* B = b1.p() + (en[1] - 1) * mm;
                // A times B does not depend on the nuclear parameter, so it is formed here, before
                // the loop over a. The weight of the entry goes in at this point.
                std::fill(pm.p(), pm.p() + mm, 0.0);
                compusum(pm.p(), A, B, 'o', nmo, nmo, w);
                for (int a = 0; a < nx; ++a) {
                    const double* U = ua.p() + a * mm;
                    std::fill(rm.p(), rm.p() + mm, 0.0);
                    // rm also takes the weight when it is built. The three sums below therefore
                    // use 1.0; giving them w again would square the weight.
                    compusum(rm.p(), U, B, 'o', nmo, nmo, w);
                    double* o = out(en[2] - 1, en[3] - 1, a);
                    compusum(o, pm.p(), U, 'a', nmo, nmo, 1.0);   // P U_a^T
                    compusum(o, U, pm.p(), 'f', nmo, nmo, 1.0);   // - U_a P
                    compusum(o, A, rm.p(), 'f', nmo, nmo, 1.0);   // - U_A R
                }
            }
        }
    }
    {  // X3: a first-order field factor with a mixed one
        const int64_t fam = mm * ndir, mix = mm * ndir * nx;
        // The mixed U at both frequencies must be stored beforehand, which makedbetadx arranges by
        // running makedalphadx where needed.
        Block a1(fam), ub(mix);
        for (int pass = 0; pass < 2; ++pass) {
            if (p.load[2 * pass] != 0 &&
                getgudef(p.freq[2 * pass], nullptr, 0, a1.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
                missing(f_text("Could not find Uf(", p.freq[2 * pass]), "CompXfga3: not GetGUDEf");
            if (p.load[2 * pass + 1] != 0 && getguxdefa(p.freq[2 * pass + 1], nullptr, 0, ub.p(), 1, nullptr, 0, nullptr,
                                                        0, nullptr, 0, nmo, nao, ndir, nx) == 0)
                missing(f_text("Could not find Ufa(", p.freq[2 * pass + 1]), "CompXfga3: not GetGUXDEfa");
            const int from = pass == 0 ? 0 : p.t.count[0], to = p.t.count[pass];
            for (int e = from; e < to; ++e) {
                const auto& en = p.t.entry[size_t(e)];
                const double w = p.t.weight[size_t(e)];
                const double* A = a1.p() + (en[0] - 1) * mm;
                for (int a = 0; a < nx; ++a) {
                    const double* B = ub.p() + ((en[1] - 1) + int64_t(a) * ndir) * mm;
                    double* o = out(en[2] - 1, en[3] - 1, a);
                    // Both orders are added with a plus sign, and here the weight is applied
                    // directly since no intermediate product is kept.
                    compusum(o, A, B, 'o', nmo, nmo, w);
                    compusum(o, B, A, 'o', nmo, nmo, w);
                }
            }
        }
    }
}

// Extends makeddfa to second order. As there, orbital products over the nocc occupied orbitals are
// gathered in slots of nao*nao elements, so nmo must not exceed nao.
void makeddfga(double* dd, double w1, double w2, const double* c, int nocc, int nmo, int nao, int ndir, int nx) {
    const int64_t mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao, n2 = int64_t(ndir) * ndir;
    std::fill(dd, dd + nn * n2 * nx, 0.0);
    auto out = [&](int j, int k, int a) { return dd + (j + k * int64_t(ndir) + a * n2) * nn; };
    {  // DD1
        Block ug(mm * n2), xg(mm * n2);
        if (getguxdefg(w1, w2, nullptr, 0, ug.p(), 1, xg.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
            missing(fg_text(w1, w2), "MakeDDfga1: not GetGUXDEfg");
        // Replaces X by X - U, the factor needed when the second-order response stands on the
        // right. At first order makeddfa uses -U_f alone, through the flag 'f'. ug itself must
        // stay unchanged, because the first product below uses it.
        for (int64_t q = 0; q < mm * n2; ++q) xg.p()[q] -= ug.p()[q];
        Block ua(mm * nx);
        if (getguidea(nullptr, 0, ua.p(), 1, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
            missing("Could not find Ua", "MakeDDfga1: not GetGUIDEa");
        for (int a = 0; a < nx; ++a)
            for (int jk = 0; jk < n2; ++jk) {
                double* o = dd + (jk + a * n2) * nn;
                compusum(o, ug.p() + jk * mm, ua.p() + a * mm, 'a', nocc, nmo, 1.0);
                compusum(o, ua.p() + a * mm, xg.p() + jk * mm, 'o', nocc, nmo, 1.0);
            }
    }
    {  // DD2
        DBetaPerms p;
        makedbetadxperms(w1, w2, ndir, p);
        const int64_t fam = mm * ndir, mix = mm * ndir * nx;
        Block a1(fam), ub(mix), xb(mix);
        for (int pass = 0; pass < 2; ++pass) {
            if (p.load[2 * pass] != 0 &&
                getgudef(p.freq[2 * pass], nullptr, 0, a1.p(), 1, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
                missing(f_text("Could not find Uf(", p.freq[2 * pass]), "MakeDDfga2: not GetGUDEf");
            // The subtraction belongs inside this branch. With equal frequencies the second pass
            // reuses xb, which already holds X - U, and repeating the step would leave X - 2U.
            if (p.load[2 * pass + 1] != 0) {
                if (getguxdefa(p.freq[2 * pass + 1], nullptr, 0, ub.p(), 1, xb.p(), 1, nullptr, 0, nullptr, 0, nmo, nao,
                               ndir, nx) == 0)
                    missing(f_text("Could not find Ufa(", p.freq[2 * pass + 1]), "MakeDDfga2: not GetGUXDEfa");
                for (int64_t q = 0; q < mix; ++q) xb.p()[q] -= ub.p()[q];
            }
            const int from = pass == 0 ? 0 : p.t.count[0], to = p.t.count[pass];
            for (int e = from; e < to; ++e) {
                const auto& en = p.t.entry[size_t(e)];
                const double w = p.t.weight[size_t(e)];
                const double* A = a1.p() + (en[0] - 1) * mm;
                for (int a = 0; a < nx; ++a) {
                    const int64_t ib = ((en[1] - 1) + int64_t(a) * ndir) * mm;
                    double* o = out(en[2] - 1, en[3] - 1, a);
                    // The minus sign of the first product comes from the flag 'f'; that of the
                    // second is already contained in xb.
                    compusum(o, ub.p() + ib, A, 'f', nocc, nmo, w);
                    compusum(o, A, xb.p() + ib, 'o', nocc, nmo, w);
                }
            }
        }
    }
    // Applied once, after both groups are summed, to all ndir*ndir*nx matrices.
    compddterm(dd, c, nmo, nao, int(n2 * nx));
}

// ------------------------------------------------------------------ solve and contraction

void compdbetadxtensor(double* dbeta, const double* hf, const double* d, const double* hfa, const double* dfg, int nao,
                       int d0, int ndir, int nx) {
    // The first direction of an entry belongs to the output frequency, the second to w1 and the
    // third to w2. The first trace joins the field operator with the mixed second-order density,
    // the second its nuclear derivative with the second-order field density.
    const int64_t nn = int64_t(nao) * nao, n2 = int64_t(ndir) * ndir;
    for (int a = 0; a < nx; ++a)
        for (int m = 0; m < NLO.nbeta; ++m) {
            const auto& c = NLO.beta[size_t(m)];
            const int pi = c[0] - d0, pj = c[1] - d0, pk = c[2] - d0;
            // Entries with a direction outside the computed range are left as the caller set them,
            // so dbeta has to be cleared beforehand.
            if (pi < 0 || pi >= ndir || pj < 0 || pj >= ndir || pk < 0 || pk >= ndir) continue;
            // For d0 = 1 and ndir = 3, entry (1, 2, 3) gives pi = 0, pj = 1, pk = 2 and jk = 1 +
            // 2*3 = 7. With a = 2 the density is then matrix 7 + 2*9 = 25. The value goes to slot
            // m + 54, as each parameter has 27.
            const int64_t jk = pj + int64_t(pk) * ndir;
            dbeta[m + 27 * a] = -dtrace('S', 'T', hf + pi * nn, nao, d + (jk + a * n2) * nn, nao, nao, nao) -
                                dtrace('S', 'T', hfa + (pi + int64_t(a) * ndir) * nn, nao, dfg + jk * nn, nao, nao, nao);
        }
}

void compdbetadx(double* dbeta, double w1, double w2, const double* eps, const double* c, int nocc, int nvir, int nmo,
                 int nao, int d0, int ndir, int nx) {
    // The lower-order sets are looked up by w1 and w2, but the equations themselves, from the
    // three right-hand-side steps to the cycle and completeguxe, are solved at this sum.
    const double ws = w1 + w2;
    fwrite(IOFILE.iw, "('Iterative procedure to compute dBetadX(',F13.6,';',F13.6,',',F13.6,')')", -ws, w1, w2);
    const int64_t nn = int64_t(nao) * nao, mm = int64_t(nmo) * nmo;
    // All direction pairs and parameters are solved together: ndir = 3 and nx = 9 give 81
    // right-hand sides, each with full nao x nao matrices, so the memory needed grows quickly.
    const int nrhs = ndir * ndir * nx;
    Block dd(nn * nrhs);
    makeddfga(dd.p(), w1, w2, c, nocc, nmo, nao, ndir, nx);
    // As in compdalphadx, this comes after the products from makeddfga and before the three steps
    // that add to dd.
    makeddstep0();
    {
        Block f(nn * nrhs);
        // The operator term is computed here from the second-order field densities, whereas
        // compdalphadx reads its counterpart from the store.
        makefffga(f.p(), w1, w2, nmo, nao, ndir);
        makeddstep1(dd.p(), c, eps, ws, f.p(), 1, nocc, nvir, nmo, nao, nrhs);
    }
    {
        Block q(mm * nrhs);
        makeqfga(q.p(), w1, w2, eps, nmo, nao, ndir, nx);
        makeddstep2(dd.p(), c, eps, ws, q.p(), 1, nocc, nvir, nmo, nao, nrhs);
    }
    {
        Block x(mm * nrhs);
        makexfga(x.p(), w1, w2, nmo, nao, ndir, nx);
        makeddstep3(dd.p(), c, x.p(), 1, nocc, nmo, nao, nrhs);
    }
    Block d(nn * nrhs);
    const bool modes = igetvep(4) != 0;
    tdhfcycle(
        getdjk,
        [d0, ndir, modes](int unit, int n, double e) {
            // n counts from 1 with j fastest, then k, then the parameter. For ndir = 3 and n = 15,
            // p = 14 % 3 + 1 = 3, q = (14 / 3) % 3 + 1 = 2 and cc = 14 / 9 + 1 = 2. The message
            // prints q before p, so the direction of w2 comes first.
            const int p = (n - 1) % ndir + 1, q = ((n - 1) / ndir) % ndir + 1, cc = (n - 1) / (ndir * ndir) + 1;
            if (modes)
                fwrite(unit, "('  Field directions ',A1,A1,' mode ',I4,' converged within ',E13.6)", letter(d0 + q - 1),
                       letter(d0 + p - 1), cc, e);
            else
                fwrite(unit, "('  Field directions ',A1,A1,' coord. ',I3,A1,' converged within ',E13.6)",
                       letter(d0 + q - 1), letter(d0 + p - 1), (cc - 1) / 3 + 1, letter((cc - 1) % 3 + 1), e);
        },
        c, eps, ws, d.p(), dd.p(), nocc, nvir, nmo, nao, nrhs);
    {
        Block u(nn * nrhs), x(mm * nrhs), e(mm * nrhs);
        completeguxe(c, eps, ws, dd.p(), u.p(), x.p(), e.p(), nocc, nmo, nao, nrhs);
        // The old set for this frequency pair is removed before the new one is stored, with dd
        // passed as G. The number of direction pairs is given here, not ndir.
        freeguxdefga(w1, w2);
        setguxdefga(w1, w2, dd.p(), u.p(), x.p(), d.p(), e.p(), nmo, nao, ndir * ndir, nx);
    }
    // dd now takes the derivative operators, which need ndir*nx matrices and so fit in its
    // ndir*ndir*nx. Its former contents must already be stored, and from here on it stands for hfa
    // in the contraction.
    if (gethfa(dd.p(), 1) == 0) abrtx("CompdBetadX: not GetHfa");
    Block hf(nn * ndir);
    if (gethf(hf.p(), 1) == 0) abrtx("CompdBetadX: not GetHf");
    Block dfg(nn * ndir * ndir);
    if (getguxdefg(w1, w2, nullptr, 0, nullptr, 0, nullptr, 0, dfg.p(), 1, nullptr, 0, nmo, nao, ndir) == 0)
        abrtx("CompdBetadX: not GetGUXDEfg");
    compdbetadxtensor(dbeta, hf.p(), d.p(), dd.p(), dfg.p(), nao, d0, ndir, nx);
}

// The order runs from lower to higher response: nuclear and field first-order sets, the
// second-order field set, the operators, then the mixed sets, all before compdbetadx fetches them.
// Just the nuclear set has to be supplied from outside; the others are built here if absent.
void makedbetadx(double w1, double w2) {
    const int nao = VEP.nao, nmo = VEP.nmo, ndir = VEP.ndir, nx = VEP.ncoord;
    if (getguidea(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, nx) == 0)
        abrtx("MakedBetadX: not GetGUIDEa");
    for (double w : {w1, w2})
        if (getgudef(w, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0) makealpha(w);
    if (getguxdefg(w1, w2, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nmo, nao, ndir) == 0)
        makebeta(w1, w2);
    if (gethf(nullptr, 0) == 0) makehf();
    if (gethfa(nullptr, 0) == 0) makehfa();
    // The mixed sets are read at exactly w1 and w2: the orbital response of a set with X cannot be
    // carried over from the negated frequency alone, so a set stored only at -w (DBDX w -w) is
    // built at w as well.
    for (double w : {w1, w2})
        if (mixed_set_at(w, nmo, nao, ndir * nx) == 0) makedalphadx(w);
    // There are 27 elements per nuclear parameter, cleared because the contraction skips
    // directions that were not computed.
    std::vector<double> dbeta(static_cast<size_t>(27) * nx, 0.0);
    {
        // The orbital energies and coefficients are needed for the solve alone and go out of scope
        // before the post-processing.
        Block eps(nmo), c(int64_t(nao) * nmo);
        getenergy(eps.p(), nmo);
        getlcao(c.p(), nmo, nao);
        compdbetadx(dbeta.data(), w1, w2, eps.p(), c.p(), VEP.nocc, VEP.nvir, nmo, nao, VEP.dir1, ndir, nx);
    }
    // The output frequency comes first, as minus the sum of the two inputs: 0.05 and 0.07 give
    // -0.12, 0.05, 0.07.
    const double freqs[3] = {-(w1 + w2), w1, w2};
    postdbetadx(freqs, dbeta.data());
    timit(1);
}

}  // namespace korvid
