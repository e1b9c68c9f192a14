/*
 * Solves the symmetric generalised eigenproblem over the VB structures and turns a chosen
 * eigenvector into structure weights. rvb unpacks the two packed matrices and hands the full
 * copies to eg, which destroys them. It then picks one root and, when printing, passes that vector
 * with the still packed overlap to strweit. strweit unpacks the overlap for itself and needs
 * nothing from eg, so it also works on its own. The error checks end the run through abort0
 * instead of returning a status.
 */
#include "vb/structure.h"

#include <cmath>

#include "core/blas.h"
#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"
#include "vb/printers.h"

namespace korvid {

namespace {

// Element 0 of the packed triangle is unused: for n = 2, p[1], p[2] and p[3] are (1,1), (2,1) and
// (2,2), so p needs n(n+1)/2 + 1 entries.
std::vector<double> unpack(int n, const std::vector<double>& p) {
    std::vector<double> f(size_t(n) * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) f[size_t(i - 1) + size_t(j - 1) * n] = f[size_t(j - 1) + size_t(i - 1) * n] = p[i * (i - 1) / 2 + j];
    return f;
}

void print_values(const std::string& title, const std::vector<double>& v) {
    lwrite(6, "");
    fwrite(6, "(1X,A)", title);
    fwrite(6, "(10F8.4)", std::span<const double>(v.data(), v.size()));
}

}  // namespace

void eg(int n, std::vector<double>& a, std::vector<double>& b, std::vector<double>& e, std::vector<double>& c) {
    int info = 0;
    // Only the lower triangle of b becomes L; the upper one keeps its old values, so the solves
    // below must go on naming "L".
    dpotrf_("L", &n, b.data(), &n, &info);
    if (info != 0) {
        lwrite(6, "THE OVERLAP OF THE EIGENPROBLEM IS NOT POSITIVE DEFINITE, INFO =", info);
        abort0("EG00000001");
    }
    const double one = 1.0;
    // A' = L^-1 A L^-T.
    dtrsm_("L", "L", "N", "N", &n, &n, &one, b.data(), &n, a.data(), &n);
    dtrsm_("R", "L", "T", "N", &n, &n, &one, b.data(), &n, a.data(), &n);
    e.assign(n, 0.0);
    int lwork = -1;
    double q = 0;
    // With lwork = -1 LAPACK only reports the best workspace size in q; the matrix is diagonalised
    // by the second call.
    dsyev_("V", "L", &n, a.data(), &n, e.data(), &q, &lwork, &info);
    lwork = int(q);
    std::vector<double> w(std::max(lwork, 1));
    dsyev_("V", "L", &n, a.data(), &n, e.data(), w.data(), &lwork, &info);
    if (info != 0) {
        lwrite(6, "THE EIGENVALUES OF THE STRUCTURE MATRIX FAILED TO CONVERGE, INFO =", info);
        abort0("EG00000002");
    }
    // C = L^-T Y.
    dtrsm_("L", "L", "T", "N", &n, &n, &one, b.data(), &n, a.data(), &n);
    c = a;
}

void rvb(int nstr, std::vector<double>& x, const std::vector<double>& sstr, const std::vector<double>& hstr,
         int64_t work, double& energy, const std::string& prefix, int print, int group) {
    if (nstr > 5000) abort0("TooBigNSTR");
    // work is only compared with the room for four full matrices; the arrays used here are
    // allocated locally.
    if (work < 4 * int64_t(nstr) * nstr) abort0("RVB0000001");
    std::vector<double> h = unpack(nstr, hstr), s = unpack(nstr, sstr), e, c;
    eg(nstr, h, s, e, c);
    int root = 1;
    int32_t found = 0;
    std::string key = prefix.substr(0, std::min<size_t>(3, prefix.size())) + "ROOT";
    loctor(IOENGI_UNIT, key, 7, found, 0);
    std::string line;
    if (found == 1 && vbread_line(IOENGI_UNIT, line)) {
        int r = std::atoi(line.c_str());
        // A number outside 1..nstr, or text that atoi turns into 0, leaves the lowest root
        // selected.
        if (r >= 1 && r <= nstr) root = r;
    }
    energy = e[root - 1];
    x.assign(c.begin() + size_t(root - 1) * nstr, c.begin() + size_t(root) * nstr);
    if (print == 1) {
        loctor(IOENGI_UNIT, "$PRINTHS", 8, found, 0);
        if (found == 1) mprint3(nstr, sstr, hstr, group);
        if (nstr >= 2) strweit(nstr, x, sstr, int64_t(4) * nstr * nstr, true);
    }
}

// Mulliken weights are c_i (S c)_i, Lowdin weights the squares of S^(1/2) c, Hiberty weights c_i^2
// S_ii, each set divided by its sum. For c = (2, 1), unit diagonal and overlap 0.5, Mulliken gives
// 5/7 and 2/7, Lowdin about 0.686 and 0.314, Hiberty 0.8 and 0.2.
StructureWeights strweit(int m, const std::vector<double>& c, const std::vector<double>& sstr, int64_t work,
                         bool print) {
    if (m > 5000) abort0("0001TooBig");
    if (work < 4 * int64_t(m) * m) abort0("STRWEIT001");
    const std::vector<double> s = unpack(m, sstr);
    // S^(1/2).
    std::vector<double> v = s, ev(m);
    int info = 0, lwork = -1;
    double q = 0;
    dsyev_("V", "L", &m, v.data(), &m, ev.data(), &q, &lwork, &info);
    lwork = int(q);
    std::vector<double> w(std::max(lwork, 1));
    dsyev_("V", "L", &m, v.data(), &m, ev.data(), w.data(), &lwork, &info);
    // Eigenvalues come in ascending order, so testing the first covers the rest. Noise above
    // -1e-12 passes, and std::abs below keeps its square root real.
    if (ev[0] <= -1e-12) {
        lwrite(6, "M =", m);
        lwrite(6, "NEGATIVE EIGENVALUES OF S MATRIX D=", ev[0]);
        abort0("SHALFMAT01");
    }
    std::vector<double> half(size_t(m) * m, 0.0);
    for (int k = 0; k < m; ++k)
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                half[i + size_t(j) * m] += std::sqrt(std::abs(ev[k])) * v[i + size_t(k) * m] * v[j + size_t(k) * m];
    StructureWeights r;
    double sm = 0, sl = 0, sh = 0;
    for (int i = 0; i < m; ++i) {
        r.normalized.push_back(std::sqrt(s[i + size_t(i) * m]) * c[i]);
        double mu = 0, lo = 0;
        for (int j = 0; j < m; ++j) {
            mu += c[j] * s[i + size_t(j) * m];
            lo += half[i + size_t(j) * m] * c[j];
        }
        r.mulliken.push_back(c[i] * mu);
        r.lowdin.push_back(lo * lo);
        r.hiberty.push_back(r.normalized.back() * r.normalized.back());
        sm += r.mulliken.back();
        sl += r.lowdin.back();
        sh += r.hiberty.back();
    }
    for (int i = 0; i < m; ++i) {
        r.mulliken[i] /= sm;
        r.lowdin[i] /= sl;
        r.hiberty[i] /= sh;
    }
    if (print) {
        print_values("Normalized structure coefficients", r.normalized);
        print_values("====Mulliken Weight====", r.mulliken);
        print_values("====Lowdin   Weight====", r.lowdin);
        print_values("====Hiberty  Weight====", r.hiberty);
    }
    return r;
}

}  // namespace korvid
