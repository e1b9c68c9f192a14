// The pi system of a model: the set-up of its atoms, bonds and torsions (PISYSTEM), their pi
// parameters (PIATOM, PIBOND), the plane of each atom's p orbital, and the pi-electron SCF that,
// before every evaluation, rescales the force constants and ideal lengths of the pi bonds and
// the two-fold amplitudes of the torsions about them from the pi bond orders.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

// Converts the pi electrons of the conjugated atoms into changed bond and torsion parameters.
// orbital numbers the orbitals, pi bonds and pi torsions in PISTUF and has piplane pick the plane
// atoms; korbit then loads the pi parameters and saves the unaltered bond and torsion values in
// PITERM. Each piscf call solves for the orbitals twice, first with flat and then with tilted
// overlaps, leaves the bond orders in PIBOND and ends in pialter, which recomputes BOND and TORST
// from the saved values. So orbital must run before korbit, and korbit before the first piscf. The
// index arrays count from 1.
std::string keyword_of(const std::string& line, int& next);

namespace {
// The smaller class goes first, so the bonds 5-2 and 2-5 share one key. korbit builds its keys
// here both when it stores and when it looks up, and the two must agree.
std::string cls_key(int a, int b) {
    if (b < a) std::swap(a, b);
    return numeral(a) + numeral(b);
}
// The range test comes first, so an atom number of 0 or one beyond the model gives false instead
// of indexing listpi.
bool is_pi(int atom) { return atom >= 1 && atom <= ATOMST.n && PISTUF.listpi[size_t(atom)]; }
int nb(int a) { return COUPLE.n12[size_t(a)]; }
int nbr(int a, int k) { return COUPLE.i12[size_t(a)][size_t(k)]; }
int anum(int a) { return ATMTYP.atomic[size_t(a)]; }
// Must end the run: the callers go on to use the missing atom as an index right after this call.
void plane_failure(int a) {
    fwrite(IOUNIT.iout, "(/,' PIPLANE  --  Failure to Define a',' p-Orbital Plane for Atom',I6)", a);
    fatal();
}
}  // namespace

// Fills piperp, per orbital number rather than per atom, with three atoms whose plane the p
// orbital stands upright on. The choice depends on the neighbour count and the atomic number;
// pitilt later takes the normal of these three points.
void piplane() {
    for (int i = 1; i <= PISTUF.norbit; ++i) {
        const int a = PISTUF.iorbit[size_t(i)], n = nb(a), z = anum(a);
        auto& pl = PISTUF.piperp[size_t(i)];
        pl = {0, 0, 0};
        if (n == 3) {
            // With three neighbours the atom itself is left out, so the plane is still well
            // defined, and follows the neighbours, when the atom is slightly pyramidal.
            pl = {nbr(a, 1), nbr(a, 2), nbr(a, 3)};
        } else if (n == 2 && z != 6) {
            pl = {a, nbr(a, 1), nbr(a, 2)};
        } else if (n == 4) {
            pl[0] = a;
            int found = 0;
            for (int k = 1; k <= 4; ++k) {
                const int b = nbr(a, k);
                if (anum(b) == 0) continue;
                // Neighbours with atomic number zero were skipped above. The first real neighbour
                // stays in slot 1, while each later one overwrites slot 2, so with three real
                // neighbours the first and the last are used.
                if (pl[1] == 0) pl[1] = b;
                else pl[2] = b;
                ++found;
            }
            if (found < 2) plane_failure(a);
        } else if (n == 1 && z == 8) {
            const int b = nbr(a, 1);
            // The third point is a neighbour of b other than the atom itself; taking a again would
            // put two of the three points on one spot and leave no plane.
            const int c = nbr(b, 1) == a ? nbr(b, 2) : nbr(b, 1);
            pl = {a, b, c};
        } else if (n == 1 && z == 7) {
            const int b = nbr(a, 1);
            int t = 0;
            for (int k = 1; k <= nb(b); ++k) {
                const int x = nbr(b, k);
                // A lone neighbour b gives just a line, so the plane is borrowed from a
                // three-coordinate pi atom one bond further on. There is no break: the last match
                // wins.
                if (x != a && is_pi(x) && nb(x) == 3) t = x;
            }
            if (t == 0) plane_failure(a);
            const int c = nbr(t, 1) == b ? nbr(t, 2) : nbr(t, 1);
            pl = {a, b, c};
        } else if (n == 2 && z == 6) {
            int alpha = nbr(a, 1);
            // A neighbour that is itself part of a linear stretch, a two-coordinate carbon or a
            // one-coordinate nitrogen, cannot help to fix a plane, so the other neighbour is
            // tried.
            if ((anum(alpha) == 6 && nb(alpha) == 2) || (anum(alpha) == 7 && nb(alpha) == 1)) alpha = nbr(a, 2);
            int t = 0;
            // The search covers the neighbours of both the atom and alpha, since the nearest
            // three-coordinate pi atom may sit at either end of the linear piece. The atom and
            // alpha themselves are excluded.
            for (int owner : {a, alpha})
                for (int k = 1; k <= nb(owner); ++k) {
                    const int x = nbr(owner, k);
                    if (x != a && x != alpha && is_pi(x) && nb(x) == 3) t = x;
                }
            if (t == 0) plane_failure(a);
            const int c = (nbr(t, 1) == a || nbr(t, 1) == alpha) ? nbr(t, 2) : nbr(t, 1);
            pl = {a, alpha, c};
        } else {
            plane_failure(a);
        }
    }
}

