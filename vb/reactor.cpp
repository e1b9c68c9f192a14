/*
 * Runs the energy calculation along a reaction path. The structures are read from the deck,
 * checked against the host's atoms, aligned one onto the next and expanded into a list of
 * interpolated points. For each point the host coordinates are overwritten, the integrals and SCF
 * are redone, and the package engine is called on the result. Alignment has to come before
 * interpolation, and the host step before the engine. The steps communicate through the global
 * host and package records, and bad input stops the run through abort0 instead of returning an
 * error.
 */
#include "vb/reactor.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/contrl.h"
#include "scf/scf.h"
#include "vb/package.h"
#include "vb/vbogen.h"
#include "vb/visual.h"

namespace korvid {

namespace {

constexpr int MAX_ATOM_RECORDS = 1000, MAX_POINTS = 1000;

// Takes the first want items of the line and ignores what follows them. Commas count as blanks. An
// item must be a number to its last character: "1.5x" fails, and so does "1.0D0", because strtod
// stops at the D.
bool numbers(const std::string& line, std::vector<double>& out, size_t want) {
    std::string l = line;
    for (char& c : l)
        if (c == ',') c = ' ';
    std::istringstream in(l);
    out.clear();
    std::string w;
    while (out.size() < want && in >> w) {
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end != '\0') return false;
        out.push_back(v);
    }
    return out.size() == want;
}

// The bound keeps the later conversion to int in range. A NaN fails the first test, an infinity
// the second.
bool integral(double v) { return v == std::floor(v) && std::fabs(v) < 1e9; }

}  // namespace

bool reaction_input(const std::vector<std::string>& deck, ReactionPath& path) {
    const int at = loctor_index(deck, "$REACTION", 9);
    if (at < 0) return false;
    // The counts are expected on the line directly after the keyword line.
    size_t next = size_t(at) + 1;
    std::vector<double> v;
    // The order of the tests matters: v is indexed only after numbers has confirmed three values.
    if (next >= deck.size() || !numbers(deck[next], v, 3) || !integral(v[0]) || !integral(v[1]) || !integral(v[2])) {
        lwrite(6, "ERROR IN READING IPOINT,NGEOMS,NATOMS");
        abort0("REACTOR01");
    }
    ++next;
    fwrite(6, "(A)", std::string_view("          Chemical Reaction Calculation"));
    fwrite(6, "(A)", std::string_view("          ================================================"));
    path.ipoint = int(v[0]);
    path.ngeoms = int(v[1]);
    path.natoms = int(v[2]);
    if (path.ipoint < 0 || path.ngeoms < 0 || path.natoms < 0) {
        lwrite(6, "ERROR IN REACTION INPUT FOR IPOINT,NGEOMS OR NATOMS");
        abort0("REACTOR02");
    }
    fwrite(6, "(A,I5)", std::string_view("Number of intermediate structures:      "), path.ngeoms);
    fwrite(6, "(A,I5)", std::string_view("Number of LST points bewteen structures:"), path.ipoint);
    // Multiplied in 64 bits because each count may be close to 1e9 here. Ten structures of 100
    // atoms just fit.
    if (int64_t(path.ngeoms) * path.natoms > MAX_ATOM_RECORDS) {
        lwrite(6, "MORE THAN 1000 ATOM RECORDS ON THE REACTION PATH:", path.ngeoms * path.natoms);
        abort0("REACTOR03");
    }
    path.z.assign(path.ngeoms, std::vector<int>(path.natoms, 0));
    path.xyz.assign(path.ngeoms, std::vector<std::array<double, 3>>(path.natoms));
    for (int s = 0; s < path.ngeoms; ++s) {
        // Skipped unread, so every structure takes natoms + 1 records: two structures of three
        // atoms occupy eight lines.
        ++next;  // the title record
        for (int a = 0; a < path.natoms; ++a, ++next) {
            if (next >= deck.size() || !numbers(deck[next], v, 4) || !integral(v[0])) {
                lwrite(6, "THE STRUCTURE CANNOT BE READ: STRUCTURE", s + 1, "ATOM", a + 1);
                abort0("REACTOR03");
            }
            path.z[s][a] = int(v[0]);
            path.xyz[s][a] = {v[1], v[2], v[3]};
        }
    }
    return true;
}

