// Atomic multipoles and induced dipoles: the multipole and polarizability assignment, the local
// frames and their derivatives, the induced dipoles (direct or mutual, damped), the multipole and
// polarization energies in their four forms and the multipole reaction field.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/lazy_table.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

// Computes the electrostatics of atoms that carry a charge, dipole and quadrupole in a local frame
// and may be polarizable. kmpole stages the multipoles per atom in STAGED; with polarization on,
// kpolar must follow, as it builds the compact site list. For each evaluation prepare rotates the
// sites and fills PAIRS, induce solves for the dipoles from both, and mpole_term sums over the
// same pairs, so this order is fixed. Derivatives by the multipoles are gathered per site and
// turned into atom gradients at the end. The reaction field rotates the sites itself and does not
// use PAIRS.
std::string keyword_of(const std::string& line, int& next);

namespace {

constexpr int CM = T_MPOLE + 1;   // energy component 17
constexpr int CP = T_POLAR + 1;   // 18
constexpr int CR = T_RXNFLD + 1;  // 19
// ELECTRIC turns charge products over distance into kcal/mol and is divided by the dielectric
// constant where used; DEBYE converts dipoles to the debyes that are printed and tested.
constexpr double ELECTRIC = 332.05382, DEBYE = 4.8033324;

// next counts from 1 and may point past the end of a line that holds just the keyword; substr
// would throw there, so an empty string is returned.
std::string rest_after(const std::string& line, int next) {
    return next - 1 < int(line.size()) ? line.substr(size_t(next - 1)) : std::string();
}
std::string name3(int i) { return fitted(ATMTYP.name[size_t(i)], 3); }

struct V {
    double x = 0, y = 0, z = 0;
};
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator*(double s, V a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V mul(const double* q, V r) {  // symmetric 3 x 3 by rows times a vector
    return {q[0] * r.x + q[1] * r.y + q[2] * r.z, q[3] * r.x + q[4] * r.y + q[5] * r.z,
            q[6] * r.x + q[7] * r.y + q[8] * r.z};
}
V pos(int i) { return {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]}; }
void addg(int comp, int i, V g) {
    auto& d = DERIV.d[comp][size_t(i)];
    d[0] += g.x, d[1] += g.y, d[2] += g.z;
}

// A scalar carrying its derivatives with respect to the nine frame coordinates.
struct D9 {
    double v = 0;
    std::array<double, 9> d{};
};
inline D9 operator+(const D9& a, const D9& b) {
    D9 r{a.v + b.v, {}};
    for (int i = 0; i < 9; ++i) r.d[size_t(i)] = a.d[size_t(i)] + b.d[size_t(i)];
    return r;
}
inline D9 operator-(const D9& a, const D9& b) {
    D9 r{a.v - b.v, {}};
    for (int i = 0; i < 9; ++i) r.d[size_t(i)] = a.d[size_t(i)] - b.d[size_t(i)];
    return r;
}
inline D9 operator*(const D9& a, const D9& b) {
    D9 r{a.v * b.v, {}};
    for (int i = 0; i < 9; ++i) r.d[size_t(i)] = a.d[size_t(i)] * b.v + a.v * b.d[size_t(i)];
    return r;
}
inline D9 operator/(const D9& a, const D9& b) {
    D9 r{a.v / b.v, {}};
    // Quotient rule written with the finished value r.v: (a' - (a/b) b') / b.
    for (int i = 0; i < 9; ++i) r.d[size_t(i)] = (a.d[size_t(i)] - r.v * b.d[size_t(i)]) / b.v;
    return r;
}
inline D9 sqrt(const D9& a) {
    D9 r{std::sqrt(a.v), {}};
    // Divides by the root, so the argument must not be zero; frame tests the squared lengths
    // before it calls unit.
    for (int i = 0; i < 9; ++i) r.d[size_t(i)] = a.d[size_t(i)] / (2 * r.v);
    return r;
}
inline double val(double a) { return a; }
// Strips the derivatives, so frame can make the same comparisons for plain numbers and for D9.
inline double val(const D9& a) { return a.v; }
using std::sqrt;

template <class S>
struct W {
    S x, y, z;
};
template <class S>
W<S> sub(const W<S>& a, const W<S>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class S>
S wdot(const W<S>& a, const W<S>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class S>
W<S> unit(const W<S>& a) {
    const S n = sqrt(wdot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}

[[noreturn]] void frame_fault(int site) {
    if (mm_master())
        fwrite(IOUNIT.iout,
               "(/,' ROTMAT  --  Undefined Local Frame at Atom',I6,';',' Frame Atoms',I6,' and',I6,/,"
               "' are Coincident with it or Collinear')",
               MPOLE.ipole[size_t(site)], MPOLE.zaxis[size_t(site)], MPOLE.xaxis[size_t(site)]);
    fatal();
}

// The frame of a site from the positions of its atom, z-axis and x-axis atoms; a is by columns
// (x, y, z axes). For a frame word other than the two known, columns 1 and 3 stay as passed.
template <class S>
void frame(int site, const W<S>& A, const W<S>& Z, const W<S>& X, S a[9]) {
    const std::string& type = MPOLE.polaxe[size_t(site)];
    const bool zx = type == "Z-then-X", bis = type == "Bisector";
    if (zx || bis) {
        const W<S> dz = sub(Z, A), dx = sub(X, A);
        const double lz = val(wdot(dz, dz)), lx = val(wdot(dx, dx));
        // Written as a negated test so that a NaN coordinate ends here too, not just a frame atom
        // lying on the site.
        if (!(lz > 0) || !(lx > 0)) frame_fault(site);
        W<S> ez = unit(dz);
        if (bis) {
            const W<S> ux = unit(dx);
            // The z axis halves the angle between the two bonds: unit vectors are added, so the
            // longer bond does not pull the axis towards itself.
            ez = unit(W<S>{ez.x + ux.x, ez.y + ux.y, ez.z + ux.z});
        }
        const W<S> base = zx ? dx : unit(dx);
        const S p = wdot(base, ez);
        // Removes from the x direction its part along z, which leaves the x axis at a right angle
        // to z. Two bisector bonds in exactly opposite directions sum to zero and give NaN here;
        // the negated test below stops on that as well.
        const W<S> perp{base.x - p * ez.x, base.y - p * ez.y, base.z - p * ez.z};
        // Collinear frame atoms leave no direction for the x axis.
        if (!(val(wdot(perp, perp)) > 1e-20 * val(wdot(base, base)))) frame_fault(site);
        const W<S> ex = unit(perp);
        a[0] = ex.x, a[1] = ex.y, a[2] = ex.z;
        a[6] = ez.x, a[7] = ez.y, a[8] = ez.z;
    }
    // The y axis is the cross product of z and x, which makes the frame right-handed. It needs the
    // other two columns set, either above or by the caller.
    a[3] = a[2] * a[7] - a[1] * a[8];
    a[4] = a[0] * a[8] - a[2] * a[6];
    a[5] = a[1] * a[6] - a[0] * a[7];
}

W<double> wpos(int i) { return {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frames

void rotmatt(int i, double a[9]) {
    frame<double>(i, wpos(MPOLE.ipole[size_t(i)]), wpos(MPOLE.zaxis[size_t(i)]), wpos(MPOLE.xaxis[size_t(i)]), a);
}

// Turns the multipoles of site i from the local to the global frame: the charge is copied, the
// dipole becomes a p and the quadrupole a Q a-transposed. The upper triangle is computed and
// mirrored, so rpole stays symmetric.
void rotpole(int i, const double a[9]) {
    const auto& p = MPOLE.pole[size_t(i)];
    auto& g = MPOLE.rpole[size_t(i)];
    g[0] = p[0];
    for (int r = 0; r < 3; ++r) {
        double s = 0;
        for (int c = 0; c < 3; ++c) s += a[r + 3 * c] * p[size_t(1 + c)];
        g[size_t(1 + r)] = s;
    }
    for (int r = 0; r < 3; ++r)
        for (int s = r; s < 3; ++s) {
            double v = 0;
            for (int m = 0; m < 3; ++m)
                for (int n = 0; n < 3; ++n) v += a[r + 3 * m] * a[s + 3 * n] * p[size_t(4 + 3 * m + n)];
            g[size_t(4 + 3 * r + s)] = g[size_t(4 + 3 * s + r)] = v;
        }
}

// Fills d[e + 9 j + 27 k] with the derivative of matrix element e by coordinate k of frame atom j,
// where j is 0 for the site, 1 for the z and 2 for the x atom. With an unknown frame word d is
// left as passed, so the caller must zero it.
void drotmat(int i, double d[81]) {
    const std::string& type = MPOLE.polaxe[size_t(i)];
    if (type != "Z-then-X" && type != "Bisector") return;
    W<D9> at[3];
    const int atoms[3] = {MPOLE.ipole[size_t(i)], MPOLE.zaxis[size_t(i)], MPOLE.xaxis[size_t(i)]};
    for (int j = 0; j < 3; ++j) {
        const W<double> p = wpos(atoms[j]);
        at[j].x.v = p.x, at[j].y.v = p.y, at[j].z.v = p.z;
        // Seeds the derivatives: coordinate c of atom j is variable 3 j + c, with derivative 1 by
        // itself and 0 by the rest.
        at[j].x.d[size_t(3 * j)] = 1, at[j].y.d[size_t(3 * j + 1)] = 1, at[j].z.d[size_t(3 * j + 2)] = 1;
    }
    D9 a[9];
    frame<D9>(i, at[0], at[1], at[2], a);
    const bool bis = type == "Bisector";
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int e = 0; e < 9; ++e) {
                double v = a[e].d[size_t(3 * j + k)];
                if (type == "Z-then-X" && j == 2 && e >= 6) v = 0;  // the z axis ignores the x-axis atom
                d[e + 9 * j + 27 * k] = v;
            }
    // Moving all three atoms together does not turn the frame, so the site's own derivative is
    // minus the sum of the other two.
    if (bis)
        for (int k = 0; k < 3; ++k)
            for (int e = 0; e < 9; ++e) d[e + 27 * k] = -d[e + 9 + 27 * k] - d[e + 18 + 27 * k];
}

// Derivative of the rotated multipoles by coordinate k of frame atom j, stored in a block of 13 at
// 13 j + 39 k. It starts from the local multipoles in pole, not from rpole. A charge does not
// turn, so its entry is zero.
void drotpole(int i, const double a[9], const double d[81], int j, int k) {
    const auto& p = MPOLE.pole[size_t(i)];
    double* out = MPOLE.dpole[size_t(i)].data() + 13 * j + 39 * k;
    const double* D = d + 9 * j + 27 * k;
    out[0] = 0;
    for (int r = 0; r < 3; ++r) {
        double s = 0;
        for (int c = 0; c < 3; ++c) s += D[r + 3 * c] * p[size_t(1 + c)];
        out[1 + r] = s;
    }
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s) {
            double v = 0;
            for (int m = 0; m < 3; ++m)
                for (int n = 0; n < 3; ++n)
                    v += (a[r + 3 * m] * D[s + 3 * n] + D[r + 3 * m] * a[s + 3 * n]) * p[size_t(4 + 3 * m + n)];
            out[4 + 3 * r + s] = v;
        }
}

// ---------------------------------------------------------------------------------------------
// Assignment

namespace {

// Per-atom multipoles before the sites are compacted.
struct Staged {
    std::array<std::array<double, 13>, MAXATM + 1> pole{};
    std::array<int32_t, MAXATM + 1> size{}, z{}, x{};
    LazyTable<std::string, MAXATM + 1> axe;  // made at first use: STAGED then needs no constructor
};
// Written by kmpole and read again by kpolar, so the two must run in that order for the same
// model.
Staged STAGED;

// A MULTIPOLE line and its four continuation lines: the three integers, the 13 components (as
// read) and the frame; false when one of the five lines cannot be read completely.
bool read_multipole(size_t at, int next, int32_t& k, int32_t& kz, int32_t& kx, std::array<double, 13>& c,
                    std::string& axe, std::array<double, 9>& raw) {
    FreeList f0(rest_after(KEYS.keyline[at], next));
    // The sign of k is passed on: positive means an atom type, negative a single atom. The callers
    // pick their lines by it.
    if (!(f0.integer(k) && f0.integer(kz) && f0.integer(kx) && f0.real(c[0]))) return false;
    static const int counts[4] = {3, 1, 2, 3};
    int got = 0;
    for (int l = 0; l < 4; ++l) {
        // The four continuation lines must exist; a MULTIPOLE line too near the end of the key
        // lines is rejected.
        if (at + 1 + size_t(l) >= KEYS.keyline.size()) return false;
        FreeList fl(KEYS.keyline[at + 1 + size_t(l)]);
        for (int m = 0; m < counts[l]; ++m)
            if (!fl.real(raw[size_t(got++)])) return false;
    }
    // A negative x-axis number selects the bisector frame. The sign has no other use and is
    // dropped on the next line.
    axe = kx < 0 ? "Bisector" : "Z-then-X";
    kz = std::abs(kz), kx = std::abs(kx);
    // The nine numbers are the dipole and the lower triangle of the quadrupole by rows: xx, then
    // yx yy, then zx zy zz. They are spread over the full 3 x 3 table, so raw[6] fills both xz and
    // zx.
    c[1] = raw[0], c[2] = raw[1], c[3] = raw[2];
    c[4] = raw[3], c[5] = raw[4], c[6] = raw[6];
    c[7] = raw[4], c[8] = raw[5], c[9] = raw[7];
    c[10] = raw[6], c[11] = raw[7], c[12] = raw[8];
    return true;
}

void echo_multipole(int k, int kz, int kx, const std::string& axe, const std::array<double, 13>& c,
                    const std::array<double, 9>& raw) {
    fwrite(IOUNIT.iout, "(6X,I6,5X,I6,1X,I6,3X,A8,4X,F9.5,/,45X,3F9.5,/,45X,F9.5,/,45X,2F9.5,/,45X,3F9.5)", k, kz, kx,
           axe, c[0], raw[0], raw[1], raw[2], raw[3], raw[4], raw[5], raw[6], raw[7], raw[8]);
}

int type_of(int i) { return ATOMST.type[size_t(i)]; }

}  // namespace

// Assigns the multipoles in two rounds. Lines for atom types enter the parameter table and are
// matched to atoms by type and neighbour types; lines for single atoms then overwrite the result.
// Conversion, sizing and, without polarization, the site list follow.
void kmpole() {
    const int iw = IOUNIT.iout;
    const bool master = mm_master();
    bool header = true;
    for (size_t l = 0; l < KEYS.keyline.size(); ++l) {
        int next = 1;
        if (keyword_of(KEYS.keyline[l], next) != "MULTIPOLE") continue;
        int32_t k = 0, kz = 0, kx = 0;
        std::array<double, 13> c{};
        std::array<double, 9> raw{};
        std::string axe;
        if (!read_multipole(l, next, k, kz, kx, c, axe, raw) || k <= 0) continue;
        if (master) {
            if (header)
                fwrite(iw, "(/,' Additional Atomic Multipole Parameters :',/,/,6X,'Atom Type',5X,'Local Axes Definition',"
                           "10X,'Multipole Moments',/)");
            header = false;
            echo_multipole(k, kz, kx, axe, c, raw);
        }
        // The key joins three numerals: own type, z-axis type and x-axis type. They are cut out
        // again below as fields of three characters.
        const std::string key = numeral(k) + numeral(kz) + numeral(kx);
        MultiEntry* slot = nullptr;
        for (MultiEntry& e : PARAMS.multi.e)
            if (e.key == key) {
                slot = &e;
                break;
            }
        if (slot == nullptr && PARAMS.multi.e.size() < PARAMS.multi.cap) {
            PARAMS.multi.e.push_back(MultiEntry{});
            // Taken after push_back, since growing the table may move its entries.
            slot = &PARAMS.multi.e.back();
            slot->key = key;
        }
        if (slot == nullptr) {
            if (master) fwrite(iw, "(/,' KMPOLE  --  Too many Atomic Multipole',' Parameters')");
            INFORM.abort = true;
            continue;
        }
        slot->pole = c, slot->frame = axe;
    }
    const int n = ATOMST.n;
    for (int i = 0; i <= n; ++i) {
        STAGED.pole[size_t(i)].fill(0);
        STAGED.size[size_t(i)] = STAGED.z[size_t(i)] = STAGED.x[size_t(i)] = 0;
        STAGED.axe[size_t(i)].clear();
    }
    // Candidates sorted by their own type.
    int nc = 0;
    // The table counts as ending at its first blank key.
    for (const MultiEntry& e : PARAMS.multi.e) {
        if (trimtext(e.key) == 0) break;
        ++nc;
    }
    std::vector<int32_t> own(size_t(nc) + 1), order(size_t(nc) + 1), zt(size_t(nc) + 1), xt(size_t(nc) + 1);
    for (int m = 0; m < nc; ++m) {
        const std::string& key = PARAMS.multi.e[size_t(m)].key;
        own[size_t(m)] = std::atoi(key.substr(0, 3).c_str());
        zt[size_t(m)] = std::atoi(key.substr(3, 3).c_str());
        xt[size_t(m)] = std::atoi(key.substr(6, 3).c_str());
        order[size_t(m)] = m;
    }
    if (nc > 0) sort3(nc, own.data(), order.data());
    for (int i = 1; i <= n; ++i) {
        const int t = type_of(i);
        const auto lo = std::lower_bound(own.begin(), own.begin() + nc, t);
        // Walks the run of entries that share the atom's type. The first one whose frame types fit
        // is used, so the table order decides between several fits.
        for (auto it = lo; it != own.begin() + nc && *it == t; ++it) {
            const int m = order[size_t(it - own.begin())] - 1;  // sort3 numbers the entries from 1
            const int kz = zt[size_t(m)], kx = xt[size_t(m)];
            const int nb = COUPLE.n12[size_t(i)];
            const auto& nbr = COUPLE.i12[size_t(i)];
            int za = 0, xa = 0;
            if (nb == 0) {
                // An unbonded atom takes its frame from the first atoms of the model, avoiding
                // itself: atom 1 gets 3 and 2, atom 2 gets 1 and 3, and atom 5 gets 1 and 2. The
                // frame types are not compared here.
                za = i == 1 ? 3 : 1;
                xa = i == 2 ? 3 : 2;
            } else if (nb == 1) {
                // With a single neighbour, that one gives the z axis, and the x axis has to come
                // from an atom two bonds away.
                if (type_of(nbr[1]) == kz)
                    for (int j : COUPLE.i13[size_t(i)])
                        if (type_of(j) == kx) {
                            za = nbr[1], xa = j;
                            break;
                        }
            } else {
                // With more neighbours both axes come from bonded atoms. The test q != p keeps one
                // atom from serving as both when the two types are equal.
                for (int p = 1; p <= nb && za == 0; ++p) {
                    if (type_of(nbr[size_t(p)]) != kz) continue;
                    for (int q = 1; q <= nb; ++q)
                        if (q != p && type_of(nbr[size_t(q)]) == kx) {
                            za = nbr[size_t(p)], xa = nbr[size_t(q)];
                            break;
                        }
                }
            }
            if (za == 0) continue;
            STAGED.z[size_t(i)] = za, STAGED.x[size_t(i)] = xa;
            STAGED.axe[size_t(i)] = PARAMS.multi.e[size_t(m)].frame;
            STAGED.pole[size_t(i)] = PARAMS.multi.e[size_t(m)].pole;
            break;
        }
    }
    header = true;
    for (size_t l = 0; l < KEYS.keyline.size(); ++l) {
        int next = 1;
        if (keyword_of(KEYS.keyline[l], next) != "MULTIPOLE") continue;
        int32_t k = 0, kz = 0, kx = 0;
        std::array<double, 13> c{};
        std::array<double, 9> raw{};
        std::string axe;
        // This round takes the negative numbers. Here kz and kx are atom numbers and not types,
        // and the entry replaces whatever the type gave.
        if (!read_multipole(l, next, k, kz, kx, c, axe, raw) || k >= 0 || -k > n) continue;
        k = -k;
        STAGED.z[size_t(k)] = kz, STAGED.x[size_t(k)] = kx;
        STAGED.axe[size_t(k)] = axe;
        STAGED.pole[size_t(k)] = c;
        if (master) {
            if (header)
                fwrite(iw, "(/,' Additional Atomic Multipoles',' for Specific Atoms :',/,/,8X,'Atom',8X,"
                           "'Local Axes Definition',10X,'Multipole Moments',/)");
            header = false;
            echo_multipole(k, kz, kx, axe, c, raw);
        }
    }
    for (int i = 1; i <= n; ++i) {
        auto& p = STAGED.pole[size_t(i)];
        // Converts the units once, after both rounds, so that type and atom entries are treated
        // alike. The quadrupole factor equals the square of the dipole factor divided by three.
        for (int m = 1; m <= 3; ++m) p[size_t(m)] *= 0.529177249;
        for (int m = 4; m <= 12; ++m) p[size_t(m)] *= 0.09334285361973599;
        int top = -1;
        for (int m = 0; m < 13; ++m)
            if (p[size_t(m)] != 0) top = m;
        // The size follows from the last nonzero component: a charge alone gives 1, any dipole
        // part 4, any quadrupole part 13 and all zeros 0. The pair loops use it to skip quadrupole
        // work.
        STAGED.size[size_t(i)] = top > 3 ? 13 : top >= 1 ? 4 : top == 0 ? 1 : 0;
    }
    MPOLE.npole = 0;
    // With polarization on, the site list is left to kpolar, which also has to admit atoms that
    // have a polarizability but no multipoles.
    if (POTENT.use[T_POLAR]) return;
    for (int i = 1; i <= n; ++i)
        if (STAGED.size[size_t(i)] != 0 && STAGED.z[size_t(i)] != 0 && STAGED.x[size_t(i)] != 0) {
            const int s = ++MPOLE.npole;
            MPOLE.ipole[size_t(s)] = i, MPOLE.zaxis[size_t(s)] = STAGED.z[size_t(i)], MPOLE.xaxis[size_t(s)] = STAGED.x[size_t(i)];
            MPOLE.polaxe[size_t(s)] = STAGED.axe[size_t(i)];
            MPOLE.polsiz[size_t(s)] = STAGED.size[size_t(i)];
            MPOLE.pole[size_t(s)] = STAGED.pole[size_t(i)];
        }
    if (MPOLE.npole == 0) POTENT.use[T_MPOLE] = false;
}

// Reads polarizabilities for types and then for single atoms, the latter overriding, and builds
// the final site list from STAGED. A term left without sites or without polarizable sites is
// switched off.
void kpolar() {
    const int iw = IOUNIT.iout;
    bool header = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "POLARIZE") continue;
        FreeList fl(rest_after(line, next));
        int32_t t = 0;
        double a = 0;
        if (!(fl.integer(t) && fl.real(a)) || t <= 0) continue;
        if (t > MAXTYP) {
            fwrite(iw, "(/,' KPOLAR  --  Too many Dipole',' Polarizability Parameters')");
            INFORM.abort = true;
            continue;
        }
        PARAMS.polr[size_t(t)] = a;
        if (header)
            fwrite(iw, "(/,' Additional Atomic Dipole',' Polarizability Parameters :',/,/,6X,'Atom Type',10X,'Alpha',/)");
        header = false;
        fwrite(iw, "(6X,I6,6X,F12.3)", t, a);
    }
    const int n = ATOMST.n;
    std::array<double, MAXATM + 1> alpha{};
    for (int i = 1; i <= n; ++i) {
        const int t = type_of(i);
        // A type outside the table gets no polarizability instead of reading out of bounds.
        alpha[size_t(i)] = t >= 1 && t <= MAXTYP ? PARAMS.polr[size_t(t)] : 0.0;
    }
    header = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "POLARIZE") continue;
        FreeList fl(rest_after(line, next));
        int32_t t = 0;
        double a = 0;
        if (!(fl.integer(t) && fl.real(a)) || t >= 0 || -t > n) continue;
        alpha[size_t(-t)] = a;
        if (header)
            fwrite(iw, "(/,' Additional Dipole Polarizabilities',' for Specific Atoms :',/,/,8X,'Atom',13X,'Alpha',/)");
        header = false;
        fwrite(iw, "(6X,I6,6X,F12.3)", -t, a);
    }
    MPOLE.npole = 0;
    POLAR.npolar = 0;
    const double d = POLPOT.pdamp;
    for (int i = 1; i <= n; ++i) {
        // An atom becomes a site if it has multipoles or a polarizability. It must also have both
        // frame atoms, since each site is rotated.
        if (STAGED.size[size_t(i)] == 0 && alpha[size_t(i)] == 0) continue;
        if (STAGED.z[size_t(i)] == 0 || STAGED.x[size_t(i)] == 0) continue;
        const int s = ++MPOLE.npole;
        MPOLE.ipole[size_t(s)] = i, MPOLE.zaxis[size_t(s)] = STAGED.z[size_t(i)], MPOLE.xaxis[size_t(s)] = STAGED.x[size_t(i)];
        MPOLE.polaxe[size_t(s)] = STAGED.axe[size_t(i)];
        MPOLE.polsiz[size_t(s)] = STAGED.size[size_t(i)];
        MPOLE.pole[size_t(s)] = STAGED.pole[size_t(i)];
        POLAR.polarity[size_t(s)] = alpha[size_t(i)];
        // The damping length of a pair is the product of two such factors, hence the square root
        // of d and the sixth root of alpha. A zero on either site switches the damping of the pair
        // off.
        POLAR.pdamp[size_t(s)] = d > 0 ? std::pow(alpha[size_t(i)], 1.0 / 6.0) * std::sqrt(d) : 0.0;
        if (alpha[size_t(i)] != 0) ++POLAR.npolar;
    }
    if (MPOLE.npole == 0) POTENT.use[T_MPOLE] = false;
    if (POLAR.npolar == 0) POTENT.use[T_POLAR] = false;
}