// Reads the pi atoms from the PISYSTEM lines, then derives the orbitals, their planes, the pi
// bonds and the pi torsions in that order, as each step uses the one before. Without any listed
// atom the term is switched off.
void orbital() {
    std::array<int32_t, MAXPI> list{};
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (keyword_of(line, next) != "PISYSTEM") continue;
        FreeList fl(line.substr(size_t(next - 1)));
        for (size_t k = 0; k < MAXPI; ++k) {
            int32_t v = 0;
            if (!fl.integer(v)) break;
            list[k] = v;
        }
    }
    // Cleared before the early return, so that counts from an earlier model do not survive when
    // this one has no pi system.
    PISTUF = Pistuf{};
    if (list[0] == 0) {
        POTENT.use[T_ORBIT] = false;
        return;
    }
    POTENT.use[T_ORBIT] = true;
    const int n = ATOMST.n;
    // Atoms outside the model cannot be pi atoms: they are refused rather than flagged.
    auto flag = [&](int a) {
        if (a < 1 || a > n) {
            fwrite(IOUNIT.iout, "(/,' ORBITAL  --  Pi-System Atom',I6,' is not in the Model')", a);
            fatal();
        }
        PISTUF.listpi[size_t(a)] = true;
    };
    // A positive entry names one atom, a negative one opens a range that the next entry closes.
    // For -3 6 9 the first step flags 3 to 6 and moves on by two, the second flags 9, and the
    // following zero ends the loop.
    for (size_t k = 0; k < MAXPI && list[k] != 0;) {
        if (list[k] > 0) {
            flag(list[k]);
            ++k;
        } else {
            const int i = -list[k], j = k + 1 < MAXPI ? list[k + 1] : 0;
            for (int a = i; a <= j; ++a) flag(a);
            k += 2;
        }
    }
    // Going through the flags in atom order gives ascending orbitals and counts an atom once even
    // if it was listed twice.
    for (int a = 1; a <= n; ++a) {
        if (!PISTUF.listpi[size_t(a)]) continue;
        if (PISTUF.norbit >= MAXPI) {
            fwrite(IOUNIT.iout, "(/,' ORBITAL  --  Too many Pi-Orbitals;',' Increase MAXPI')");
            fatal();
        }
        PISTUF.iorbit[size_t(++PISTUF.norbit)] = a;
    }
    // Needs iorbit and norbit complete, since it walks the orbitals.
    piplane();
    for (int i = 1; i <= PISTUF.norbit; ++i)
        for (int k = i + 1; k <= PISTUF.norbit; ++k) {
            const int ai = PISTUF.iorbit[size_t(i)], ak = PISTUF.iorbit[size_t(k)];
            bool bonded = false;
            for (int m = 1; m <= nb(ai); ++m) bonded = bonded || nbr(ai, m) == ak;
            if (!bonded) continue;
            for (int b = 1; b <= BOND.nbond; ++b) {
                // Because iorbit ascends, ai is less than ak here. The match therefore relies on
                // ibnd holding the lower atom number first; a bond stored the other way round
                // would not be found.
                if (BOND.ibnd[size_t(b)][0] != ai || BOND.ibnd[size_t(b)][1] != ak) continue;
                if (PISTUF.nbpi >= MAXPIB) {
                    fwrite(IOUNIT.iout, "(/,' ORBITAL  --  Too many Pi-System Bonds')");
                    fatal();
                }
                // Each pi bond keeps its bond number and its two orbital numbers, not the atom
                // numbers. The SCF matrices are indexed by orbital, the force field tables by
                // bond.
                PISTUF.bpi[size_t(++PISTUF.nbpi)] = {b, i, k};
                break;
            }
        }
    for (int t = 1; t <= TORST.ntors; ++t) {
        const int b = TORST.itors[size_t(t)][1], c = TORST.itors[size_t(t)][2];
        if (!is_pi(b) || !is_pi(c)) continue;
        for (int k = 1; k <= PISTUF.nbpi; ++k) {
            const auto& bd = BOND.ibnd[size_t(PISTUF.bpi[size_t(k)][0])];
            // A torsion may run in either direction along its central bond, so both orders are
            // compared. tpi then ties the torsion to the pi bond whose order will scale it.
            if ((bd[0] == b && bd[1] == c) || (bd[0] == c && bd[1] == b)) {
                if (PISTUF.ntpi >= MAXPIT) {
                    fwrite(IOUNIT.iout, "(/,' ORBITAL  --  Too many Pi-System Torsions')");
                    fatal();
                }
                PISTUF.tpi[size_t(++PISTUF.ntpi)] = {t, k};
                break;
            }
        }
    }
}

