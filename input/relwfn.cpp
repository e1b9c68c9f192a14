// $RELWFN options and the uncontracted basis of the RESC and Douglas-Kroll methods.
#include "input/relwfn.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/nameio.h"
#include "input/off_forms.h"

namespace korvid {

namespace {

// Settles the relativistic options and keeps the alternative basis sets that go with them on the
// direct-access file. rwfinp has to run first: it fills RELWFN, whose MODEQR flags steer the later
// routines, and stores the charges of the non-relativistic atoms. For an odd MODEQR, buncon lets
// uncontract build the primitive basis with its map and saves the results through relsaveu. For
// NESC, relsave stores one coefficient set per call, starting with mode 4. flipbasis loads a
// stored basis into NSHEL; records are numbered from RELWFN.base, so writers and readers must
// agree on the offsets.
bool master() { return PAR.maswrk != 0; }
// Both lengths fix the record layout shared by relsaveu, relsv1 and flipbasis: element i of array
// a, with i counted from 1, lies at a * kArr + i - 1. The exponents, array 5, therefore begin at
// index 100000.
constexpr int kArr = 20000;  // words of each coefficient and exponent array in the records
constexpr int kShl = 5000;   // entries of each per-shell integer array

// Coefficient array of angular momentum l (0 s .. 4 g) of a basis copy.
std::vector<double>& coef(BasisCopy& b, int l) {
    switch (l) {
        case 0: return b.cs;
        case 1: return b.cp;
        case 2: return b.cd;
        case 3: return b.cf;
        default: return b.cg;
    }
}

double nshel_coef(int l, int ig) {
    switch (l) {
        case 0: return NSHEL.cs[ig];
        case 1: return NSHEL.cp[ig];
        case 2: return NSHEL.cd[ig];
        case 3: return NSHEL.cf[ig];
        default: return NSHEL.cg[ig];
    }
}

void resize(BasisCopy& b) {
    for (auto* v : {&b.ex, &b.cs, &b.cp, &b.cd, &b.cf, &b.cg}) v->assign(MXGTOT + 1, 0.0);
    for (auto* v : {&b.kstart, &b.katom, &b.ktype, &b.kng, &b.kloc, &b.kmin, &b.kmax}) v->assign(MXSH + 1, 0);
}

// Angular momentum of a Cartesian component number.
int comp_l(int comp) { return comp == 1 ? 0 : comp <= 4 ? 1 : comp <= 10 ? 2 : comp <= 20 ? 3 : 4; }

}  // namespace

// Four thirds has no finite binary form, and its rounding error is what this measures. With a
// 64-bit significand a is too large by a third of 2**-63, so b + b + b is 1 + 2**-63 and eps is
// 2**-63, about 1.08E-19. Rearranging the sum or leaving the extended type would lose that error.
qreal qepslon(qreal x) {
    qreal eps = 0;
    qreal a = qreal(4) / qreal(3);
    while (eps == 0) {
        const qreal b = a - 1;
        const qreal c = b + b + b;
        eps = c - 1;
        // Formats that round four thirds down, as double does, give a negative difference.
        if (eps < 0) eps = -eps;
    }
    return eps * (x < 0 ? -x : x);
}

void iqtest_with(int print, double e128) {
    const double e64 = epslon(1.0);
    if (print && master()) fwrite(6, "(1X,'64 BIT EPSILON:',E9.2,' AND 128 BIT EPSILON:',E9.2,/)", e64, e128);
    if (e64 == e128) {
        if (master()) fwrite(6, "(/,1X,'128 BIT PRECISION APPEARS TO BE UNAVAILABLE!')");
        abrt();
    }
}

void iqtest(int print) { iqtest_with(print, double(qepslon(1))); }

void rwfinp() {
    const int nat = INFOA.nat;
    // NESOC -1 means not given and is replaced by 2 for RESC and DK and by 1 for NESC. MODEQR is a
    // sum of flags: 1 uncontracts the basis, 2 selects the BRASK option, 4 splits L shells, 8 asks
    // for extended precision.
    int32_t nratom = 0, nesoc = RUNOPT.runtyp == "TRANSITN" ? -1 : 0, modeqr = CTLOPT.ispher > 0 ? 3 : 1;
    int32_t norder = 2, nvib = 2;
    double qmttol = CTLOPT.qmttol, qrtol = 0, clight = 137.0359895;
    std::vector<double> charge(MXATM + 1, 0.0);
    const Word8 names[9] = {"NRATOM", "CHARGE", "NESOC", "QMTTOL", "MODEQR", "QRTOL", "CLIGHT", "NORDER", "NVIB"};
    // The three tables run in parallel, so a new option needs the same place in each and a higher
    // count in the call. Code 1 goes with an int32_t, 3 with a double; an array adds ten times its
    // length, so CHARGE for 12 atoms is 123.
    const int32_t types[9] = {1, 10 * std::max(nat, 1) + 3, 1, 3, 1, 3, 3, 1, 1};
    void* const vars[9] = {&nratom, charge.data(), &nesoc, &qmttol, &modeqr, &qrtol, &clight, &norder, &nvib};
    if (nameio(IOFILE.ir, Word8("RELWFN"), 9, names, types, vars) == 2) {
        if (master()) fwrite(6, "(1X,'**** ERROR IN ',A8,' GROUP...PLEASE FIX IT.')", "RELWFN  ");
        abrt();
    }
    // CHARGE holds at most one entry per atom.
    if (nratom < 0 || nratom > nat) {
        if (master()) fwrite(6, "(1X,'**** ERROR IN ',A8,' GROUP...PLEASE FIX IT.')", "RELWFN  ");
        abrt();
    }
    Relwfn& r = RELWFN;
    r.method = CTLOPT.relwfn;
    const bool resc = r.method == "RESC", dk = r.method == "DK", nesc = r.method == "NESC";
    if (resc || dk) {
        if (modeqr % 2 == 1 && nesoc == 2) nesoc = 1;
        if (nesoc < 0) nesoc = 2;
    }
    if (nesc && nesoc < 0) nesoc = 1;
    // Zero counts as not given, even when typed in. For RESC a QMTTOL of 1E-6 leads to 1E-8, and
    // one of 1E-9 to 1E-9.
    if (resc && qrtol == 0) qrtol = std::min(qmttol, 1e-8);
    if (dk && qrtol == 0) qrtol = 0.01;
    // An even MODEQR makes buncon return at once and flipbasis read coefficients only. This has to
    // precede the NVIB flags, which would otherwise be wiped out.
    if (nesc) modeqr = 0;
    if (dk && norder < 0) {
        if (master()) fwrite(6, "(1X,'NORDER=',I4,' IS NEGATIVE: THE DOUGLAS-KROLL ORDER MUST BE 0 OR MORE.')", norder);
        abrt();
    }
    if ((modeqr & 2) != 0 && CTLOPT.ispher != 1 && master())
        fwrite(6, "(1X,'USING ISPHER.NE.1 AND THE BRASK OPTION IS DISCOURAGED')");
    // The sign of NVIB is a flag of its own, removed before the range test. NVIB=-1 with MODEQR=1
    // adds 131072 here and 65536 below, giving 196609.
    if (nvib < 0) {
        modeqr |= 131072;
        nvib = -nvib;
    }
    if (nvib != 1 && nvib != 2) {
        if (master()) fwrite(6, "(1X,'NVIB CAN BE 1 OR 2',/)");
        abrt();
    }
    if (nvib == 1) modeqr |= 65536;
    r.qmttol = qmttol;
    r.clight = clight;
    r.clight2 = clight * clight;
    r.qrtol = qrtol;
    r.norder = norder;
    r.modeqr = modeqr;
    r.nesoc = nesoc;
    r.nratom = nratom;
    for (int i = 1; i <= nratom; ++i) RELCHG.charge[i] = charge[i - 1];
    if (master())
        fwrite(6,
               "(/,5X,33(1H-),/,5X,'RELATIVISTIC WAVEFUNCTION OPTIONS',/,5X,33(1H-),/,5X,'METHOD=',A8,' NORDER=',I2,"
               "6X,' NESOC= ',I2,6X,'MODEQR=',I7,/,5X,'NRATOM=',I3,6X,'QMTTOL=',1P,E10.3,0P,6X,'QRTOL=',1P,E10.3,0P,"
               "/,5X,'CLIGHT=',F12.8)",
               r.method.str(), r.norder, r.nesoc, r.modeqr, r.nratom, r.qmttol, r.qrtol, r.clight);
    if (resc && derchk_off() >= 1 && (r.modeqr & 2) != 0) {
        if (master()) fwrite(6, "(1X,'NO ANALYTICAL GRADIENT FOR BRASK STYLE RI FORCES','THE LATTER OFF.',/)");
        // Subtraction clears the flag without touching the others only because it was just found
        // set.
        r.modeqr -= 2;
    }
    if ((r.modeqr & 8) != 0) {
        // The extended integrals have no semi-empirical or energy-decomposition form.
        if (std::string(WFNOPT.semi, 4) != "NONE" || RUNOPT.runtyp == "MOROKUMA") {
            if (master()) fwrite(6, "(1X,'MODEQR=8 (EXTENDED PRECISION) CANNOT BE USED WITH ',A)",
                                 std::string(WFNOPT.semi, 4) != "NONE" ? std::string(WFNOPT.semi, 4) : std::string("RUNTYP=MOROKUMA"));
            abrt();
        }
        iqtest(1);
    }
    if (nesc && master()) fwrite(6, "(1X,'AO NON-RELATIVISTIC NORMALISATION WILL BE OMITTED.')");
    if (nratom > 0) {
        std::vector<double> c(charge.begin(), charge.begin() + nratom);
        // relsv1 reads the charges at offset 5 and buncon at 21, records 375 and 391 with base
        // 370. Both skip the read when nratom is 0, as nothing is written then.
        dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), nratom, r.base + (nesc ? 5 : 21), 0);
    }
}

