/*
 * Builds start orbitals for the VB groups from package input and a library of atomic orbitals.
 * pivbo sets unit vectors on chosen basis functions, vbogen sums the items parsed from a VBORB
 * block, avbogen makes a single orbital for an atom pair, and lpivbo makes pi orbitals on listed
 * atoms. The library routes share one path: find a direction at the atom, look up an orbital by
 * element and surroundings, get a rotation from fitrot or trnv2v, turn the coefficients with
 * orbtrn and store them at the atom's functions. The topology in MTOPOL must be filled before
 * these routes run.
 */
#include "vb/vbogen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "vb/kernels.h"
#include "vb/package.h"
#include "vb/directions.h"
#include "vb/vbolib.h"

namespace korvid {

namespace {

// Integers read list-directed from the package input: the read starts on a fresh line and goes on
// over the following lines until `want` values are read. False on a bad value or the end of file.
bool read_ints(int want, std::vector<int>& out) {
    // Because each call starts on a fresh line, values left over on the last line used are
    // dropped. A count and the list it announces therefore stand on separate lines. With want = 0
    // no line is read.
    out.clear();
    std::string line;
    while (int(out.size()) < want) {
        if (!vbread_line(IOENGI_UNIT, line)) return false;
        for (char& ch : line)
            if (ch == ',') ch = ' ';
        std::istringstream in(line);
        std::string word;
        while (int(out.size()) < want && in >> word) {
            char* end = nullptr;
            const long v = std::strtol(word.c_str(), &end, 10);
            // The whole word must be a number that fits 32 bits, so "3x" or "1.5" fails the read.
            if (end == word.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
            out.push_back(int(v));
        }
    }
    return true;
}

void listing_row(const char* head, const std::vector<int>& v) {
    // Long lists are broken into rows of 20, each repeating the heading so the AO and group rows
    // can be matched by eye.
    for (size_t k = 0; k < v.size(); k += 20) {
        std::string line = head;
        for (size_t q = k; q < v.size() && q < k + 20; ++q) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%3d", v[q]);
            line += buf;
        }
        fwrite(6, "(A)", std::string_view(line));
    }
}

}  // namespace

// Replaces group orbitals by single basis functions and returns how many were placed, 0 when no
// block asks for it. first holds 0-based columns; first and count are indexed by group from 1.
int pivbo(int n, std::vector<double>& orb, int ng, const std::vector<int>& first, const std::vector<int>& count) {
    std::vector<int> ao, grp;
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$PIORB", 6, found, 0);
    // $AOGROUP is looked for only when $PIORB is absent; both have the same layout: a count, the
    // functions, then their groups.
    if (found == 0) loctor(IOENGI_UNIT, "$AOGROUP", 8, found, 0);
    if (found == 1) {
        std::vector<int> c;
        if (!read_ints(1, c) || c[0] < 0 || !read_ints(c[0], ao) || !read_ints(c[0], grp)) {
            lwrite(6, "ERROR IN $AOGROUP");
            abort0("PIVBO00001");
        }
    }
    loctor(IOENGI_UNIT, "$ALLAOS", 7, found, 0);
    if (found == 1) {
        // This overrides a list read above: every basis function goes to group 1 in order, so that
        // group needs at least n orbitals.
        ao.resize(n);
        grp.assign(n, 1);
        for (int i = 0; i < n; ++i) ao[i] = i + 1;
    }
    if (ao.empty()) return 0;
    lwrite(6, "");
    fwrite(6, "(A)", std::string_view(" Group assignment of AOs"));
    fwrite(6, "(A)", std::string_view(" " + std::string(71, '=')));
    listing_row(" AO#:    ", ao);
    listing_row(" Group#: ", grp);
    // A basis function or group outside the run, or more functions for a group than it has
    // orbitals, would write over another group's orbitals or outside the array.
    std::vector<int> next(ng + 1, 0);
    for (size_t p = 0; p < ao.size(); ++p) {
        const int i = ao[p], g = grp[p];
        if (i < 1 || i > n || g < 1 || g > ng) {
            lwrite(6, "THE BASIS FUNCTION OR GROUP NAMED IS OUTSIDE THE RUN: FUNCTION", i, "GROUP", g);
            abort0("PIVBO00002");
        }
        if (next[g] >= count[g]) {
            lwrite(6, "MORE BASIS FUNCTIONS FOR THE GROUP THAN IT HAS ORBITALS: GROUP", g, "ORBITALS", count[g]);
            abort0("PIVBO00003");
        }
        // next[g] counts the columns already filled in group g: with first[g] = 4, its functions
        // go to columns 4, 5 and so on in list order.
        const int col = first[g] + next[g]++;
        const int ncol = int(orb.size()) / n;
        for (int a = 0; a < n; ++a) orb[a + size_t(col) * n] = 0.0;
        // Function i is removed from the other orbitals as well, so that it belongs to the new one
        // alone. The 1.0 has to be set after both clearings, since each of them passes over that
        // element.
        for (int k = 0; k < ncol && k < n; ++k) orb[(i - 1) + size_t(k) * n] = 0.0;
        orb[(i - 1) + size_t(col) * n] = 1.0;
    }
    lwrite(6, "");
    return int(ao.size());
}

// Finds the proper rotation that best carries the points x onto y, by weighted least squares after
// both centroids are removed. The result is stored by rows, so y is u[3 * i + j] times x[j] summed
// over j; the shift between the centroids is not returned. Eigenvectors a of R^T R are paired with
// b = R a, and the rotation takes each a to its b.
std::array<double, 9> fitrot(int np, const std::vector<std::array<double, 3>>& x,
                             const std::vector<std::array<double, 3>>& y, const std::vector<double>& w) {
    if (np > 100 || np > int(x.size()) || np > int(y.size()) || np > int(w.size())) {
        lwrite(6, "THE ROTATION FIT HOLDS AT MOST 100 POINTS; POINTS GIVEN:", np);
        abort0("FITROT01");
    }
    // Centroids; R = sum w a b^T with a from y (the target) and b from x.
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0}, ws = 0;
    for (int p = 0; p < np; ++p) {
        ws += w[p];
        for (int k = 0; k < 3; ++k) {
            ca[k] += w[p] * y[p][k];
            cb[k] += w[p] * x[p][k];
        }
    }
    if (ws != 0)
        for (int k = 0; k < 3; ++k) {
            ca[k] /= ws;
            cb[k] /= ws;
        }
    double r[3][3] = {};
    for (int p = 0; p < np; ++p)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] += w[p] * (y[p][i] - ca[i]) * (x[p][j] - cb[j]);
    double rtr[9], v[9], e[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += r[k][i] * r[k][j];
            rtr[i + 3 * j] = s;
        }
    // The eigenvalues come in ascending order with the vectors in columns, so the largest pair
    // sits at e[2] and v[6..8]. They are squares of the singular values of R: the limit 1.0e-15
    // below means about 3e-8 on R itself.
    diag(rtr, v, e, 3, 3);
    std::array<double, 9> u{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Descending eigenpairs: a1, a2 the eigenvectors of the two largest.
    double a1[3] = {v[6], v[7], v[8]}, a2[3] = {v[3], v[4], v[5]}, a3[3];
    const double l1 = e[2], l2 = e[1];
    // No spread in the points, for instance when they all coincide: there is nothing to fit and
    // the identity is returned.
    if (l1 < 1.0e-15) return u;
    auto cross = [](const double* p, const double* q, double* o) {
        o[0] = p[1] * q[2] - p[2] * q[1];
        o[1] = p[2] * q[0] - p[0] * q[2];
        o[2] = p[0] * q[1] - p[1] * q[0];
    };
    auto normalise = [](double* p) {
        const double s = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int k = 0; k < 3; ++k) p[k] /= s;
    };
    if (l2 < 1.0e-15) {
        // With points on a line only a1 is determined. Any vector not parallel to a1, with its a1
        // part removed, serves as the second axis.
        double t[3] = {1.0, 3.14159, 2.0};
        const double d = t[0] * a1[0] + t[1] * a1[1] + t[2] * a1[2];
        for (int k = 0; k < 3; ++k) a2[k] = t[k] - d * a1[k];
        normalise(a2);
    }
    // Taking the third axis as a cross product in both frames makes each right-handed, so the
    // result has determinant +1 and cannot be a reflection.
    cross(a1, a2, a3);
    double b1[3], b2[3], b3[3];
    for (int i = 0; i < 3; ++i) {
        b1[i] = r[i][0] * a1[0] + r[i][1] * a1[1] + r[i][2] * a1[2];
        b2[i] = r[i][0] * a2[0] + r[i][1] * a2[1] + r[i][2] * a2[2];
    }
    // R a has the length of the singular value, so it has to be scaled to a unit vector before it
    // can serve as an axis.
    normalise(b1);
    if (l2 < 1.0e-15) {
        // Points on a line: any unit vector normal to b1 completes the frame.
        double t[3] = {1.0, 3.14159, 2.0};
        const double d = t[0] * b1[0] + t[1] * b1[1] + t[2] * b1[2];
        for (int k = 0; k < 3; ++k) b2[k] = t[k] - d * b1[k];
    }
    normalise(b2);
    cross(b1, b2, b3);
    // Sum of b a^T over the three axis pairs.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) u[3 * i + j] = b1[i] * a1[j] + b2[i] * a2[j] + b3[i] * a3[j];
    return u;
}