// ---------------------------------------------------------------------------------------------
// Pairs of sites

namespace {

// A working copy of one site's rotated multipoles. While quad is false Q is zero, and pair_energy
// leaves out its terms.
struct Site {
    double q = 0;
    V d;
    double Q[9] = {};
    bool quad = false;
};

Site site_of(int s) {
    const auto& g = MPOLE.rpole[size_t(s)];
    Site m;
    m.q = g[0];
    m.d = {g[1], g[2], g[3]};
    m.quad = MPOLE.polsiz[size_t(s)] > 12;
    if (m.quad)
        for (int e = 0; e < 9; ++e) m.Q[e] = g[size_t(4 + e)];
    return m;
}
// Presents an induced dipole as a site without charge or quadrupole, so pair_energy can treat it
// like a permanent one.
Site dipole_only(const std::array<double, 3>& u) {
    Site m;
    m.d = {u[0], u[1], u[2]};
    return m;
}

// The energy of two multipole sites, R from site i to site k; with derivatives, the gradient
// along R and the derivatives by the dipole and (full 3 x 3) quadrupole of each site.
struct PairOut {
    double e = 0;
    V g, ddi, ddk;
    double dQi[9] = {}, dQk[9] = {};
};

// rr holds 1/r, 1/r^3, 3/r^5 and so on from radii. The terms t1 to t5 collect the products that go
// with each of them. Without DERIVS just o.e is set. Units, damping, scaling and taper are left to
// the caller.
template <bool DERIVS>
void pair_energy(const Site& I, const Site& K, V R, const double rr[6], PairOut& o) {
    const double ci = I.q, ck = K.q;
    const V di = I.d, dk = K.d;
    const double dir = dot(di, R), dkr = dot(dk, R), dik = dot(di, dk);
    // t1 is charge with charge, t2 adds charge with dipole and dipole with dipole. R runs from i
    // to k, so terms odd in R change sign between the sites, as in ck * dir - ci * dkr.
    double t1 = ci * ck, t2 = ck * dir - ci * dkr + dik, t3 = -dir * dkr, t4 = 0, t5 = 0;
    V qiv, qkv;
    double qir = 0, qkr = 0;
    if (I.quad) {
        qiv = mul(I.Q, R), qir = dot(qiv, R);
        t3 += ck * qir + 2 * dot(dk, qiv);
        t4 -= dkr * qir;
    }
    if (K.quad) {
        qkv = mul(K.Q, R), qkr = dot(qkv, R);
        t3 += ci * qkr - 2 * dot(di, qkv);
        t4 += dir * qkr;
    }
    double qik = 0;
    if (I.quad && K.quad) {
        double qq = 0;
        for (int e = 0; e < 9; ++e) qq += I.Q[e] * K.Q[e];
        qik = dot(qiv, qkv);
        t3 += 2 * qq;
        t4 -= 4 * qik;
        t5 = qir * qkr;
    }
    o.e = t1 * rr[0] + t2 * rr[1] + t3 * rr[2] + t4 * rr[3] + t5 * rr[4];
    if constexpr (!DERIVS) return;
    // Gradient along R.
    V g2 = ck * di - ci * dk, g3 = -dkr * di - dir * dk, g4{}, g5{};
    if (I.quad) {
        g3 = g3 + 2 * ck * qiv + 2.0 * mul(I.Q, dk);
        g4 = g4 - 2 * dkr * qiv - qir * dk;
    }
    if (K.quad) {
        g3 = g3 + 2 * ci * qkv - 2.0 * mul(K.Q, di);
        g4 = g4 + 2 * dir * qkv + qkr * di;
    }
    if (I.quad && K.quad) {
        g4 = g4 - 4.0 * (mul(I.Q, qkv) + mul(K.Q, qiv));
        g5 = 2 * qkr * qiv + 2 * qir * qkv;
    }
    // The derivative of rr[n] along R is -rr[n + 1] * R, which is why rr needs one entry more than
    // the energy uses. For charges 1 and -1 at distance 2 along x the energy is -0.5 and the
    // gradient 0.125 * 2 = 0.25.
    const double radial = t1 * rr[1] + t2 * rr[2] + t3 * rr[3] + t4 * rr[4] + t5 * rr[5];
    o.g = rr[1] * g2 + rr[2] * g3 + rr[3] * g4 + rr[4] * g5 - radial * R;
    // By the multipoles.
    o.ddi = rr[1] * (ck * R + dk) - rr[2] * (dkr * R);
    o.ddk = rr[1] * (di - ci * R) - rr[2] * (dir * R);
    if (K.quad) o.ddi = o.ddi - 2 * rr[2] * qkv + rr[3] * qkr * R;
    if (I.quad) o.ddk = o.ddk + 2 * rr[2] * qiv - rr[3] * qir * R;
    const double Ra[3] = {R.x, R.y, R.z};
    {
        // dE/dQi: rr5 (ck RR + 2 dk R + 2 Qk) + rr7 (-dkr RR - 4 qkv R) + rr9 qkr RR.
        const double dka[3] = {dk.x, dk.y, dk.z}, qka[3] = {qkv.x, qkv.y, qkv.z};
        // Products such as dk R are not made symmetric. They are contracted later with derivatives
        // of a symmetric quadrupole, where both forms give the same sum.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double v = rr[2] * (ck * Ra[a] * Ra[b] + 2 * dka[a] * Ra[b]) - rr[3] * dkr * Ra[a] * Ra[b];
                if (K.quad) v += rr[2] * 2 * K.Q[3 * a + b] - rr[3] * 4 * qka[a] * Ra[b] + rr[4] * qkr * Ra[a] * Ra[b];
                o.dQi[3 * a + b] = v;
            }
    }
    {
        const double dia[3] = {di.x, di.y, di.z}, qia[3] = {qiv.x, qiv.y, qiv.z};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double v = rr[2] * (ci * Ra[a] * Ra[b] - 2 * dia[a] * Ra[b]) + rr[3] * dir * Ra[a] * Ra[b];
                if (I.quad) v += rr[2] * 2 * I.Q[3 * a + b] - rr[3] * 4 * qia[a] * Ra[b] + rr[4] * qir * Ra[a] * Ra[b];
                o.dQk[3 * a + b] = v;
            }
    }
}