void aliall(ReactionPath& path) {
    const int n = path.natoms;
    // Also protects the centroid below from a division by zero.
    if (n == 0) return;
    if (n > 100) {
        lwrite(6, "THE ALIGNMENT OF STRUCTURES HOLDS AT MOST 100 ATOMS; ATOMS GIVEN:", n);
        abort0("REACTOR04");
    }
    // Equal weights: the fit and the centroid are geometric, not mass-weighted.
    const std::vector<double> w(n, 1.0);
    auto centre = [&](std::vector<std::array<double, 3>>& x) {
        std::array<double, 3> c{0, 0, 0};
        for (const auto& p : x)
            for (int k = 0; k < 3; ++k) c[k] += p[k] / n;
        for (auto& p : x)
            for (int k = 0; k < 3; ++k) p[k] -= c[k];
    };
    // Must run upwards, because each structure is fitted onto a predecessor that has already been
    // turned; the orientation of the first one thus carries through the path. A single structure
    // is left where it is, not even centred.
    for (int s = 1; s < path.ngeoms; ++s) {
        centre(path.xyz[s - 1]);
        centre(path.xyz[s]);
        const auto r = fitrot(n, path.xyz[s], path.xyz[s - 1], w);
        for (auto& p : path.xyz[s]) {
            // The copy is needed because p is overwritten component by component while all three
            // old values are still in use.
            const std::array<double, 3> q = p;
            for (int i = 0; i < 3; ++i) p[i] = r[3 * i] * q[0] + r[3 * i + 1] * q[1] + r[3 * i + 2] * q[2];
        }
    }
}

// The two weights of a point add up to ipoint + 1. For ngeoms = 3 and ipoint = 1 the list is
// {1,2,1,0}, {1,1,2,1}, {2,2,2,0}, {2,1,3,1}, {3,2,3,0}: five points, with structures numbered
// from 1.
std::vector<std::array<int, 4>> reaction_points(const ReactionPath& path) {
    // No structures need their own case, as the formula would give -ipoint. The count is checked
    // before the list is built.
    const int64_t count = path.ngeoms == 0 ? 0 : int64_t(path.ngeoms - 1) * (path.ipoint + 1) + 1;
    if (count > MAX_POINTS) {
        lwrite(6, "TOO MANY POINTS ( > 1000) ON THE REACTION PATH");
        abort0("REACTOR03");
    }
    std::vector<std::array<int, 4>> p;
    for (int s = 1; s < path.ngeoms; ++s) {
        p.push_back({s, path.ipoint + 1, s, 0});
        for (int k = 1; k <= path.ipoint; ++k) p.push_back({s, path.ipoint + 1 - k, s + 1, k});
    }
    // The loop emits each structure with the interval that follows it, so the last one is added
    // here.
    if (path.ngeoms > 0) p.push_back({path.ngeoms, path.ipoint + 1, path.ngeoms, 0});
    return p;
}

std::vector<std::array<double, 3>> intgeom(const ReactionPath& path, const std::array<int, 4>& point) {
    const int a = point[0] - 1;
    // The weight in double precision: a single-precision ratio would put the interpolated
    // geometries 1e-8 angstrom off their places.
    const double x = double(point[1]) / double(point[1] + point[3]);
    std::vector<std::array<double, 3>> out = path.xyz[a];
    // Has to return before the next structure is touched: for the last structure of the path there
    // is none. Otherwise weights 3 and 1, for example, give x = 0.75.
    if (point[3] == 0) return out;
    const auto& b = path.xyz[a + 1];
    for (int i = 0; i < path.natoms; ++i)
        for (int k = 0; k < 3; ++k) out[i][k] = x * path.xyz[a][i][k] + (1.0 - x) * b[i][k];
    return out;
}

