// Run under pxjkick by the parallel test: the split transforms and master-only diagonalisation
// must give every process the serial result. Prints "FAIL ..." for each broken expectation and
// "DONE <rank>" at the end.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/eigen.h"
#include "core/matrix.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"
#include "core/tests/pxj_prog.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;
using namespace korvid::testing_util;

namespace {

// Every process must hold the master's array bit for bit.
void check_same_everywhere(const std::vector<double>& a, const std::string& what) {
    std::vector<double> master = a;
    pxj_bcast(2500, 'F', master.data(), int64_t(master.size()), 0);
    check(std::memcmp(master.data(), a.data(), a.size() * sizeof(double)) == 0, what + " differs from the master");
}

void check_close(const std::vector<double>& a, const std::vector<double>& b, double tol, const std::string& what) {
    double worst = 0;
    for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::fabs(a[k] - b[k]));
    check(worst <= tol, what + " off the serial result by " + std::to_string(worst));
}

void serial(bool on) { PAR.parall = on ? 0 : (np > 1 ? 1 : 0); }

void transforms(int n, int m) {
    const std::string tag = " N=" + std::to_string(n) + " BALTYP=" + std::to_string(PAR.ibtyp);
    const auto f = pack(random_symmetric(n, 7u + n), n);
    const int ldt = n + 2;
    const auto t = random_matrix(ldt, m, 8u + n);
    std::vector<double> wrk(n), h1(size_t(m) * (m + 1) / 2), h2(h1.size());
    serial(true);
    tftri(h1.data(), f.data(), t.data(), wrk.data(), m, n, ldt);
    serial(false);
    tftri(h2.data(), f.data(), t.data(), wrk.data(), m, n, ldt);
    check_close(h1, h2, 1e-11, "tftri" + tag);
    check_same_everywhere(h2, "tftri" + tag);

    const auto fs = random_matrix(n, n, 9u + n), v = random_matrix(n, m, 10u + n);
    std::vector<double> g1(size_t(m) * m), g2(g1.size());
    serial(true);
    tfsqu(g1.data(), fs.data(), v.data(), wrk.data(), n, m);
    serial(false);
    tfsqu(g2.data(), fs.data(), v.data(), wrk.data(), n, m);
    check_close(g1, g2, 1e-11, "tfsqu" + tag);
    check_same_everywhere(g2, "tfsqu" + tag);

    const int ldv = n + 3;
    const auto q = random_matrix(ldv, m, 11u + n);
    auto b1 = random_matrix(ldv, m, 12u + n), b2 = b1;
    serial(true);
    tfsqb(b1.data(), q.data(), wrk.data(), m, n, ldv);
    serial(false);
    tfsqb(b2.data(), q.data(), wrk.data(), m, n, ldv);
    // Rows past N are padding: compare the N rows of each column.
    for (int j = 0; j < m; ++j)
        for (int i = n; i < ldv; ++i) b1[size_t(j) * ldv + i] = b2[size_t(j) * ldv + i] = 0;
    check_close(b1, b2, 1e-11, "tfsqb" + tag);
    check_same_everywhere(b2, "tfsqb" + tag);
}

void master_diagonalisation(int kdiag) {
    const int n = 60;
    const auto sq = random_symmetric(n, 13);
    auto a = pack(sq, n);
    // Perturb the copy on the other processes: with master-only diagonalisation it must not matter.
    if (me != 0) a[0] += 1.0;
    std::vector<double> wrk(8 * n), eig(n), vec(size_t(n) * n);
    std::vector<int> iwrk(n);
    int ierr = -7;
    MACHSW.kdiag = kdiag;
    gldiag(n, n, n, a.data(), wrk.data(), eig.data(), vec.data(), ierr, iwrk.data());
    MACHSW.kdiag = 0;
    const std::string tag = " KDIAG=" + std::to_string(kdiag);
    check(ierr == 0, "gldiag ierr" + tag);
    check_same_everywhere(eig, "eigenvalues" + tag);
    check_same_everywhere(vec, "eigenvectors" + tag);
    const auto ref = lapack_eigenvalues(sq, n);
    check_close(eig, ref, 1e-10 * 8, "eigenvalues" + tag);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    pxj_memory(0.01);  // the shared task counter lives in the distributed memory
    PAR.nproc = np;
    PAR.me = me;
    PAR.parall = np > 1 ? 1 : 0;
    PAR.maswrk = me == 0 ? 1 : 0;
    for (int baltyp : {1, 0}) {
        PAR.ibtyp = baltyp;
        transforms(150, 23);
        transforms(151, 37);
    }
    for (int kdiag : {100, 102, 103}) master_diagonalisation(kdiag);
    return pxj_prog::done();
}
