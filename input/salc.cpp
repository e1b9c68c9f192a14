// Symmetry-adapted linear combinations of the basis functions: projection per atom class and
// shell type over the operations that fix the atom, carried to the equivalent atoms by rotation.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"

namespace korvid {

// Builds a matrix whose columns are combinations of basis functions belonging to the irreps of the
// molecular point group. For one representative atom per orbit, cipa finds from characters how
// many combinations an irrep has, gets their coefficients from a projector over the operations
// fixing the atom, and rotates them to the equivalent atoms. It reads the symmetry tables, which
// must be ready beforehand, and sets the counts and offsets in SYMREP and SYMBLK. The matrix stays
// in g_u for salc_matrix and can also go to record 44. symprp and symprv are matrix printers.
void sphtrf(const int& print);
void sphcut(const int& print);
void sphprt();
void sphbck(double* c, double* v, double* wrk, int ldc, const int& print);

// The matrix is stored by columns of length ld, of which n rows are printed. Blocks of ten match
// the repeat count in the formats: m = 23 prints 10, 10 and 3 columns, m = 0 nothing.
void symprp(const double* a, int n, int m, int ld) {
    for (int c0 = 0; c0 < m; c0 += 10) {
        const int c1 = std::min(m, c0 + 10);
        std::vector<int32_t> heads;
        for (int c = c0; c < c1; ++c) heads.push_back(c + 1);
        fwrite(6, "(/)");
        fwrite(6, "(6X,10(4X,I3,4X))", heads);
        for (int i = 0; i < n; ++i) {
            std::vector<double> row;
            for (int c = c0; c < c1; ++c) row.push_back(a[i + size_t(ld) * c]);
            fwrite(6, "(I5,1X,10F11.5)", i + 1, row);
        }
    }
}

void symprv(const double* a, const double* e, int n, int m, int ld) {
    for (int c0 = 0; c0 < m; c0 += 10) {
        const int c1 = std::min(m, c0 + 10);
        std::vector<int32_t> heads;
        std::vector<double> vals;
        for (int c = c0; c < c1; ++c) heads.push_back(c + 1), vals.push_back(e[c]);
        fwrite(6, "(/)");
        fwrite(6, "(6X,10(4X,I3,4X))", heads);
        fwrite(6, "(6X,10F11.5)", vals);
        for (int i = 0; i < n; ++i) {
            std::vector<double> row;
            for (int c = c0; c < c1; ++c) row.push_back(a[i + size_t(ld) * c]);
            fwrite(6, "(I5,1X,10F11.5)", i + 1, row);
        }
    }
}

namespace {

// Entry t is t (t + 1) / 2, which is also the dimension of the matrices that rmat indexes.
constexpr int NCMP[6] = {0, 1, 3, 6, 10, 15};  // components of s..g (types 1..5)

bool complex_group() { return SYMFLG.complex == "COMPLEX"; }

// Component matrix R(g)(m, n) of shell type t (1 s .. 5 g), 1-based.
double rmat(int t, int g, int m, int n) {
    // Each table holds one square matrix per operation with m running fastest. For a d shell, m =
    // 2 and n = 1 under operation 2 is element 1 + 0 + 36 = 37.
    switch (t) {
        case 1:
            return 1.0;
        case 2:
            return SYMSPD.ptr[(m - 1) + 3 * (n - 1) + 9 * (g - 1)];
        case 3:
            return SYMSPD.dtr[(m - 1) + 6 * (n - 1) + 36 * (g - 1)];
        case 4:
            return SYMSPD.ftr[(m - 1) + 10 * (n - 1) + 100 * (g - 1)];
        default:
            return SYMSPD.gtr[(m - 1) + 15 * (n - 1) + 225 * (g - 1)];
    }
}
double dmat(int r, int g, int l, int k) {
    // The stride is the dimension held in SYMREP, so calls must come before cipa sets that of an E
    // to 1 for complex groups. Within an irrep l runs fastest.
    const int d = SYMREP.dim[r];
    return SOSYM.repmat(g, symrep_first(r) + (k - 1) * d + (l - 1));
}
// The counts rounded here are floating-point sums: 1.9999999 must give 2, where a plain cast gives
// 1.
int nint_away(double x) { return int(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)); }

// Shell types present in a shell: an L shell carries s and p.
bool shell_has(int s, int t) {
    const int ty = NSHEL.ktype[s];
    if (ty == t) return true;
    return t == 1 && ty == 2 && NSHEL.kmin[s] == 1;
}
// First basis function of the part of shell s of type t.
int part_start(int s, int t) {
    // The s function comes first in an L shell: one that starts at function 10 has its p part from
    // 11.
    const bool lsh = NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1;
    return NSHEL.kloc[s] + (lsh && t == 2 ? 1 : 0);
}

// One SALC of a class: coefficients coef[(p-1)*nf + f] on the representative atom.
struct Combo {
    int irrep;
    std::vector<double> coef;
};

std::vector<double> g_u;  // the SALC matrix of the last set-up, NUM x NUM

// Label of component f of shell type t: Cartesian, or the spherical function's name.
std::string component_label(int t, int f, bool spherical) {
    static const char* const cart[6][15] = {
        {},
        {"   S"},
        {"   X", "   Y", "   Z"},
        {"  XX", "  YY", "  ZZ", "  XY", "  XZ", "  YZ"},
        {" XXX", " YYY", " ZZZ", " XXY", " XXZ", " YYX", " YYZ", " ZZX", " ZZY", " XYZ"},
        {"XXXX", "YYYY", "ZZZZ", "XXXY", "XXXZ", "YYYX", "YYYZ", "ZZZX", "ZZZY", "XXYY", "XXZZ", "YYZZ", "XXYZ", "YYXZ",
         "ZZXY"}};
    if (!spherical || t == 1) return cart[t][f - 1];
    const char letter[6] = {' ', 'S', 'P', 'D', 'F', 'G'};
    // Both forms are four characters wide, as the A4 field of the printout expects.
    return fformat(f < 10 ? "(2X,A1,I1)" : "(1X,A1,I2)", {std::string(1, letter[t]), f});
}

}  // namespace