// Rotation that turns the direction l0 into t0; the lengths do not matter. err is 1, with the
// identity returned, when either vector is shorter than about 3e-4.
std::array<double, 9> trnv2v(const std::array<double, 3>& l0, const std::array<double, 3>& t0, int& err) {
    std::array<double, 9> r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    err = 0;
    std::array<double, 3> l = l0, t = t0;
    const double ll = l[0] * l[0] + l[1] * l[1] + l[2] * l[2], tt = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
    if (ll <= 1.0e-7 || tt <= 1.0e-7) {
        err = 1;
        return r;
    }
    for (int k = 0; k < 3; ++k) {
        l[k] /= std::sqrt(ll);
        t[k] /= std::sqrt(tt);
    }
    // The common normal a is the axis of the turn. For l = (1,0,0) and t = (0,1,0) it is (0,0,1),
    // and the result takes x to y and leaves z alone.
    std::array<double, 3> a{l[1] * t[2] - l[2] * t[1], l[2] * t[0] - l[0] * t[2], l[0] * t[1] - l[1] * t[0]};
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    // aa is the squared sine of the angle, so the vectors are parallel or opposite here and the
    // normal is undefined. Parallel vectors need no turn. Opposite ones get the inversion, with
    // determinant -1: under orbtrn it changes the sign of p coefficients and leaves s and
    // Cartesian d ones alone.
    if (aa <= 1.0e-7) {
        if (l[0] * t[0] + l[1] * t[1] + l[2] * t[2] < 0)
            for (int k = 0; k < 9; k += 4) r[k] = -1.0;
        return r;
    }
    for (double& x : a) x /= std::sqrt(aa);
    // The origin and the normal map to themselves and l maps to t. The two triangles are
    // congruent, so the fit is exact.
    return fitrot(3, {{0, 0, 0}, a, l}, {{0, 0, 0}, a, t}, {1.0, 1.0, 1.0});
}

}  // namespace korvid