// Gives each primitive a shell of its own, or reuses an equal one on the same atom, and fills t so
// that contracted function i is the sum over j of t(i,j) times new function j. After a clash it
// returns early with the counts in basis still 0 and t empty, so callers must test clash_shell
// first.
Uncontracted uncontract(const std::vector<double>& charges, int nch, int32_t modeqr, int32_t normp) {
    Uncontracted u;
    BasisCopy& b = u.basis;
    resize(b);
    const int num = INFOA.num;
    // Columns are added as functions are made; at most one per primitive and component.
    size_t maxcol = 0;
    for (int ish = 1; ish <= NSHEL.nshell; ++ish)
        maxcol += size_t(NSHEL.kng[ish]) * (NSHEL.kmax[ish] - NSHEL.kmin[ish] + 1);
    std::vector<double> t(size_t(num) * maxcol, 0.0);
    auto T = [&](int row, int col) -> double& { return t[size_t(col - 1) * num + (row - 1)]; };
    std::vector<char> fresh(MXSH + 1, 0);  // new shells made from one primitive (candidates for reuse)
    int nbf = 0, nsh = 0, npr = 0;
    // Normalises x**l exp(-alpha r**2). With a = 2 alpha its self-overlap is (pi/a)**1.5 (2l-1)!!
    // / (2a)**l, and f holds (2l-1)!! / 2**l, such as 3/4 for d. An s function with alpha 0.5 gets
    // 0.4238. Under NORMP 1 the primitive coefficient is 1 and the map takes the full contraction
    // coefficient.
    auto norm_of = [&](int l, double alpha) {
        if (normp == 1) return 1.0;
        const double a = 2 * alpha, g = std::pow(M_PI / a, 1.5);
        static const double f[5] = {1.0, 0.5, 0.75, 1.875, 6.5625};
        return 1.0 / std::sqrt(g * f[l] / std::pow(a, l));
    };
    for (int ish = 1; ish <= NSHEL.nshell; ++ish) {
        const int iat = NSHEL.katom[ish];
        const int k1 = NSHEL.kstart[ish], kn = NSHEL.kng[ish];
        const int kmin = NSHEL.kmin[ish], kmax = NSHEL.kmax[ish], kloc = NSHEL.kloc[ish];
        // Atoms are picked by nuclear charge, so one entry keeps every atom of that charge
        // contracted.
        bool keep = false;
        for (int c = 1; c <= nch; ++c)
            if (std::fabs(INFOA.zan[iat] - charges[c]) <= 1e-8) keep = true;
        if (keep) {
            ++nsh;
            b.katom[nsh] = iat;
            b.ktype[nsh] = NSHEL.ktype[ish];
            b.kmin[nsh] = kmin;
            b.kmax[nsh] = kmax;
            b.kng[nsh] = kn;
            b.kstart[nsh] = npr + 1;
            b.kloc[nsh] = nbf + 1;
            for (int ig = k1; ig < k1 + kn; ++ig) {
                ++npr;
                b.ex[npr] = NSHEL.ex[ig];
                for (int l = 0; l <= 4; ++l) coef(b, l)[npr] = nshel_coef(l, ig);
            }
            for (int m = kmin; m <= kmax; ++m) T(kloc + m - kmin, nbf + 1 + m - kmin) = 1.0;
            nbf += kmax - kmin + 1;
            ++u.copied;
            continue;
        }
        // Parts of the shell: an L shell may be split into its s and p halves.
        struct Part {
            int type, mn, mx;
        };
        std::vector<Part> parts;
        // Split halves can coincide with plain s or p primitives of the same exponent, where a
        // whole L shell would clash with them.
        if ((modeqr & 4) != 0 && NSHEL.ktype[ish] == 2 && kmin == 1)
            parts = {{1, 1, 1}, {2, 2, 4}};
        else
            parts = {{NSHEL.ktype[ish], kmin, kmax}};
        for (const Part& p : parts)
            for (int ig = k1; ig < k1 + kn; ++ig) {
                // Components are numbered through the types: s 1, p 2 to 4, d 5 to 10, f 11 to 20,
                // g from 21. A whole L shell thus tests its s and p coefficients, a split half
                // only its own.
                const int lmn = comp_l(p.mn), lmx = comp_l(p.mx);
                // A part with nothing to carry (every coefficient of its components zero) is dropped.
                double cmax = 0;
                for (int l = lmn; l <= lmx; ++l) cmax = std::max(cmax, std::fabs(nshel_coef(l, ig)));
                if (cmax < 1e-10) {
                    ++u.removed;
                    continue;
                }
                int match = 0;
                for (int j = 1; j <= nsh && match == 0; ++j) {
                    if (!fresh[j] || b.katom[j] != iat) continue;
                    if (std::fabs(b.ex[b.kstart[j]] - NSHEL.ex[ig]) > 1e-8) continue;
                    // Equal exponents alone are no conflict: s (1 to 1) and p (2 to 4) share
                    // neither end and stay separate shells. An L shell (1 to 4) shares its lower
                    // end with s and its upper end with p, which is the clash.
                    const bool same_min = b.kmin[j] == p.mn, same_max = b.kmax[j] == p.mx;
                    if (same_min && same_max) {
                        match = j;
                    } else if (same_min || same_max) {
                        u.clash_shell = ish;
                        u.clash_new = j;
                        return u;
                    }
                }
                int target = match;
                if (match != 0) {
                    ++u.redundant;
                } else {
                    target = ++nsh;
                    fresh[nsh] = 1;
                    b.katom[nsh] = iat;
                    b.ktype[nsh] = p.type;
                    b.kmin[nsh] = p.mn;
                    b.kmax[nsh] = p.mx;
                    b.kng[nsh] = 1;
                    b.kloc[nsh] = nbf + 1;
                    b.kstart[nsh] = ++npr;
                    nbf += p.mx - p.mn + 1;
                    b.ex[npr] = NSHEL.ex[ig];
                    for (int l = 0; l <= 4; ++l)
                        coef(b, l)[npr] = nshel_coef(l, ig) == 0.0 ? 0.0 : norm_of(l, NSHEL.ex[ig]);
                }
                const int ip = b.kstart[target];
                // For an L shell at kloc 5 whose p half is separate, m = 3 fills row 7 and the
                // second column of the new p shell. The division takes out the new primitive's own
                // coefficient. Adding, not assigning, lets equal exponents within one contracted
                // shell share a column.
                for (int m = p.mn; m <= p.mx; ++m) {
                    const int l = comp_l(m);
                    const double cnew = coef(b, l)[ip];
                    if (cnew == 0.0) continue;
                    T(kloc + m - kmin, b.kloc[target] + m - p.mn) += nshel_coef(l, ig) / cnew;
                }
            }
    }
    b.nshell = nsh;
    b.nprim = npr;
    b.nbf = nbf;
    // Storage is by columns, so cutting the tail removes only unused columns.
    t.resize(size_t(num) * nbf);
    u.t = std::move(t);
    return u;
}

