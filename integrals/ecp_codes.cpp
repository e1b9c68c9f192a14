// Angular tables of the ECP integrals: the real spherical harmonics as monomial terms, the
// integrals of monomials against pairs of harmonics over the unit sphere, and the integer-coded
// expansion tables of the local (type-1) and projector (type-2) integrals that the set-up writes
// to dictionary records 90 to 93 and every integral pass reads back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "integrals/ecp.h"
#include "integrals/ecp_special.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// Builds the angular tables in dependent stages. ecpini expands the harmonics once, set_sizes
// fixes the dimensions and fills the sphere monomial table, and dco combines the two into the
// integrals that eccod1, eccod2 and eccod3 turn into coefficients. Tables built by eccodr can be
// written to the dictionary file and later read back into one shared object, which then becomes
// the current set. ecp_codes_for hands out that set when it is large enough and otherwise builds a
// private one.
long double lfact(int n) {
    long double r = 1;
    for (int k = 2; k <= n; ++k) r *= k;
    return r;
}

// After step q the running value is C(n - k + q, q), a whole number, so the division leaves no
// remainder: C(4, 2) goes 1, 3, 6.
double binom(int n, int k) {
    double r = 1;
    for (int q = 1; q <= k; ++q) r = r * (n - k + q) / q;
    return r;
}

// Binomial coefficients C(n, k), n = 0..6, row n from position n(n+1)/2.
struct Binco {
    // Seven rows hold 28 values; C(4, 2) is at 10 + 2 = 12. Powers up to 6 are covered, the
    // highest that a component of type 7 can have.
    double v[28];
    Binco() {
        for (int n = 0; n <= 6; ++n)
            for (int k = 0; k <= n; ++k) v[n * (n + 1) / 2 + k] = binom(n, k);
    }
    double operator()(int n, int k) const { return v[n * (n + 1) / 2 + k]; }
};
const Binco& binco() {
    static Binco b;
    return b;
}

// The square root of 4 pi. It cancels the constant Z(0, 0) = 1/sqrt(4 pi) that dco brings in when
// it is called with l1 = 0 to integrate against a single harmonic.
constexpr double kSqrfpi = 3.544907701811;

}  // namespace

// ------------------------------------------------------------------ harmonic term tables
void ecpini(EcpHarmonics& h) {
    h.ilmf.clear();
    h.ilmx.clear(), h.ilmy.clear(), h.ilmz.clear(), h.zlm.clear();
    for (int l = 0; l <= 10; ++l)
        for (int m = l; m >= -l; --m) {
            // Pushing in this loop order puts the start of (l, m) at q = l*l + l - m; for l = 1
            // the orders m = 1, 0, -1 land at 1, 2, 3.
            h.ilmf.push_back(int32_t(h.ilmx.size()));
            const int am = std::abs(m);
            // Normalisation of Z(l, m), no Condon-Shortley sign.
            const long double nrm =
                m == 0 ? std::sqrt((2.0L * l + 1) / (4 * 3.14159265358979323846264338327950288L))
                       : std::sqrt((2.0L * l + 1) / (2 * 3.14159265358979323846264338327950288L) * lfact(l - am) /
                                   lfact(l + am));
            // The am-th derivative of the Legendre polynomial P_l, highest power of z first.
            for (int k = 0; l - 2 * k - am >= 0; ++k) {
                const int pz = l - 2 * k - am;
                // For l = 2, m = 0 this gives 1.5 z^2 and -0.5. The lower powers of z are not
                // filled up with powers of r, so the terms represent the harmonic on the unit
                // sphere only.
                const long double cz = ((k % 2) ? -1.0L : 1.0L) * lfact(2 * l - 2 * k) /
                                       (std::pow(2.0L, l) * lfact(k) * lfact(l - k) * lfact(pz));
                // Re (x + iy)^am for m >= 0, Im for m < 0.
                for (int j = (m < 0 ? 1 : 0); j <= am; j += 2) {
                    // The sign is that of the power of i that goes with y^j: m = 2 gives x^2 -
                    // y^2, and m = -2 gives the single term 2xy through the binomial.
                    const long double sgn = ((j / 2) % 2) ? -1.0L : 1.0L;
                    h.ilmx.push_back(am - j);
                    h.ilmy.push_back(j);
                    h.ilmz.push_back(pz);
                    h.zlm.push_back(double(nrm * cz * sgn * binom(am, j)));
                }
            }
        }
    // The closing entry gives the last harmonic, q = 120, an end as well, so that readers can use
    // ilmf[q + 1] without a special case.
    h.ilmf.push_back(int32_t(h.ilmx.size()));
}

