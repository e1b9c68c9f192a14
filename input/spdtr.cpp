// How the Cartesian components of p, d, f and g functions carry into each other under each
// symmetry operation, written in the input frame.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

// Powers (x, y, z) of each component, in the program's order.
constexpr int kPowD[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
// The order must match the column numbers in kBuildF and kBuildG, which refer to these positions
// counted from 1.
constexpr int kPowF[10][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                              {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};
constexpr int kPowG[15][3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3},
                              {0, 1, 3}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
// (p column, lower-shell column) that build each component, 1-based.
constexpr int kBuildD[6][2] = {{1, 1}, {2, 2}, {3, 3}, {2, 1}, {3, 1}, {3, 2}};
// The fourth entry {2, 1} makes XXY as y times the first d column, XX; the last, {3, 4}, makes XYZ
// as z times XY.
constexpr int kBuildF[10][2] = {{1, 1}, {2, 2}, {3, 3}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 4}};
// The second number indexes f columns: {2, 4} makes XXYY as y times XXY.
constexpr int kBuildG[15][2] = {{1, 1}, {2, 2}, {3, 3}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3},
                                {2, 3}, {2, 4}, {3, 5}, {3, 7}, {3, 4}, {3, 6}, {2, 8}};

// Linear search for a monomial. build uses the result directly as an index, so the table must hold
// every monomial of its degree.
template <int NL, int NH>
int find_pow(const int (&pw)[NH][3], int x, int y, int z) {
    for (int i = 0; i < NH; ++i)
        if (pw[i][0] == x && pw[i][1] == y && pw[i][2] == z) return i;
    return -1;
}

// Column j of the higher table: p column a times lower column c, collected by monomial.
template <int NL, int NH>
void build(const double* p, const double* low, const int (&powl)[NL][3], const int (&powh)[NH][3],
           const int (&how)[NH][2], double* high) {
    for (int j = 0; j < NH; ++j) {
        const double* q = p + 3 * (how[j][0] - 1);
        const double* r = low + NL * (how[j][1] - 1);
        for (int k = 0; k < NH; ++k) high[k + NH * j] = 0;
        for (int e = 0; e < 3; ++e)
            for (int m = 0; m < NL; ++m) {
                // The image of a product is the product of the images, so the two columns are
                // multiplied out term by term.
                const double v = q[e] * r[m];
                if (v == 0) continue;
                // Multiplying by axis e raises that one power by 1.
                const int x = powl[m][0] + (e == 0), y = powl[m][1] + (e == 1), z = powl[m][2] + (e == 2);
                // Different pairs can land on the same monomial, hence the sum: squaring (x +
                // y)/sqrt(2) reaches XY twice, 0.5 + 0.5 = 1.
                high[find_pow<NL, NH>(powh, x, y, z) + NH * j] += v;
            }
    }
}

double dfact(int n) {  // (2n-1)!!
    double r = 1;
    // For n = 0 the loop is skipped and the result is 1, which the zero powers in rescale rely on;
    // n = 3 gives 5 * 3 = 15.
    for (int k = 2 * n - 1; k > 1; k -= 2) r *= k;
    return r;
}
template <int N>
void rescale(double* t, const int (&pw)[N][3]) {
    double c[N];
    const int l = pw[0][0] + pw[0][1] + pw[0][2];
    // Ratio of a component's norm to that of the pure power. For d, XX gives sqrt(3/3) = 1 and XY
    // gives sqrt(3) = 1.732.
    for (int i = 0; i < N; ++i) c[i] = std::sqrt(dfact(l) / (dfact(pw[i][0]) * dfact(pw[i][1]) * dfact(pw[i][2])));
    // Moves the table from bare monomials to normalised ones: column XY, row XX grows by 1.732,
    // while column XX, row XY shrinks by the same factor.
    for (int j = 0; j < N; ++j)
        for (int k = 0; k < N; ++k) t[k + N * j] *= c[j] / c[k];
}

