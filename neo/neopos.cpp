// Positron runs (POSNEO, POSPRP): the electron-positron four-centre overlap integrals
// (mu nu|lambda sigma) = Int mu nu lambda sigma dr (file DFTINTS), and from them and the
// electron-positron Coulomb integrals the Hartree-Fock and MP2 annihilation rates and lifetimes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "neo/neo_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Powers of x, y, z of the Cartesian components 1..35 and their normalisation factors.
constexpr int kPow[36][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                             {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                             {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4},
                             {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3}, {0, 1, 3}, {2, 2, 0}, {2, 0, 2},
                             {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
// The axis-pure components (xx, xxx, xxxx) and all s and p components take 1; a mixed component is
// scaled up from them: sqrt 3 for xy, sqrt 5 for xxy, sqrt 15 for xyz, sqrt 7 for xxxy, sqrt(35/3)
// for xxyy and sqrt 35 for xxyz. The index ranges follow the row order of kPow, so the two must
// change together.
double component_factor(int c) {
    if (c >= 8 && c <= 10) return 1.73205080756888;
    if (c >= 14 && c <= 19) return 2.23606797749979;
    if (c == 20) return 3.872983346207417;
    if (c >= 24 && c <= 29) return 2.64575131106459;
    if (c >= 30 && c <= 32) return 3.415650255319866;
    if (c >= 33 && c <= 35) return 5.916079783099616;
    return 1.0;
}

// Gauss-Hermite nodes and weights of order n (weight exp(-t^2)), from the Jacobi matrix.
const std::vector<std::array<double, 2>>& hermite_rule(int n) {
    // Each order is diagonalised on its first use and kept. The outer vector is never resized, so
    // the references handed out stay valid; n must be from 1 to 63.
    static std::vector<std::vector<std::array<double, 2>>> rules(64);
    std::vector<std::array<double, 2>>& r = rules[size_t(n)];
    if (!r.empty()) return r;
    std::vector<double> a(size_t(n) * n, 0.0), w(static_cast<size_t>(n));
    // The weight is even in t, so the diagonal stays zero and only the off-diagonal elements
    // sqrt(i / 2) are set.
    for (int i = 1; i < n; ++i) a[size_t(i - 1) + size_t(n) * i] = a[size_t(i) + size_t(n) * (i - 1)] = std::sqrt(i / 2.0);
    int info = 0, lwork = -1;
    double q = 0;
    // With lwork = -1 LAPACK only reports the best workspace size, in q; the matrix is
    // diagonalised by the second call.
    dsyev_("V", "U", &n, a.data(), &n, w.data(), &q, &lwork, &info);
    lwork = std::max(1, int(q));
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    if (info != 0) abrt();
    // The eigenvalues are the nodes, and a weight is the integral of exp(-t^2), sqrt(pi), times
    // the squared first component of its eigenvector (row 0 of column i). For n = 2 the nodes are
    // -0.7071 and 0.7071, each with weight sqrt(pi) / 2.
    for (int i = 0; i < n; ++i) r.push_back({w[size_t(i)], std::sqrt(M_PI) * a[size_t(n) * i] * a[size_t(n) * i]});
    return r;
}

}  // namespace

// One Cartesian direction of the integral over four Gaussians with centres x, powers e and
// exponents alpha. Their product is a single Gaussian of exponent p about the weighted centre px,
// times the constant exp(-k), so only a polynomial is left for the quadrature. The exponents must
// sum to more than zero.
double four_centre_overlap_1d(const double* x, const int* e, const double* alpha) {
    const double p = alpha[0] + alpha[1] + alpha[2] + alpha[3];
    double px = 0, k = 0;
    for (int m = 0; m < 4; ++m) px += alpha[m] * x[m];
    px /= p;
    for (int m = 0; m < 4; ++m) k += alpha[m] * (x[m] - px) * (x[m] - px);
    const int deg = e[0] + e[1] + e[2] + e[3];
    // An n-point rule is exact up to degree 2n - 1, so deg / 2 + 1 points integrate the polynomial
    // exactly: degree 4 and degree 5 both take 3 points.
    const auto& rule = hermite_rule(deg / 2 + 1);
    const double s = 1.0 / std::sqrt(p);
    double sum = 0;
    for (const auto& [t, w] : rule) {
        // The substitution x = px + t / sqrt(p) turns the Gaussian into exp(-t^2); its dx gives
        // the factor s in the result.
        const double xx = px + t * s;
        double f = 1.0;
        for (int m = 0; m < 4; ++m)
            for (int q = 0; q < e[m]; ++q) f *= xx - x[m];
        sum += w * f;
    }
    return std::exp(-k) * s * sum;
}

// Fills block with the contracted integrals of one shell quartet, the component of sh[3] fastest
// and that of sh[0] slowest. The caller provides room for the product of the four component
// counts; old contents are cleared because the primitives are added up.
void four_centre_block(const int sh[4], double* block) {
    int n[4], c0[4];
    for (int m = 0; m < 4; ++m) {
        c0[m] = NSHEL.kmin[sh[m]];
        n[m] = NSHEL.kmax[sh[m]] - NSHEL.kmin[sh[m]] + 1;
    }
    const int64_t total = int64_t(n[0]) * n[1] * n[2] * n[3];
    std::fill(block, block + total, 0.0);
    // 2.30258 is ln 10, so a primitive pair is dropped once its Gaussian product factor falls
    // below 10^-itol; itol = 20 gives an exponent limit of about 46.
    const double tol = OUTPUT.itol * 2.30258;
    double cen[4][3];
    for (int m = 0; m < 4; ++m)
        for (int x = 0; x < 3; ++x) cen[m][x] = INFOA.c[NSHEL.katom[sh[m]]][x];
    auto r2 = [&](int a, int b) {
        double s = 0;
        for (int x = 0; x < 3; ++x) s += (cen[a][x] - cen[b][x]) * (cen[a][x] - cen[b][x]);
        return s;
    };
    // Only the distances within the two pairs are used for screening. The separation between the
    // pairs still enters the integral, through k in four_centre_overlap_1d.
    const double r01 = r2(0, 1), r23 = r2(2, 3);
    for (int pa = NSHEL.kstart[sh[0]]; pa < NSHEL.kstart[sh[0]] + NSHEL.kng[sh[0]]; ++pa)
        for (int pb = NSHEL.kstart[sh[1]]; pb < NSHEL.kstart[sh[1]] + NSHEL.kng[sh[1]]; ++pb) {
            const double aa = NSHEL.ex[pa], ab = NSHEL.ex[pb];
            // The full exponent k of the four Gaussians is at least that of any two of them, so a
            // pair beyond the limit cannot belong to a larger integral. Testing here saves the
            // whole loop over the second pair.
            if (aa * ab * r01 / (aa + ab) > tol) continue;
            for (int pc = NSHEL.kstart[sh[2]]; pc < NSHEL.kstart[sh[2]] + NSHEL.kng[sh[2]]; ++pc)
                for (int pd = NSHEL.kstart[sh[3]]; pd < NSHEL.kstart[sh[3]] + NSHEL.kng[sh[3]]; ++pd) {
                    const double ac = NSHEL.ex[pc], ad = NSHEL.ex[pd];
                    if (ac * ad * r23 / (ac + ad) > tol) continue;
                    const double al[4] = {aa, ab, ac, ad};
                    const int prim[4] = {pa, pb, pc, pd};
                    int64_t w = 0;
                    // w advances in the innermost loop header, so a component skipped by continue
                    // still keeps its place in the block.
                    for (int i = 0; i < n[0]; ++i)
                        for (int j = 0; j < n[1]; ++j)
                            for (int k = 0; k < n[2]; ++k)
                                for (int l = 0; l < n[3]; ++l, ++w) {
                                    const int comp[4] = {c0[0] + i, c0[1] + j, c0[2] + k, c0[3] + l};
                                    double coef = 1.0;
                                    for (int m = 0; m < 4; ++m)
                                        coef *= component_coef(comp[m], prim[m]) * component_factor(comp[m]);
                                    if (coef == 0.0) continue;
                                    double v = coef;
                                    // The integral separates into x, y and z factors; an exact
                                    // zero in one of them ends the product early.
                                    for (int x = 0; x < 3 && v != 0.0; ++x) {
                                        const double xs[4] = {cen[0][x], cen[1][x], cen[2][x], cen[3][x]};
                                        const int es[4] = {kPow[comp[0]][x], kPow[comp[1]][x], kPow[comp[2]][x],
                                                           kPow[comp[3]][x]};
                                        v *= four_centre_overlap_1d(xs, es, al);
                                    }
                                    block[w] += v;
                                }
                }
        }
}

namespace {

// State shared by the writer and the reader of DFTINTS: the label size chosen in neodftint must be
// the one used to unpack, and open tells the reader whether there is a file at all.
struct PosFile {
    bool open = false;
    int labsiz = 1;
};
PosFile& dftints() {
    static PosFile f;
    return f;
}
constexpr int kDftUnit = 21;

// Every process keeps and reads its own file.
struct OwnDisk {
    // The member initialiser runs before the constructor body, so the caller's setting is saved
    // before it is overwritten; the destructor puts it back on every way out of the scope.
    int32_t dsk = PAR.dskwrk;
    OwnDisk() { PAR.dskwrk = 1; }
    ~OwnDisk() { PAR.dskwrk = dsk; }
};

}  // namespace

// Writes the overlaps above the cutoff, once per unordered pair: electronic shells 1 to nshell for
// the first pair, positron shells nshell + 1 to nshtot for the second. It has to run before
// neo_positron_sums, which reads the list back. A CHECK run returns before touching the file.
void neodftint() {
    const int iw = IOFILE.iw;
    const bool prt = master() && OUTPUT.nprint != -5;
    if (prt) fwrite(iw, "(/,10X,45('-'),/,10X,'ELECTRON-POSITRON OVERLAP INTEGRAL EVALUATION',/,10X,45('-'))");
    if (RUNOPT.exetyp == "CHECK") {
        if (master()) fwrite(iw, "(1X,'..... END OF electron-positron overlap INTEGRALS.....')");
        return;
    }
    double t0 = 0, t1 = 0;
    tsecnd(t0);
    if (prt) fwrite(iw, "(1X,'COMPUTING FOUR CENTER OVERLAP INTEGRALS (IJKL)')");
    OwnDisk own;
    PosFile& f = dftints();
    // The unit is opened once per process; later calls rewind it and write the list anew.
    if (!f.open) {
        seqopn(kDftUnit, "DFTINTS", "UNKNOWN", false, "UNFORMATTED");
        f.open = true;
    }
    seqrew(kDftUnit);
    // The labels carry electronic and positron function numbers: their size follows the larger
    // of the two counts, as in the other NEO integral files.
    f.labsiz = std::max(INFOA.num, NUCMOI.nnucbf) > 255 || PCKLAB.labsiz == 2 ? 2 : 1;
    // At least one integral per record, so the buffers are never empty and the test for a full
    // buffer can be met.
    const int64_t nintmx = std::max<int32_t>(INTFIL.nintmx, 1);
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(nintmx * f.labsiz));
    // nrec starts at 1 to count the closing record, which is written even when it holds no
    // integrals.
    int64_t pos = 0, nrec = 1, total = 0;
    const double cutint = std::pow(10.0, -double(OUTPUT.icut));
    const int nsh = NSHEL.nshell, ntot = NEOSHL.nshtot;
    // 50625 = 15^4, the size of a quartet of four g shells with 15 Cartesian components each.
    std::vector<double> block(50625);
    const bool par = PAR.goparr();
    // Quartets are dealt out in turn by a count that each process keeps for itself, offset by its
    // rank, so all must walk the loops in the same order. With four processes, rank 0 takes
    // quartets 1, 5, 9 and rank 1 takes 4, 8, 12.
    int64_t counter = PAR.me - 1;
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj)
            for (int kk = nsh + 1; kk <= ntot; ++kk)
                for (int ll = nsh + 1; ll <= kk; ++ll) {
                    if (par && ++counter % PAR.nproc != 0) continue;
                    const int sh[4] = {ii, jj, kk, ll};
                    four_centre_block(sh, block.data());
                    const int n[4] = {NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1,
                                      NSHEL.kmax[kk] - NSHEL.kmin[kk] + 1, NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1};
                    int64_t w = 0;
                    for (int a = 0; a < n[0]; ++a)
                        for (int b = 0; b < n[1]; ++b)
                            for (int c = 0; c < n[2]; ++c)
                                for (int d = 0; d < n[3]; ++d, ++w) {
                                    const int i = NSHEL.kloc[ii] + a, j = NSHEL.kloc[jj] + b;
                                    const int k = NSHEL.kloc[kk] + c, l = NSHEL.kloc[ll] + d;
                                    // A block of a shell with itself holds both (ij) and (ji);
                                    // only i >= j and k >= l are kept, so two equal p shells give
                                    // 6 pairs instead of 9. The reader restores the other order.
                                    if (j > i || l > k) continue;
                                    const double x = block[size_t(w)];
                                    if (std::fabs(x) < cutint) continue;
                                    buf[size_t(pos)] = x;
                                    pack_label(ix.data(), pos, f.labsiz, i, j, k, l);
                                    ++total;
                                    // A full buffer goes out with a positive count, which tells
                                    // the reader that more records follow.
                                    if (++pos == nintmx) {
                                        pwrt(kDftUnit, buf.data(), ix.data(), int32_t(nintmx), nintmx, nintmx * f.labsiz);
                                        ++nrec;
                                        pos = 0;
                                    }
                                }
                }
    // A count of zero or below marks the end. With nintmx = 100, 250 integrals give the counts
    // 100, 100, -50, and 200 give 100, 100, 0.
    pwrt(kDftUnit, buf.data(), ix.data(), -int32_t(pos), nintmx, nintmx * f.labsiz);
    seqrew(kDftUnit);
    int32_t t[2] = {int32_t(total), int32_t(nrec)};
    // Each process wrote its own file, so the printed totals are sums over all of them.
    if (par) pxj_gsumi(3481, t, 2);
    tsecnd(t1);
    if (prt) {
        fwrite(iw, "(1X,'TOTAL NUMBER OF NONZERO OVERLAP INTEGRALS=',I20)", t[0]);
        fwrite(iw, "(1X,I10,' INTEGRAL RECORDS WERE STORED ON DISK FILE',I3,'.')", t[1], kDftUnit);
        fwrite(iw, "(1X,'TIME TO EVALUATE (IJKL) OVERLAP INTEGRALS     =',F12.2)", t1 - t0);
    }
    if (master()) fwrite(iw, "(1X,'..... END OF electron-positron overlap INTEGRALS.....')");
}