const EcpHarmonics& ecp_harmonics() {
    // Built on the first call and kept unchanged for the rest of the run, so the reference stays
    // valid.
    static const EcpHarmonics h = [] {
        EcpHarmonics t;
        ecpini(t);
        return t;
    }();
    return h;
}

void zfn(double* values, int lmax, const double* u, const EcpHarmonics& h) {
    // Both the power arrays below and the harmonic terms end at order 10, so a higher order has to
    // stop here before anything is indexed.
    if (lmax > 10) {
        fwrite(6, "(' ERROR: ZFN MAX LAMDA=10, YOU REQUESTED LAMDA = ',I3)", lmax);
        abrt();
    }
    double xp[11], yp[11], zp[11];
    xp[0] = yp[0] = zp[0] = 1;
    for (int k = 1; k <= std::max(lmax, 0); ++k) xp[k] = xp[k - 1] * u[0], yp[k] = yp[k - 1] * u[1], zp[k] = zp[k - 1] * u[2];
    for (int q = 0; q < (lmax + 1) * (lmax + 1); ++q) {
        double v = 0;
        for (int t = h.ilmf[q]; t < h.ilmf[q + 1]; ++t) v += h.zlm[t] * xp[h.ilmx[t]] * yp[h.ilmy[t]] * zp[h.ilmz[t]];
        values[q] = v;
    }
}

double dco(int l1, int m1, int i, int j, int k, int l2, int m2, const double* ftable, const EcpHarmonics& h) {
    const int q1 = l1 * l1 + l1 - m1, q2 = l2 * l2 + l2 - m2;
    // The table takes powers 0 to 24 in each direction, x running fastest: x^2 z is at 2 + 25 * 25
    // = 627. The summed powers of the monomial and of both harmonics must stay within that range.
    auto f = [ftable](int p, int q, int s) { return ftable[p + 25 * (q + 25 * s)]; };
    double sum = 0;
    for (int t1 = h.ilmf[q1]; t1 < h.ilmf[q1 + 1]; ++t1) {
        double inner = 0;
        for (int t2 = h.ilmf[q2]; t2 < h.ilmf[q2 + 1]; ++t2)
            inner += h.zlm[t2] * f(i + h.ilmx[t1] + h.ilmx[t2], j + h.ilmy[t1] + h.ilmy[t2], k + h.ilmz[t1] + h.ilmz[t2]);
        sum += h.zlm[t1] * inner;
    }
    return sum;
}

// ------------------------------------------------------------------ code tables
namespace {

// Type t has the t(t + 1)/2 components of degree t - 1, numbered after those of the lower types:
// type 3 covers 5 to 10.
int type_first(int t) { return (t - 1) * t * (t + 1) / 6 + 1; }  // first component of type t (1 s)
int type_last(int t) { return t * (t + 1) * (t + 2) / 6; }

}  // namespace

