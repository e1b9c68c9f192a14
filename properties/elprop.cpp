// Electron density, electric field and field gradient, and multipole moments at the places of
// the property input, from the AO density and the property integrals at each place.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "properties/properties.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The three evaluators follow one pattern: write the titles, stop there in a CHECK run, take a
// pool block, then ask point() for places i = 1, 2, ... until it sets done. For each place the
// coordinates go into XYZPRP.c, prcalc fills packed triangular matrices, and their traces with the
// density (or one orbital's value in eldenc) give the electronic part. In a parallel run a matrix
// starts as one process's share, so matrices or traces are summed before any nuclear terms are
// added. Processes must therefore take the same path through the loop, while the formatted output
// is left to the master.
constexpr double kDebye = 2.541766;
constexpr double kBuckingham = 1.345044;
constexpr double kOctupole = 0.7117668;

// Pool words taken for one evaluator and given back when it ends.
class PoolBlock {
  public:
    // base_ is taken before getfm claims the words, so it marks where this block starts. at() adds
    // 1 to it, so callers count their offsets from zero.
    explicit PoolBlock(int64_t words) : words_(words) {
        base_ = valfm();
        getfm(words_);
    }
    ~PoolBlock() { retfm(words_); }
    double* at(int64_t offset) const { return FMCOM.x(base_ + 1 + offset); }

  private:
    int64_t words_;
    int64_t base_ = 0;
};

// The print switch of an evaluator before the master test (every process takes the same
// collective steps from it), and the punch switch.
bool wants_print(int32_t outcode, const char* debug_word) {
    const Word8& exetyp = RUNOPT.exetyp;
    return outcode == 0 || outcode == 1 || exetyp == "DEBUG" || exetyp == debug_word;
}
bool wants_punch(int32_t outcode) { return PAR.maswrk && (outcode == -1 || outcode == 1); }

// Integral matrices to print in a parallel run: summed, printed, then scaled by 1/nproc so that
// the trace sums that follow still count every element once.
template <class Print>
void print_shared(double* m, int64_t l2, bool print, Print&& show) {
    if (PAR.goparr()) pxj_gsumf(1780, m, l2);
    if (print) show();
    if (PAR.goparr()) {
        const double f = 1.0 / PAR.nproc;
        for (int64_t e = 0; e < l2; ++e) m[e] *= f;
    }
}

}  // namespace

// The order must fit nprp, the number of matrices asked for; elfldc and elmomc derive nprp from
// the same input value that is picked here.
void prcalc(const Word8& what, double* prop, double* work, int nprp, int64_t l2, int distributed) {
    const int order = what == "ELMOM" ? ELPROP.iemom : what == "ELFLD" ? ELPROP.iefld : 0;
    prcalc_order(what, order, prop, work, nprp, l2, distributed);
}

// Contracts the packed symmetric matrix d with orbital morb, counted from 1. With the density
// integrals of a place in d, this is the orbital's own density there, with no occupation factor. v
// and ia are work space and are overwritten.
void calcmo(int morb, const double* d, double* v, int32_t* ia, int n, double& value) {
    // Offset of row i in the packed triangle: for p = 3, q = 2 the offset is 3 and the element is
    // d[4].
    for (int i = 1; i <= n; ++i) ia[i - 1] = i * (i - 1) / 2;
    daread(IOFILE.idaf, IOFILE.dir(), v, int64_t(n) * n, 15, 0);
    const double* c = v + int64_t(morb - 1) * n;
    double off = 0, diag = 0;
    for (int p = 1; p <= n; ++p) {
        for (int q = 1; q < p; ++q) off += c[p - 1] * c[q - 1] * d[ia[p - 1] + q - 1];
        diag += c[p - 1] * c[p - 1] * d[ia[p - 1] + p - 1];
    }
    // The loops meet a pair p > q once, but the full symmetric sum holds it twice.
    value = 2 * off + diag;
}