void relsaveu(int mode, const BasisCopy& b) {
    std::vector<double> r(6 * kArr, 0.0);
    const std::vector<double>* arrs[6] = {&b.cs, &b.cp, &b.cd, &b.cf, &b.cg, &b.ex};
    for (int a = 0; a < 6; ++a)
        for (int i = 1; i <= std::min<int>(kArr, int(arrs[a]->size()) - 1); ++i) r[size_t(a) * kArr + i - 1] = (*arrs[a])[i];
    dawrit(IOFILE.idaf, IOFILE.dir(), r.data(), 6 * kArr, RELWFN.base + mode, 0);
    // The tables and nshell need 35001 integers. One more makes the count even, so that 35002
    // integers fill 17501 words and nshell sits at index 35000.
    std::vector<int32_t> iv(7 * kShl + 2, 0);
    const std::vector<int32_t>* ints[7] = {&b.kstart, &b.katom, &b.ktype, &b.kng, &b.kloc, &b.kmin, &b.kmax};
    for (int a = 0; a < 7; ++a)
        for (int i = 1; i <= std::min<int>(kShl, int(ints[a]->size()) - 1); ++i) iv[size_t(a) * kShl + i - 1] = (*ints[a])[i];
    iv[7 * kShl] = b.nshell;
    // Two integers to a word.
    std::vector<double> packed(iv.size() / 2);
    std::memcpy(packed.data(), iv.data(), packed.size() * sizeof(double));
    dawrit(IOFILE.idaf, IOFILE.dir(), packed.data(), int64_t(packed.size()), RELWFN.base + mode + 1, 1);
}