// Needs kmax, nder, mono and ftable from set_sizes. Each pair I >= J gets a contiguous run of
// codes, and idx1 records where the run starts and where the next one would start.
void eccod1(EcpCodes& c, int capacity) {
    const Binco& bc = binco();
    const EcpHarmonics& h = ecp_harmonics();
    const int K = c.kmax, D = c.nder;
    c.c1.clear(), c.code1.clear();
    c.idx1.assign(size_t(c.mono) * (c.mono + 1) / 2 + 2, 0);
    int32_t n = 0, previous = 0;
    for (int li = 1; li <= K; ++li) {
        // With derivatives, the top type is paired only with types up to K - D. For K = 7 and D =
        // 2 the highest order is 7 + 5 - 2 = 10, the last one the harmonic tables hold.
        const int ljmax = (D != 0 && li >= K) ? li - D : li;
        for (int I = type_first(li); I <= type_last(li); ++I) {
            const CartPow& pi = cart_powers(I);
            for (int lj = 1; lj <= ljmax; ++lj)
                for (int J = type_first(lj); J <= std::min(type_last(lj), I); ++J) {
                    const CartPow& pj = cart_powers(J);
                    for (int lam = 0; lam <= li + lj - 2; ++lam)
                        for (int mu = -lam; mu <= lam; ++mu)
                            for (int a = 0; a <= pi.lx; ++a)
                                for (int b = 0; b <= pi.ly; ++b)
                                    for (int cc = 0; cc <= pi.lz; ++cc)
                                        for (int d = 0; d <= pj.lx; ++d)
                                            for (int e = 0; e <= pj.ly; ++e)
                                                for (int f = 0; f <= pj.lz; ++f) {
                                                    const int N = a + b + cc + d + e + f;
                                                    // On the sphere a monomial of degree N contains only
                                                    // orders N, N - 2 and so on, so the other integrals
                                                    // vanish; N = 2 couples to 0 and 2.
                                                    if (N < lam || (N - lam) % 2) continue;
                                                    const double om = dco(0, 0, a + d, b + e, cc + f, lam, mu, c.ftable.data(), h);
                                                    // Integrals that vanish by symmetry may come out as
                                                    // rounding noise; dropping them keeps the code list
                                                    // short.
                                                    if (std::abs(om) < 1e-10) continue;
                                                    ++n;
                                                    if (n > capacity) {
                                                        fwrite(6, "(/,'****ECCOD1 OUT OF BOUNDS, USED ',I7,' ALLOWED ',I7)", n, capacity);
                                                        abrt();
                                                    }
                                                    const int32_t code[9] = {N, lam, mu, a, b, cc, d, e, f};
                                                    c.code1.insert(c.code1.end(), code, code + 9);
                                                    // The binomials come from expanding each Cartesian
                                                    // power about a shifted origin. The leftover powers,
                                                    // such as lx - a, are not part of the coefficient.
                                                    c.c1.push_back(bc(pi.lx, a) * bc(pi.ly, b) * bc(pi.lz, cc) * bc(pj.lx, d) *
                                                                   bc(pj.ly, e) * bc(pj.lz, f) * om * kSqrfpi);
                                                }
                    const int64_t p = int64_t(I) * (I - 1) / 2 + J;
                    c.idx1[p] = previous + 1;
                    // The end is written at once because the next position may belong to a pair
                    // that the derivative limit leaves out. When the next pair is formed, it
                    // stores the same value again as its start.
                    c.idx1[p + 1] = n + 1;
                    previous = n;
                }
        }
    }
}

// Like eccod1, but for one component against one projector harmonic (l, m), which stays inside the
// integral, so no sqrt(4 pi) is needed. No parity test precedes the integral; vanishing ones are
// removed by the threshold alone.
void eccod2(EcpCodes& c, int capacity) {
    const Binco& bc = binco();
    const EcpHarmonics& h = ecp_harmonics();
    const int K = c.kmax, M = c.mono;
    c.c2.clear(), c.code2.clear();
    c.idx2.assign(size_t(M) * c.lmaxmx * c.lmaxmx + 2, 0);
    int32_t n = 0, previous = 0;
    for (int l = 0; l < c.lmaxmx; ++l)
        for (int m = l; m >= -l; --m)
            for (int li = 1; li <= K; ++li)
                for (int I = type_first(li); I <= type_last(li); ++I) {
                    const CartPow& p = cart_powers(I);
                    for (int lam = 0; lam <= l + li - 1; ++lam)
                        for (int mu = -lam; mu <= lam; ++mu)
                            for (int a = 0; a <= p.lx; ++a)
                                for (int b = 0; b <= p.ly; ++b)
                                    for (int cc = 0; cc <= p.lz; ++cc) {
                                        const double v = dco(l, m, a, b, cc, lam, mu, c.ftable.data(), h);
                                        if (std::abs(v) < 1e-10) continue;
                                        ++n;
                                        if (n > capacity) {
                                            fwrite(6, "(/,'****ECCOD2 OUT OF BOUNDS, USED ',I6,' ALLOWED ',I5)", n, capacity);
                                            abrt();
                                        }
                                        // The order differs from the type-1 codes: lambda comes
                                        // before the total power here.
                                        const int32_t code[6] = {lam, a + b + cc, mu, a, b, cc};
                                        c.code2.insert(c.code2.end(), code, code + 6);
                                        c.c2.push_back(bc(p.lx, a) * bc(p.ly, b) * bc(p.lz, cc) * v);
                                    }
                    // The loops run in the order of this index, so the runs follow one another
                    // without gaps. With M = 10, the entry l = 1, m = 0, I = 5 is at 2 * 10 + 5 =
                    // 25. The stride is the mono of this table, so readers must use the same
                    // value.
                    const int64_t q = int64_t(l * (l + 1) - m) * M + I;
                    c.idx2[q] = previous + 1;
                    c.idx2[q + 1] = n + 1;
                    previous = n;
                }
}