void eldenc() {
    const Elprop& e = ELPROP;
    const bool print_all = wants_print(e.ieout, "ELEDNC");
    const bool print = PAR.maswrk && print_all;
    const bool punch = wants_punch(e.ieout);
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    if (print) {
        fwrite(iw, "(/10X,16('-')/10X,'ELECTRON DENSITY'/10X,16('-'))");
        fwrite(iw, "(2X,'POINT',6X,'X',9X,'Y',9X,'Z',13X,'DENSITY')");
        fwrite(iw, "(21X,'(BOHR)',20X,'(A.U.)')");
    }
    if (punch) fwrite(ip, "(1X,'ELECTRON DENSITY, IPOINT,X,Y,Z,EDENS')");
    if (RUNOPT.exetyp == "CHECK") return;

    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const int64_t nn = int64_t(n) * n;
    // Laid out as density, integrals, scratch, 784 words of integral work space, n*n orbital
    // coefficients and n words for ia. This size and the offsets below must change together.
    PoolBlock pool(3 * l2 + 784 + nn + n);
    double* p = pool.at(0);
    double* dmat = pool.at(l2);
    double* scratch = pool.at(2 * l2);
    double* work = pool.at(3 * l2);
    double* v = pool.at(3 * l2 + 784);
    int32_t* ia = reinterpret_cast<int32_t*>(pool.at(3 * l2 + 784 + nn));
    // With a single orbital chosen the density matrix is not built, so p is unset and must not be
    // read.
    if (e.morb == 0) dendd1(p, scratch, l2);

    for (int i = 1;; ++i) {
        double x = 0, y = 0, z = 0;
        int32_t done = 0;
        point(e.weden, i, x, y, z, done);
        if (done) break;
        // prcalc has no coordinate arguments; the place reaches the integrals through XYZPRP.c, so
        // this must come before the call.
        XYZPRP.c = {x, y, z};
        prcalc(Word8("ELDEN"), dmat, work, 1, l2, PAR.goparr() ? 1 : 0);
        if (e.iedint != 0)
            print_shared(dmat, l2, print, [&] {
                fwrite(iw, "(11X,22('-')/11X,'ELECTRON DENSITY INTEGRALS')");
                prtril(dmat, n);
            });
        double value = 0;
        if (e.morb == 0) value = tracep(p, dmat, n);
        else calcmo(e.morb, dmat, v, ia, n, value);
        // The trace and calcmo are both linear in dmat, so the values from the partial matrices
        // add up to that of the whole one.
        if (PAR.goparr()) pxj_gsumf(1781, &value, 1);
        if (print) fwrite(iw, "(1X,I5,2X,3F10.5,F17.6)", i, x, y, z, value);
        if (punch) fwrite(ip, "(1X,I3,2X,3F10.5,E15.6)", i, x, y, z, value);
    }
}