// Merges the PIATOM and PIBOND lines into the parameter tables, then copies what this model needs
// to PICALC and PITERM. It has to see BOND and TORST before pialter has changed them, because the
// values saved here are the reference for every later update.
void korbit() {
    const bool m = mm_master();
    bool head_a = false, head_b = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        FreeList fl(line.substr(size_t(next - 1)));
        if (k == "PIATOM") {
            int32_t t = 0;
            double v[3] = {0, 0, 0};
            // The chain stops at the first field that cannot be read, and the fields after it keep
            // their zeros.
            fl.integer(t) && fl.real(v[0]) && fl.real(v[1]) && fl.real(v[2]);
            if (m) {
                if (!head_a)
                    fwrite(IOUNIT.iout, "(/,' Additional Pisystem Atom Parameters :',/,/,6X,'Atom Type',3X,'Electron',3X,"
                                        "'Ionization',3X,'Repulsion',/)");
                fwrite(IOUNIT.iout, "(8X,I4,3X,F10.3,3X,F10.3,2X,F10.3)", t, v[0], v[1], v[2]);
            }
            head_a = true;
            if (t >= 1 && t <= 250) PARAMS.piatom[size_t(t)] = {v[0], v[1], v[2]};
            else INFORM.abort = true;
        } else if (k == "PIBOND") {
            int32_t a = 0, b = 0;
            double v[2] = {0, 0};
            fl.integer(a) && fl.integer(b) && fl.real(v[0]) && fl.real(v[1]);
            if (m) {
                if (!head_b)
                    fwrite(IOUNIT.iout, "(/,' Additional Pisystem Bond Parameters :',/,/,6X,'Atom Types',7X,'d Force',4X,"
                                        "'d Length',/)");
                fwrite(IOUNIT.iout, "(6X,2I4,5X,2F11.3)", a, b, v[0], v[1]);
            }
            head_b = true;
            const std::string key = cls_key(a, b);
            PairEntry* e = nullptr;
            for (PairEntry& x : PARAMS.pibond.e)
                if (x.key == key) e = &x;
            // A full table still accepts a line whose key it already holds; a new key is refused
            // and sets the abort flag.
            if (!e && PARAMS.pibond.e.size() < PARAMS.pibond.cap) {
                PARAMS.pibond.e.push_back(PairEntry{});
                // The pointer is taken after push_back, which may move the entries to new storage.
                e = &PARAMS.pibond.e.back();
                e->key = key;
            }
            if (!e) {
                if (m) fwrite(IOUNIT.iout, "(/,' KORBIT  --  Too many Pi-System Bond',' Type Parameters')");
                INFORM.abort = true;
                continue;
            }
            e->v = {v[0], v[1], 0};
        }
    }
    PICALC = Picalc{};
    PITERM = Piterm{};
    double total = 0;
    for (int i = 1; i <= PISTUF.norbit; ++i) {
        const int t = ATOMST.type[size_t(PISTUF.iorbit[size_t(i)])];
        const auto p = t >= 1 && t <= 250 ? PARAMS.piatom[size_t(t)] : std::array<double, 3>{};
        PICALC.q[size_t(i)] = p[0];
        // Ionization and repulsion get the same unit factor, so that they can be added in the SCF;
        // the electron count stays unscaled.
        PICALC.w[size_t(i)] = p[1] * 0.03675024898293686;
        PICALC.em[size_t(i)] = p[2] * 0.03675024898293686;
        total += std::round(p[0]);
    }
    // Number of doubly filled orbitals. Six atoms giving one electron each make 3; an odd total
    // loses its last electron in the integer division, so 7 also makes 3.
    PICALC.nfill = int(total) / 2;
    for (int k = 1; k <= PISTUF.nbpi; ++k) {
        const int b = PISTUF.bpi[size_t(k)][0];
        const int ca = ATMTYP.cls[size_t(BOND.ibnd[size_t(b)][0])], cb = ATMTYP.cls[size_t(BOND.ibnd[size_t(b)][1])];
        const std::string key = cls_key(ca, cb);
        const PairEntry* e = nullptr;
        for (const PairEntry& x : PARAMS.pibond.e)
            if (x.key == key) {
                e = &x;
                break;
            }
        if (!e) {
            if (m)
                fwrite(IOUNIT.iout, "(/,' KORBIT  --  No Parameters for Pi-Bond',' between Atom Types',2I4)", std::min(ca, cb),
                       std::max(ca, cb));
            continue;
        }
        PITERM.bkpi[size_t(k)] = BOND.bk[size_t(b)];
        PITERM.blpi[size_t(k)] = BOND.bl[size_t(b)];
        PITERM.kslope[size_t(k)] = e->v[0];
        PITERM.lslope[size_t(k)] = e->v[1];
    }
    for (int k = 1; k <= PISTUF.ntpi; ++k) PITERM.torsp2[size_t(k)] = TORST.t[size_t(PISTUF.tpi[size_t(k)][0])][2].v;
}