// NSHEL is overwritten without a copy being kept, so the basis in use must already be on file, as
// buncon arranges with mode 15. INFOA.num keeps its value through the swap.
void flipbasis(int mode) {
    // The NESC copies (MODEQR 0) are coefficients only, one record each; the uncontracted-mode
    // copies add the exponents and the shell table in the next record.
    const bool whole = !(RELWFN.method == "NONE") && RELWFN.modeqr % 2 == 1;
    std::vector<double> r(6 * kArr, 0.0);
    // Exponents come last in the record, so the offsets of the coefficient arrays are the same in
    // both kinds of copy.
    daread(IOFILE.idaf, IOFILE.dir(), r.data(), (whole ? 6 : 5) * kArr, RELWFN.base + mode, 0);
    std::array<double, MXGTOT + 1>* arrs[5] = {&NSHEL.cs, &NSHEL.cp, &NSHEL.cd, &NSHEL.cf, &NSHEL.cg};
    for (int a = 0; a < 5; ++a)
        for (int i = 1; i <= kArr; ++i) (*arrs[a])[i] = r[size_t(a) * kArr + i - 1];
    if (!whole) return;
    for (int i = 1; i <= kArr; ++i) NSHEL.ex[i] = r[size_t(5) * kArr + i - 1];
    std::vector<double> packed((7 * kShl + 2) / 2);
    daread(IOFILE.idaf, IOFILE.dir(), packed.data(), int64_t(packed.size()), RELWFN.base + mode + 1, 1);
    std::vector<int32_t> iv(7 * kShl + 2);
    std::memcpy(iv.data(), packed.data(), packed.size() * sizeof(double));
    std::array<int32_t, MXSH + 1>* ints[7] = {&NSHEL.kstart, &NSHEL.katom, &NSHEL.ktype, &NSHEL.kng,
                                              &NSHEL.kloc,   &NSHEL.kmin,  &NSHEL.kmax};
    for (int a = 0; a < 7; ++a)
        for (int i = 1; i <= kShl; ++i) (*ints[a])[i] = iv[size_t(a) * kShl + i - 1];
    NSHEL.nshell = iv[7 * kShl];
}

