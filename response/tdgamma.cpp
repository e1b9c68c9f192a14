// The second hyperpolarisabilities gamma of third-harmonic generation, dc-EFISH, IDRI, the optical
// Kerr effect and the static field, assembled from the stored first- and second-order TDHF
// responses with no third-order iteration, with their orientational averages.
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/tdhf.h"
#include "core/run.h"
#include "response/tdhf_internal.h"

namespace korvid {

namespace {

// One term of a component: the single index s (0 b, 1 c, 2 d) with its first-order pass (-1: the
// response at -w built from pass 1), and the pair of the other two in its second-order pass.
struct Term {
    int s, ms, pair_pass;
};

// Each instance drives assemble() and component(). The three terms let b, c and d each take a turn
// as the single index. The letters of components, taken four at a time, run parallel to weights,
// so the two must agree in count and order, and at most 15 components fit a row of TDRES.gamma.
struct Process {
    int which;       // slot of TDRES.gamma
    int first_pass;  // first-order pass of the first index a
    Term terms[3];
    const char* components;  // four letters per component
    const int* weights;
    double factor;
    const char *header, *line, *average, *closing;
    bool closing_formatted;  // else list-directed
};

// All matrices are n x n, column-major, and refilled for each component. r only holds a stored
// record between its read and its transposition.
struct Work {
    int n = 0, o = 0;
    int64_t nn = 0;
    std::vector<double> r, t, ubar, f1, u1, f2, w, e2, u2;
    explicit Work(int nbf, int nocc)
        : n(nbf),
          o(nocc),
          nn(int64_t(nbf) * nbf),
          r(size_t(nn)),
          t(size_t(nn)),
          ubar(size_t(nn)),
          f1(size_t(nn)),
          u1(size_t(nn)),
          f2(size_t(nn)),
          w(size_t(nn)),
          e2(size_t(nn)),
          u2(size_t(nn)) {}
};

int dir_of(char c) { return c == 'X' ? 1 : c == 'Y' ? 2 : 3; }

// Twice the trace of A B C, with the outer index over the o occupied orbitals and both inner sums
// over all n.
double so(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c, const Work& k) {
    return trsub(a.data(), b.data(), c.data(), k.o, k.n, k.n);
}
// The reverse ranges: the outer index covers all n, while both indices of the middle matrix stay
// occupied, so B enters only through its occupied block.
double soo(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c, const Work& k) {
    return trsub(a.data(), b.data(), c.data(), k.n, k.o, k.n);
}

// The kernel of one term, in the order of its twelve traces.
double kernel(const Work& k) {
    // The middle factor is Fock-like in every trace: F1, then F2 or E2, then T. Each so() trace
    // has a soo() partner of opposite sign that takes off the occupied block; in the second group
    // that block comes from E2, not F2. The U2 and W halves of a pair carry opposite signs.
    double s = 0.0;
    s += so(k.ubar, k.f1, k.u2, k);
    s -= so(k.w, k.f1, k.ubar, k);
    s -= soo(k.ubar, k.f1, k.u2, k);
    s += soo(k.w, k.f1, k.ubar, k);
    s += so(k.ubar, k.f2, k.u1, k);
    s += so(k.u1, k.f2, k.ubar, k);
    s -= soo(k.ubar, k.e2, k.u1, k);
    s -= soo(k.u1, k.e2, k.ubar, k);
    s += so(k.u1, k.t, k.u2, k);
    s -= so(k.w, k.t, k.u1, k);
    s -= soo(k.u1, k.t, k.u2, k);
    s += soo(k.w, k.t, k.u1, k);
    return s;
}

// Passes 0 and 1 store six unordered pairs, passes 2 and 3 nine ordered ones because their two
// frequencies differ. The pair (Y,X) is number 2 in pass 1 but 3*(2-1)+1 = 4 in pass 3, where
// (X,Y) is 2.
int pair_of(int pass, int x, int y) { return pass <= 1 ? pair6(x, y) : 3 * (x - 1) + y; }

double component(Work& k, const Process& p, const int idx[4]) {
    const int a = idx[0];
    // Index a enters at minus its stored frequency: F(-w) is the transpose of F(w), and U(-w) is
    // minus the transpose of U(w). Neither matrix depends on the term, so one read serves all
    // three.
    tdread(k.r.data(), k.nn, rec_f(p.first_pass, a));
    trspou(k.t.data(), k.r.data(), k.n, 2, 1.0);
    tdread(k.r.data(), k.nn, rec_u(p.first_pass, a));
    trspou(k.ubar.data(), k.r.data(), k.n, 2, -1.0);
    double g = 0.0;
    for (const Term& term : p.terms) {
        const int s = idx[1 + term.s];
        // The remaining indices keep the order b, c, d, on which the ordered pair passes depend.
        int rest[2], nr = 0;
        for (int q = 0; q < 3; ++q)
            if (q != term.s) rest[nr++] = idx[1 + q];
        if (term.ms < 0) {
            tdread(k.r.data(), k.nn, rec_u(1, s));
            trspou(k.u1.data(), k.r.data(), k.n, 2, -1.0);
            tdread(k.r.data(), k.nn, rec_f(1, s));
            trspou(k.f1.data(), k.r.data(), k.n, 2, 1.0);
        } else {
            tdread(k.u1.data(), k.nn, rec_u(term.ms, s));
            tdread(k.f1.data(), k.nn, rec_f(term.ms, s));
        }
        const int mp = term.pair_pass, pr = pair_of(mp, rest[0], rest[1]);
        tdread(k.u2.data(), k.nn, rec_u2(mp, pr));
        tdread(k.f2.data(), k.nn, rec_f2(mp, pr));
        if (TDHFP.inig == 2) {
            // The continuum form stores W transposed.
            tdread(k.e2.data(), k.nn, rec_w2(mp, pr));
            trspou(k.w.data(), k.e2.data(), k.n, 2, 1.0);
        } else {
            tdread(k.w.data(), k.nn, rec_w2(mp, pr));
        }
        // E2 must be read after W, since the continuum branch borrows this matrix to hold W before
        // its transposition.
        tdread(k.e2.data(), k.nn, rec_e2(mp, pr));
        g += kernel(k);
    }
    return g;
}

// Every process reads the records and forms the sums; only the master prints.
void assemble(int n, const Process& p) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    Work k(n, TDHFP.nocc);
    if (master) {
        // The static header has no field for a frequency.
        if (p.which == 4)
            fwrite(iw, p.header);
        else
            fwrite(iw, p.header, TDHFP.freq);
    }
    double sum = 0.0;
    const std::string comps = p.components;
    const int nc = int(comps.size() / 4);
    for (int c = 0; c < nc; ++c) {
        int idx[4];
        for (int q = 0; q < 4; ++q) idx[q] = dir_of(comps[size_t(4 * c + q)]);
        const double g = component(k, p, idx);
        TDRES.gamma[p.which][c] = g;
        if (master)
            fwrite(iw, p.line, comps.substr(size_t(4 * c), 1), comps.substr(size_t(4 * c + 1), 1),
                   comps.substr(size_t(4 * c + 2), 1), comps.substr(size_t(4 * c + 3), 1), g);
        sum += p.weights[c] * g;
    }
    const double average = sum * p.factor;
    TDRES.gamma_avg[p.which] = average;
    if (master) {
        fwrite(iw, p.average, average);
        if (p.closing_formatted)
            fwrite(iw, p.closing);
        else
            lwrite(iw, p.closing);
    }
    timit(1);
}

constexpr int kOnes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr int kThreeTwoOne[15] = {3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1};
constexpr int kStatic[6] = {1, 1, 1, 2, 2, 2};
constexpr double kFifteenth = 1.0 / 15.0;
const char* const kLine = "('   GAMMA ',A1,A1,A1,A1,' = ',F16.4)";
const char* const kAverage = "(/,'   AVERAGE GAMMA VALUE = ',F16.4,' A.U.',/)";

}  // namespace

