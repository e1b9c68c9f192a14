// CSFs of a distinct row table as Slater determinants: the spin functions of the open shells
// with their coupling coefficients, the determinants of each, and the CSF printout of the DRT
// step.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/gugwfn.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

// Turns CSFs, given as step vectors, into signed sums of Slater determinants. guga_print_csfs
// drives the work: drt_csfs supplies the step vectors, spnfnc expands the open shells at M = S,
// sminus lowers that expansion by one unit of M when asked, and makdet puts orbitals and spins
// together. Expansions travel as two parallel lists, spin functions and coefficients, which must
// stay in step. The coefficients belong to the orbital order makdet produces, so any reordering
// with detreor must carry its sign along. Norm checks in spnfnc and sminus stop the run on an
// inconsistent expansion.
bool master() { return PAR.maswrk != 0; }

}  // namespace

// Tries all 2^nopen spin patterns and keeps those with M = S, each with a product of squared
// coupling factors, one per shell. For steps 2, 3 and mult 1 the running 2S is 1, 0: beta-alpha
// gets 1 * 2/4 with a sign change, so -0.7071, and alpha-beta gets +0.7071. Without open shells
// the result is one empty function with coefficient 1.
void spnfnc(int nopen, int mult, const int* iocc, std::vector<std::vector<int>>& fns, std::vector<double>& coef) {
    fns.clear();
    coef.clear();
    if (nopen == 0) {
        fns.push_back({});
        coef.push_back(1.0);
        return;
    }
    if (nopen > 30) {
        if (master()) {
            fwrite(IOFILE.iw, "(1X,'MODULE GUGDRT MUST BE MODIFIED.')");
            fwrite(IOFILE.iw, "(1X,'     NUMBER OF OPEN SHELLS (',I2,') SHOULD BE',' SMALLER THAN ',I3,'.')", nopen,
                   31);
        }
        abrt();
    }
    // Coupling vector: direction (1 up, 2 down) and the running 2S after each open shell.
    std::vector<int> dir(static_cast<size_t>(nopen)), s2(static_cast<size_t>(nopen));
    s2[0] = iocc[0] == 2 ? 1 : -1;
    dir[0] = iocc[0] == 2 ? 1 : 2;
    for (int k = 1; k < nopen; ++k) {
        dir[size_t(k)] = iocc[k] == 2 ? 1 : 2;
        s2[size_t(k)] = s2[size_t(k - 1)] + (iocc[k] == 2 ? 1 : -1);
    }
    double sum = 0.0;
    for (uint64_t j = 0; j < (uint64_t(1) << nopen); ++j) {
        std::vector<int> f(static_cast<size_t>(nopen));
        int m = 0;
        for (int k = 0; k < nopen; ++k) {
            f[size_t(k)] = ((j >> k) & 1) ? 2 : 1;
            m += f[size_t(k)] == 1 ? 1 : -1;
        }
        // m is 2M here, so the test keeps M = (mult - 1)/2.
        if (m + 1 != mult) continue;
        double c2 = 1.0;
        int sign = 1;
        m = 0;
        for (int k = 0; k < nopen && c2 != 0.0; ++k) {
            const bool alpha = f[size_t(k)] == 1;
            m += alpha ? 1 : -1;
            const int s = s2[size_t(k)];
            // A partial M larger than the spin reached so far cannot occur, so the pattern has no
            // weight in this CSF. With steps 2, 3, 2, 3 this removes the patterns that start
            // alpha-alpha or beta-beta, leaving 4 of the 6 with M = 0.
            if (std::abs(m) > s) {
                c2 = 0.0;
                break;
            }
            double t;
            if (dir[size_t(k)] == 1) {
                t = alpha ? double(s + m) / (2.0 * s) : double(s - m) / (2.0 * s);
            } else {
                t = alpha ? double(s - m + 2) / (2.0 * s + 4) : double(s + m + 2) / (2.0 * s + 4);
                // Only down-coupled shells change the sign: alpha when the resulting 2S is even,
                // beta when it is odd.
                if (alpha && s % 2 == 0) sign = -sign;
                if (!alpha && s % 2 != 0) sign = -sign;
            }
            c2 *= t;
        }
        if (c2 <= 1.0e-12) continue;
        fns.push_back(f);
        coef.push_back(sign * std::sqrt(c2));
        sum += c2;
    }
    // The squares must add up to 1. A step vector whose running spin falls below zero, such as 3,
    // 2, keeps no function and stops here with a sum of 0.
    if (std::fabs(sum - 1.0) > 1.0e-12) {
        if (master()) {
            fwrite(IOFILE.iw, "(1X,5F15.8)", coef);
            fwrite(IOFILE.iw, "(1X,' CHECK OF NORMALIZATION=',F15.8)", sum);
        }
        abrt();
    }
}