void eccod3(EcpCodes& c) {
    const EcpHarmonics& h = ecp_harmonics();
    const int M = c.mono;
    c.dcoef4.assign(size_t(M) * c.lmaxmx * c.lmaxmx, 0.0);
    for (int l = 0; l < c.lmaxmx; ++l)
        for (int m = l; m >= -l; --m)
            for (int I = 1; I <= M; ++I) {
                const CartPow& p = cart_powers(I);
                const int64_t at = int64_t(l * l + l - m) * M + (I - 1);
                if (at >= int64_t(c.dcoef4.size())) {
                    fwrite(6, "(1X,'DCOEF4 OUT OF BOUNDS IN ECCOD3 ',I10)", int(at + 1));
                    abrt();
                }
                // The integral of the bare monomial times Z(l, m) over the sphere; the constant
                // removes the Z(0, 0) in the first place of dco.
                c.dcoef4[size_t(at)] = dco(0, 0, p.lx, p.ly, p.lz, l, m, c.ftable.data(), h) * kSqrfpi;
            }
}

namespace {

// The limit counts codes, not integers. Ranges above 7 share the last entry, and eccod1 stops the
// run when a list outgrows its limit.
int capacity1(int k) {
    static const int cap[] = {8520, 8520, 8520, 8520, 8520, 71660, 280000, 892584};
    return cap[std::min(k, 7)];
}
int capacity2(int k) {
    static const int cap[] = {3424, 3424, 3424, 3424, 3424, 10555, 28940, 60382};
    return cap[std::min(k, 7)];
}

// Has to run before any of the eccod routines, which read these sizes and integrate through
// ftable. kmax = 5 gives mono = 35, the components from s to g; 15625 is 25^3.
void set_sizes(EcpCodes& c, int kmax, int lmaxmx, int nder) {
    c.kmax = kmax, c.lmaxmx = lmaxmx, c.nder = nder;
    c.mono = kmax * (kmax + 1) * (kmax + 2) / 6;
    c.ftable.assign(15625, 0.0);
    ftab(c.ftable.data(), kmax - 1);
}

EcpCodes& loaded() {
    // One object serves every read, so a later ecp_read_codes replaces the contents seen through
    // references returned earlier.
    static EcpCodes c;
    return c;
}

// Two 32-bit integers per 8-byte word.
std::vector<double> pack(const std::vector<int32_t>& a, size_t na, const std::vector<int32_t>& b, size_t nb) {
    // Each list starts on a word boundary, an odd one being padded with a zero. For na = 3 and nb
    // = 4 the second list starts at integer 4 and the result has four words.
    const size_t wa = (na + 1) / 2, wb = (nb + 1) / 2;
    std::vector<int32_t> tmp(2 * (wa + wb), 0);
    std::copy(a.begin(), a.begin() + na, tmp.begin());
    std::copy(b.begin(), b.begin() + nb, tmp.begin() + 2 * wa);
    std::vector<double> w(wa + wb);
    // The doubles only carry bit patterns, so they must be copied as they are and never used as
    // numbers.
    std::memcpy(w.data(), tmp.data(), sizeof(double) * w.size());
    return w;
}

void unpack(const std::vector<double>& w, size_t na, std::vector<int32_t>& a, size_t nb, std::vector<int32_t>& b) {
    // na has to be the length given to pack, since it alone fixes where the second list begins.
    const size_t wa = (na + 1) / 2;
    std::vector<int32_t> tmp(2 * w.size());
    std::memcpy(tmp.data(), w.data(), sizeof(double) * w.size());
    a.assign(tmp.begin(), tmp.begin() + na);
    b.assign(tmp.begin() + 2 * wa, tmp.begin() + 2 * wa + nb);
}

}  // namespace

void eccodr(EcpCodes& c, int kmax, int lmaxmx, int nder) {
    double t0 = 0, t1 = 0;
    tsecnd(t0);
    // Sizes come first because the three builders below depend on them. The result is neither
    // written to file nor made current here.
    set_sizes(c, kmax, lmaxmx, nder);
    eccod1(c, capacity1(kmax));
    eccod2(c, capacity2(kmax));
    eccod3(c);
    tsecnd(t1);
    if (PAR.maswrk) fwrite(6, "(10X,'ECP ANGULAR INTS......... ',F8.2,' SECONDS')", t1 - t0);
}