// The reference is to the shared matrix, so a later call of cipa changes what it shows.
const std::vector<double>& salc_matrix() { return g_u; }

void cipa(bool print, bool master) {
    const int nt = SYMTRY.nt, nat = INFOA.nat, num = INFOA.num, nirr = SYMBLK.nirred;
    // Put back at the very end, so that the component matrices used during this call do not
    // outlast it.
    const Symspd cart = SYMSPD;
    const int ispher = CTLOPT.ispher;
    if (ispher >= 0) {
        const int p = print ? 1 : 0;
        sphset_auto(p);
        sphtrf(p);
        if (print) sphprt();
        if (ispher > 0) {
            sphcut(p);
            if (master)
                fwrite(6, "(/,1X,'-- VARIATIONAL SPACE WILL BE RESTRICTED TO PURE',' SPHERICAL HARMONICS ONLY --')");
        }
    }
    int lmax = 1;
    for (int s = 1; s <= NSHEL.nshell; ++s) lmax = std::max(lmax, std::min(NSHEL.ktype[s], 5));
    // Limit for the coefficients counted in used. With 100 functions, 8 operations and d as the
    // highest type it is 2 * 100 * 8 * 6 = 9600.
    const int64_t maxcipa = std::max<int64_t>(2000, int64_t(2) * num * nt * NCMP[lmax]);
    int64_t used = 0;

    // Stabilisers and orbit representatives (the highest-numbered atom of each orbit).
    std::vector<std::vector<int>> stab(nat + 1);
    std::vector<bool> rep(nat + 1, true);
    for (int a = 1; a <= nat; ++a)
        for (int g = 1; g <= nt; ++g) {
            // mapctr gives the atom that g carries a to; a single higher-numbered image rules a
            // out as representative. Operations enter stab in ascending order, which allows
            // stabilisers to be compared as plain vectors.
            const int b = SYMTRY.mapctr[a][g];
            if (b == a) stab[a].push_back(g);
            if (b > a) rep[a] = false;
        }
    std::vector<int> klass(nat + 1, 0);
    std::vector<int> class_rep;  // stabiliser pattern source per class (0-based class index)
    for (int r = 1; r <= MXIRP; ++r) SYMREP.ipa[r] = 0;

    // Column placement: for every irrep, a list of (class, type, shell, combo) records with
    // their SALC numbers, filled in the same order as the numbering.
    struct Placed {
        // Positions are kept instead of pointers, because storage and its inner vectors can move
        // as they grow.
        int irrep, salc, shell, type, rep_atom;
        size_t store, combo;  // the combination: storage[store][combo]
    };
    std::vector<Placed> placed;
    std::vector<std::vector<Combo>> storage;

    for (int a = 1; a <= nat; ++a) {
        if (!rep[a] || klass[a] != 0) continue;
        int k = 0;
        for (size_t c = 0; c < class_rep.size(); ++c)
            if (stab[class_rep[c]] == stab[a]) k = int(c) + 1;
        if (k != 0) {
            klass[a] = k;
            continue;  // the class's combinations were made with its first representative
        }
        class_rep.push_back(a);
        k = int(class_rep.size());
        klass[a] = k;
        std::vector<int> members;  // representatives of this class, in atom order
        // Atoms with equal stabilisers share one set of combinations, so the projection for a
        // serves the shells of each member. Atom a already has its class number and needs the
        // separate test.
        for (int b = a; b <= nat; ++b)
            if (rep[b] && (b == a || (klass[b] == 0 && stab[b] == stab[a]))) {
                members.push_back(b);
                klass[b] = k;
            }
        for (int t = 1; t <= 5; ++t) {
            bool present = false;
            for (int s = 1; s <= NSHEL.nshell; ++s)
                for (int b : members)
                    if (NSHEL.katom[s] == b && shell_has(s, t)) present = true;
            if (!present) continue;
            const int nf = NCMP[t];
            // Reducible characters of the orbit of a.
            std::vector<double> chr(nt + 1, 0.0);
            // An atom that g moves adds nothing to the diagonal, so the character is the trace of
            // the component matrix times the number of orbit atoms left in place. Two equivalent s
            // functions under four operations, two of which fix both atoms, give 2 twice and 0
            // twice.
            for (int g = 1; g <= nt; ++g)
                for (int b = 1; b <= nat; ++b) {
                    bool in_orbit = false;
                    for (int h = 1; h <= nt; ++h)
                        if (SYMTRY.mapctr[a][h] == b) in_orbit = true;
                    if (!in_orbit || SYMTRY.mapctr[b][g] != b) continue;
                    double tr = 0;
                    for (int m = 1; m <= nf; ++m) tr += rmat(t, g, m, m);
                    chr[g] += tr;
                }
            storage.emplace_back();
            std::vector<Combo>& combos = storage.back();
            for (int r = 1; r <= nirr; ++r) {
                const int d = SYMREP.dim[r];
                double x = 0;
                // Averaging the product of characters counts how often irrep r occurs. In the s
                // example the totally symmetric irrep gets (2 + 2) / 4 = 1.
                for (int g = 1; g <= nt; ++g) x += symchr(g, r) * chr[g];
                x /= nt;
                if (x < 1.0e-10) continue;
                int nirp = nint_away(x);
                const bool cx = complex_group() && d == 2;
                // An E of a complex group is a pair of conjugate one-dimensional representations,
                // so the average counts each occurrence twice.
                if (cx) nirp /= 2;
                if (nirp == 0) continue;
                const int n = d * nf;
                // Rows and columns combine partner and component, partner by partner: a p shell in
                // a two-dimensional irrep gives a 6 by 6 matrix. Only operations that fix the atom
                // enter, since the others would carry the function to another centre, whose rows
                // are filled later.
                std::vector<double> proj(size_t(n) * n, 0.0);
                for (int g : stab[a])
                    for (int kk = 1; kk <= d; ++kk)
                        for (int l = 1; l <= d; ++l) {
                            const double dv = dmat(r, g, l, kk);
                            if (dv == 0.0) continue;
                            for (int m = 1; m <= nf; ++m)
                                for (int nn = 1; nn <= nf; ++nn)
                                    proj[((kk - 1) * nf + m - 1) + size_t(n) * ((l - 1) * nf + nn - 1)] +=
                                        dv * rmat(t, g, m, nn);
                        }
                // With the order of the whole group in the factor, this is the part of the full
                // projector that stays on atom a.
                for (double& v : proj) v *= double(d) / nt;
                std::vector<double> norms(n, 0.0);
                std::vector<double> vecs(size_t(n) * n, 0.0);
                if (!cx) {
                    symsmd(proj.data(), norms.data(), n, n);
                    vecs = proj;
                } else {
                    std::vector<double> re(size_t(n) * n, 0.0), im(size_t(n) * n, 0.0);
                    auto A = [&](int bi, int bj, int i, int j) {
                        return proj[(bi * nf + i) + size_t(n) * (bj * nf + j)];
                    };
                    // The problem splits into two nf by nf complex blocks. Their real parts come
                    // from the diagonal blocks of proj and their imaginary parts from the
                    // off-diagonal ones with the sign changed; elements between the two blocks
                    // stay zero.
                    for (int j = 0; j < nf; ++j)
                        for (int i = 0; i < nf; ++i) {
                            re[i + size_t(n) * j] = A(0, 0, i, j);
                            re[(nf + i) + size_t(n) * (nf + j)] = A(1, 1, i, j);
                            im[i + size_t(n) * j] = -A(1, 0, i, j);
                            im[(nf + i) + size_t(n) * (nf + j)] = -A(0, 1, i, j);
                        }
                    symsmc(re.data(), im.data(), norms.data(), n, n);
                    // Real vectors are made from column j of both blocks: the mean of the real
                    // parts goes to the first partner, half the difference of the imaginary parts
                    // to the second. Only nf columns are filled, hence the shorter loop below for
                    // this case.
                    for (int j = 0; j < nf; ++j)
                        for (int m = 0; m < nf; ++m) {
                            vecs[m + size_t(n) * j] = (re[m + size_t(n) * j] + re[(nf + m) + size_t(n) * (nf + j)]) / 2;
                            vecs[(nf + m) + size_t(n) * j] =
                                (im[(nf + m) + size_t(n) * (nf + j)] - im[m + size_t(n) * j]) / 2;
                        }
                }
                const int first_new = int(combos.size());
                int taken = 0;
                for (int c = 0; c < (cx ? nf : n) && taken < nirp; ++c) {
                    if (norms[c] < 1.0e-10) continue;
                    Combo cb{r, std::vector<double>(vecs.begin() + size_t(n) * c, vecs.begin() + size_t(n) * (c + 1))};
                    for (double& v : cb.coef)
                        if (std::fabs(v) < 1.0e-10) v = 0.0;
                    // Entries for the representative and for every other atom of the orbit.
                    used += int64_t(n) * nt;
                    if (used > maxcipa) {
                        if (master) fwrite(6, "(23H TOO MANY CIPAS. MAX = ,I5)", maxcipa);
                        abrt();
                    }
                    combos.push_back(std::move(cb));
                    ++taken;
                }
                // Numbering over the shells of this type on the class's representatives.
                int j = 0;
                for (int s = 1; s <= NSHEL.nshell; ++s) {
                    const int at = NSHEL.katom[s];
                    if (std::find(members.begin(), members.end(), at) == members.end() || !shell_has(s, t)) continue;
                    // One shell's combinations are numbered before the next shell's. With 4 SALCs
                    // already in the irrep and 2 taken, the second shell starts at 4 + 2 + 0 + 1 =
                    // 7. The count in SYMREP.ipa must not move until the shells are done.
                    for (int c = 0; c < taken; ++c)
                        placed.push_back({r, SYMREP.ipa[r] + j * taken + c + 1, s, t, at, storage.size() - 1,
                                          size_t(first_new + c)});
                    ++j;
                }
                SYMREP.ipa[r] += taken * j;
            }
        }
    }
    for (int a = 1; a <= nat; ++a)
        if (klass[a] == 0) klass[a] = -1;  // equivalent atoms: filled by rotation below

    // Offsets of the irreps.
    auto offsets = [&] {
        // Running starts for three layouts: columns, packed triangles and full squares. An irrep
        // with 3 SALCs of dimension 1 advances them by 3, 6 and 9.
        int o1 = 0, o2 = 0, o3 = 0;
        for (int r = 1; r <= nirr; ++r) {
            SYMREP.iaddr1[r] = o1, SYMREP.iaddr2[r] = o2, SYMREP.iaddr3[r] = o3;
            const int ns = SYMREP.ipa[r] * SYMREP.dim[r];
            o1 += ns, o2 += ns * (ns + 1) / 2, o3 += ns * ns;
        }
        SYMBLK.nsalc = o1, SYMBLK.nsalc2 = o2, SYMBLK.nsalc3 = o3;
    };
    offsets();
    SYMBLK.nsalc0 = SYMBLK.nsalc;

    // The SALC matrix.
    g_u.assign(size_t(num) * num, 0.0);
    for (const Placed& p : placed) {
        const int r = p.irrep, d = SYMREP.dim[r], nf = NCMP[p.type];
        const std::vector<double>& cf = storage[p.store][p.combo].coef;
        // Operations carrying the representative to each atom of its orbit (first one found).
        std::vector<int> done(nat + 1, 0);
        for (int g = 1; g <= nt; ++g) {
            const int b = SYMTRY.mapctr[p.rep_atom][g];
            // Several operations may reach the same atom, and only the first fills its rows. For
            // the representative that is operation 1, taken as the identity, so its coefficients
            // are copied unchanged.
            if (done[b]) continue;
            done[b] = 1;
            const int sb = SYMSHL.mapshl[p.shell][g];
            const int row0 = part_start(sb, p.type);
            for (int pp = 1; pp <= d; ++pp) {
                // Partners occupy successive blocks of ipa columns: with offset 4 and ipa 3, SALC
                // 1 of partner 2 is column 4 + 3 + 1 = 8.
                const int col = SYMREP.iaddr1[r] + (pp - 1) * SYMREP.ipa[r] + p.salc;
                for (int f = 1; f <= nf; ++f) {
                    double v = 0;
                    if (g == 1) {
                        v = cf[(pp - 1) * nf + f - 1];
                    } else {
                        for (int l = 1; l <= d; ++l)
                            for (int m = 1; m <= nf; ++m) {
                                const double c = cf[(l - 1) * nf + m - 1];
                                // Pairs the representation and component matrices as the projector
                                // does, with g now carrying component m to f on the image atom.
                                if (c != 0.0) v += dmat(r, g, l, pp) * rmat(p.type, g, f, m) * c;
                            }
                        if (std::fabs(v) < 1.0e-10) v = 0.0;
                    }
                    g_u[(row0 + f - 2) + size_t(num) * (col - 1)] = v;
                }
            }
        }
        if (print) {
            if (&p == &placed.front()) fwrite(6, "(/,43H -- SYMMETRY ADAPTED LINEAR COMBINATIONS --,/)");
            for (int pp = 1; pp <= d; ++pp) {
                const int col = SYMREP.iaddr1[r] + (pp - 1) * SYMREP.ipa[r] + p.salc;
                fwrite(6, "(5H PSI(,I4,A4,1H,,I1,2H)=)", p.salc, std::string(SYMREP.label[r].sv()), pp);
                std::string line;
                int terms = 0;
                std::vector<int> seen(nat + 1, 0);
                // Takes the operations in the same order as the filling loop, so the shell looked
                // up for each atom is the one that was written.
                for (int g = 1; g <= nt; ++g) {
                    const int b = SYMTRY.mapctr[p.rep_atom][g];
                    if (seen[b]) continue;
                    seen[b] = 1;
                    const int row0 = part_start(SYMSHL.mapshl[p.shell][g], p.type);
                    for (int f = 1; f <= nf; ++f) {
                        line += fformat("(F8.4,1X,A4,I3)", {g_u[(row0 + f - 2) + size_t(num) * (col - 1)],
                                                            component_label(p.type, f, ispher >= 0), b});
                        if (++terms % 6 == 0) fwrite(6, "(12X,A)", line), line.clear();
                    }
                }
                if (!line.empty()) fwrite(6, "(12X,A)", line);
            }
        }
    }
    if (ispher >= 0) {
        std::vector<double> v(size_t(num) * num), wrk(num);
        const int p = print ? 1 : 0;
        // The printout above shows the matrix as it stands before this call, while record 44
        // receives it afterwards.
        sphbck(g_u.data(), v.data(), wrk.data(), num, p);
    }

    // Subspace dimensions.
    if (master) {
        if (ispher == 1)
            fwrite(6,
                   "(1X,'AFTER EXCLUDING CONTAMINANT COMBINATIONS FROM THE',' CARTESIAN GAUSSIAN BASIS',/,1X,'SET, THE "
                   "NUMBER OF SPHERICAL HARMONICS KEPT IN',' THE VARIATION SPACE IS',I5)",
                   SYMBLK.nsalc);
        fwrite(6, "(/,5X,'DIMENSIONS OF THE SYMMETRY SUBSPACES ARE')");
        std::string line;
        for (int r = 1; r <= nirr; ++r) {
            line += fformat("(1X,A4,'=',I5)", {std::string(SYMREP.label[r].sv()), SYMREP.ipa[r]}) + "    ";
            if (r % 5 == 0 || r == nirr) {
                fwrite(6, "(A)", line);
                line.clear();
            }
        }
    }
    // Every process writes, so every process's directory knows the record; the file is the master's.
    if (DAIOLN.irecrd > 0) dawrit(IOFILE.idaf, IOFILE.dir(), g_u.data(), int64_t(num) * num, 44, 0);

    // Complex groups: the two partner blocks of an E are read as one block of twice the length.
    for (int r = 1; r <= nirr; ++r) SYMREP.tdim[r] = SYMREP.dim[r];
    // tdim has just saved the true dimensions. An E with 5 SALCs becomes dimension 1 with 10; its
    // partner blocks already lie side by side, so no column of g_u has to move, and offsets
    // recomputes the addresses from the new values.
    if (complex_group()) {
        for (int r = 1; r <= nirr; ++r)
            if (SYMREP.dim[r] == 2) SYMREP.dim[r] = 1, SYMREP.ipa[r] *= 2;
        offsets();
        if (print)
            fwrite(6,
                   "(' FOR GROUPS WITH COMPLEX REPRESENTATIONS',' THE -E- REPRESENTATIONS ARE NOW TREATED',/,' AS -1D- "
                   "REPRESENTATIONS WITH DOUBLED DIMENSION')");
    }
    SYMSPD = cart;
}

}  // namespace korvid