// Each entry comes from the one before with the odd factors 1, 3, 5, 7, 9: for r = 2 they start
// 0.5, 0.125, 0.09375. r2 must not be zero, which site_pairs ensures.
void radii(double r2, double rr[6]) {
    const double r = std::sqrt(r2), ir2 = 1 / r2;
    rr[0] = 1 / r;
    rr[1] = rr[0] * ir2;
    rr[2] = 3 * rr[1] * ir2;
    rr[3] = 5 * rr[2] * ir2;
    rr[4] = 7 * rr[3] * ir2;
    rr[5] = 9 * rr[4] * ir2;
}

// A site also counts as active when just one of its frame atoms may move, because that turns its
// multipoles.
bool site_active(int s) {
    auto on = [](int a) { return a > 0 && USAGE.use[size_t(a)]; };
    return on(MPOLE.ipole[size_t(s)]) || on(MPOLE.zaxis[size_t(s)]) || on(MPOLE.xaxis[size_t(s)]);
}

// i and k are site numbers, not atoms. cell is 0 for the central cell, R runs from i to k, and
// scale is the 1-4 factor.
struct PolePair {
    int i = 0, k = 0, cell = 0;
    V R;
    double r2 = 0, scale = 1;
};

[[noreturn]] void coincident(int a, int b) {
    if (mm_master())
        fwrite(IOUNIT.iout, "(/,' EMPOLE  --  Multipole Sites at Atoms',I6,' and',I6,' Coincide')", a, b);
    fatal();
}