void ecp_write_codes(const EcpCodes& c) {
    // The lengths come from ECPDIM and not from the vectors, so its counts must already describe
    // the tables in c.
    const EcpDim& d = ECPDIM;
    int32_t* dir = IOFILE.dir();
    // Index entries 1..P of the 1-based index vectors.
    const std::vector<int32_t> i1(c.idx1.begin() + 1, c.idx1.begin() + 1 + d.lptr1);
    const std::vector<int32_t> i2(c.idx2.begin() + 1, c.idx2.begin() + 1 + d.lptr2);
    dawrit(IOFILE.idaf, dir, c.c1.data(), d.ncode1, 90, 0);
    const std::vector<double> r91 = pack(i1, i1.size(), c.code1, size_t(9) * d.ncode1);
    dawrit(IOFILE.idaf, dir, r91.data(), int64_t(r91.size()), 91, 1);
    dawrit(IOFILE.idaf, dir, c.c2.data(), d.ncode2, 92, 0);
    const std::vector<double> r93 = pack(i2, i2.size(), c.code2, size_t(6) * d.ncode2);
    dawrit(IOFILE.idaf, dir, r93.data(), int64_t(r93.size()), 93, 1);
}

const EcpCodes& ecp_read_codes() {
    const EcpDim& d = ECPDIM;
    EcpCodes& c = loaded();
    // Also refills ftable, which is not stored in the records and is needed by eccod3 further
    // down.
    set_sizes(c, d.kmax, d.lmaxmx, d.nder);
    int32_t* dir = IOFILE.dir();
    c.c1.assign(size_t(d.ncode1), 0.0);
    daread(IOFILE.idaf, dir, c.c1.data(), d.ncode1, 90, 0);
    // The length must repeat the rounding done by pack, each list being rounded up to whole words
    // by itself.
    std::vector<double> r91((size_t(d.lptr1) + 1) / 2 + (size_t(9) * d.ncode1 + 1) / 2);
    daread(IOFILE.idaf, dir, r91.data(), int64_t(r91.size()), 91, 1);
    std::vector<int32_t> i1;
    unpack(r91, size_t(d.lptr1), i1, size_t(9) * d.ncode1, c.code1);
    // Puts back the unused entry 0 that was left off on writing, so that the positions are 1-based
    // again.
    c.idx1.assign(1, 0);
    c.idx1.insert(c.idx1.end(), i1.begin(), i1.end());
    c.c2.assign(size_t(d.ncode2), 0.0);
    daread(IOFILE.idaf, dir, c.c2.data(), d.ncode2, 92, 0);
    // Six integers per code always fill three whole words, so the second part needs no rounding.
    std::vector<double> r93((size_t(d.lptr2) + 1) / 2 + size_t(3) * d.ncode2);
    daread(IOFILE.idaf, dir, r93.data(), int64_t(r93.size()), 93, 1);
    std::vector<int32_t> i2;
    unpack(r93, size_t(d.lptr2), i2, size_t(6) * d.ncode2, c.code2);
    c.idx2.assign(1, 0);
    c.idx2.insert(c.idx2.end(), i2.begin(), i2.end());
    // The projection table is not in the records either; it is rebuilt from the sizes and ftable.
    eccod3(c);
    ecp_use_codes(&c);
    return c;
}

namespace {
// Not owned: the tables it points to must outlive their use as the current set. Null sends
// ecp_codes_for to its own tables.
const EcpCodes* g_current = nullptr;
}

void ecp_use_codes(const EcpCodes* c) { g_current = c; }

const EcpCodes& ecp_codes_for(int kneed, int lmaxneed) {
    // As the set-up sizes them: the angular range covers the potentials too, so that the sphere
    // table holds every power the projector tables need.
    kneed = std::max(kneed, lmaxneed);
    // Larger tables serve smaller requests, but idx2 must then be addressed with the mono of the
    // returned tables and not with one worked out from kneed.
    if (g_current && g_current->kmax >= kneed && g_current->lmaxmx >= lmaxneed) return *g_current;
    // Programs that form ECP blocks without the set-up (unit tests) get tables built here.
    static EcpCodes own;
    // The private tables only grow. A rebuild works in place, so pointers into their vectors from
    // an earlier call do not survive it.
    if (own.kmax < kneed || own.lmaxmx < lmaxneed) {
        // The top type pairs only with types whose harmonics stay within order 10, as the
        // derivative order limits them in a run (a raised i shell meets shells up to g).
        const int k = std::max(kneed, own.kmax);
        // k = 7 gives derivative order 2, which limits type 7 to partners up to type 5; k = 6 or
        // less gives 0 and no limit.
        set_sizes(own, k, std::max(lmaxneed, own.lmaxmx), std::max(0, 2 * k - 12));
        // The limit is set far above the built-in capacities, because these tables are not bound
        // by them.
        eccod1(own, 1 << 30);
        eccod2(own, 1 << 30);
        eccod3(own);
    }
    return own;
}

}  // namespace korvid