namespace korvid {

// Expands the rotated products of two coordinates in the unrotated ones; column j of the 6 by 6
// result, stored by columns, is the image of product j. A turn of x by 45 degrees towards y takes
// x^2 to 0.5 x^2 + 0.5 y^2 + xy, so column 0 is 0.5, 0.5, 0, 1, 0, 0.
std::array<double, 36> moltran(const std::array<double, 9>& r) {
    // R(i, a) of the column convention is r[3 * (i - 1) + (a - 1)] here.
    auto R = [&](int i, int a) { return r[3 * i + a]; };
    static const int pa[6] = {0, 1, 2, 0, 0, 1}, pb[6] = {0, 1, 2, 1, 2, 2};
    std::array<double, 36> d{};
    for (int j = 0; j < 6; ++j) {
        const int a = pa[j], b = pb[j];
        // u_a u_b on x^2, y^2, z^2, xy, xz, yz.
        double* col = &d[size_t(6) * j];
        for (int k = 0; k < 3; ++k) col[k] = R(k, a) * R(k, b);
        // A mixed product arises twice, once from each order of the factors, hence the two terms.
        col[3] = R(0, a) * R(1, b) + R(1, a) * R(0, b);
        col[4] = R(0, a) * R(2, b) + R(2, a) * R(0, b);
        col[5] = R(1, a) * R(2, b) + R(2, a) * R(1, b);
    }
    return d;
}

// Rotates m orbitals over nf functions shell by shell. The shells are found from the ends of the
// labels, so the functions of a shell must be adjacent and complete. Results are gathered in res
// first, which lets out be the same vector as in.
void orbtrn(int nf, int m, const std::vector<std::string>& labels, const std::vector<double>& in,
            const std::array<double, 9>& r, std::vector<double>& out) {
    auto tail = [&](int k, int w) {
        std::string l = labels[k];
        // Labels are brought to 12 characters so that the tail always falls on the same columns.
        l.resize(12, ' ');
        return l.substr(12 - w);
    };
    // Shells from the labels.
    struct Shell {
        int first, kind;  // 1 s, 2 p, 3 Cartesian d, 4 spherical d
    };
    std::vector<Shell> shells;
    for (int k = 0; k < nf;) {
        if (tail(k, 4) == " xxx") {
            lwrite(6, "F ORBITAL IS NOT IMPLEMENTED YET");
            abort0("NO-F-ORB!");
        }
        if (tail(k, 3) == " xx") {
            // Only the first label of a d shell is checked; the other five are taken in the order
            // of moltran: yy, zz, xy, xz, yz.
            if (k + 6 > nf) abort0("MOTRAN04");
            shells.push_back({k, 3});
            k += 6;
        } else if (tail(k, 3) == "d 0") {
            if (k + 5 > nf) abort0("MOTRAN04");
            shells.push_back({k, 4});
            k += 5;
        } else if (tail(k, 2) == " x") {
            if (k + 3 > nf || tail(k + 1, 2) != " y" || tail(k + 2, 2) != " z") abort0("MOTRAN01");
            shells.push_back({k, 2});
            k += 3;
        } else if (tail(k, 2) == " s") {
            shells.push_back({k, 1});
            k += 1;
        } else {
            lwrite(6, "THE BASIS-FUNCTION LABEL CANNOT BE ROTATED:", labels[k]);
            abort0("MOTRAN04");
        }
    }
    const std::array<double, 36> d = moltran(r);
    const double s3 = 1.7320508075688774, is3 = 0.5773502691896257;
    std::vector<double> res(size_t(nf) * m);
    for (int o = 0; o < m; ++o) {
        const double* c = &in[size_t(o) * nf];
        double* w = &res[size_t(o) * nf];
        for (const Shell& sh : shells) {
            const int f = sh.first;
            if (sh.kind == 1) {
                w[f] = c[f];
            } else if (sh.kind == 2) {
                for (int i = 0; i < 3; ++i) w[f + i] = r[3 * i] * c[f] + r[3 * i + 1] * c[f + 1] + r[3 * i + 2] * c[f + 2];
            } else if (sh.kind == 3) {
                double v[6];
                // moltran works on bare products, but a normalised xy, xz or yz function carries a
                // factor sqrt(3) more than x^2. The coefficients are scaled up before the
                // transformation and back after it. A pure x^2 turned by 45 degrees ends with 0.5,
                // 0.5 and 0.577 on xy.
                for (int q = 0; q < 6; ++q) v[q] = c[f + q] * (q >= 3 ? s3 : 1.0);
                for (int i = 0; i < 6; ++i) {
                    double s = 0;
                    for (int j = 0; j < 6; ++j) s += d[i + size_t(6) * j] * v[j];
                    w[f + i] = s * (i >= 3 ? is3 : 1.0);
                }
            } else {
                for (int q = 0; q < 5; ++q) {
                    // Spherical d functions are not rotated: coefficients up to 1.0e-6 are copied
                    // as they are, and a larger one stops the run.
                    if (std::fabs(c[f + q]) > 1.0e-6) abort0("5DNOTDONE0");
                    w[f + q] = c[f + q];
                }
            }
        }
    }
    out = res;
}

}  // namespace korvid