// The site pairs within the cutoff: the central cell with the bonded exclusions and the 1-4
// scale, then every site with every site (itself included) in each replica cell.
void site_pairs(std::vector<PolePair>& pl) {
    pl.clear();
    const int ns = MPOLE.npole;
    std::vector<int32_t> mark(size_t(ATOMST.n + 1), 0);
    std::vector<char> act(size_t(ns + 1));
    for (int s = 1; s <= ns; ++s) act[size_t(s)] = site_active(s);
    const double off2 = SHUNT.off2;
    for (int i = 1; i < ns; ++i) {
        const int a = MPOLE.ipole[size_t(i)];
        // The marks carry the number of the current atom, so they need no clearing between sites.
        // For atom 7 a scale of 1 stores 7, which excludes the partner, and -1 stores -7, which
        // marks it for 1-4 scaling; other values mean a full interaction.
        for (int j = 1; j <= COUPLE.n12[size_t(a)]; ++j) mark[size_t(COUPLE.i12[size_t(a)][size_t(j)])] = ELECTR.c2scale * a;
        for (int j : COUPLE.i13[size_t(a)]) mark[size_t(j)] = ELECTR.c3scale * a;
        for (int j : COUPLE.i14[size_t(a)]) mark[size_t(j)] = ELECTR.c4scale * a;
        const V pa = pos(a);
        for (int k = i + 1; k <= ns; ++k) {
            if (!act[size_t(i)] && !act[size_t(k)]) continue;
            const int b = MPOLE.ipole[size_t(k)];
            const int m = mark[size_t(b)];
            if (m == a) continue;
            V R = pos(b) - pa;
            if (BOUND.use_image) image(R.x, R.y, R.z, 0);
            const double r2 = dot(R, R);
            if (r2 > off2) continue;
            if (r2 == 0) coincident(a, b);
            // A c14scale of 2 makes the pair count half.
            pl.push_back({i, k, 0, R, r2, m == -a ? 1 / ELECTR.c14scale : 1.0});
        }
    }
    if (!BOUND.use_replica) return;
    for (int i = 1; i <= ns; ++i) {
        const int a = MPOLE.ipole[size_t(i)];
        // Starts at k = i, because in a replica cell a site also meets its own image. Bonded
        // exclusions do not apply there, and the scale is 1.
        for (int k = i; k <= ns; ++k) {
            if (!act[size_t(i)] && !act[size_t(k)]) continue;
            const int b = MPOLE.ipole[size_t(k)];
            for (int c = 1; c <= CELL.ncell; ++c) {
                V R = pos(b) - pos(a);
                image(R.x, R.y, R.z, c);
                const double r2 = dot(R, R);
                if (r2 > off2) continue;
                if (r2 == 0) coincident(a, b);
                pl.push_back({i, k, c, R, r2, 1.0});
            }
        }
    }
}