void energy_profile(const std::vector<double>& e) {
    const int n = int(e.size());
    fwrite(6, "(A)", std::string_view("Energy profile"));
    for (int k = 0; k < n; k += 6) {
        std::vector<int32_t> num;
        std::vector<double> val;
        for (int q = k; q < std::min(n, k + 6); ++q) {
            num.push_back(q + 1);
            val.push_back(e[q]);
        }
        fwrite(6, "(1X,6I12)", std::span<const int32_t>(num.data(), num.size()));
        fwrite(6, "(1X,6F12.5)", std::span<const double>(val.data(), val.size()));
    }
    double lo = 1.0e100, hi = -1.0e100;
    for (double x : e) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    lwrite(6, "");
    for (int p = 0; p < n; ++p) {
        // Stars relative to the lowest energy, cut to a whole number: energies -3, -2, -1 give 0,
        // 25 and 50. Equal energies, or a single point, would divide by zero and get no stars.
        int bars = hi > lo ? int((e[p] - lo) * 50.0 / (hi - lo)) : 0;
        // Guards the string length against rounding beyond the 0-50 range.
        bars = std::max(0, std::min(50, bars));
        std::string bar(size_t(bars), '*');
        bar.resize(50, ' ');
        fwrite(6, "(2X,I5,'|',A50)", p + 1, bar);
    }
    fwrite(6, "(1X,/)");
}

namespace {

constexpr double ANGSTROM_TO_BOHR = 1.8897259885789233;
constexpr int XYZ_UNIT = 96;

// The path's atoms must be the atoms of $DATA in their order: the basis sets hang on them.
void check_path_atoms(const ReactionPath& path) {
    if (path.natoms != INFOA.nat) {
        fwrite(6, "(1X,'THE REACTION PATH HAS',I5,' ATOMS PER STRUCTURE, THE $DATA GROUP',I5)", path.natoms,
               INFOA.nat);
        abort0("REACTOR05");
    }
    // The path arrays count atoms from 0, the host arrays from 1.
    for (int s = 0; s < path.ngeoms; ++s)
        for (int a = 0; a < path.natoms; ++a)
            if (path.z[s][a] != INFOA.ian[a + 1]) {
                fwrite(6, "(1X,'ATOM',I5,' OF PATH STRUCTURE',I5,' HAS ATOMIC NUMBER',I4,', THE $DATA ATOM',I4)",
                       a + 1, s + 1, path.z[s][a], INFOA.ian[a + 1]);
                abort0("REACTOR05");
            }
    // Integrals over symmetry-adapted functions would be wrong at path points that lack the
    // symmetry of the $DATA geometry.
    if (SYMTRY.nt != 1) {
        fwrite(6, "(A)", std::string_view(" THE REACTION-PATH MODE NEEDS C1 SYMMETRY IN THE $DATA GROUP"));
        abort0("REACTOR06");
    }
    // These are the types korint can dispatch: RHF goes to rhfcl, the other two to uhfop.
    const Word8& scftyp = WFNOPT.scftyp;
    if (!(scftyp == "RHF") && !(scftyp == "ROHF") && !(scftyp == "UHF")) {
        fwrite(6, "(1X,'THE REACTION-PATH MODE RUNS THE HOST SCF AT EACH POINT: SCFTYP=RHF, ROHF OR UHF, NOT ',A8)",
               scftyp.str());
        abort0("REACTOR06");
    }
}

// The host at the point's geometry: nuclear repulsion, one- and two-electron integrals, and the
// SCF from the orbitals of the geometry before (carried to the new overlap), whose orbitals the
// package starts from.
void korint() {
    // The new coordinates must already be in INFOA when this is called.
    const double enuc = DRIVER_STEPS.enuc();
    ENRGYS.w[1] = enuc;
    fwrite(6, "(/,1X,'THE NUCLEAR REPULSION ENERGY AT THIS POINT IS',F20.10)", enuc);
    fwrite(6, "(1X,'ATOM',6X,'CHARGE',11X,'X',19X,'Y',19X,'Z  (BOHR)')");
    for (int a = 1; a <= INFOA.nat; ++a)
        fwrite(6, "(1X,I4,F12.1,3F20.10)", a, INFOA.zan[a], INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2]);
    DRIVER_STEPS.oneei();
    DRIVER_STEPS.orthdn();
    DRIVER_STEPS.jandk();
    DRIVER_STEPS.trmat();
    // Cleared so that a zero after the SCF can be recognised as failure; the energy of the
    // previous point would otherwise pass for a result.
    FUNCT.e = 0;
    CONV.enucr = enuc;
    CONV.etot = 0;
    double sz = 0, s2 = 0;
    if (WFNOPT.scftyp == "RHF") DRIVER_STEPS.rhfcl();
    else DRIVER_STEPS.uhfop(sz, s2);
    const double etot = FUNCT.e;
    if (etot == 0 || !std::isfinite(etot)) {
        fwrite(6, "(A)", std::string_view(" THE HOST SCF DID NOT CONVERGE AT THIS POINT OF THE REACTION PATH"));
        abort0("REACTOR07");
    }
    // The electronic part: total energy less nuclear repulsion. Entries 4 and 5 stay zero for RHF,
    // which does not set sz and s2.
    ENRGYS.w[2] = etot - enuc;
    ENRGYS.w[3] = ENRGYS.w[7] = etot;
    ENRGYS.w[4] = sz;
    ENRGYS.w[5] = s2;
    ENRGYS.w[6] = 0;
    SCFSTATE.converged = true;
    // Called last, once the energy entries above hold the values of this point.
    put_energy_record();
}