namespace {

// The five coefficient arrays of NSHEL, one after the other (kArr words each).
std::vector<double> nshel_coefficients() {
    std::vector<double> r(5 * kArr, 0.0);
    for (int l = 0; l <= 4; ++l)
        for (int i = 1; i <= kArr; ++i) r[size_t(l) * kArr + i - 1] = nshel_coef(l, i);
    return r;
}

// Index (1-based) of the first element where a and b differ by more than 1e-6, 0 when none; a
// shorter list differs at the element after its end.
int first_mismatch(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-6) return int(i) + 1;
    return a.size() == b.size() ? 0 : int(n) + 1;
}

// A stored record read back whole (its length as first written).
std::vector<double> read_record(int nrec) {
    // Without a recorded length the result is empty, and relsv1 then reports a mismatch at element
    // 1.
    std::vector<double> v(std::max<int64_t>(DAIOLN.ifilen[nrec], 0));
    if (!v.empty()) daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), nrec, 0);
    return v;
}

}  // namespace

// Offsets 0, 3 and 4 hold the coefficients of the three inputs, 1 and 2 the sets derived in mode
// 0, 5 the charges from rwfinp, and 6 to 8 the reference data. Mode 4 must run before the others,
// which compare with 6 to 8; mode 0 also reads 4.
void relsv1(int mode) {
    const int b = RELWFN.base, nat = INFOA.nat;
    std::vector<double> zan(nat), xyz(3 * size_t(nat)), ex(std::max(NSHEL.nshell, 0));
    for (int i = 1; i <= nat; ++i) {
        zan[i - 1] = INFOA.zan[i];
        for (int k = 0; k < 3; ++k) xyz[3 * size_t(i - 1) + k] = INFOA.c[i][k];
    }
    for (int i = 1; i <= NSHEL.nshell; ++i) ex[i - 1] = NSHEL.ex[i];
    if (mode == 4) {
        dawrit(IOFILE.idaf, IOFILE.dir(), zan.data(), nat, b + 6, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), xyz.data(), 3 * int64_t(nat), b + 7, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), ex.data(), int64_t(ex.size()), b + 8, 0);
    } else {
        // A molecule with more or fewer atoms or shells than $DATAS differs at the first element
        // past the shorter list.
        const std::string which = mode == 0 ? "L" : mode == 3 ? " " : "?";
        const char* fmts[3] = {"(1X,'NUCLEAR CHARGES IN $DATA',A1,' AND $DATAS ','MISMATCH, ELEMENT',I4,/)",
                               "(1X,'ATOMIC COORDINATES IN $DATA',A1,' AND $DATAS ','MISMATCH, ELEMENT',I4,/)",
                               "(1X,'PRIMITIVE EXPONENTS IN $DATA',A1,' AND $DATAS ','MISMATCH, ELEMENT',I4,/)"};
        const std::vector<double>* now[3] = {&zan, &xyz, &ex};
        for (int k = 0; k < 3; ++k) {
            const int bad = first_mismatch(*now[k], read_record(b + 6 + k));
            if (bad != 0) {
                if (master()) fwrite(6, fmts[k], which, bad);
                abrt();
            }
        }
    }
    std::vector<double> c = nshel_coefficients();
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), 5 * kArr, b + mode, 0);
    if (mode != 0) return;
    // $DATAL: the difference of the two component bases, and the small one without the atoms
    // treated non-relativistically.
    std::vector<double> charges(std::max(RELWFN.nratom, 0));
    if (RELWFN.nratom > 0) daread(IOFILE.idaf, IOFILE.dir(), charges.data(), RELWFN.nratom, b + 5, 0);
    std::vector<double> small(5 * kArr);
    daread(IOFILE.idaf, IOFILE.dir(), small.data(), 5 * kArr, b + 4, 0);
    std::vector<double> diff(5 * kArr);
    // Formed while small is still complete, so the difference includes the non-relativistic atoms
    // that are cleared from small afterwards.
    for (size_t i = 0; i < diff.size(); ++i) diff[i] = c[i] - small[i];
    dawrit(IOFILE.idaf, IOFILE.dir(), diff.data(), 5 * kArr, b + 2, 0);
    for (int ish = 1; ish <= NSHEL.nshell; ++ish) {
        bool nonrel = false;
        for (double q : charges)
            if (std::fabs(INFOA.zan[NSHEL.katom[ish]] - q) <= 0.01) nonrel = true;
        if (!nonrel) continue;
        // The $DATAL shell table locates primitives in the $DATAS coefficients, so both inputs
        // must list them in the same order.
        for (int ig = NSHEL.kstart[ish]; ig < NSHEL.kstart[ish] + NSHEL.kng[ish]; ++ig)
            for (int l = 0; l <= 4; ++l) small[size_t(l) * kArr + ig - 1] = 0.0;
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), small.data(), 5 * kArr, b + 1, 0);
}