double taper_at(double r) {
    const auto& c = SHUNT.c;
    return ((((c[5] * r + c[4]) * r + c[3]) * r + c[2]) * r + c[1]) * r + c[0];
}
double dtaper_at(double r) {
    const auto& c = SHUNT.c;
    return (((5 * c[5] * r + 4 * c[4]) * r + 3 * c[3]) * r + 2 * c[2]) * r + c[1];
}
// The damping of a pair and its exponent; D = 1 (A = 0) when the pair is not damped.
double damping(int i, int k, double r, double& A, double& P) {
    P = POLAR.pdamp[size_t(i)] * POLAR.pdamp[size_t(k)];
    A = 0;
    if (P == 0) return 1;
    const double x = r / P;
    const double a = -POLPOT.pdamp2 * x * x * x;
    // Below -50 the exponential is lost against 1 in double precision, so the pair counts as
    // undamped and A stays 0, which also skips the damping term of the gradient. At -pdamp2 x^3 =
    // -1 the factor is 1 - 0.368 = 0.632.
    if (!(a > -50)) return 1;
    A = a;
    return 1 - std::exp(a);
}

// Filled by prepare and then read by induce and by mpole_term. It is valid just for the
// coordinates prepare saw.
std::vector<PolePair> PAIRS;

// Rotates every site and, for the gradient forms, forms the rotation derivatives.
void prepare(bool derivs) {
    switch_("CHARGE");
    for (int s = 1; s <= MPOLE.npole; ++s) {
        // Starts as the unit matrix, since frame leaves the x and z columns alone for an unknown
        // frame word; the multipoles then stay as given. The zeroed d below does the same for the
        // derivatives.
        double a[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        rotmatt(s, a);
        rotpole(s, a);
        if (derivs) {
            double d[81] = {};
            drotmat(s, d);
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) drotpole(s, a, d, j, k);
        }
    }
    site_pairs(PAIRS);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Induced dipoles

void induce() {
    const int ns = MPOLE.npole;
    // Zeroed before the early return, so without polarization the energy loop sees zero induced
    // dipoles and not old ones.
    for (int s = 1; s <= ns; ++s) POLAR.uind[size_t(s)] = {0, 0, 0};
    if (!POTENT.use[T_POLAR]) return;
    switch_("CHARGE");
    const int iw = IOUNIT.iout;
    // Per pair (as arrays) the separation and the damped, scaled and tapered factors of the
    // dipole field; the permanent fields summed on the way.
    const size_t np = PAIRS.size();
    std::vector<int32_t> pi(np), pk(np);
    std::vector<double> rx(np), ry(np), rz(np), c3(np), c5(np);
    std::vector<char> selfimg(np, 0);
    bool any_self = false;
    std::vector<double> field(size_t(3 * (ns + 1)), 0.0);
    for (size_t p = 0; p < np; ++p) {
        const PolePair& pr = PAIRS[p];
        const int i = pr.i, k = pr.k;
        const double r2 = pr.r2, r = std::sqrt(r2), ir2 = 1 / r2;
        const double rr3 = 1 / (r * r2), rr5 = 3 * rr3 * ir2, rr7 = 5 * rr5 * ir2;
        double A, P;
        // Damping, 1-4 scale and taper are folded into one factor and stored with the powers of r,
        // so the iterations below repeat none of that work.
        double f = damping(i, k, r, A, P) * pr.scale;
        if (r2 > SHUNT.cut2) f *= taper_at(r);
        pi[p] = i, pk[p] = k, rx[p] = pr.R.x, ry[p] = pr.R.y, rz[p] = pr.R.z;
        c3[p] = f * rr3, c5[p] = f * rr5;
        const V R = pr.R;
        const auto& gi = MPOLE.rpole[size_t(i)];
        const auto& gk = MPOLE.rpole[size_t(k)];
        // field at i from site k and at k from site i, R from i to k
        const V dk{gk[1], gk[2], gk[3]}, di{gi[1], gi[2], gi[3]};
        // R points from i to k, so a positive charge on k gives a field at i along -R, and a
        // charge on i gives one at k along +R. Dipole terms are even in R and keep their sign.
        V ei = (rr5 * dot(dk, R) - rr3 * gk[0]) * R - rr3 * dk;
        V ek = (rr5 * dot(di, R) + rr3 * gi[0]) * R - rr3 * di;
        if (MPOLE.polsiz[size_t(k)] > 12) {
            const V q = mul(gk.data() + 4, R);
            ei = ei + (2 * rr5) * q - (rr7 * dot(q, R)) * R;
        }
        if (MPOLE.polsiz[size_t(i)] > 12) {
            const V q = mul(gi.data() + 4, R);
            ek = ek - (2 * rr5) * q + (rr7 * dot(q, R)) * R;
        }
        double* fi = &field[size_t(3 * i)];
        fi[0] += f * ei.x, fi[1] += f * ei.y, fi[2] += f * ei.z;
        // For a site and its own image both fields would go to the same entry, so one is added and
        // the pair is marked for the loop below.
        if (pr.cell > 0 && i == k) {
            selfimg[p] = 1, any_self = true;
            continue;
        }
        double* fk = &field[size_t(3 * k)];
        fk[0] += f * ek.x, fk[1] += f * ek.y, fk[2] += f * ek.z;
    }
    std::vector<double> direct(size_t(3 * (ns + 1))), u(size_t(3 * (ns + 1)));
    for (int s = 1; s <= ns; ++s)
        for (int c = 0; c < 3; ++c) direct[size_t(3 * s + c)] = u[size_t(3 * s + c)] = POLAR.polarity[size_t(s)] * field[size_t(3 * s + c)];
    if (fitted(POLPOT.poltyp, 6) == "MUTUAL") {
        double change = 1;
        int iter = 0;
        std::vector<double> old(u.size());
        // Each round computes the fields from the dipoles of the round before, so the result does
        // not depend on the order of the pairs. direct holds the permanent part, which stays
        // fixed.
        while (iter < 100 && change > POLPOT.poleps) {
            old = u;
            std::fill(field.begin(), field.end(), 0.0);
            const double* o = old.data();
            double* fl = field.data();
            for (size_t p = 0; p < np; ++p) {
                const int i3 = 3 * pi[p], k3 = 3 * pk[p];
                const double x = rx[p], y = ry[p], z = rz[p], a3 = c3[p], a5 = c5[p];
                const double uix = o[i3], uiy = o[i3 + 1], uiz = o[i3 + 2];
                const double ukx = o[k3], uky = o[k3 + 1], ukz = o[k3 + 2];
                const double sk = a5 * (ukx * x + uky * y + ukz * z), si = a5 * (uix * x + uiy * y + uiz * z);
                fl[i3] += sk * x - a3 * ukx, fl[i3 + 1] += sk * y - a3 * uky, fl[i3 + 2] += sk * z - a3 * ukz;
                if (any_self && selfimg[p]) continue;
                fl[k3] += si * x - a3 * uix, fl[k3 + 1] += si * y - a3 * uiy, fl[k3 + 2] += si * z - a3 * uiz;
            }
            ++iter;
            double sum = 0;
            for (int s = 1; s <= ns; ++s)
                for (int c = 0; c < 3; ++c) {
                    const size_t m = size_t(3 * s + c);
                    u[m] = POLAR.polarity[size_t(s)] * field[m] + direct[m];
                    sum += (u[m] - old[m]) * (u[m] - old[m]);
                }
            // Root mean square change per polarizable site, in debyes; the max keeps the divisor
            // from being zero.
            change = DEBYE * std::sqrt(sum / double(std::max(POLAR.npolar, 1)));
            if (INFORM.debug && mm_master()) {
                if (iter == 1)
                    fwrite(iw, "(/,' Determination of Induced Dipole',' Moments :',/,/,4X,'Iter',8X,'RMS Change (Debyes)',/)");
                fwrite(iw, "(I8,7X,F16.10)", iter, change);
            }
        }
        // Dipoles not converged after 100 rounds end the run, because the gradient assumes
        // self-consistent ones.
        if (change > POLPOT.poleps) {
            if (mm_master()) fwrite(iw, "(/,' INDUCE  --  Warning, Induced Dipoles',' not Converged')");
            prterr();
            fatal();
        }
    }
    for (int s = 1; s <= ns; ++s) POLAR.uind[size_t(s)] = {u[size_t(3 * s)], u[size_t(3 * s + 1)], u[size_t(3 * s + 2)]};
    if (INFORM.debug && mm_master()) {
        fwrite(iw, "(/,' Induced Dipole Moments (Debyes) :',/,/,4X,'Atom',14X,'X',11X,'Y',11X,'Z',9X,'Total',/)");
        for (int s = 1; s <= ns; ++s) {
            if (POLAR.polarity[size_t(s)] == 0) continue;
            const V d{u[size_t(3 * s)], u[size_t(3 * s + 1)], u[size_t(3 * s + 2)]};
            fwrite(iw, "(I8,5X,4F12.4)", MPOLE.ipole[size_t(s)], DEBYE * d.x, DEBYE * d.y, DEBYE * d.z,
                   DEBYE * std::sqrt(dot(d, d)));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Multipole and polarization energies

namespace {

// ENER sums the energy, GRAD adds the gradient, ANAL splits the energy over atoms and counts
// interactions, and ROWS forms gradients from just the pairs that involve one atom, for the second
// derivatives.
enum Form { ENER = 0, GRAD = 1, ANAL = 3, ROWS = 2 };

// The derivative of a pair energy through the rotation of one site: per frame atom j the
// gradient of its coordinates.
void torque(int s, const V& dd, const double* dQ, V out[3]) {
    const double* D = MPOLE.dpole[size_t(s)].data();
    for (int j = 0; j < 3; ++j) {
        double t[3];
        for (int c = 0; c < 3; ++c) {
            const double* m = D + 13 * j + 39 * c;
            double v = dd.x * m[1] + dd.y * m[2] + dd.z * m[3];
            for (int e = 0; e < 9; ++e) v += dQ[e] * m[4 + e];
            t[c] = v;
        }
        out[j] = {t[0], t[1], t[2]};
    }
}

void gather(std::array<double, 12>& g, double f, V dd, const double* dQ) {
    g[0] += f * dd.x, g[1] += f * dd.y, g[2] += f * dd.z;
    for (int e = 0; e < 9; ++e) g[size_t(3 + e)] += f * dQ[e];
}

// The shared pair loop of all forms. It zeroes its totals, prepares the sites, induces the dipoles
// and then visits PAIRS. atom matters for ROWS alone, which leaves the energy totals untouched.
void mpole_term(Form form, int atom = 0) {
    if (form != ROWS) ENERGI.e[CM] = ENERGI.e[CP] = 0;
    const int n = ATOMST.n;
    for (int i = 1; i <= n; ++i) {
        if (form == GRAD || form == ROWS) DERIV.d[CM][size_t(i)] = DERIV.d[CP][size_t(i)] = {0, 0, 0};
        if (form == ANAL) ANALYZ.a[CM][size_t(i)] = ANALYZ.a[CP][size_t(i)] = 0;
    }
    if (form == ANAL) ACTION.n[CM] = ACTION.n[CP] = 0;
    const int ns = MPOLE.npole;
    const bool derivs = form == GRAD || form == ROWS;
    prepare(derivs);
    induce();
    const int iw = IOUNIT.iout;
    if (form == ANAL) {
        double xm = 0, ym = 0, zm = 0, wt = 0;
        for (int i = 1; i <= n; ++i) {
            const double m = ATMTYP.mass[size_t(i)];
            xm += m * ATOMST.x[size_t(i)], ym += m * ATOMST.y[size_t(i)], zm += m * ATOMST.z[size_t(i)], wt += m;
        }
        // The moments are taken about the centre of mass, since the dipole of a charged system
        // depends on the origin. Without mass the plain origin stays.
        if (wt > 0) xm /= wt, ym /= wt, zm /= wt;
        double q = 0;
        V mu;
        for (int s = 1; s <= ns; ++s) {
            const auto& g = MPOLE.rpole[size_t(s)];
            const auto& u = POLAR.uind[size_t(s)];
            const int a = MPOLE.ipole[size_t(s)];
            q += g[0];
            mu = mu + g[0] * (pos(a) - V{xm, ym, zm}) + V{g[1] + u[0], g[2] + u[1], g[3] + u[2]};
        }
        MOMENT.netchg += q;
        MOMENT.xdpl += DEBYE * mu.x, MOMENT.ydpl += DEBYE * mu.y, MOMENT.zdpl += DEBYE * mu.z;
    }
    if (ns == 0) return;
    const double f = ELECTRIC / ELECTR.dielec;
    // Charge pairs are shifted by qq / rs, so their energy is zero halfway through the taper: with
    // 9 and 10 as limits, qq / r - qq / 9.5 vanishes at 9.5.
    const double rs = (SHUNT.off + SHUNT.cut) / 2;
    const bool mutual = fitted(POLPOT.poltyp, 6) == "MUTUAL";
    const double gamma = POLPOT.pdamp2;
    std::vector<Site> sites(size_t(ns + 1));
    for (int s = 1; s <= ns; ++s) sites[size_t(s)] = site_of(s);
    bool header = true;
    // Per site the derivatives of its pairs' energies by its dipole and quadrupole (multipole and
    // polarization parts).
    std::vector<std::array<double, 12>> gm, gp;
    // Summing per site lets each site go through torque once at the end instead of once per pair.
    if (derivs) gm.assign(size_t(ns + 1), {}), gp.assign(size_t(ns + 1), {});
    for (const PolePair& pr : PAIRS) {
        const int i = pr.i, k = pr.k;
        const int a = MPOLE.ipole[size_t(i)], az = MPOLE.zaxis[size_t(i)], ax = MPOLE.xaxis[size_t(i)];
        const int b = MPOLE.ipole[size_t(k)], bz = MPOLE.zaxis[size_t(k)], bx = MPOLE.xaxis[size_t(k)];
        if (form == ROWS && atom != a && atom != az && atom != ax && atom != b && atom != bz && atom != bx) continue;
        double w = 1;
        if (GROUP.use_group && !groups(w, 2, a, b)) continue;
        const bool self = pr.cell > 0 && a == b;
        const Site& I = sites[size_t(i)];
        const Site& K = sites[size_t(k)];
        const Site UI = dipole_only(POLAR.uind[size_t(i)]), UK = dipole_only(POLAR.uind[size_t(k)]);
        double rr[6];
        radii(pr.r2, rr);
        const double r = std::sqrt(pr.r2);
        double A, P;
        const double D = damping(i, k, r, A, P);
        const double fe = f * pr.scale;
        const double qq = fe * I.q * K.q;
        const bool tapered = pr.r2 > SHUNT.cut2;
        const double T = tapered ? taper_at(r) : 1.0;
        double S = 0;
        if (tapered) {
            const auto& fp = SHUNT.f;
            // Horner form of a polynomial of degree 7 that is multiplied by the charge product and
            // added to the tapered energy.
            for (int j = 7; j >= 0; --j) S = S * r + fp[size_t(j)];
        }
        if (!derivs) {
            PairOut o;
            pair_energy<false>(I, K, pr.R, rr, o);
            double eperm = fe * o.e - qq / rs;
            pair_energy<false>(UI, K, pr.R, rr, o);
            // Half the interaction of the induced dipole with the permanent field; the other half
            // is the cost of creating the dipole. Interactions between induced dipoles do not
            // appear as an energy of their own.
            double epi = 0.5 * D * fe * o.e;
            pair_energy<false>(I, UK, pr.R, rr, o);
            double epk = 0.5 * D * fe * o.e;
            if (tapered) eperm = eperm * T + qq * S, epi *= T, epk *= T;
            eperm *= w, epi *= w, epk *= w;
            if (form == ENER) {
                const double h = self ? 0.5 : 1.0;
                ENERGI.e[CM] += h * eperm;
                ENERGI.e[CP] += h * (epi + epk);
                continue;
            }
            ACTION.n[CM] += 1;
            ACTION.n[CP] += 2;
            if (self) {
                ENERGI.e[CM] += 0.5 * eperm, ANALYZ.a[CM][size_t(a)] += 0.5 * eperm;
                ENERGI.e[CP] += epi, ANALYZ.a[CP][size_t(a)] += epi;
            } else {
                ENERGI.e[CM] += eperm;
                ENERGI.e[CP] += epi + epk;
                // The pair energy is split evenly between the two site atoms; the frame atoms get
                // no share.
                ANALYZ.a[CM][size_t(a)] += 0.5 * eperm, ANALYZ.a[CM][size_t(b)] += 0.5 * eperm;
                ANALYZ.a[CP][size_t(a)] += 0.5 * (epi + epk), ANALYZ.a[CP][size_t(b)] += 0.5 * (epi + epk);
            }
            const double big = std::max({std::fabs(eperm), std::fabs(epi), std::fabs(epk)});
            if (INFORM.debug || (INFORM.verbose && big > 100.0)) {
                if (header && mm_master())
                    fwrite(iw, "(/,' Individual Multipole and',' Polarization Interactions :',/,/,' Type',11X,"
                               "'Atom Names',9X,'Distance',6X,'Energies',' (MPole, Pol1, Pol2)',/)");
                header = false;
                if (mm_master())
                    fwrite(iw,
                           pr.cell > 0 ? "(' M-Pole   ',I5,'-',A3,1X,I5,'-',A3,' (X) ',F8.4,3F12.4)"
                                       : "(' M-Pole   ',I5,'-',A3,1X,I5,'-',A3,5X,F8.4,3F12.4)",
                           a, name3(a), b, name3(b), r, eperm, epi, epk);
            }
            continue;
        }
        // Gradient forms: permanent part, then the induced dipoles in the permanent fields and in
        // each other's field.
        PairOut pm, pi, pk, pu;
        pair_energy<true>(I, K, pr.R, rr, pm);
        pair_energy<true>(UI, K, pr.R, rr, pi);
        pair_energy<true>(I, UK, pr.R, rr, pk);
        double emut = 0;
        V gmut;
        if (mutual) {
            pair_energy<true>(UI, UK, pr.R, rr, pu);
            emut = pu.e, gmut = pu.g;
        }
        double eperm = fe * pm.e - qq / rs;
        V gperm = fe * pm.g;
        const double upol = pi.e + pk.e;
        // The gradient takes the full interactions, not the halves used for the energy, because
        // the dipoles change with the geometry. In the mutual form the field between induced
        // dipoles adds its gradient as well.
        V gpol = fe * (pi.g + pk.g + gmut);
        gpol = D * gpol;
        // Derivative of the damping factor 1 - exp(A) with distance, 3 gamma r^2 / P^3 * exp(A),
        // divided by r to turn it into a vector along R.
        if (A != 0) gpol = gpol + (fe * (upol + emut) * 3 * gamma * pr.r2 * std::exp(A) / (P * P * P) / r) * pr.R;
        double epi = 0.5 * D * fe * pi.e, epk = 0.5 * D * fe * pk.e;
        // The factors of the derivatives by the multipoles: site i's act in the permanent energy
        // and in upol_k (pk), site k's in the permanent energy and in upol_i (pi).
        double tm = fe, tp = fe * D;
        if (tapered) {
            const double dT = dtaper_at(r);
            double dS = 0;
            const auto& fp = SHUNT.f;
            for (int j = 7; j >= 1; --j) dS = dS * r + j * fp[size_t(j)];
            // Uses eperm before it is tapered, so this line must stay ahead of the next one.
            gperm = T * gperm + ((eperm * dT + qq * dS) / r) * pr.R;
            eperm = eperm * T + qq * S;
            gpol = T * gpol + (dT * fe * D * (upol + emut) / r) * pr.R;
            epi *= T, epk *= T;
            tm *= T, tp *= T;
        }
        if (GROUP.use_group) {
            eperm *= w, epi *= w, epk *= w;
            gperm = w * gperm, gpol = w * gpol;
            tm *= w, tp *= w;
        }
        if (self) eperm *= 0.5, epk = 0;
        if (form == GRAD) {
            ENERGI.e[CM] += eperm;
            ENERGI.e[CP] += epi + epk;
            // Interactions with another cell count as intermolecular even within one molecule
            // number.
            if (pr.cell > 0 || MOLCUL.molcule[size_t(a)] != MOLCUL.molcule[size_t(b)]) INTERT.einter += eperm + epi + epk;
        }
        addg(CM, a, -1.0 * gperm);
        addg(CP, a, -1.0 * gpol);
        gather(gm[size_t(i)], tm, pm.ddi, pm.dQi);
        gather(gp[size_t(i)], tp, pk.ddi, pk.dQi);
        if (!self) {
            addg(CM, b, gperm);
            addg(CP, b, gpol);
            gather(gm[size_t(k)], tm, pm.ddk, pm.dQk);
            gather(gp[size_t(k)], tp, pi.ddk, pi.dQk);
        }
    }
    if (!derivs) return;
    // Each site's summed derivatives by its multipoles, through the rotation to its frame atoms.
    for (int s = 1; s <= ns; ++s) {
        const int fa[3] = {MPOLE.ipole[size_t(s)], MPOLE.zaxis[size_t(s)], MPOLE.xaxis[size_t(s)]};
        V t[3];
        torque(s, V{gm[size_t(s)][0], gm[size_t(s)][1], gm[size_t(s)][2]}, gm[size_t(s)].data() + 3, t);
        for (int j = 0; j < 3; ++j) addg(CM, fa[j], t[j]);
        torque(s, V{gp[size_t(s)][0], gp[size_t(s)][1], gp[size_t(s)][2]}, gp[size_t(s)].data() + 3, t);
        for (int j = 0; j < 3; ++j) addg(CP, fa[j], t[j]);
    }
}

}  // namespace

void empole() { mpole_term(ENER); }
void empole1() { mpole_term(GRAD); }
void empole3() { mpole_term(ANAL); }

// Rows of the second derivatives for atom t by forward differences: the gradient is formed at the
// current place and again with each coordinate of t moved. Every call solves for the induced
// dipoles anew. DERIV is left holding the last displaced gradient.
void empole2(int t) {
    const int n = ATOMST.n;
    auto sum = [&](std::vector<V>& g) {
        g.assign(size_t(n + 1), V{});
        for (int h = 1; h <= n; ++h) {
            const auto& m = DERIV.d[CM][size_t(h)];
            const auto& p = DERIV.d[CP][size_t(h)];
            g[size_t(h)] = {m[0] + p[0], m[1] + p[1], m[2] + p[2]};
        }
    };
    std::vector<V> g0, g1;
    mpole_term(ROWS, t);
    sum(g0);
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    for (int c = 0; c < 3; ++c) {
        const double keep = xyz[c][t];
        xyz[c][t] += 1e-7;
        mpole_term(ROWS, t);
        // The saved value is put back instead of subtracting the step, which could leave a
        // rounding error in the coordinate.
        xyz[c][t] = keep;
        sum(g1);
        auto& row = HESSN.h[size_t(c)];
        for (int h = 1; h <= n; ++h) {
            const V d = g1[size_t(h)] - g0[size_t(h)];
            // The factor is the inverse of the step: a gradient going from 2.0 to 2.0000005 gives
            // 5.
            row[size_t(h)][0] += d.x * 10000000.0, row[size_t(h)][1] += d.y * 10000000.0, row[size_t(h)][2] += d.z * 10000000.0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reaction field of a spherical cavity

namespace {

// Derivatives of a function of two positions, up to second order in each: entry [A][B] is the
// derivative taken A times at site i and B times at site k, A and B from the exponent list.
constexpr int NJ = 10;
constexpr int EXPO[NJ][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0},
                             {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}};
using Jet = std::array<std::array<double, NJ>, NJ>;

int expo_index(int p, int q, int s) {
    for (int j = 0; j < NJ; ++j)
        if (EXPO[j][0] == p && EXPO[j][1] == q && EXPO[j][2] == s) return j;
    return -1;
}
// Enough for orders up to 2, where 2 over 1 is the one coefficient that is not 1.
double binom(int n, int k) { return n == 2 && k == 1 ? 2.0 : 1.0; }

// Leibniz rule for the product of two such functions.
Jet product(const Jet& f, const Jet& g) {
    Jet h{};
    for (int A = 0; A < NJ; ++A)
        for (int a = 0; a < NJ; ++a) {
            int da[3];
            double ca = 1;
            bool ok = true;
            for (int c = 0; c < 3; ++c) {
                da[c] = EXPO[A][c] - EXPO[a][c];
                if (da[c] < 0) ok = false;
                else ca *= binom(EXPO[A][c], EXPO[a][c]);
            }
            if (!ok) continue;
            const int ra = expo_index(da[0], da[1], da[2]);
            for (int B = 0; B < NJ; ++B)
                for (int b = 0; b < NJ; ++b) {
                    int db[3];
                    double cb = 1;
                    bool okb = true;
                    for (int c = 0; c < 3; ++c) {
                        db[c] = EXPO[B][c] - EXPO[b][c];
                        if (db[c] < 0) okb = false;
                        else cb *= binom(EXPO[B][c], EXPO[b][c]);
                    }
                    if (!okb) continue;
                    // The difference of two listed exponents is itself in the list once no part is
                    // negative, so the index is never -1.
                    const int rb = expo_index(db[0], db[1], db[2]);
                    h[size_t(A)][size_t(B)] += ca * cb * f[size_t(a)][size_t(b)] * g[size_t(ra)][size_t(rb)];
                }
        }
    return h;
}

// The exponents of the 13 components: charge, x, y, z, then xx, xy, xz, yx, yy, yz, zx, zy, zz.
int component_jet(int m) {
    // xy and yx, and the other mirrored pairs, share one derivative, as the order of
    // differentiation does not matter.
    static const int map[13] = {0, 1, 2, 3, 4, 5, 6, 5, 7, 8, 6, 8, 9};
    return map[m];
}

// The pair energy of two sites in the field the continuum returns (kcal/mol).
double erfik(int i, int k, int ia, int ka, const std::array<double, 13>& mi, const std::array<double, 13>& mk) {
    const V ri = pos(ia), rk = pos(ka);
    const double eps = RXNPOT.rfbulkd / ELECTR.dielec;
    double F = ELECTRIC * (1 - eps);
    // A site in its own returned field counts half.
    if (i == k) F *= 0.5;
    const int N = RXNPOT.rfterms;
    if (N < 0) return 0;
    const double a = RXNPOT.rfsize;
    const double ri_[3] = {ri.x, ri.y, ri.z}, rk_[3] = {rk.x, rk.y, rk.z};
    Jet u{}, v{}, w0{}, w1{};
    // u is the dot product of the two positions. Its first derivative at one site is the position
    // of the other, and the mixed second derivative is 1 for equal axes.
    u[0][0] = dot(ri, rk);
    for (int c = 0; c < 3; ++c) {
        u[size_t(1 + c)][0] = rk_[c];
        u[0][size_t(1 + c)] = ri_[c];
        u[size_t(1 + c)][size_t(1 + c)] = 1;
    }
    double fi[NJ] = {dot(ri, ri), 2 * ri.x, 2 * ri.y, 2 * ri.z, 2, 0, 0, 2, 0, 2};
    double fk[NJ] = {dot(rk, rk), 2 * rk.x, 2 * rk.y, 2 * rk.z, 2, 0, 0, 2, 0, 2};
    // v is the product of the squared distances of both sites from the origin. Each factor depends
    // on one site, so every mixed derivative is a plain product.
    for (int A = 0; A < NJ; ++A)
        for (int B = 0; B < NJ; ++B) v[size_t(A)][size_t(B)] = fi[A] * fk[B];
    w0[0][0] = 1;
    double e = mi[0] * mk[0] / (a * eps);
    double s = 1 / (a * a * a);
    Jet prev = w0, cur = u;
    for (int n = 1; n <= N; ++n) {
        if (n >= 2) {
            const Jet t1 = product(u, prev), t2 = product(v, w1);
            Jet next{};
            for (int A = 0; A < NJ; ++A)
                for (int B = 0; B < NJ; ++B)
                    next[size_t(A)][size_t(B)] =
                        ((2 * n - 1) * t1[size_t(A)][size_t(B)] - (n - 1) * t2[size_t(A)][size_t(B)]) / n;
            cur = next;
        }
        // Order 1 takes the charges and dipoles; the quadrupole rows of its table are zero.
        double S = 0;
        // The multipole components act as derivatives on each site: a charge takes the value, a
        // dipole first and a quadrupole second derivatives.
        for (int A = 0; A < 13; ++A)
            for (int B = 0; B < 13; ++B) S += mi[size_t(A)] * cur[size_t(component_jet(A))][size_t(component_jet(B))] * mk[size_t(B)];
        e += (n + 1) * S * s / ((n + 1) * eps + n);
        // Order n carries 1 / a^(2n + 1), so each step adds two powers of the radius.
        s /= a * a;
        w1 = prev;
        prev = cur;
    }
    return e * F;
}

void rxnfld_term(bool anal) {
    ENERGI.e[CR] = 0;
    if (anal) {
        ACTION.n[CR] = 0;
        for (int i = 1; i <= ATOMST.n; ++i) ANALYZ.a[CR][size_t(i)] = 0;
    }
    switch_("CHARGE");
    const int ns = MPOLE.npole;
    // The sites are rotated here again, so the result does not depend on whether the multipole
    // term ran before at these coordinates.
    for (int s = 1; s <= ns; ++s) {
        double a[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        rotmatt(s, a);
        rotpole(s, a);
    }
    auto on = [](int x) { return x > 0 && USAGE.use[size_t(x)]; };
    const int iw = IOUNIT.iout;
    bool header = true;
    for (int i = 1; i <= ns; ++i) {
        const int ia = MPOLE.ipole[size_t(i)];
        std::array<double, 13> mi{};
        // Copies just the components the site has; the rest stay zero and drop out of the sum in
        // erfik.
        for (int m = 0; m < MPOLE.polsiz[size_t(i)]; ++m) mi[size_t(m)] = MPOLE.rpole[size_t(i)][size_t(m)];
        const bool iact = on(ia) || on(MPOLE.zaxis[size_t(i)]) || on(MPOLE.xaxis[size_t(i)]);
        // Starts at k = i to include each site's interaction with its own reaction field.
        for (int k = i; k <= ns; ++k) {
            const int ka = MPOLE.ipole[size_t(k)];
            if (!iact && !on(ka) && !on(MPOLE.zaxis[size_t(k)]) && !on(MPOLE.xaxis[size_t(k)])) continue;
            const V d = pos(ka) - pos(ia);
            const double r2 = dot(d, d);
            if (r2 > SHUNT.off2) continue;
            std::array<double, 13> mk{};
            for (int m = 0; m < MPOLE.polsiz[size_t(k)]; ++m) mk[size_t(m)] = MPOLE.rpole[size_t(k)][size_t(m)];
            const double e = erfik(i, k, ia, ka, mi, mk);
            ENERGI.e[CR] += e;
            if (!anal) continue;
            ACTION.n[CR] += 1;
            // For i = k both halves go to the same atom, so it receives the whole energy.
            ANALYZ.a[CR][size_t(ia)] += 0.5 * e;
            ANALYZ.a[CR][size_t(ka)] += 0.5 * e;
            if ((INFORM.debug || (INFORM.verbose && e > 10.0)) && mm_master()) {
                if (header)
                    fwrite(iw, "(/,' Individual Reaction Field',' Interactions :',/,/,' Type',11X,'Atom Names',9X,"
                               "'Dist from Origin',4X,'R(1-2)',6X,'Energy',/)");
                header = false;
                const V pi = pos(ia), pk = pos(ka);
                fwrite(iw, "(' RxnFld   ',I5,'-',A3,1X,I5,'-',A3,2X,3F10.4,F12.4)", ia, name3(ia), ka, name3(ka),
                       std::sqrt(dot(pi, pi)), std::sqrt(dot(pk, pk)), std::sqrt(r2), e);
            }
        }
    }
}

}  // namespace

void erxnfld() { rxnfld_term(false); }
void erxnfld1() {
    ENERGI.e[CR] = 0;
    for (int i = 1; i <= ATOMST.n; ++i) DERIV.d[CR][size_t(i)] = {0, 0, 0};
}
void erxnfld2(int) {}
void erxnfld3() { rxnfld_term(true); }

}  // namespace korvid