namespace {

// The buffers of DFTINTS in file order.
template <class Each>
void read_dftints(Each&& each) {
    // Without an opened file nothing is passed on, and the caller's sums stay as they were. The
    // buffer sizes must match those of neodftint, hence the same nintmx and the stored label size.
    PosFile& f = dftints();
    if (!f.open) return;
    OwnDisk own;
    const int64_t nintmx = std::max<int32_t>(INTFIL.nintmx, 1);
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(nintmx * f.labsiz));
    seqrew(kDftUnit);
    for (;;) {
        int32_t count = 0;
        prd(kDftUnit, buf.data(), ix.data(), count, nintmx, nintmx * f.labsiz);
        if (count == 0) break;
        // A count larger than the buffer cannot come from a record of this layout, so the run
        // stops before indexing past the end.
        if (std::abs(int64_t(count)) > nintmx) abrt();
        int i, j, k, l;
        for (int64_t e = 0; e < std::abs(int64_t(count)); ++e) {
            unpack_label(ix.data(), e, f.labsiz, i, j, k, l);
            each(buf[size_t(e)], i, j, k, l);
        }
        // A negative count still carries integrals, so the end is tested after they have been
        // handed over; the zero count above ends the loop at once.
        if (count < 0) break;
    }
    seqrew(kDftUnit);
}

}  // namespace