// Spins are taken in order, one for each step 2 or 3, so spins needs as many entries as there are
// open shells. Orbital numbers must be positive because the sign carries the spin. Steps 4, 2, 1,
// 3 over orbitals 1 to 4 with spins 1, 2 give 1, -1, 2, -4.
std::vector<int> makdet(int n, const int* steps, const int* spins, const int* orbs) {
    std::vector<int> det;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const int o = orbs[i];
        switch (steps[i]) {
            case 4:
                det.push_back(o);
                det.push_back(-o);
                break;
            case 2:
            case 3:
                det.push_back(spins[k++] == 1 ? o : -o);
                break;
            default:
                break;
        }
    }
    return det;
}

int detreor(std::vector<int>& det) {
    // Bit 40 lies above any int, so every beta orbital sorts after every alpha one. The
    // determinant 1, -1, 2, -4 needs one exchange to become 1, 2, -1, -4, and the sign returned is
    // -1.
    auto key = [](int v) { return v > 0 ? int64_t(v) : int64_t(1) << 40 | int64_t(-v); };
    int sign = 1;
    const size_t n = det.size();
    for (size_t pass = 0; pass < n; ++pass) {
        bool swapped = false;
        for (size_t i = 0; i + 1 < n; ++i)
            if (key(det[i]) > key(det[i + 1])) {
                std::swap(det[i], det[i + 1]);
                sign = -sign;
                swapped = true;
            }
        if (!swapped) break;
    }
    return sign;
}

// Entries are compared position by position, so two orderings of one determinant get two places
// unless both were sorted alike beforehand. The list may grow to exactly maxdet entries.
int ifindet(const std::vector<int>& det, std::vector<std::vector<int>>& list, int maxdet) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == det) return int(i) + 1;
    if (int(list.size()) + 1 > maxdet) {
        if (master()) lwrite(IOFILE.iw, "MAXDET OVERWFLOWS", maxdet);
        abrt();
    }
    list.push_back(det);
    return int(list.size());
}

// Flips each alpha in turn to beta and adds up the coefficients that land on the same function.
// The input must be the normalised M = S expansion and mult at least 2, since sqrt(mult - 1) is a
// divisor. For a triplet, alpha-alpha with coefficient 1 becomes beta-alpha and alpha-beta with
// 1/sqrt(2) each.
void sminus(int nopen, int mult, std::vector<std::vector<int>>& fns, std::vector<double>& coef) {
    std::vector<std::vector<int>> out;
    std::vector<double> c;
    for (size_t p = 0; p < fns.size(); ++p)
        for (int k = 0; k < nopen; ++k) {
            if (fns[p][size_t(k)] != 1) continue;
            std::vector<int> f = fns[p];
            f[size_t(k)] = 2;
            auto it = std::find(out.begin(), out.end(), f);
            if (it == out.end()) {
                out.push_back(f);
                c.push_back(coef[p]);
            } else {
                c[size_t(it - out.begin())] += coef[p];
            }
        }
    // S- |S,S> = sqrt(2S) |S,S-1>.
    const double norm = std::sqrt(double(mult - 1));
    double x = 0.0;
    for (double& v : c) {
        v /= norm;
        x += v * v;
    }
    if (std::fabs(x - 1.0) > 1.0e-10) {
        if (master()) lwrite(IOFILE.iw, "ERROR IN SMINUS: XNORM=", x);
        abrt();
    }
    fns.swap(out);
    coef.swap(c);
}