// The three fields share one frequency, so XXYY, XYXY and XYYX are equal and only the first is
// computed. One fifteenth of the sum over the three kinds then becomes one fifth of these nine
// values.
void ngamthg(int n) {
    const Process p = {0,
                       3,
                       {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}},
                       "XXXXYYYYZZZZXXYYXXZZYYXXYYZZZZXXZZYY",
                       kOnes,
                       0.2,
                       "(/,1X,70('*'),/,' GAMMA (THIRD HARMONIC GENERATION): G(-3W;W,W,W)',' FOR W = ',F10.5,' A.U.',/,"
                       "1X,70('*'),/)",
                       kLine,
                       kAverage,
                       "....DONE WITH THG 2ND HYPERPOLARIZABILITY....",
                       false};
    assemble(n, p);
}

// Index b takes the static pass, c and d pass 1. XYXY therefore equals XYYX and counts twice, XXYY
// once, and XXXX, which belongs to all three kinds, three times. The pairs (b,d) and (b,c) put the
// static direction first, as pass 2 numbers them.
void ngefish(int n) {
    const Process p = {1,
                       2,
                       {{0, 0, 1}, {1, 1, 2}, {2, 1, 2}},
                       "XXXXYYYYZZZZXYXYXZXZYXYXYZYZZXZXZYZYXXYYXXZZYYXXYYZZZZXXZZYY",
                       kThreeTwoOne,
                       kFifteenth,
                       "(/,1X,70('*'),/,1X,'GAMMA (DC-EFISHG): G(-2W;W,W,0)',' FOR W = ',F10.5,' A.U.',/,1X,70('*'),/)",
                       kLine,
                       kAverage,
                       "(1X,'....DONE WITH DC-EFISHG 2ND HYPERPOLARIZABILITY....')",
                       true};
    assemble(n, p);
}