// Rewrites the force constant, the ideal length and the two-fold torsion amplitude from the bond
// orders. It starts from the PITERM copies and not from the current values, so repeated calls do
// not add up.
void pialter() {
    if (INFORM.debug) fwrite(IOUNIT.iout, "()");
    for (int k = 1; k <= PISTUF.nbpi; ++k) {
        const int b = PISTUF.bpi[size_t(k)][0];
        const double p = PIBOND.pnpl[size_t(k)];
        // A bond order of 1 leaves the reference values. With a force constant of 8, a slope of 4
        // and an order of 0.5 the result is 8 - 4 * 0.5 = 6, while a length of 1.34 with slope 0.2
        // grows to 1.44.
        BOND.bk[size_t(b)] = PITERM.bkpi[size_t(k)] - PITERM.kslope[size_t(k)] * (1 - p);
        BOND.bl[size_t(b)] = PITERM.blpi[size_t(k)] + PITERM.lslope[size_t(k)] * (1 - p);
        if (INFORM.debug)
            fwrite(IOUNIT.iout, "(' PIALTER  --  Bond',3X,2I6,5X,F7.3,F8.4,' -->',F7.3,F8.4)", BOND.ibnd[size_t(b)][0],
                   BOND.ibnd[size_t(b)][1], PITERM.bkpi[size_t(k)], PITERM.blpi[size_t(k)], BOND.bk[size_t(b)],
                   BOND.bl[size_t(b)]);
    }
    if (INFORM.debug) fwrite(IOUNIT.iout, "()");
    for (int k = 1; k <= PISTUF.ntpi; ++k) {
        const int t = PISTUF.tpi[size_t(k)][0], kb = PISTUF.tpi[size_t(k)][1];
        // Torsions use pbpl from the flat pass, whereas the bonds above use pnpl from the tilted
        // one. The twist is already in the torsion's own angle dependence.
        TORST.t[size_t(t)][2].v = PITERM.torsp2[size_t(k)] * PIBOND.pbpl[size_t(kb)];
        if (INFORM.debug) {
            const auto& a = TORST.itors[size_t(t)];
            fwrite(IOUNIT.iout, "(' PIALTER  --  Torsion',4I6,3X,F10.3,' -->',F10.3)", a[0], a[1], a[2], a[3],
                   PITERM.torsp2[size_t(k)], TORST.t[size_t(t)][2].v);
        }
    }
    if (INFORM.debug) fwrite(IOUNIT.iout, "()");
}