void lambdahf() {
    if (!(NEOMPN.nemplv == 2 && NUCPOS.posneo && NUCPOS.posprp)) return;
    const int iw = IOFILE.iw;
    const int nocc = MP2PAR.noa, nacore = MP2PAR.nacore, nmo = MP2PAR.nmo, nao = MP2PAR.nbf;
    // One positron occupies orbital 1, which leaves nuos - 1 virtual positron orbitals.
    const int nvir = nmo - nocc, nuos = NUCMOI.nnucbf, nnvir = nuos - 1;
    if (master()) {
        fwrite(iw, "(/,1X,39('-'),/,1X,'NEO POSITRON-ELECTRON ANNIHILATION RATE',/,1X,39('-'))");
        fwrite(iw, "(1X,'-ELECTRON-')");
        fwrite(iw, "(1X,'NOC  =',I4,' NOA  =',I5,' NACORE=',I5,' NVIR =',I5)", nocc, nocc, nacore, nvir);
        fwrite(iw, "(1X,'NO   =',I4,' NBF  =',I5)", nmo, nao);
        fwrite(iw, "(1X,'-POSITRON-')");
        fwrite(iw, "(1X,'NNOC =',I5,' NNORB=',I5,' NNVIR =',I5,' NUMNB=',I5)", 1, nuos, nnvir, nuos);
    }
    if (RUNOPT.exetyp == "CHECK") return;
    std::vector<double> c(size_t(nao) * nao), d(size_t(nuos) * nuos), eps(static_cast<size_t>(nao)), enu(static_cast<size_t>(nuos));
    rd(c.data(), int64_t(nao) * nao, 15);
    rd(d.data(), int64_t(nuos) * nuos, neorec::VNUC);
    rd(eps.data(), nao, 17);
    rd(enu.data(), nuos, neorec::ENUC);
    const NeoPosSums sums = neo_positron_sums(c.data(), d.data(), eps.data(), enu.data(), nao, nocc, nmo, nuos);
    // pi r_e^2 c in bohr^3 per second.
    const double kappa = 50469693435.422;
    // With occupied levels below the virtual ones the denominators in T are negative, so positive
    // products of integral and overlap make lcorr negative; the minus sign then turns the
    // correction into an increase of the rate.
    const double ghf = kappa * sums.lhf, dg = -kappa * sums.lcorr, gmp2 = ghf + dg;
    if (master()) {
        // The rates are per second: 1.0e-9 converts them to 1/ns, and 1.0e9 over the rate is the
        // lifetime in ns. For lhf = 0.04 the rate is about 2.019 per ns and the lifetime about
        // 0.495 ns.
        fwrite(iw, "(/,1X,'HF  ANNIHILATION RATE (1/NSEC) =',F14.8)", ghf * 1.0e-9);
        fwrite(iw, "(1X,'HF  POSITRON LIFETIME (NSEC  ) =',F14.8)", 1.0e9 / ghf);
        fwrite(iw, "(1X,'MP2 ANN RATE CORR     (1/NSEC) =',F14.8)", dg * 1.0e-9);
        fwrite(iw, "(1X,'MP2 ANNIHILATION RATE (1/NSEC) =',F14.8)", gmp2 * 1.0e-9);
        fwrite(iw, "(1X,'MP2 POSITRON LIFETIME (NSEC  ) =',F14.8,/)", 1.0e9 / gmp2);
    }
}