void elfldc() {
    const Elprop& e = ELPROP;
    const int iefld = e.iefld;
    if (iefld != 1 && iefld != 2) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "ELFLDC: IMPOSSIBLE -IEFLD- VALUE");
        abrt();
    }
    const int nprp = iefld == 1 ? 3 : 9;
    const std::string title = iefld == 1 ? "ELECTRIC FIELD          " : "ELECTRIC FIELD/GRADIENT ";
    const bool print_all = wants_print(e.ifout, "ELFLDC");
    const bool print = PAR.maswrk && print_all;
    const bool punch = wants_punch(e.ifout);
    const bool nuclei = e.wefld == "NUCLEI";
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    if (punch) fwrite(ip, "(2X,A24)", title);
    if (print) {
        fwrite(iw, "(/10X,23('-')/10X,A24/10X,23('-')/)", title);
        if (nuclei) fwrite(iw, "(2X,'THE CONTRIBUTION FROM EACH NUCLEUS AT ITS ','OWN POSITION IS NEGLECTED')");
    }
    if (RUNOPT.exetyp == "CHECK") return;

    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    PoolBlock pool(2 * l2 + int64_t(nprp) * l2 + 784 * nprp);
    double* p = pool.at(0);
    double* scratch = pool.at(l2);
    double* f = pool.at(2 * l2);
    double* work = pool.at(2 * l2 + int64_t(nprp) * l2);
    dendd1(p, scratch, l2);
    static const char* names[9] = {"-X/R**3",  "-Y/R**3",  "-Z/R**3",  "-XX/R**5", "-YY/R**5",
                                   "-ZZ/R**5", "-XY/R**5", "-XZ/R**5", "-YZ/R**5"};

    for (int i = 1;; ++i) {
        double x = 0, y = 0, z = 0;
        int32_t done = 0;
        point(e.wefld, i, x, y, z, done);
        if (done) break;
        if (print) {
            fwrite(iw, "(/1X,'POINT',I4,11X,'X',11X,'Y',11X,'Z   (BOHR)')", i);
            fwrite(iw, "(13X,3F12.6)", x, y, z);
        }
        XYZPRP.c = {x, y, z};
        prcalc(Word8("ELFLD"), f, work, nprp, l2, PAR.goparr() ? 1 : 0);
        if (e.iefint != 0) {
            // iefint 1 prints the field matrices, -2 those of the gradient, other nonzero values
            // both. The min keeps to what was computed: iefld 1 with iefint -2 gives the range 4
            // to 3, so nothing is printed.
            const int first = e.iefint == -2 ? 4 : 1;
            const int last = std::min(nprp, e.iefint == 1 ? 3 : 9);
            for (int k = first; k <= last; ++k)
                print_shared(f + int64_t(k - 1) * l2, l2, print, [&] {
                    fwrite(iw, "(/10X,A,' INTEGRALS'/10X,18('-'))", std::string(names[k - 1]));
                    prtri(f + int64_t(k - 1) * l2, n);
                });
        }
        double v[9] = {};
        for (int k = 0; k < nprp; ++k) v[k] = tracep(p, f + int64_t(k) * l2, n);
        // Must precede the nuclear loop, which runs in full on every process; summing afterwards
        // would count the nuclei nproc times.
        if (PAR.goparr()) pxj_gsumf(1782, v, nprp);
        for (int j = 1; j <= INFOA.nat; ++j) {
            const double zj = INFOA.zan[j];
            const double rx = INFOA.c[j][0] - x, ry = INFOA.c[j][1] - y, rz = INFOA.c[j][2] - z;
            const double r2 = rx * rx + ry * ry + rz * rz;
            // r2 is a squared distance, so a nucleus nearer than about 0.032 bohr is left out
            // before its 1/r**3 and 1/r**5 terms blow up. For places at the nuclei the title
            // already says so; elsewhere the master warns.
            if (r2 < 0.001) {
                if (!nuclei && PAR.maswrk)
                    fwrite(iw, "(/1X,'*** WARNING - ',A24,'AT ',3F10.5,'.  CONTRIBUTION FROM NUCLEUS ',I3,' IGNORED')",
                           title, x, y, z, j);
                continue;
            }
            const double r = std::sqrt(r2), r3 = r2 * r, r5 = r3 * r2;
            // The vector runs from the place to the nucleus, so the minus sign points the field
            // away from a positive charge. With zj = 1 at x = 2 and the place at the origin, v[0]
            // changes by -2/8 = -0.25.
            v[0] -= zj * rx / r3;
            v[1] -= zj * ry / r3;
            v[2] -= zj * rz / r3;
            if (iefld < 2) continue;
            v[3] -= zj * rx * rx / r5;
            v[4] -= zj * ry * ry / r5;
            v[5] -= zj * rz * rz / r5;
            v[6] -= zj * rx * ry / r5;
            v[7] -= zj * rx * rz / r5;
            v[8] -= zj * ry * rz / r5;
        }
        const double emag = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Turns the sums over r**5 into the traceless form, so XX, YY and ZZ add up to zero. A
        // unit charge at x = 2 alone gives v[3] = -4/32 = -0.125, hence -0.25, 0.125 and 0.125.
        // With iefld 1 the six values are zero and are not written.
        const double efg[6] = {2 * v[3] - v[4] - v[5], 2 * v[4] - v[3] - v[5], 2 * v[5] - v[3] - v[4],
                               3 * v[6],               3 * v[7],               3 * v[8]};
        if (print) {
            fwrite(iw, "(8X,'EFX',9X,'EFY',9X,'EFZ',9X,'/EF/      (A.U.)')");
            fwrite(iw, "(1X,4F12.6)", v[0], v[1], v[2], emag);
            if (iefld == 2) {
                fwrite(iw, "(7X,'EFGXX',7X,'EFGYY',7X,'EFGZZ',7X,'EFGXY',7X,'EFGXZ',7X,'EFGYZ')");
                fwrite(iw, "(1X,6F12.6)", std::span<const double>(efg, 6));
            }
        }
        if (punch) {
            fwrite(ip, "(1X,'ELECTRIC FIELD/GRADIENT',I4,3F11.6)", i, x, y, z);
            fwrite(ip, "(1X,4F12.7)", v[0], v[1], v[2], emag);
            if (iefld == 2) fwrite(ip, "(1X,6F12.7)", std::span<const double>(efg, 6));
        }
    }
}