namespace korvid {

// Makes an eight-character label, right-aligned: atoms 12 and 3 with kind 1 give "   12->3". Atom
// numbers keep their last two digits, so atom 105 is shown as 5 after the warning. b appears only
// for kinds 1 and 8.
std::string cvbolab(int a, int b, int kind, int sub) {
    if (a >= 100 || b >= 100) lwrite(6, "WARNING: LMO LABELS ARE TRUNCATED!");
    const std::string sa = std::to_string(a % 100), sb = std::to_string(b % 100), k = "(" + std::to_string(sub % 10) + ")";
    std::string t;
    switch (kind) {
        case 1: t = sa + "->" + sb; break;
        case 2: t = sa + "^" + k; break;
        case 3: t = sa + ":" + k; break;
        case 8: t = sa + "^" + sb; break;
        default: t = "MC" + k; break;
    }
    return std::string(t.size() < 8 ? 8 - t.size() : 0, ' ') + t.substr(0, 8);
}

// Turns a library orbital from its own direction e.dir to d and writes it into work, which must
// already hold n elements. The two stop codes come from the caller, so a stop tells which kind of
// orbital failed.
void place_library_orbital(const VboEntry& e, int a, const Vec3& d, int n, const std::vector<int32_t>& nbfat,
           const std::vector<std::string>& bflab, std::vector<double>& work, const char* rot_code,
           const char* lab_code) {
    int err = 0;
    const std::array<double, 9> r = trnv2v(e.dir, d, err);
    if (err != 0) abort0(rot_code);
    int first = 0;
    // nbfat is indexed by atom from 1; the sum over the preceding atoms is the 0-based offset of
    // this atom's first function.
    for (int b = 1; b < a; ++b) first += nbfat[b];
    const int nf = e.length;
    if (nf > nbfat[a] || first + nf > n) abort0(lab_code);
    auto tail2 = [](std::string l) {
        l.resize(12, ' ');
        return l.substr(10);
    };
    std::vector<std::string> labs(nf);
    std::vector<double> in(nf);
    for (int k = 0; k < nf; ++k) {
        // Library and run must list the functions in the same order. Only the last two characters
        // are compared, so the text in front may differ; bflab is indexed from 1, hence the + 1.
        if (tail2(e.labels[k]) != tail2(bflab[first + k + 1])) abort0(lab_code);
        labs[k] = bflab[first + k + 1];
        in[k] = e.coefs[k];
    }
    std::vector<double> out(nf);
    orbtrn(nf, 1, labs, in, r, out);
    // Clearing first lets callers reuse one work vector: nothing remains from the previous
    // orbital.
    std::fill(work.begin(), work.end(), 0.0);
    for (int k = 0; k < nf; ++k) work[first + k] = out[k];
}

namespace {

// Element 0 of a neighbour row is the count; the neighbours themselves start at element 1.
int nnb(int a) { return MTOPOL.nb[a][0]; }

}  // namespace

// Fills block, n rows by nvbo columns stored by columns, with the weighted sum of the items of
// each orbital. With unit 0 nothing is touched, neither block nor labels.
void vbogen(int nvbo, const std::vector<VboItem>& items, const std::vector<double>& coefs, int nitems, int n,
            double* block, std::vector<std::string>& olab, int32_t unit, const std::vector<int32_t>& nbfat,
            const std::vector<std::string>& bflab) {
    if (unit == 0) return;
    std::fill(block, block + size_t(n) * nvbo, 0.0);
    if (int(olab.size()) < nvbo) olab.resize(nvbo);
    std::vector<double> work(n);
    int last = -1;
    for (int it = 0; it < nitems; ++it) {
        const VboItem& v = items[it];
        const int o = v.orbital;
        if (o < 1 || o > nvbo) abort0("VBOGEN07");
        // The atoms a term names are atoms of the molecule.
        if (v.a > MTOPOL.nat || v.b > MTOPOL.nat) {
            lwrite(6, "A VBORB TERM NAMES ATOM", std::max(v.a, v.b), " OF A MOLECULE OF", MTOPOL.nat, " ATOMS");
            abort0("VBOGEN01");
        }
        // A second consecutive term for the same orbital replaces the label by "MC-ORBIT", as one
        // atom pair no longer describes it.
        olab[o - 1] = o == last ? std::string("MC-ORBIT") : cvbolab(v.a, v.b, v.kind, v.sub);
        last = o;
        VboEntry e;
        Vec3 d{};
        switch (v.kind) {
            case 1: {
                if (v.a < 1 || v.b < 1) abort0("VBOGEN01");
                sigmadir(v.a, v.b, d);
                int fail = 0;
                looksigma(MTOPOL.z[v.a], nnb(v.a), e, unit, fail);
                if (fail != 0) abort0("VBOGEN03");
                place_library_orbital(e, v.a, d, n, nbfat, bflab, work, "VBOGEN03", "VBOGEN04A");
                break;
            }
            case 2: {
                if (v.a < 1) abort0("VBOGEN04B");
                // The pi direction needs a reference atom, chosen from the neighbours of the atom;
                // sub then selects which of the pi directions is wanted.
                const int ref = findbpt(nnb(v.a), &MTOPOL.nb[v.a][1], MTOPOL.z);
                int err = 0;
                pibdir(v.a, ref, v.sub, d, err);
                if (err != 0) abort0("GENPIVBO01");
                lookpi(MTOPOL.z[v.a], nnb(v.a), e, unit);
                place_library_orbital(e, v.a, d, n, nbfat, bflab, work, "VBOGEN03", "VBOGEN04C");
                break;
            }
            case 3: {
                int type = 0, err = 0;
                // lpdir delivers the direction together with a type, and that type selects the
                // lone pair in the library, so it has to be called before looklp.
                lpdir(v.a, v.sub, d, type, err);
                if (err != 0) abort0("NOLPDIR");
                looklp(MTOPOL.z[v.a], type, e, unit);
                place_library_orbital(e, v.a, d, n, nbfat, bflab, work, "VBOGEN05", "VBOGEN06");
                break;
            }
            case 8: {
                if (v.a < 1 || v.b < 1) abort0("VBOGEN03");
                // Uses the direction of a hybrid but the library entry of a pi orbital, so the
                // lobe lies along the line between the atoms.
                sigmadir(v.a, v.b, d);
                lookpi(MTOPOL.z[v.a], nnb(v.a), e, unit);
                place_library_orbital(e, v.a, d, n, nbfat, bflab, work, "VBOGEN05", "VBOGEN06");
                break;
            }
            case 4:
                lwrite(6, "LMO AS A DOUBLE ELECTRON VBO");
                // Both skipped cases go on to the next item and add nothing: work still holds the
                // previous orbital and must not be summed again.
                continue;
            default:
                lwrite(6, "DO NOT KNOW HOW TO GENERATE VBO FOR THIS TYPE");
                fwrite(6, "(A,I4)", std::string_view("NBTYPE = "), v.kind);
                continue;
        }
        double* col = block + size_t(o - 1) * n;
        // Added, not assigned, because several items can share one column; the coefficients are
        // used as given, without normalising the sum.
        for (int k = 0; k < n; ++k) col[k] += coefs[it] * work[k];
    }
}

// Makes one orbital on atom a for the pair a, b and returns its direction in d. Type 1 is a
// hybrid, types 2 and 3 are the two pi orbitals. With unit 0 or a type outside 1 to 3, v stays all
// zero and err is 0; failures of the lookups stop the run instead.
void avbogen(int a, int b, int type, int n, const std::vector<int32_t>& nbfat, const std::vector<std::string>& bflab,
             std::vector<double>& v, Vec3& d, int32_t unit, int& err) {
    err = 0;
    v.assign(n, 0.0);
    d = Vec3{};
    if (unit == 0) return;
    VboEntry e;
    if (type < 1) return;
    if (type > 3) {
        lwrite(6, "YOU COME HERE MAYBE DUE TO ERROR!");
        lwrite(6, "NBTYPE = ", type);
        return;
    }
    if (type == 1) {
        if (a < 1 || b < 1) abort0("VBOGEN01");
        sigmadir(a, b, d);
        int fail = 0;
        looksigma(MTOPOL.z[a], nnb(a), e, unit, fail);
        if (fail != 0) abort0("VBOGEN03");
        place_library_orbital(e, a, d, n, nbfat, bflab, v, "VBOGEN03", "VBOGEN02X");
        return;
    }
    if (a < 1) abort0("VBOGEN04D");
    int perr = 0;
    // Types 2 and 3 become pi indices 1 and 2, with b itself as the reference atom.
    pibdir(a, b, type - 1, d, perr);
    if (perr != 0) abort0("GENPIVBO01");
    lookpi(MTOPOL.z[a], nnb(a), e, unit);
    place_library_orbital(e, a, d, n, nbfat, bflab, v, "VBOGEN03", "VBOGEN04E");
}

namespace {

// Reads whitespace-separated integers from the lines after the current one until `want` are read.
bool read_ints(int32_t unit, int want, std::vector<int>& out) {
    std::string line;
    // Unlike the reader above, this one appends to out and does not accept commas, so the vector
    // must come in empty.
    while (int(out.size()) < want) {
        if (!vbread_line(unit, line)) return false;
        std::istringstream in(line);
        std::string tok;
        while (int(out.size()) < want && in >> tok) {
            char* end = nullptr;
            const long v = std::strtol(tok.c_str(), &end, 10);
            if (end == tok.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
            out.push_back(int(v));
        }
    }
    return true;
}

}  // namespace

// For each group with a $nnPIVBO list, puts one pi orbital on each listed atom into the group's
// first columns; groups without the list keep their orbitals. All directions are settled before
// the first orbital is built, since they depend on one another.
void lpivbo(int n, std::vector<double>& orb, const std::vector<int>& first, const std::vector<int>& count,
            int32_t unit, int ng, const std::vector<int32_t>& nbfat, const std::vector<std::string>& bflab) {
    if (unit == 0) return;
    // The key holds two digits, so the groups end at 99.
    for (int g = 1; g <= ng && g <= 99; ++g) {
        char gg[3];
        std::snprintf(gg, sizeof gg, "%02d", g);
        const std::string dirkey = std::string("$") + gg + "PIDIR", listkey = std::string("$") + gg + "PIVBO";
        int32_t found = 0;
        bool explicit_dir = false;
        Vec3 given{};
        loctor(IOENGI_UNIT, dirkey, 8, found, 0);
        if (found == 1) {
            std::string line;
            std::istringstream in(vbread_line(IOENGI_UNIT, line) ? line : std::string());
            int ok = 0;
            // ok stays 0 when fewer than three numbers can be read, so a short line stops the run
            // just like a zero vector.
            if (in >> given[0] >> given[1] >> given[2]) vecnorm(given, ok);
            // A direction that cannot be normalised cannot orient an orbital either.
            if (ok == 0) abort0("PIDIRERR");
            explicit_dir = true;
        }
        loctor(IOENGI_UNIT, listkey, 8, found, 0);
        if (found == 0) continue;
        std::vector<int> head, atoms;
        if (!read_ints(IOENGI_UNIT, 1, head) || head[0] < 1 || !read_ints(IOENGI_UNIT, head[0], atoms)) {
            lwrite(6, "ERROR IN " + listkey);
            abort0("LPIVBO02");
        }
        const int m = head[0];
        // Fewer atoms than orbitals are allowed; the group's remaining columns are left as they
        // are.
        if (m > count[g]) {
            lwrite(6, listkey + ": MORE PI ORBITALS THAN THE GROUP HAS ORBITALS:", m, count[g]);
            abort0("LPIVBO02");
        }
        for (int a : atoms)
            if (a < 1 || a > MTOPOL.nat) {
                lwrite(6, listkey + ": NO ATOM", a);
                abort0("LPIVBO03");
            }
        std::vector<std::string> olab(m);
        std::vector<Vec3> d(m);
        std::vector<int> det(m, 0);
        for (int k = 0; k < m; ++k) {
            olab[k] = cvbolab(atoms[k], 0, 2, 1);
            atompidir(atoms[k], det[k], d[k]);
        }
        // An atom without its own plane borrows the direction of the last determined one.
        for (int k = 0; k < m; ++k) {
            if (det[k] == 1) continue;
            // The search runs from the end of the list, so the last suitable atom wins. An atom
            // that has borrowed a direction is marked too and can lend it on.
            for (int j = m - 1; j >= 0; --j)
                if (det[j] == 1 && atomdis(MTOPOL.xyz[atoms[k]], MTOPOL.xyz[atoms[j]]) < 10000.0) {
                    d[k] = d[j];
                    det[k] = 1;
                    break;
                }
        }
        // A direction from the input replaces both the found and the borrowed ones. This has to
        // come before the test below, so that it can also serve atoms without any direction.
        if (explicit_dir)
            for (int k = 0; k < m; ++k) {
                d[k] = given;
                det[k] = 1;
            }
        for (int k = 0; k < m; ++k)
            if (det[k] != 1) {
                lwrite(6, "PI-Direction needs to be specified explicitly ");
                lwrite(6, "for this group");
                lwrite(6, "Please see Manual for Input of Pi Orbital Direction");
                abort0("APIDIRERR");
            }
        // Gives neighbours in the list the same phase. Each direction is compared with the one
        // before it, already turned if needed: (0,0,1) followed by (0,0,-1) gives a product of -1,
        // and the second becomes (0,0,1).
        for (int k = 1; k < m; ++k)
            if (dotprod(d[k], d[k - 1]) < 0)
                for (double& x : d[k]) x = -x;
        for (int k = 0; k < m; ++k) {
            const int a = atoms[k];
            VboEntry e;
            lookpivbo(MTOPOL.z[a], MTOPOL.nb[a][0], e, unit);
            double* col = &orb[size_t(first[g] + k) * n];
            std::fill(col, col + n, 0.0);
            int fa = 0;
            for (int b = 1; b < a; ++b) fa += nbfat[b];
            const int nf = e.length;
            std::vector<std::string> labs(nf);
            std::vector<double> in(nf), out(nf);
            auto tail2 = [](std::string l) {
                l.resize(12, ' ');
                return l.substr(10);
            };
            for (int q = 0; q < nf; ++q) {
                // A library orbital longer than the atom's set of functions gives an empty label
                // here and stops with the same message as a wrong one.
                const std::string run = q < nbfat[a] && fa + q < n ? bflab[fa + q + 1] : std::string();
                if (run.empty() || tail2(e.labels[q]) != tail2(run)) {
                    lwrite(6, "A,B =", e.labels[q], run);
                    abort0("LPIVBO01");
                }
                labs[q] = run;
                in[q] = e.coefs[q];
            }
            Vec3 l = e.dir;
            int ok = 0;
            vecnorm(l, ok);
            Vec3 c{};
            // c is perpendicular to both directions and is mapped to itself, so the turn is about
            // c. If the directions already agree, c is zero and the points lie on a line; fitrot
            // then completes both frames in the same way and returns the identity.
            xprod(d[k], l, c);
            const std::array<double, 9> r = fitrot(3, {{0, 0, 0}, l, c}, {{0, 0, 0}, d[k], c}, {1.0, 1.0, 1.0});
            orbtrn(nf, 1, labs, in, r, out);
            for (int q = 0; q < nf; ++q) col[fa + q] = out[q];
        }
        std::string line = " GROUP " + std::to_string(g) + " PI ORBITALS ON LISTED ATOMS:";
        for (const auto& t : olab) line += " " + t;
        lwrite(6, line);
        lwrite(6, "");
    }
}

}  // namespace korvid
