// The tensors of the extended response package: components, invariants and printed tables.
#include <cmath>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "response/tdxstore.h"

namespace korvid {

namespace {
constexpr const char* kLetters = "xyz";
std::string letter(int i) { return std::string(1, kLetters[i - 1]); }
bool master() { return PAR.maswrk != 0; }
}  // namespace

int gamma_element(int i, int j, int k, int l) {
    for (int m = 0; m < NLO.ngamma; ++m) {
        const auto& q = NLO.gamma[size_t(m)];
        if (q[0] == i && q[1] == j && q[2] == k && q[3] == l) return m + 1;
    }
    return 0;
}

double getgammaelem(const double* g, int i, int j, int k, int l) {
    const int m = gamma_element(i, j, k, l);
    return m == 0 ? 0.0 : g[m - 1];
}

double getmunorm(const double* mu) { return std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]); }

double getalphamean(const double* a) {
    return (getalphaelem(a, 1, 1) + getalphaelem(a, 2, 2) + getalphaelem(a, 3, 3)) / 3.0;
}

double getalphaanisotropy(const double* a) {
    auto e = [a](int i, int j) { return getalphaelem(a, i, j); };
    double s =
        0.5 * (std::pow(e(1, 1) - e(2, 2), 2) + std::pow(e(1, 1) - e(3, 3), 2) + std::pow(e(2, 2) - e(3, 3), 2)) +
        3.0 * (e(1, 2) * e(2, 1) + e(1, 3) * e(3, 1) + e(2, 3) * e(3, 2));
    if (std::fabs(s) < 1.0e-6) s = 0.0;
    return std::sqrt(s);
}

double getbetaxyz(const double* b, int i) {
    double s = 0.0;
    for (int j = 1; j <= 3; ++j) s += getbetaelem(b, i, j, j) + getbetaelem(b, j, i, j) + getbetaelem(b, j, j, i);
    return s;
}
double getbetabarcomp(const double* b, int i) { return 0.2 * getbetaxyz(b, i); }
double getbetaveccomp(const double* b, int i) { return getbetaxyz(b, i) / 3.0; }
double getbetavec(const double* b) {
    double s = 0.0;
    for (int i = 1; i <= 3; ++i) s += std::pow(getbetaveccomp(b, i), 2);
    return std::sqrt(s);
}

namespace {
// |mu| below which the projections on the dipole are taken as 0 (no dipole: N2, CO2, benzene).
constexpr double kNoDipole = 1.0e-10;
}  // namespace

double getbetabar(const double* b, const double* mu) {
    const double n = getmunorm(mu);
    if (n < kNoDipole) return 0.0;
    double s = 0.0;
    for (int i = 1; i <= 3; ++i) s += getbetabarcomp(b, i) * mu[i - 1];
    return s / n;
}
double getbetakerrperpxyz(const double* b, int i) {
    double s = 0.0;
    for (int j = 1; j <= 3; ++j)
        s += 2.0 * getbetaelem(b, i, j, j) - 3.0 * getbetaelem(b, j, i, j) + 2.0 * getbetaelem(b, j, j, i);
    return s;
}
double getbetakerrperp(const double* b, const double* mu) {
    const double n = getmunorm(mu);
    if (n < kNoDipole) return 0.0;
    double s = 0.0;
    for (int i = 1; i <= 3; ++i) s += getbetakerrperpxyz(b, i) * mu[i - 1];
    return 0.2 * s / n;
}
double getbetakerr(const double* b, const double* mu) { return 1.5 * (getbetabar(b, mu) - getbetakerrperp(b, mu)); }
double getbetaanisotropy(const double* b) {
    auto e = [b](int i, int j, int k) { return getbetaelem(b, i, j, k); };
    return (e(1, 2, 3) - e(1, 3, 2) + e(2, 3, 1) - e(2, 1, 3) + e(3, 1, 2) - e(3, 2, 1)) / 6.0;
}

namespace {
// sum over all nine (i, j) of a gamma_iijj + b gamma_ijij + c gamma_ijji
double gamma_sum(const double* g, double a, double b, double c) {
    double s = 0.0;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            s += a * getgammaelem(g, i, i, j, j) + b * getgammaelem(g, i, j, i, j) + c * getgammaelem(g, i, j, j, i);
    return s;
}
}  // namespace

double getgammamean(const double* g) { return gamma_sum(g, 1, 1, 1) / 15.0; }
double getgammakerrperp(const double* g) { return gamma_sum(g, 2, -1, 0) / 15.0; }
double getgammakerr(const double* g) { return 1.5 * (getgammamean(g) - getgammakerrperp(g)); }
double getgammachi1(const double* g) { return gamma_sum(g, 4, -1, -1) / 90.0; }
double getgammachi2(const double* g) { return gamma_sum(g, -1, 4, -1) / 90.0; }
double getgammachi3(const double* g) { return gamma_sum(g, -1, -1, 4) / 90.0; }

// ------------------------------------------------------------------ printers

namespace {
void header(int unit) { fwrite(unit, "(6X,3(2X,7X,A1,7X))", "x", "y", "z"); }
}  // namespace

void printmu(int unit, const double* mu) {
    if (!master()) return;
    header(unit);
    fwrite(unit, "(6X,3(2X,F15.6))", mu[0], mu[1], mu[2]);
}

void printalpha(int unit, const double* a) {
    if (!master()) return;
    header(unit);
    for (int i = 1; i <= 3; ++i)
        fwrite(unit, "(4X,A1,'.',3(2X,F15.6))", letter(i), getalphaelem(a, i, 1), getalphaelem(a, i, 2),
               getalphaelem(a, i, 3));
}