// Transforms both integral lists straight into the molecular orbitals, one integral at a time,
// then contracts them: lhf from the occupied overlaps, lcorr from amplitudes times overlaps. c and
// d hold one orbital per column. In a parallel run every process must call it, because of the
// global sums.
NeoPosSums neo_positron_sums(const double* c, const double* d, const double* eps, const double* enu, int nao, int nocc,
                             int nmo, int nuos) {
    const size_t nt = size_t(nuos) * nmo * std::max(nocc, 1);
    std::vector<double> t(nt, 0.0), s(nt, 0.0);
    // One layout for both arrays with 1-based orbitals, the positron orbital fastest, then the
    // electronic one, then the occupied one. For nuos = 10 and nmo = 20, (2,1,1) is at 1, (1,2,1)
    // at 10 and (1,1,2) at 200. Entries of t for occupied r or k = 1 stay zero.
    auto at = [&](int k, int r, int i) { return size_t(k - 1) + size_t(nuos) * (size_t(r - 1) + size_t(nmo) * (i - 1)); };
    auto cc = [&](int mu, int r) { return c[size_t(mu - 1) + size_t(nao) * (r - 1)]; };
    auto dd = [&](int la, int k) { return d[size_t(la - 1) + size_t(nuos) * (k - 1)]; };
    // Amplitudes: T(K, a, i) = (ia|1K) / (e_i + E_1 - e_a - E_K), from the electron-positron
    // Coulomb list (positron pair first).
    neo_elnu_buffers([&](const double* v, const int32_t* ix, int64_t n, int labsiz) {
        int la, si, mu, nu;
        for (int64_t e = 0; e < n; ++e) {
            unpack_label(ix, e, labsiz, la, si, mu, nu);
            const double g = v[e];
            for (int i = 1; i <= nocc; ++i)
                for (int a = nocc + 1; a <= nmo; ++a) {
                    // An off-diagonal pair is listed once but stands for (mu nu) and (nu mu), so
                    // both products are added; a diagonal pair must count only once. The positron
                    // pair below is treated the same way.
                    const double ep = mu != nu ? cc(mu, i) * cc(nu, a) + cc(nu, i) * cc(mu, a) : cc(mu, i) * cc(mu, a);
                    if (ep == 0.0) continue;
                    // Both particles leave their occupied orbitals in these amplitudes, so k
                    // starts above the positron's orbital 1.
                    for (int k = 2; k <= nuos; ++k) {
                        const double pp =
                            la != si ? dd(la, 1) * dd(si, k) + dd(si, 1) * dd(la, k) : dd(la, 1) * dd(la, k);
                        // The denominator does not depend on the integral, so it can be applied
                        // while summing. Energies of -0.5 and -0.1 for the occupied and 0.2 and
                        // 0.1 for the virtual orbitals give -0.9.
                        t[at(k, a, i)] += g * ep * pp / (eps[i - 1] + enu[0] - eps[a - 1] - enu[k - 1]);
                    }
                }
        }
    });
    // Overlaps: S(j, r, i) = Int phi_i phi_r chi_1 chi_j (electronic pair first).
    read_dftints([&](double x, int mu, int nu, int la, int si) {
        // r runs over occupied and virtual orbitals and j starts at 1, because lhf needs r = i
        // with j = 1 while lcorr needs the virtual ones.
        for (int i = 1; i <= nocc; ++i)
            for (int r = 1; r <= nmo; ++r) {
                const double ep = mu != nu ? cc(mu, i) * cc(nu, r) + cc(nu, i) * cc(mu, r) : cc(mu, i) * cc(mu, r);
                if (ep == 0.0) continue;
                for (int j = 1; j <= nuos; ++j) {
                    const double pp = la != si ? dd(la, 1) * dd(si, j) + dd(si, 1) * dd(la, j) : dd(la, 1) * dd(la, j);
                    s[at(j, r, i)] += x * ep * pp;
                }
            }
    });
    // Each process holds its share of both lists, and both arrays are linear in them.
    if (PAR.goparr()) {
        // The sums must come before the products of t and s. If two processes held 1 and 2 of t
        // and 3 and 4 of s, multiplying first would give 3 + 8 = 11 instead of 3 x 7 = 21.
        pxj_gsumf(3482, t.data(), int64_t(nt));
        pxj_gsumf(3483, s.data(), int64_t(nt));
    }
    NeoPosSums r;
    // The factor 2 counts the two electrons of each occupied orbital, here the overlap of their
    // density with that of the positron in orbital 1.
    for (int i = 1; i <= nocc; ++i) r.lhf += 2.0 * s[at(1, i, i)];
    for (int i = 1; i <= nocc; ++i)
        for (int a = nocc + 1; a <= nmo; ++a)
            for (int k = 2; k <= nuos; ++k) r.lcorr += 2.0 * t[at(k, a, i)] * s[at(k, a, i)];
    return r;
}

}  // namespace korvid