// Puts list[0] at the origin and list[1] on the positive x axis by a turn about z and one about y.
// For list[1] at (3, 4, 12) the first gives (5, 0, 12) and the second (13, 0, 0). Where rho is
// zero the turn is not needed and would divide by zero.
void pimove(const int32_t list[8], double x[8], double y[8], double z[8]) {
    for (int k = 0; k < 8; ++k) {
        x[k] = ATOMST.x[size_t(list[k])] - ATOMST.x[size_t(list[0])];
        y[k] = ATOMST.y[size_t(list[k])] - ATOMST.y[size_t(list[0])];
        z[k] = ATOMST.z[size_t(list[k])] - ATOMST.z[size_t(list[0])];
    }
    double rho = std::sqrt(x[1] * x[1] + y[1] * y[1]);
    if (rho != 0) {
        const double c = x[1] / rho, s = y[1] / rho;
        for (int k = 0; k < 8; ++k) {
            const double xt = x[k] * c + y[k] * s;
            y[k] = y[k] * c - x[k] * s;
            x[k] = xt;
        }
    }
    rho = std::sqrt(x[1] * x[1] + z[1] * z[1]);
    if (rho != 0) {
        const double c = x[1] / rho, s = z[1] / rho;
        for (int k = 0; k < 8; ++k) {
            const double xt = x[k] * c + z[k] * s;
            z[k] = z[k] * c - x[k] * s;
            x[k] = xt;
        }
    }
    // The plane atoms move to unit distance from their own centre, so the normal depends on bond
    // directions and not on bond lengths. An entry equal to the centre is skipped because its
    // distance is zero.
    for (int k = 2; k <= 4; ++k)
        if (list[k] != list[0]) {
            const double r = std::sqrt(x[k] * x[k] + y[k] * y[k] + z[k] * z[k]);
            x[k] /= r, y[k] /= r, z[k] /= r;
        }
    for (int k = 5; k <= 7; ++k)
        if (list[k] != list[1]) {
            const double dx = x[k] - x[1], dy = y[k] - y[1], dz = z[k] - z[1];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            x[k] = x[1] + dx / r, y[k] = y[1] + dy / r, z[k] = z[1] + dz / r;
        }
}

// Gives per pi bond the factor by which tilted p orbitals reduce the resonance integral; entry 0
// is unused. Bonds with a two-coordinate carbon keep the initial factor 1.
void pitilt(std::vector<double>& povlap) {
    povlap.assign(size_t(PISTUF.nbpi + 1), 1.0);
    for (int k = 1; k <= PISTUF.nbpi; ++k) {
        const int i = PISTUF.bpi[size_t(k)][1], j = PISTUF.bpi[size_t(k)][2];
        const int a = PISTUF.iorbit[size_t(i)], b = PISTUF.iorbit[size_t(j)];
        if ((anum(a) == 6 && nb(a) == 2) || (anum(b) == 6 && nb(b) == 2)) continue;
        const auto& pa = PISTUF.piperp[size_t(i)];
        const auto& pb = PISTUF.piperp[size_t(j)];
        const int32_t list[8] = {a, b, pa[0], pa[1], pa[2], pb[0], pb[1], pb[2]};
        double x[8], y[8], z[8];
        pimove(list, x, y, z);
        auto unit_normal = [&](int o, int p, int q, double n[3]) {
            const double u[3] = {x[p] - x[o], y[p] - y[o], z[p] - z[o]};
            const double v[3] = {x[q] - x[o], y[q] - y[o], z[q] - z[o]};
            n[0] = u[1] * v[2] - u[2] * v[1], n[1] = u[2] * v[0] - u[0] * v[2], n[2] = u[0] * v[1] - u[1] * v[0];
            const double r = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int c = 0; c < 3; ++c) n[c] /= r;
        };
        double n1[3], n2[3];
        unit_normal(2, 3, 4, n1);
        unit_normal(5, 7, 6, n2);
        // The component along the bond is reversed for the second atom. The sign of a normal
        // depends on the arbitrary order of the plane atoms, hence the flip below that keeps the
        // two on the same side.
        double mv[3] = {-n2[0], n2[1], n2[2]};
        if (n1[0] * mv[0] + n1[1] * mv[1] + n1[2] * mv[2] < 0)
            for (double& c : mv) c = -c;
        const double dx = ATOMST.x[size_t(a)] - ATOMST.x[size_t(b)], dy = ATOMST.y[size_t(a)] - ATOMST.y[size_t(b)],
                     dz = ATOMST.z[size_t(a)] - ATOMST.z[size_t(b)];
        double s = 0;
        overlap(anum(a), anum(b), std::sqrt(dx * dx + dy * dy + dz * dz), s);
        // The overlap s weights the component along the bond alone. Two parallel normals upright
        // on the bond give 1, and a pure twist of 60 degrees about it gives 0.5.
        povlap[size_t(k)] = s * n1[0] * mv[0] + n1[1] * mv[1] + n1[2] * mv[2];
    }
}