// b and c are at w and d at -w, so XXYY stands for XYXY too and weighs 2, XYYX 1. The mixed pairs
// keep d last for pass 3, while (b,c) has equal frequencies and comes from pass 1.
void ngidri(int n) {
    const Process p = {2,
                       1,
                       {{0, 1, 3}, {1, 1, 3}, {2, -1, 1}},
                       "XXXXYYYYZZZZXXYYXXZZYYXXYYZZZZXXZZYYXYYXXZZXYXXYYZZYZXXZZYYZ",
                       kThreeTwoOne,
                       kFifteenth,
                       "(/,' ',70('*'),/,' GAMMA (IDRI): G(-W;W,W,-W)',' FOR W =',F10.5,' A.U.',/,' ',70('*'),/)",
                       "('    GAMMA ',A1,A1,A1,A1,' = ',F16.4)",
                       "(/,'    AVERAGE GAMMA VALUE = ',F16.4,' A.U.',/)",
                       "....DONE WITH IDRI 2ND HYPERPOLARIZABILITY....",
                       false};
    assemble(n, p);
}

// b and c are static and d uses pass 1, which gives the same equalities and weights as IDRI. With
// d as the single index, the pair (b,c) is wholly static and comes from pass 0.
void ngoke(int n) {
    const Process p = {3,
                       1,
                       {{0, 0, 2}, {1, 0, 2}, {2, 1, 0}},
                       "XXXXYYYYZZZZXXYYXXZZYYXXYYZZZZXXZZYYXYYXXZZXYXXYYZZYZXXZZYYZ",
                       kThreeTwoOne,
                       kFifteenth,
                       "(/,' ',70('*'),/,' GAMMA (OKE): G(0;W,-W,0) FOR W = ',F10.5,' A.U.',/,' ',70('*'),/)",
                       kLine,
                       "(/,'    AVERAGE GAMMA VALUE  = ',F16.4,' A.U.',/)",
                       "....DONE WITH OKE 2ND HYPERPOLARIZABILITY....",
                       false};
    assemble(n, p);
}

// With no frequency all four indices permute, so XXYY also stands for YYXX and weighs 2. Diagonal
// values of 3 and mixed values of 1 would average to 0.2*(9+6) = 3.
void ngstat(int n) {
    const Process p = {4,
                       0,
                       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                       "XXXXYYYYZZZZXXYYXXZZYYZZ",
                       kStatic,
                       0.2,
                       "(/,' ',70('*'),/,' GAMMA (STATIC): G(0;0,0,0)',/,' ',70('*'),/)",
                       kLine,
                       kAverage,
                       "....DONE WITH STATIC 2ND HYPERPOLARIZABILITY....",
                       false};
    assemble(n, p);
}

}  // namespace korvid