std::string point_title(int p) {
    char num[16];
    std::snprintf(num, sizeof num, "%2d", p);
    std::string t = std::string("REACTOR RUN - POINT NUMBER ") + num;
    t.resize(40, ' ');
    return t;
}

}  // namespace

double reactor(const std::vector<std::string>& deck, const std::function<double()>& vbengine) {
    ReactionPath path;
    if (!reaction_input(deck, path)) return 0.0;
    // Comes before any host coordinate is overwritten. It also guarantees that natoms equals the
    // host's atom count, so the copy loop below replaces every atom.
    check_path_atoms(path);
    aliall(path);
    const std::vector<std::array<int, 4>> points = reaction_points(path);
    // Stays null without $XYZFILE. When opened, it remains open over all points so that their
    // geometries follow one another in one file.
    std::FILE* xyz = nullptr;
    if (loctor_index(deck, "$XYZFILE", 8) >= 0) {
        std::string job = FILNAM.jobnam.substr(0, FILNAM.lenjob);
        const std::string name = vb_viewer_dir() + "/" + job + ".xyz";
        xyz = std::fopen(name.c_str(), "w");
        if (xyz == nullptr) {
            lwrite(6, "THE XYZ FILE CANNOT BE OPENED:", name);
            abort0("REACTOR08");
        }
    }
    vbrewind(IOENGI_UNIT);
    lwrite(6, "IRESTART IN REACTOR=", GENCTL.irest);
    std::vector<double> energies;
    // Counts from 1 for xyzfile. The first structure can stand for all, since every structure was
    // checked against the same $DATA atoms.
    std::vector<int> ian(size_t(path.natoms) + 1, 0);
    for (int a = 0; a < path.natoms; ++a) ian[a + 1] = path.z[0][a];
    for (size_t k = 0; k < points.size(); ++k) {
        const int p = int(k) + 1;
        // Set before the engine runs, so that the package can read the current point number.
        GENCTL.nreact = p;
        fwrite(6, "(/,' REACTOR POINT: ',I2,/)", p);
        const std::vector<std::array<double, 3>> g = intgeom(path, points[k]);
        // The path is kept in angstrom and the host works in bohr; the conversion is made only
        // here, and g stays in angstrom for the XYZ file.
        for (int a = 0; a < path.natoms; ++a)
            for (int c = 0; c < 3; ++c) INFOA.c[a + 1][c] = g[a][c] * ANGSTROM_TO_BOHR;
        if (xyz != nullptr) {
            std::vector<std::array<double, 3>> one(size_t(path.natoms) + 1, {0, 0, 0});
            for (int a = 0; a < path.natoms; ++a) one[a + 1] = g[a];
            // The unit is bound to the stream just for this one call and released afterwards, so
            // it does not keep a pointer to a file that is closed later.
            set_unit_stream(XYZ_UNIT, xyz);
            xyzfile(one, path.natoms, ian, point_title(p));
            set_unit_stream(XYZ_UNIT, nullptr);
        }
        // Point 1 too: the integrals and orbitals in hand belong to the $DATA geometry, which
        // need not be the first structure of the path.
        korint();
        const double e = vbengine();
        energies.push_back(e);
        // Overwritten at each point, so the last energy remains and is returned. With no
        // structures the loop does not run and evb keeps its earlier value.
        VBINTF.evb = e;
    }
    if (xyz != nullptr) {
        std::fclose(xyz);
        fwrite(6, "(/,A,/)", std::string_view("CREATED MULTIPLE XYZ FILE OF MOLECULAR COORDINATES"));
    }
    energy_profile(energies);
    return VBINTF.evb;
}

}  // namespace korvid
