// The memory drivers of the noniterative triples and the triples energies.
#include <algorithm>
#include <string>

#include "cc/ccrec.h"
#include "cc/cctriples.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"

namespace korvid {

namespace {

bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// Prints the need, stops when it exceeds the available words, reserves the words, runs the pass
// on the words from the first free one (unless this is a check run) and releases them.
template <class Run>
void triples_frame(const char* name, bool blank, int64_t need, int64_t avail, Run run) {
    // Callers pad `name` to seven characters, so the printed lines keep the same width. The flush
    // puts the requirement in the output before a possible stop.
    const int iw = IOFILE.iw;
    const std::string line = std::string("MEMORY REQUIRED FOR NONITERATIVE TRIPLES (") + name + ")";
    if (blank)
        fwrite(iw, "(/,1X,A,' IS ',I12,' WORDS.')", line, need);
    else
        fwrite(iw, "(1X,A,' IS ',I12,' WORDS.')", line, need);
    flshbf(iw);
    if (need > avail) {
        fwrite(iw, "(1X,'INSUFFICIENT MEMORY FOR NONITERATIVE TRIPLES',/,1X,'REQUIRED:',I12,'     AVAILABLE:',I12)",
               need, avail);
        abrt();
    }
    // The position has to be read before getfm, which takes the words starting there. A check run
    // still makes and releases the reservation and skips only the pass.
    const int64_t at = valfm() + 1;
    getfm(need);
    if (!check_run()) run(FMCOM.x(at));
    retfm(need);
}

}  // namespace

// Must equal the sum of the arrays standard_driver lays out: Z and T1, T2 and B, V3, VE, then W
// and S. For no = 2, nu = 3 that is 12 + 72 + 24 + 54 + 54 = 216 words.
int64_t t3wt2_words(int no, int nu) {
    // Widened first because the products outgrow 32 bits: no = 50, nu = 400 gives o u^3 = 3.2E9.
    const int64_t o = no, u = nu;
    return 2 * o * u + 2 * o * o * u * u + o * o * o * u + o * u * u * u + 2 * u * u * u;
}

int64_t t3wt2n_words(int no, int nu, int onepass) {
    const int64_t o = no, u = nu;
    // One o u term, as there is T1 but no Z. For no = 2, nu = 3 this gives 210 words, and 288
    // below, where a second V3 and VE are added.
    if (onepass == 0) return o * u + 2 * o * o * u * u + o * o * o * u + o * u * u * u + 2 * u * u * u;
    return o * u + 2 * o * o * u * u + 2 * o * o * o * u + 2 * o * u * u * u + 2 * u * u * u;
}

int64_t t3sqtot_words(int no, int nu) {
    const int64_t o = no, u = nu;
    // T1, then T2 and B, then one cube; no integral arrays are held.
    return o * u + 2 * o * o * u * u + u * u * u;
}

namespace {

// Z, T2, V3, VE, W, S, B, T1 from p.
template <class Pass>
void standard_driver(int no, int nu, const double* eocc, const double* evir, Pass pass) {
    const int64_t o = no, u = nu, ou = o * u, t2 = ou * ou, u3 = u * u * u;
    // Only this driver is also limited by CCINFO.nword; the others may use all that gotfm reports.
    const int64_t avail = std::min<int64_t>(CCINFO.nword, gotfm());
    // Each offset is the previous start plus that array's length, so a change of order or size
    // here must be matched in t3wt2_words, or the last array runs past the reservation.
    triples_frame("T3WT2  ", true, t3wt2_words(no, nu), avail, [&](double* p) {
        double* z = p;
        double* t2a = z + ou;
        double* v3 = t2a + t2;
        double* ve = v3 + o * o * o * u;
        double* w = ve + o * u3;
        double* s = w + u3;
        double* b = s + u3;
        double* t1 = b + t2;
        pass(no, nu, z, t2a, v3, ve, w, s, b, t1, eocc, evir);
    });
}

// T1, T2, V3m, VEm, M, S, B from p.
template <class Pass>
void moment_driver(int no, int nu, const double* eocc, const double* evir, Pass pass) {
    const int64_t o = no, u = nu, ou = o * u, t2 = ou * ou, u3 = u * u * u;
    // The plan is fixed to onepass 0, so a pass given to this driver gets a single set of V3 and
    // VE shaped arrays.
    triples_frame("T3WT2N ", false, t3wt2n_words(no, nu, 0), gotfm(), [&](double* p) {
        double* t1 = p;
        double* t2a = t1 + ou;
        double* v3m = t2a + t2;
        double* vem = v3m + o * o * o * u;
        double* m = vem + o * u3;
        double* s = m + u3;
        double* b = s + u3;
        pass(no, nu, t1, t2a, v3m, vem, m, s, b, eocc, evir);
    });
}

}  // namespace

void drt3wt2(int no, int nu, const double* eocc, const double* evir) { standard_driver(no, nu, eocc, evir, t3wt2); }

void drt3wt2q(int no, int nu, const double* eocc, const double* evir) { standard_driver(no, nu, eocc, evir, t3wt2q); }

void drt3wt2n(int no, int nu, const double* eocc, const double* evir, int onepass) {
    if (onepass == 0) {
        // The lambda supplies the trailing onepass argument, which the pass call in moment_driver
        // does not have.
        moment_driver(
            no, nu, eocc, evir,
            [](int o, int u, double* t1, double* t2, double* v3m, double* vem, double* m, double* s, double* b,
               const double* eo, const double* ev) { t3wt2n(o, u, t1, t2, v3m, vem, m, s, b, eo, ev, 0); });
        return;
    }
    const int64_t o = no, u = nu, ou = o * u, t2 = ou * ou, u3 = u * u * u, o3u = o * o * o * u;
    // Same start as the layout of moment_driver, with the bare V3 and VE appended after B; these
    // are the extra o^3 u + o u^3 words counted for a nonzero onepass.
    triples_frame("T3WT2N ", false, t3wt2n_words(no, nu, onepass), gotfm(), [&](double* p) {
        double* t1 = p;
        double* t2a = t1 + ou;
        double* v3m = t2a + t2;
        double* vem = v3m + o3u;
        double* m = vem + o * u3;
        double* w = m + u3;
        double* b = w + u3;
        double* v3 = b + t2;
        double* ve = v3 + o3u;
        t3wt2nn(no, nu, t1, t2a, v3m, vem, m, w, b, v3, ve, eocc, evir);
    });
}

void drt3wt2nq(int no, int nu, const double* eocc, const double* evir) { moment_driver(no, nu, eocc, evir, t3wt2nq); }

void drt3wt2p(int no, int nu, const double* eocc, const double* evir) { moment_driver(no, nu, eocc, evir, t3wt2p); }

void drt3sqtot(int no, int nu, const double* eocc, const double* evir) {
    const int64_t o = no, u = nu, ou = o * u, t2 = ou * ou;
    triples_frame("T3SQTOT", false, t3sqtot_words(no, nu), gotfm(), [&](double* p) {
        double* t1 = p;
        double* t2a = t1 + ou;
        double* b = t2a + t2;
        double* y = b + t2;
        t3squatot(no, nu, t1, t2a, b, y, eocc, evir);
    });
}

void drsuma(int no, int nu, const double* eocc, const double* evir, int method) {
    auto& m = CCRENO.reno;
    double d1 = 1.0, d2 = 1.0;
    if (method == 3) {
        // Both denominators stay 1 here, so c[2] equals c[0] and c[3] equals c[1].
        m[7] = m[8] = 0.0;
    } else {
        // Has to run before the sums below read CCRENO. In a check run its pass is skipped and
        // they use the values already there.
        drt3sqtot(no, nu, eocc, evir);
        d1 = 1.0 + m[1] + m[2] + m[3] + m[4] + m[5];
        d2 = d1 + m[7] + m[8];
    }
    CCENGY.denom_t = d1;
    CCENGY.denom_pt = d2;
    // Corrections are divided by the denominators, the base energy e is not. With d1 = 1.25, m[15]
    // = -0.010 contributes -0.008 to c[2].
    const double e = m[14], r1 = 1.0 / d1, r2 = 1.0 / d2;
    auto& c = CCENGY.ecor3;
    c[0] = e + m[15];
    c[1] = e + m[15] + m[16];
    c[2] = e + m[15] * r1;
    c[3] = e + (m[15] + m[16]) * r2;
    c[4] = e + m[17] * r1;
    c[5] = e + (m[17] + m[18]) * r2;
    for (size_t k = 0; k < 6; ++k) CCENGY.etot3[k] = c[k] + CCENGY.eref;
}

}  // namespace korvid