void printbeta(int unit, const double* b) {
    if (!master()) return;
    header(unit);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            fwrite(unit, "(3X,A1,A1,'.',3(2X,F15.6))", letter(i), letter(j), getbetaelem(b, i, j, 1),
                   getbetaelem(b, i, j, 2), getbetaelem(b, i, j, 3));
}

void printgamma(int unit, const double* g) {
    if (!master()) return;
    auto name = [](int m) {
        std::string s;
        for (int v : NLO.gamma[size_t(m)]) s += kLetters[v - 1];
        return s;
    };
    for (int m = 0; m < NLO.ngamma; m += 3)
        fwrite(unit, "(3(2X,4A1,2X,F15.6))", name(m).substr(0, 1), name(m).substr(1, 1), name(m).substr(2, 1),
               name(m).substr(3, 1), g[m], name(m + 1).substr(0, 1), name(m + 1).substr(1, 1), name(m + 1).substr(2, 1),
               name(m + 1).substr(3, 1), g[m + 1], name(m + 2).substr(0, 1), name(m + 2).substr(1, 1),
               name(m + 2).substr(2, 1), name(m + 2).substr(3, 1), g[m + 2]);
}

void printmux(int unit, const double* mu, std::string_view title) {
    if (!master()) return;
    fwrite(unit, "(/,2X,A)", title);
    printmu(unit, mu);
    fwrite(unit, "(/,2X,'norm : ',F15.6)", getmunorm(mu));
}

void printalphax(int unit, const double* a, const double* freqs, std::string_view title) {
    if (!master()) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,')')", title, freqs[0], freqs[1]);
    printalpha(unit, a);
    fwrite(unit, "(/,2X,'Mean       : ',F15.6,/,2X,'Anisotropy : ',F15.6)", getalphamean(a), getalphaanisotropy(a));
}

void printbetax(int unit, const double* b, const double* mu, const double* freqs, std::string_view title) {
    if (!master()) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,',',F10.6,')')", title, freqs[0], freqs[1], freqs[2]);
    printbeta(unit, b);
    fwrite(unit,
           "(/,2X,A1,'   : ',F15.6,2X,'B(i)=(B(i,j,j)+B(j,i,j)+B(j,j,i))/5',/,2X,A1,'   : ',F15.6,/,2X,A1,'   : ',"
           "F15.6,/,2X,'BAR : ',F15.6,2X,'BAR=B(i)*MU(i)/|MU|')",
           "x", getbetabarcomp(b, 1), "y", getbetabarcomp(b, 2), "z", getbetabarcomp(b, 3), getbetabar(b, mu));
    if (getmunorm(mu) < kNoDipole) fwrite(unit, "(2X,'(no dipole moment: BAR, Perp and Kerr are set to zero)')");
    const double w1 = freqs[1], w2 = freqs[2], ws = -freqs[0];
    if (w2 == 0.0)
        fwrite(unit, "(2X,'Perp : ',F15.6,/,2X,'Kerr : ',F15.6,2X,'3/2*(BAR-Perp)')", getbetakerrperp(b, mu),
               getbetakerr(b, mu));
    if (w1 != w2 && w1 != ws && w2 != ws)
        fwrite(unit, "(/,2X,'Anisotropy : ',F15.6,2X,'=(Bxyz-Bxzy+Byzx-Byxz+Bzxy-Bzyx)/6')", getbetaanisotropy(b));
    fwrite(unit,
           "(/,2X,A1,'   : ',F15.6,2X,'B(i)=(B(i,j,j)+B(j,i,j)+B(j,j,i))/3',/,2X,A1,'   : ',F15.6,/,2X,A1,'   : ',"
           "F15.6,/,2X,'VEC : ',F15.6,2X,'norm of Beta VEC')",
           "x", getbetaveccomp(b, 1), "y", getbetaveccomp(b, 2), "z", getbetaveccomp(b, 3), getbetavec(b));
}

void printgammax(int unit, const double* g, const double* freqs, std::string_view title) {
    if (!master()) return;
    fwrite(unit, "(/,2X,A,'(',F10.6,';',F10.6,',',F10.6,',',F10.6,')')", title, freqs[0], freqs[1], freqs[2], freqs[3]);
    printgamma(unit, g);
    fwrite(unit, "(/,2X,'Mean : ',F15.6)", getgammamean(g));
    if (freqs[2] == 0.0 && freqs[3] == 0.0)
        fwrite(unit, "(2X,'Perp : ',F15.6,/,2X,'Kerr : ',F15.6,2X,'3/2*(Mean-Perp)')", getgammakerrperp(g),
               getgammakerr(g));
    if (freqs[1] != freqs[2] && freqs[1] != 0.0 && freqs[2] != 0.0 && freqs[3] == 0.0)
        fwrite(
            unit,
            "(2X,'Chi1 : ',F15.6,2X,'(4G(i,i,j,j)-G(i,j,i,j)-G(i,j,j,i))/90',/,2X,'Chi2 : ',F15.6,2X,"
            "'(-G(i,i,j,j)+4G(i,j,i,j)-G(i,j,j,i))/90',/,2X,'Chi3 : ',F15.6,2X,'(-G(i,i,j,j)-G(i,j,i,j)+4G(i,j,j,i))/"
            "90')",
            getgammachi1(g), getgammachi2(g), getgammachi3(g));
}

}  // namespace korvid