template <int N>
void print_table(const double* t, const int (&pw)[N][3]) {
    auto name = [&](int i) {
        std::string s;
        const char ax[3] = {'X', 'Y', 'Z'};
        // the name lists the axes in the order the component table spells them
        int order[3] = {0, 1, 2};
        // Highest power first, and the stable sort keeps X, Y, Z order among ties: powers (1, 2,
        // 0) give YYX, (2, 0, 2) give XXZZ.
        std::stable_sort(order, order + 3, [&](int a, int b) { return pw[i][a] > pw[i][b]; });
        for (int a = 0; a < 3; ++a) s += std::string(pw[i][order[a]], ax[order[a]]);
        s.resize(4, ' ');
        return s;
    };
    std::vector<std::string> names;
    for (int i = 0; i < N; ++i) names.push_back(name(i));
    fwrite(6, "(7X,15(2X,A4,2X))", names);
    fwrite(6, "(/)");
    for (int k = 0; k < N; ++k) {
        std::vector<double> row;
        for (int j = 0; j < N; ++j) row.push_back(t[k + N * j]);
        fwrite(6, "(2X,A4,1X,15F8.4)", names[k], row);
    }
    fwrite(6, "(/,/)");
}

}  // namespace

// Finds the 3 x 3 matrix of each operation from the images of three unit steps, then builds d from
// p, f from d and g from f. Tables are stored column by column, column j holding the image of
// component j, with operations one after another.
void spdtr() {
    // Slots past SYMTRY.nt stay zero, yet they are written to the file with the rest.
    SYMSPD.ptr.fill(0);
    SYMSPD.dtr.fill(0);
    SYMSPD.ftr.fill(0);
    SYMSPD.gtr.fill(0);
    constexpr int kPowP[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double o[3] = {FRAME.x0, FRAME.y0, FRAME.z0};
    for (int k = 1; k <= SYMTRY.nt; ++k) {
        double* p = &SYMSPD.ptr[9 * (k - 1)];
        for (int e = 0; e < 3; ++e) {
            // A point one unit from the frame origin along input axis e. Subtracting the origin
            // from its image leaves the column for that axis.
            double pt[3] = {o[0], o[1], o[2]};
            pt[e] += 1.0;
            // local sets the coordinates in TRANSF that the operation acts on, so it must run
            // before the image is read back from xp, yp and zp.
            local(pt[0], pt[1], pt[2], TRANSF.xsmal, TRANSF.ysmal, TRANSF.zsmal);
            trans(9 * (k - 1));
            rot();
            p[3 * e + 0] = TRANSF.xp - o[0];
            p[3 * e + 1] = TRANSF.yp - o[1];
            p[3 * e + 2] = TRANSF.zp - o[2];
        }
        double* d = &SYMSPD.dtr[36 * (k - 1)];
        double* f = &SYMSPD.ftr[100 * (k - 1)];
        double* g = &SYMSPD.gtr[225 * (k - 1)];
        // The order is binding, as each call reads the table made by the one before.
        build<3, 6>(p, p, kPowP, kPowD, kBuildD, d);
        build<6, 10>(p, d, kPowD, kPowF, kBuildF, f);
        build<10, 15>(p, f, kPowF, kPowG, kBuildG, g);
        // Rescaling waits until the three tables exist, because build multiplies bare monomials.
        // The p table needs none, its factors being 1.
        if (!(OUTPUT.normf == 1 && OUTPUT.normp == 1)) {
            rescale(d, kPowD);
            rescale(f, kPowF);
            rescale(g, kPowG);
        }
    }
    if (OUTPUT.nprint == 5 && PAR.maswrk) {
        fwrite(6, "(/,38H TRANSFORMATION OF THE BASIS FUNCTIONS,/)");
        for (int k = 1; k <= SYMTRY.nt; ++k) {
            fwrite(6, "(1H1)");
            fwrite(6, "(/,21X,21HTRANSFORMATION NUMBER,I4,/)", k);
            print_table(&SYMSPD.ptr[9 * (k - 1)], kPowP);
            print_table(&SYMSPD.dtr[36 * (k - 1)], kPowD);
            print_table(&SYMSPD.ftr[100 * (k - 1)], kPowF);
            print_table(&SYMSPD.gtr[225 * (k - 1)], kPowG);
        }
    }
    if (RESTAR.irest <= 0) {
        // Lengths cover 48 operations whatever nt is: 48 * 9 = 432, 48 * 36 = 1728, 48 * 100 =
        // 4800 and 48 * 225 = 10800.
        dawrit(IOFILE.idaf, IOFILE.dir(), SYMSPD.ptr.data(), 432, 7, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), SYMSPD.dtr.data(), 1728, 8, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), SYMSPD.ftr.data(), 4800, 9, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), SYMSPD.gtr.data(), 10800, 10, 0);
    }
}

}  // namespace korvid
