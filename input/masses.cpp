/*
 * Supplies atomic masses from a built-in table, with replacements read from $MASS, and keeps them
 * in one static store. Each request to rams for atom data compares the stored atom list with INFOA
 * and, if they differ, fill rebuilds the masses and reads $MASS again before the result is
 * written.
 */
#include "input/masses.h"

#include <cmath>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/format.h"
#include "core/run.h"
#include "input/nameio.h"

namespace korvid {

namespace {

// Mostly the most abundant isotope; 105 and 106 carry no mass.
constexpr double kMass[106] = {
    1.007825,  4.0026,    7.016,     9.01218,   11.00931,  12.0,      14.00307,  15.99491,  18.9984,
    19.99244,  22.9898,   23.98504,  26.98153,  27.97693,  30.97376,  31.97207,  34.96885,  39.948,
    38.96371,  39.96259,  44.95592,  47.9,      50.944,    51.9405,   54.9381,   55.9349,   58.9332,
    57.9353,   62.9298,   63.9291,   68.9257,   73.9219,   74.9216,   79.9165,   78.9183,   83.9115,
    84.9117,   87.9056,   89.9054,   89.9043,   92.906,    97.9055,   97.0,      101.9037,  102.9048,
    105.9032,  106.9041,  113.9036,  114.9041,  119.9022,  120.9038,  129.9067,  126.9044,  131.9042,
    132.9054,  137.9052,  138.9063,  139.9054,  140.9076,  141.9077,  144.9127,  151.9197,  152.9212,
    157.9241,  158.9253,  163.9292,  164.9303,  165.9303,  168.9342,  173.9389,  174.9408,  179.9465,
    180.948,   183.9509,  186.9557,  191.9615,  192.9629,  194.9648,  196.9665,  201.9706,  204.9744,
    207.9766,  208.9804,  208.9824,  209.9871,  222.0176,  223.0197,  226.0254,  227.0278,  232.0381,
    231.0359,  238.0508,  237.0482,  244.0642,  243.0614,  247.0703,  247.0703,  251.0796,  252.0829,
    257.0751,  258.0986,  259.1009,  260.1053,  261.1087,  0.0,       0.0,
};

// The stored masses and the atom list (elements) they were made for.
struct Store {
    bool filled = false;
    int nat = -1;
    // 1-based like INFOA; entries past nat may be left from a longer list and are not compared.
    std::array<int, MXATM + 1> iz{};
    std::array<double, MXATM + 1> mass{};
};
Store& store() {
    static Store s;
    return s;
}

// The element of atom i: core potentials lower ZAN by the core electrons they remove, the mass
// stays that of the whole atom.
int element(int i) { return int(INFOA.zan[i]) + ECP2.izcore[i]; }

// Compares the count and the elements only, so moving atoms does not cause a refill.
bool list_changed(const Store& s) {
    if (!s.filled || s.nat != INFOA.nat) return true;
    for (int i = 1; i <= INFOA.nat; ++i)
        if (s.iz[i] != element(i)) return true;
    return false;
}

void fill(Store& s) {
    s.nat = INFOA.nat;
    s.mass.fill(0.0);
    for (int i = 1; i <= INFOA.nat; ++i) {
        s.iz[i] = element(i);
        // The table value goes in first, so atoms that AMASS leaves out keep it. An atom with ZAN
        // 16 and 10 core electrons removed counts as element 26 and gets 55.9349.
        s.mass[i] = rams_table(s.iz[i]);
    }
    const Word8 names[1] = {Word8("AMASS")};
    // The type code is ten times the array length plus the kind, here MXATM reals.
    const int32_t types[1] = {10 * MXATM + NAMEIO_REAL8};
    // Starts at element 1, so AMASS(i) belongs to atom i by its position in the list, not by its
    // element.
    void* const vars[1] = {&s.mass[1]};
    if (nameio(IOFILE.ir, Word8("MASS"), 1, names, types, vars) == 2) abrt();
    s.filled = true;
}

}  // namespace

double rams_table(int z) { return z >= 1 && z <= 106 ? kMass[z - 1] : 0.0; }

void rams(double* result, int mode) {
    // Answered before the store is touched, so the table can be had without an atom list; result
    // needs room for 106 values.
    if (mode == 2) {
        for (int z = 1; z <= 106; ++z) result[z - 1] = kMass[z - 1];
        return;
    }
    if (mode != 0 && mode != 1) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "ILLEGAL USE OF -RAMS- ROUTINE");
        abrt();
    }
    Store& s = store();
    if (list_changed(s)) fill(s);
    for (int i = 1; i <= INFOA.nat; ++i) {
        if (mode == 0) {
            result[i - 1] = s.mass[i];
        } else {
            // A mass of 12.0 gives 0.288675 for x, y and z alike. The fallback of 1.0 avoids
            // dividing by zero for atoms without mass, such as element 105.
            const double f = s.mass[i] > 0.0 ? 1.0 / std::sqrt(s.mass[i]) : 1.0;
            for (int k = 0; k < 3; ++k) result[3 * (i - 1) + k] = f;
        }
    }
}

}  // namespace korvid