void guga_print_csfs(const DrtTables& d, int nprt) {
    if (!master()) return;
    const int iw = IOFILE.iw;
    const int norbs = d.norbs;
    // The MO of every level.
    std::vector<int> mo(size_t(norbs) + 1, 0);
    for (int m = 1; m <= d.nmo && m <= MXORB_DRT; ++m) {
        const int l = ORBSET.levlmo[size_t(m)];
        if (l > 0 && l <= norbs) mo[size_t(l)] = m;
    }
    // Upper estimate of the open shells in a CSF, used below to limit the determinants to 2^bound.
    // With base 0 and iexcit 2 it is 4, which allows fewer than 16 determinants.
    int bound = 0;
    {
        const Gugwfn& g = GUGWFN;
        const int base = g.naos + g.nbos + g.nalp;
        if (g.ifors || ORBSET.iextcd > 0)
            bound = std::min(2 * g.ndoc + base, ORBSET.iextcd + g.ndoc + base + g.nval);
        else
            bound = base + 2 * ORBSET.iexcit;
    }
    if (bound >= 32) {
        lwrite(iw, "MXSPIN", bound, ".GE.", 32);
        abrt();
    }
    if (RUNOPT.exetyp == "DEBUG") {
        const int64_t words = (int64_t(1) << std::min(bound, 30)) * (bound + 1);
        fwrite(iw, "(1X,'CSF PRINT-OUT AND SYMMETRY ANALYSIS TOOK',I10,' WORDS')",
               int(std::min<int64_t>(words, INT32_MAX)));
    }
    const std::vector<std::vector<int8_t>> csfs = drt_csfs(d);
    const int mult = INFOA.mul;
    // nprt 2 prints M = S alone and nprt 3 adds M = S - 1; a singlet has only the first.
    // Components beyond the second print just the heading.
    for (int comp = 0; comp + 2 <= nprt && comp <= mult - 1; ++comp) {
        fwrite(iw, "(/1X,'DETERMINANT CONTRIBUTION TO CSF''S (BETA IS MINUS)',/1X,48('-'))");
        if (comp > 1) continue;
        for (int c = 1; c <= d.nwks; ++c) {
            const std::vector<int8_t>& st = csfs[size_t(c - 1)];
            std::vector<int> steps(st.begin(), st.end()), orbs(static_cast<size_t>(norbs)), open;
            int run = 0, phase = 1;
            for (int l = 1; l <= norbs; ++l) {
                orbs[size_t(l - 1)] = mo[size_t(l)];
                const int s = st[size_t(l - 1)];
                if (s == 2 || s == 3) {
                    open.push_back(s);
                    run += s == 2 ? 1 : -1;
                } else if (s == 4 && run % 2 != 0) {
                    phase = -phase;
                }
            }
            std::vector<int> line(steps.begin(), steps.end());
            fwrite(iw, "(/1X,' CASE VECTOR = ',I7,/,(1X,128I1))", c, line);
            const int nopen = int(open.size());
            std::vector<std::vector<int>> fns;
            std::vector<double> coef;
            spnfnc(nopen, mult, open.data(), fns, coef);
            if (comp == 1) {
                if (mult < 2) continue;
                sminus(nopen, mult, fns, coef);
            }
            // A CSF without open shells has one determinant and is exempt, since bound may be 0
            // and the limit then 1.
            if (nopen > 0 && int(fns.size()) >= (int64_t(1) << std::min(bound, 30))) {
                fwrite(iw, "(1X,'THE NUMBER OF SLATER DETS WILL NOT FIT INTO 12 BITS')");
                abrt();
            }
            fwrite(iw, "(1X,'FOR MS=S-',I1)", comp);
            for (size_t p = 0; p < fns.size(); ++p) {
                const std::vector<int> det = makdet(norbs, steps.data(), fns[p].data(), orbs.data());
                const double v = phase * coef[p];
                std::vector<int> part(det.begin(), det.begin() + long(std::min<size_t>(det.size(), 128)));
                if (p == 0)
                    fwrite(iw, "(1X,'CSF',I7,': C(',I3,')=',F9.6,' :',32I3,/,(28X,32I3))", c, int(p + 1), v, part);
                else
                    fwrite(iw, "(11X,'  C(',I3,')=',F9.6,' :',32I3,/,(28X,32I3))", int(p + 1), v, part);
            }
        }
    }
}

}  // namespace korvid