// Moments are taken about each place in turn, not about a fixed origin. The results go to the
// shared XYZPRP and are overwritten at the next place, so after the loop they belong to the last
// one.
void elmomc() {
    const Elprop& e = ELPROP;
    const int iemom = e.iemom;
    if (iemom < 1 || iemom > 3) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "ELMOMC: IMPOSSIBLE -IEMOM- VALUE");
        abrt();
    }
    const int nprp = iemom == 1 ? 3 : iemom == 2 ? 9 : 19;
    const bool print_all = wants_print(e.imout, "ELMOMC");
    const bool print = PAR.maswrk && print_all;
    const bool punch = wants_punch(e.imout) && FMOINF.nfg == 0;
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    if (print) fwrite(iw, "(/10X,21('-')/10X,'ELECTROSTATIC MOMENTS'/10X,21('-')/)");
    if (RUNOPT.exetyp == "CHECK") return;

    // Components to print: first and last (0: none).
    int first = 0, last = 0;
    // Tests print_all, not print: components above 3 lead to a collective sum in print_shared, so
    // the processes need the same range.
    if (e.iemint != 0 && print_all) {
        switch (e.iemint) {
            case 1: case -1: first = 1, last = 3; break;
            case 2: first = 1, last = 9; break;
            case 3: first = 1, last = 19; break;
            case -2: first = 4, last = 9; break;
            case -3: first = 10, last = 19; break;
            default:
                if (PAR.maswrk) lwrite(iw, "ELMOMC: IMPOSSIBLE -IEMINT- VALUE");
                abrt();
        }
        // Keeps to the computed components: with iemom 1, iemint 3 ends at 3 and iemint -2 gives 4
        // to 3, an empty range.
        last = std::min(last, nprp);
    }

    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    PoolBlock pool(3 * l2 + int64_t(nprp) * l2 + 784 * nprp);
    double* p = pool.at(0);
    double* scratch = pool.at(l2);
    double* s = pool.at(2 * l2);
    double* m = pool.at(3 * l2);
    double* work = pool.at(3 * l2 + int64_t(nprp) * l2);
    dendd1(p, scratch, l2);
    daread(IOFILE.idaf, IOFILE.dir(), s, l2, 12, 0);
    static const char* names[19] = {"   X", "   Y", "   Z", "  XX", "  YY", "  ZZ", "  XY", "  XZ", "  YZ", " XXX",
                                    " YYY", " ZZZ", " XXY", " XXZ", " XYY", " YYZ", " XZZ", " YZZ", " XYZ"};

    for (int i = 1;; ++i) {
        double x = 0, y = 0, z = 0;
        int32_t done = 0;
        point(e.wemom, i, x, y, z, done);
        if (done) break;
        XYZPRP.c = {x, y, z};
        const bool par = PAR.goparr();
        prcalc(Word8("ELMOM"), m, work, nprp, l2, par ? 1 : 0);
        // The three dipole matrices are made whole here because they are written to the file next;
        // the higher ones stay partial. Traces over the first three must not be summed over the
        // processes again.
        if (par) pxj_gsumf(1783, m, 3 * l2);
        // Records 95 to 97 take x, y and z and are rewritten at each place, so the integrals of
        // the last place remain.
        for (int k = 0; k < 3; ++k) dawrit(IOFILE.idaf, IOFILE.dir(), m + k * l2, l2, 95 + k, 0);
        for (int k = first; k >= 1 && k <= last; ++k) {
            auto show = [&] {
                fwrite(iw, "(/10X,A,' INTEGRALS'/11X,13('-'))", std::string(names[k - 1]));
                prtril(m + int64_t(k - 1) * l2, n);
            };
            // These are already whole; print_shared would sum them again and show them nproc times
            // too large.
            if (k <= 3) {
                if (print) show();
            } else {
                print_shared(m + int64_t(k - 1) * l2, l2, print, show);
            }
        }

        // Electrons carry charge -1.
        const double q_el = -tracep(p, s, n);
        double dip[3];
        for (int k = 0; k < 3; ++k) dip[k] = -tracep(p, m + int64_t(k) * l2, n);
        // Slots 0 to 5 are second moments and 6 to 15 third moments. Orders not computed stay
        // zero, so the copies below hold for any iemom.
        double hi[16] = {};
        for (int k = 3; k < nprp; ++k) hi[k - 3] = -tracep(p, m + int64_t(k) * l2, n);
        // The charge and dipole need no such sum, since the overlap in s was read whole and the
        // dipole matrices were summed above.
        if (par && nprp > 3) pxj_gsumf(1784, hi, nprp - 3);
        double q = q_el;
        double sec[6] = {hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]};
        // Third moments as computed: xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz.
        double thd[10];
        for (int k = 0; k < 10; ++k) thd[k] = hi[6 + k];
        // Added after the sums, so the nuclei count once. q ends as the net charge: 10 electrons
        // with nuclei of 8, 1 and 1 give 0.
        for (int j = 1; j <= INFOA.nat; ++j) {
            const double zj = INFOA.zan[j];
            const double dx = INFOA.c[j][0] - x, dy = INFOA.c[j][1] - y, dz = INFOA.c[j][2] - z;
            q += zj;
            dip[0] += zj * dx;
            dip[1] += zj * dy;
            dip[2] += zj * dz;
            if (iemom >= 2) {
                sec[0] += zj * dx * dx;
                sec[1] += zj * dy * dy;
                sec[2] += zj * dz * dz;
                sec[3] += zj * dx * dy;
                sec[4] += zj * dx * dz;
                sec[5] += zj * dy * dz;
            }
            if (iemom >= 3) {
                thd[0] += zj * dx * dx * dx;
                thd[1] += zj * dy * dy * dy;
                thd[2] += zj * dz * dz * dz;
                thd[3] += zj * dx * dx * dy;
                thd[4] += zj * dx * dx * dz;
                thd[5] += zj * dx * dy * dy;
                thd[6] += zj * dy * dy * dz;
                thd[7] += zj * dx * dz * dz;
                thd[8] += zj * dy * dz * dz;
                thd[9] += zj * dx * dy * dz;
            }
        }

        // Arrays of an order above iemom are not touched here and keep what they held before.
        Xyzprp& r = XYZPRP;
        for (int k = 0; k < 3; ++k) r.dm[k] = dip[k] * kDebye;
        const double dmag = std::sqrt(r.dm[0] * r.dm[0] + r.dm[1] * r.dm[1] + r.dm[2] * r.dm[2]);
        if (iemom >= 2) {
            for (int k = 0; k < 6; ++k) r.sm[k] = sec[k] * kBuckingham;
            const double* mm = r.sm.data();
            // Traceless quadrupole: second moments xx, yy, zz of 4, 1, 1 give 3, -1.5, -1.5. The
            // mixed components have no r**2 part to take off, which leaves the factor 3/2.
            r.qm = {(2 * mm[0] - mm[1] - mm[2]) / 2, (2 * mm[1] - mm[0] - mm[2]) / 2, (2 * mm[2] - mm[0] - mm[1]) / 2,
                    1.5 * mm[3], 1.5 * mm[4], 1.5 * mm[5]};
        }
        if (iemom >= 3) {
            const double xxx = thd[0] * kOctupole, yyy = thd[1] * kOctupole, zzz = thd[2] * kOctupole,
                         xxy = thd[3] * kOctupole, xxz = thd[4] * kOctupole, xyy = thd[5] * kOctupole,
                         yyz = thd[6] * kOctupole, xzz = thd[7] * kOctupole, yzz = thd[8] * kOctupole,
                         xyz = thd[9] * kOctupole;
            // thd follows the order of the integrals, tm and om the order of the printed titles,
            // so yyy moves from slot 1 to slot 4.
            r.tm = {xxx, xxy, xxz, xyy, yyy, yyz, xzz, yzz, zzz, xyz};
            // Traceless octupole: half of five times the moment, less the r**2 terms. For xxy, 2.5
            // xxy - 0.5 (xxy + yyy + yzz) leaves 2 xxy - 0.5 yyy - 0.5 yzz. The components xxx,
            // xyy and xzz must add up to zero, and so must the matching sets for y and z, a quick
            // check after a change.
            r.om = {xxx - 1.5 * xyy - 1.5 * xzz,      2 * xxy - 0.5 * yyy - 0.5 * yzz, 2 * xxz - 0.5 * yyz - 0.5 * zzz,
                    2 * xyy - 0.5 * xxx - 0.5 * xzz,  yyy - 1.5 * xxy - 1.5 * yzz,     2 * yyz - 0.5 * xxz - 0.5 * zzz,
                    2 * xzz - 0.5 * xxx - 0.5 * xyy,  2 * yzz - 0.5 * xxy - 0.5 * yyy, zzz - 1.5 * xxz - 1.5 * yyz,
                    2.5 * xyz};
        }

        if (print) {
            fwrite(iw, "(1X,'POINT',I4,11X,'X',11X,'Y',11X,'Z (BOHR)',4X,'CHARGE')", i);
            fwrite(iw, "(13X,3F12.6,6X,F6.2,1X,'(A.U.)')", x, y, z, q);
            fwrite(iw, "(9X,'DX',10X,'DY',10X,'DZ',9X,'/D/  (DEBYE)')");
            fwrite(iw, "(1X,4F12.6)", r.dm[0], r.dm[1], r.dm[2], dmag);
            if (iemom >= 2) {
                fwrite(iw, "(8X,'QXX',9X,'QYY',9X,'QZZ',9X,'QXY',9X,'QXZ',9X,'QYZ  (BUCKINGHAMS)')");
                fwrite(iw, "(1X,6F12.6)", std::span<const double>(r.qm));
            }
            if (iemom >= 3) {
                fwrite(iw, "(8X,'OXXX',8X,'OXXY',8X,'OXXZ',8X,'OXYY',8X,'OYYY',8X,'OYYZ')");
                fwrite(iw, "(1X,6F12.6)", std::span<const double>(r.om.data(), 6));
                fwrite(iw, "(8X,'OXZZ',8X,'OYZZ',8X,'OZZZ',8X,'OXYZ  (X10**34 ESU-CM**3)')");
                fwrite(iw, "(1X,4F12.6)", std::span<const double>(r.om.data() + 6, 4));
            }
        }
        if (punch) {
            fwrite(ip, "(1X,'MOMENTS AT POINT',I5,' X,Y,Z=',3F10.6)", i, x, y, z);
            fwrite(ip, "(1X,'DIPOLE     ',3F10.6)", std::span<const double>(r.dm));
            if (iemom >= 2) {
                fwrite(ip, "(1X,'QUADRUPOLE ',6F10.6)", std::span<const double>(r.qm));
                fwrite(ip, "(1X,'2ND MOMENTS',6F10.6)", std::span<const double>(r.sm));
            }
            if (iemom >= 3) {
                fwrite(ip, "(1X,'OCTUPOLE   ',6F10.6)", std::span<const double>(r.om.data(), 6));
                fwrite(ip, "(11X,4F10.6)", std::span<const double>(r.om.data() + 6, 4));
                fwrite(ip, "(1X,'3RD MOMENTS',6F10.6)", std::span<const double>(r.tm.data(), 6));
                fwrite(ip, "(11X,4F10.6)", std::span<const double>(r.tm.data() + 6, 4));
            }
        }
    }
}

}  // namespace korvid