namespace {
// The Fock matrix carried from one SCF to the next for the whole process.
std::vector<double> FOCK(size_t(MAXPI) * MAXPI, 0.0);
// While true, the next SCF builds its starting Fock matrix from the core matrix instead of the
// carried one.
bool FIRST = true;
}  // namespace

// Needed when the set of pi atoms changes: FOCK is indexed by orbital number, so old entries would
// belong to other atoms.
void piscf_reset() {
    FIRST = true;
    std::fill(FOCK.begin(), FOCK.end(), 0.0);
}

// Closed-shell SCF over the pi orbitals. Returns false if either pass stops unconverged, but the
// bond parameters are updated in that case as well. Without orbitals it returns at once and
// touches nothing.
bool piscf() {
    const int n = PISTUF.norbit, m = PICALC.nfill;
    if (n == 0) return true;
    constexpr double A2B2 = 3.571064311910589, KCAL = 0.0015936178791177093;
    const size_t N = size_t(n);
    // Matrices here are stored by columns with stride N and indices from 1. FOCK has stride MAXPI
    // instead, so it needs its own index expressions.
    auto at = [&](std::vector<double>& v, int i, int j) -> double& { return v[size_t(i - 1) + N * size_t(j - 1)]; };
    std::vector<double> gamma(N * N, 0.0), H(N * N, 0.0), e(N + 1, 0.0), f(N * N), C, d;
    auto dist = [&](int i, int j) {
        const int a = PISTUF.iorbit[size_t(i)], b = PISTUF.iorbit[size_t(j)];
        const double dx = ATOMST.x[size_t(a)] - ATOMST.x[size_t(b)], dy = ATOMST.y[size_t(a)] - ATOMST.y[size_t(b)],
                     dz = ATOMST.z[size_t(a)] - ATOMST.z[size_t(b)];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    for (int i = 1; i <= n; ++i) {
        at(gamma, i, i) = PICALC.em[size_t(i)];
        e[size_t(i)] = PICALC.w[size_t(i)] + (1 - PICALC.q[size_t(i)]) * PICALC.em[size_t(i)];
    }
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            // The repulsion passes smoothly from the mean g of the two one-centre values at r = 0
            // to a plain 1/r decay at long range.
            const double r = dist(i, j), g = 0.5 * (at(gamma, i, i) + at(gamma, j, j));
            at(gamma, i, j) = at(gamma, j, i) = 1.0 / std::sqrt(r * r * A2B2 + 1.0 / (g * g));
        }
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int j = 1; j <= n; ++j)
            if (j != i) s += PICALC.q[size_t(j)] * at(gamma, i, j);
        at(H, i, i) = e[size_t(i)] - s;
    }
    for (int k = 1; k <= PISTUF.nbpi; ++k) {
        const int i = PISTUF.bpi[size_t(k)][1], j = PISTUF.bpi[size_t(k)][2];
        const int zi = anum(PISTUF.iorbit[size_t(i)]), zj = anum(PISTUF.iorbit[size_t(j)]);
        const double r = dist(i, j), g = 0.5 * (at(gamma, i, i) + at(gamma, j, j));
        const double a1 = (1.397 - r) * 2.142, a2 = 2.309 * (1.338 - r);
        // Combines the pair repulsion at r, a bond energy difference, the mean one-centre
        // repulsion and the repulsion at twice the distance (r * r * 4). Each bracket 2 exp(a) -
        // exp(2a) has its maximum 1 at a = 0, that is at r = 1.397 and r = 1.338.
        double beta = at(gamma, i, j) * 0.4166666666666667 +
                      (KCAL * (117.58 * (2 * std::exp(a1) - std::exp(2 * a1)) - 129.37 * (2 * std::exp(a2) - std::exp(2 * a2))) *
                           1.5 -
                       g * 0.375) -
                      0.041666666666666664 / std::sqrt(r * r * A2B2 * 4 + 1.0 / (g * g));
        if (zi != 6 || zj != 6) {
            double s = 0, scc = 0;
            overlap(zi, zj, r, s);
            overlap(6, 6, r, scc);
            auto scaled = [&](int p, int z) {
                double v = e[size_t(p)];
                if (PICALC.q[size_t(p)] != 1.0) v *= z == 7 ? 0.595 : z == 8 ? 0.525 : z == 16 ? 0.89 : 1.0;
                return v;
            };
            // The expression above is for carbon pairs. Other pairs are rescaled by their overlap
            // relative to two carbons at the same distance and by the sum of their atomic
            // energies.
            beta = (1.0 / scc) * s * beta * (scaled(i, zi) + scaled(j, zj)) * (-1.2191173835125448);
        }
        at(H, i, j) = at(H, j, i) = beta;
    }
    if (FIRST) {
        FIRST = false;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) FOCK[size_t(i - 1) + MAXPI * size_t(j - 1)] = at(H, i, j);
        for (int i = 1; i <= n; ++i) FOCK[size_t(i - 1) + MAXPI * size_t(i - 1)] = e[size_t(i)] * 0.5;
    }
    bool all_converged = true;
    // The order of the passes matters. The flat pass needs H before the tilt factors are
    // multiplied into it, and the second pass starts from the Fock matrix the first one left.
    for (const char* pass : {"Planar", "Nonpln"}) {
        const bool planar = pass[0] == 'P';
        if (!planar) {
            std::vector<double> tilt;
            pitilt(tilt);
            for (int k = 1; k <= PISTUF.nbpi; ++k) {
                const int i = PISTUF.bpi[size_t(k)][1], j = PISTUF.bpi[size_t(k)][2];
                at(H, i, j) *= tilt[size_t(k)];
                at(H, j, i) *= tilt[size_t(k)];
            }
        }
        int iter = 0;
        // delta starts above the 1e-8 limit because the first iteration has no previous energy to
        // compare with; this forces at least two iterations.
        double delta = 2e-8, previous = 0, total = 0, core = 0, coul = 0, exch = 0, nuc = 0;
        do {
            ++iter;
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) at(f, i, j) = FOCK[size_t(i - 1) + MAXPI * size_t(j - 1)];
            // Columns 1 to m of C are taken as the filled orbitals, so they must come back in
            // order of rising energy.
            fdl_jacobi(n, f, d, C);
            for (int i = 1; i <= n; ++i)
                for (int j = i; j <= n; ++j) {
                    // Exchange with the electrons of the same orbitals lowers each element through
                    // gamma(i,j). The diagonal also gets the repulsion of the whole electron
                    // density, two electrons per filled orbital.
                    double v = at(H, i, j);
                    for (int k = 1; k <= m; ++k) v -= at(C, i, k) * at(C, j, k) * at(gamma, i, j);
                    if (i == j)
                        for (int k = 1; k <= m; ++k)
                            for (int l = 1; l <= n; ++l) v += 2 * at(C, l, k) * at(C, l, k) * at(gamma, i, l);
                    FOCK[size_t(i - 1) + MAXPI * size_t(j - 1)] = FOCK[size_t(j - 1) + MAXPI * size_t(i - 1)] = v;
                }
            core = coul = exch = nuc = 0;
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j)
                    for (int k = 1; k <= m; ++k) {
                        core += 2 * at(C, i, k) * at(C, j, k) * at(H, i, j);
                        for (int l = 1; l <= m; ++l) {
                            coul += 2 * at(C, i, k) * at(C, i, k) * at(C, j, l) * at(C, j, l) * at(gamma, i, j);
                            exch -= at(C, i, k) * at(C, j, k) * at(C, i, l) * at(C, j, l) * at(gamma, i, j);
                        }
                    }
            // Each pair of cores counts once, unlike the electron sums above, which run over both
            // orders and carry factors to match.
            for (int i = 1; i <= n; ++i)
                for (int j = i + 1; j <= n; ++j) nuc += PICALC.q[size_t(i)] * PICALC.q[size_t(j)] * at(gamma, i, j);
            total = core + coul + exch + nuc;
            if (iter != 1) delta = std::fabs(total - previous);
            previous = total;
        } while (!(delta <= 1e-8 || iter == 50));
        if (delta > 1e-8) {
            fwrite(IOUNIT.iout, "(' PISCF  --  The SCF-MO Iteration',' has not reached Self-Consistency')");
            all_converged = false;
        }
        if (INFORM.debug) {
            const int iw = IOUNIT.iout;
            fwrite(iw, "(/,1X,A6,' SCF-MO Iteration',I3,/,/,' Energy =',F10.4,3X,'Delta =',D12.4)", std::string(pass), iter,
                   total, delta);
            fwrite(iw,
                   "(/,' Core Integrals      =',F11.4,/,' Coulomb Repulsion   =',F11.4,/,' Exchange Repulsion  =',F11.4,/,"
                   "' Nuclear Repulsion   =',F11.4)",
                   core, coul, exch, nuc);
            auto rows = [&](const char* title, std::vector<double>& mat, size_t ld) {
                fwrite(iw, title);
                for (int i = 1; i <= n; ++i) {
                    std::vector<double> row(N);
                    for (int j = 1; j <= n; ++j) row[size_t(j - 1)] = mat[size_t(i - 1) + ld * size_t(j - 1)];
                    fwrite(iw, "(8F9.4)", std::span<const double>(row.data(), row.size()));
                }
            };
            fwrite(iw, "(/,' Orbital Energies',/,(8F9.4))", std::span<const double>(d.data(), N));
            rows("(/,' Molecular Orbitals')", C, N);
            rows("(/,' Fock Matrix')", FOCK, size_t(MAXPI));
            std::vector<double> P(N * N, 0.0), diag(N);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j)
                    for (int k = 1; k <= m; ++k) at(P, i, j) += 2 * at(C, i, k) * at(C, j, k);
            for (int i = 1; i <= n; ++i) diag[size_t(i - 1)] = at(P, i, i);
            fwrite(iw, "(/,' Electron Densities',/,(8F9.4))", std::span<const double>(diag.data(), N));
            rows("(/,' Density Matrix')", P, N);
            rows("(/,' H-core Matrix')", H, N);
            rows("(/,' Gamma Matrix')", gamma, N);
            fwrite(iw, "(/,' PI Bond Orders')");
        }
        for (int k = 1; k <= PISTUF.nbpi; ++k) {
            const int i = PISTUF.bpi[size_t(k)][1], j = PISTUF.bpi[size_t(k)][2];
            double p = 0;
            // Bond order: two orbitals sharing one filled level with coefficients 0.7071 give 2 *
            // 0.5 = 1.
            for (int l = 1; l <= m; ++l) p += 2 * at(C, i, l) * at(C, j, l);
            if (planar) PIBOND.pbpl[size_t(k)] = p * at(H, i, j) * (-13.21003963011889);
            else PIBOND.pnpl[size_t(k)] = p;
            if (INFORM.debug) {
                const int b = PISTUF.bpi[size_t(k)][0];
                fwrite(IOUNIT.iout, "(4X,2I5,3X,F10.4)", BOND.ibnd[size_t(b)][0], BOND.ibnd[size_t(b)][1], p);
            }
        }
    }
    // Runs after both passes, since it needs pbpl from the first and pnpl from the second.
    pialter();
    return all_converged;
}

}  // namespace korvid