void relsave(int mode) {
    // The work space the bookkeeping takes from the pool.
    const int64_t need = 230000;
    // relsv1 works in vectors of its own; the pool space is only claimed and returned around it,
    // in equal amounts.
    getfm(need);
    relsv1(mode);
    retfm(need);
}

void buncon() {
    if (RELWFN.method == "NONE" || RELWFN.modeqr % 2 == 0) return;
    std::vector<double> charges(MXATM + 1, 0.0);
    const int nch = RELWFN.nratom;
    if (nch > 0) {
        std::vector<double> c(nch);
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), nch, RELWFN.base + 21, 0);
        for (int i = 1; i <= nch; ++i) charges[i] = c[i - 1];
    }
    Uncontracted u = uncontract(charges, nch, RELWFN.modeqr, OUTPUT.normp);
    // Tested before nbf, which is still 0 after a clash and would lead to the less precise message
    // below.
    if (u.clash_shell != 0) {
        if (master())
            fwrite(6,
                   "('ALAS, YOUR BASIS SET HAS SAME EXPONENTS WITH DIFFERENT',/,'RADIAL PARTS (CONTRACTED SHELL',I4,' "
                   "AND PRIMITIVE',I4,').',/,'IF THE OFFENDING SHELL IS OF L TYPE, USE L-SHELL',/,'INTERNAL "
                   "SPLITTING, ADD 4 TO OPRESC IN $RELWFN *AND* ',/,'PUT L-SHELLS BEFORE S AND P FOR EACH ATOM.',/)",
                   u.clash_shell, u.clash_new);
        abrt();
    }
    // With fewer columns than rows in the map, the contracted functions could not stay linearly
    // independent.
    if (u.basis.nbf < INFOA.num) {
        if (master()) lwrite(6, "FAILURE IN UNCONTRACTION?", u.basis.nbf, INFOA.num);
        abrt();
    }
    if (master()) {
        fwrite(6,
               "(/,1X,'INTERNAL BASIS SET UNCONTRACTION FOR RESC/DK:',/,I6,' SHELLS AND ',I6,' AOS ARE CONSTRUCTED, "
               "COMPARED TO',/,I6,' SHELLS AND ',I6,' AOS IN THE CONTRACTED BASIS SET',/)",
               u.basis.nshell, u.basis.nbf, NSHEL.nshell, INFOA.num);
        if (u.removed) fwrite(6, "(I6,' SHELL(S) REMOVED BECAUSE OF ZERO COEFFICIENTS.',/)", u.removed);
        if (u.copied) fwrite(6, "(I6,' SHELL(S) COPIED FOR NON-RELATIVISTIC ATOMS.',/)", u.copied);
        if (u.redundant) fwrite(6, "(I6,' REDUNDANT PRIMITIVE(S) ELIMINATED.',/)", u.redundant);
    }
    // The contracted basis as it stands (copy 15: record 379 is the angular-momentum matrix of a
    // linear molecule), then the uncontracted one and the map between them.
    BasisCopy c;
    resize(c);
    for (int i = 1; i <= MXGTOT; ++i) {
        c.ex[i] = NSHEL.ex[i];
        c.cs[i] = NSHEL.cs[i], c.cp[i] = NSHEL.cp[i], c.cd[i] = NSHEL.cd[i], c.cf[i] = NSHEL.cf[i];
        c.cg[i] = NSHEL.cg[i];
    }
    for (int i = 1; i <= MXSH; ++i) {
        c.kstart[i] = NSHEL.kstart[i], c.katom[i] = NSHEL.katom[i], c.ktype[i] = NSHEL.ktype[i];
        c.kng[i] = NSHEL.kng[i], c.kloc[i] = NSHEL.kloc[i], c.kmin[i] = NSHEL.kmin[i], c.kmax[i] = NSHEL.kmax[i];
    }
    c.nshell = NSHEL.nshell;
    // Each call fills two records, so with base 370 copies 15 and 17 take 385 to 388 and the map
    // follows at 389.
    relsaveu(15, c);
    relsaveu(17, u.basis);
    // Stored uncontracted function by contracted function.
    const int num = INFOA.num, nu = u.basis.nbf;
    // This transposes the map: with num 2 and nu 3, contracted function 2 and uncontracted
    // function 1 go from u.t[1] to tt[3]. Readers need nu, kept in RELWFN.nbfs, as the leading
    // dimension.
    std::vector<double> tt(size_t(num) * nu);
    for (int i = 0; i < num; ++i)
        for (int j = 0; j < nu; ++j) tt[size_t(i) * nu + j] = u.t[size_t(j) * num + i];
    dawrit(IOFILE.idaf, IOFILE.dir(), tt.data(), int64_t(tt.size()), RELWFN.base + 19, 0);
    RELWFN.nbfs = nu;
}

}  // namespace korvid
