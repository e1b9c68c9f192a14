// The normal modes expressed in the internal coordinates of $ZMAT: intrinsic frequencies and
// force constants of every coordinate, the total energy distribution of every vibration over
// the coordinates, and the modes themselves in internal coordinates. Everything is printed.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/intcoord.h"
#include "core/run.h"
#include "derivatives/intforce.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Transforms Cartesian normal modes into internal coordinates with the matrix of record 49, then
// combines them with the force constants of record 43 to share out each vibration's energy and to
// give every coordinate a frequency of its own. The coordinate definitions decoded from record 40
// supply the row labels and pick out the stretches, which alone receive a force constant. All
// processes do the reading and arithmetic, and the master process prints. The eigenvalues must
// come in the same order as the mode columns, with the negative ones first, because the labels of
// imaginary modes depend on it.
struct Coordinate {
    int32_t kind = 1;  // 1 stretch ... 7; other codes are taken as stretches
    std::vector<int32_t> atoms;
};

// Both tables are indexed by the coordinate kind; entry 0 only fills the place before kind 1.
constexpr const char* kLabel[8] = {"STR.", "STR.", "BEND", "TORS", "OPBE", "LIBE", "5DIH", "GTRS"};
constexpr int kAtoms[8] = {2, 2, 3, 4, 4, 3, 5, 6};

// One entry per coordinate from the definition list of record 40; the two coordinates of a linear
// bend share their entry.
std::vector<Coordinate> read_coordinates(int32_t nv) {
    const std::vector<int32_t> list = read_ints(ZMAT.nzmat, 40);
    std::vector<Coordinate> out;
    size_t pos = 0;
    bool second_half = false;
    // Yields exactly nv entries even when the list runs out: a missing code counts as a stretch
    // and missing atoms become 0, which the mass lookup later treats as massless.
    while (int32_t(out.size()) < nv) {
        const int32_t code = pos < list.size() ? list[pos] : 1;
        const int32_t kind = code >= 2 && code <= 7 ? code : 1;
        Coordinate c;
        c.kind = kind;
        for (int a = 1; a <= kAtoms[kind]; ++a) c.atoms.push_back(pos + a < list.size() ? list[pos + a] : 0);
        out.push_back(c);
        // A linear bend fills two coordinates from one definition. The first pass leaves pos where
        // it is, so the next pass reads the same atoms again, and only then does pos move on.
        if (kind == 5 && !second_half) {
            second_half = true;
            continue;
        }
        second_half = false;
        pos += kIstp[kind];
    }
    return out;
}

// "(1X,A4,kI3,...)" with the label and atoms of a coordinate followed by the rest of the line.
std::string coordinate_text(const Coordinate& c) {
    std::string s = fformat("(1X,A4)", {kLabel[c.kind]});
    for (int32_t a : c.atoms) s += fformat("(I3)", {a});
    return s;
}

}  // namespace

// Modes are the columns of an n by n matrix and eig holds their eigenvalues; conversion turns an
// eigenvalue into a squared frequency in CM**-1. Modes first to last, counted from 1 and
// inclusive, are left out of the energy distribution but still enter the intrinsic frequencies.
void decvib(const double* modes, const double* eig, int32_t n, double conversion, double scale, int32_t first,
            int32_t last) {
    // nz is the row dimension of both records and may exceed nv. The accessors below must step by
    // nz, although only the first nv rows are used.
    const int32_t nv = ZMAT.nvar, nz = std::max(VBDCMP.nvib, nv);
    if (nv <= 0) return;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    std::vector<double> b(size_t(nz) * n), f(size_t(nz) * nz);
    daread(IOFILE.idaf, IOFILE.dir(), b.data(), int64_t(nz) * n, 49, 0);
    daread(IOFILE.idaf, IOFILE.dir(), f.data(), int64_t(nz) * nz, 43, 0);
    auto B = [&](int i, int k) { return b[i + size_t(nz) * k]; };
    auto F = [&](int i, int l) { return f[i + size_t(nz) * l]; };
    auto rigid = [&](int j) { return j + 1 >= first && j + 1 <= last; };

    // Modes in internal coordinates.
    std::vector<double> lint(size_t(nv) * n, 0.0);
    // Column j of L is B times mode j.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < nv; ++i) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += B(i, k) * modes[k + size_t(n) * j];
            lint[i + size_t(nv) * j] = s;
        }
    auto L = [&](int i, int j) { return lint[i + size_t(nv) * j]; };

    // Energy distribution, summed over the first index into P.
    std::vector<double> p(size_t(nv) * n, 0.0);
    bool warned = false;
    for (int j = 0; j < n; ++j) {
        // The skipped modes keep zero columns in the distribution and are never divided by their
        // eigenvalues.
        if (rigid(j)) continue;
        double total = 0;
        for (int l = 0; l < nv; ++l) {
            double s = 0;
            // Coordinate l receives L(l,j) times element l of F L(j), over eig[j]. Summed over l
            // this is the quadratic form of the mode over its eigenvalue, which is 1 when the
            // internal coordinates reproduce the Cartesian eigenvalue.
            for (int i = 0; i < nv; ++i) s += F(i, l) * L(i, j) * L(l, j) / eig[j];
            p[l + size_t(nv) * j] = s;
            total += s;
        }
        // A total of 0.998 is reported and one of 0.9995 passes; the run goes on either way.
        if (std::abs(total - 1.0) > 0.001) {
            warned = true;
            if (master)
                fwrite(iw, "(1X,'*** WARNING IN DECVIB: SUM OVER VIB. DENSITY MATRIX ',I3,' NOT EQUAL TO 1.0, BUT IS ',F12.8)",
                       j + 1, total);
        }
    }
    if (warned && master) fwrite(iw, "(/,1X,'PERHAPS TRY SETTING PURIFY=.T. IN $FORCE....')");

    // Intrinsic frequencies and, for stretches, force constants.
    const std::vector<Coordinate> coords = read_coordinates(nv);
    std::vector<double> mass(std::max(INFOA.nat, 1));
    rams(mass.data(), 0);
    std::vector<double> nu(nv), fc(nv, 0.0);
    std::vector<bool> imag(nv);
    for (int i = 0; i < nv; ++i) {
        // phi is diagonal element i of F L L^T, summed over all n modes. It plays the part of an
        // eigenvalue for coordinate i alone.
        double phi = 0;
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int l = 0; l < nv; ++l) s += F(i, l) * L(l, j);
            phi += L(i, j) * s;
        }
        nu[i] = std::sqrt(std::abs(phi * conversion));
        // The root is taken of the magnitude, so the sign of phi is kept here for the "I" label.
        imag[i] = phi < 0;
        if (coords[i].kind == 1) {
            const int a = coords[i].atoms[0], c = coords[i].atoms[1];
            const double ma = a >= 1 && a <= INFOA.nat ? mass[a - 1] : 0.0;
            const double mc = c >= 1 && c <= INFOA.nat ? mass[c - 1] : 0.0;
            const double mu = ma + mc > 0 ? ma * mc / (ma + mc) : 0.0;
            // Dividing nu squared by conversion gives back the magnitude of phi, so the result is
            // the reduced mass times phi with its sign. Masses 12 and 1 give mu = 12/13 = 0.923;
            // an atom number out of range gives mu = 0 and a zero force constant.
            fc[i] = mu * nu[i] * nu[i] / conversion * (phi < 0 ? -1.0 : 1.0);
        }
    }
    // A force constant goes as the square of the frequency: a scale of 0.9 scales it by 0.81.
    const double s2 = scale * scale;
    auto il = [&](int i) { return imag[i] ? "   I" : "    "; };

    if (master) {
        fwrite(iw,
               "(/,/,1X,79(1H-),/,9X,'INTRINSIC VIBRATIONAL FREQUENCIES',' AND FORCE CONSTANTS',/,1X,'FREQUENCIES "
               "AND',' FORCE CONSTANTS IN PARENTHESES SCALED BY ',F5.3,' AND ',F5.3,', RESP.',/,1X,79(1H-))",
               scale, s2);
        // Atoms of a coordinate line are padded so that the frequency columns line up.
        auto freq_line = [&](int i) {
            const Coordinate& c = coords[i];
            // Each atom takes three characters and a coordinate has at most six atoms. A stretch
            // gets 3*4 + 3 = 15 blanks, the same gap as the 15X in the long form's stretch lines.
            const int pad = 3 * (6 - int(c.atoms.size())) + 3;
            return coordinate_text(c) + std::string(size_t(pad), ' ') +
                   fformat("(F6.1,A4,3X,'(',F6.1,A4,')')", {nu[i], il(i), scale * nu[i], il(i)});
        };
        // The long form puts frequencies and force constants in one wide table; otherwise the
        // force constants follow in a table of their own that lists stretches only.
        const bool long_form = OUTPUT.nprint == 6;
        if (long_form) {
            fwrite(iw,
                   "(1X,'INTERNAL COORDINATE',8X,'INTRINSIC FREQUENCIES',17X,'INTRINSIC FORCE CONSTANTS',15X,"
                   "'INTRINSIC FORCE CONSTANTS',/,33X,'(CM**-1)',28X,'(HARTREES/BOHR**2)',28X,'(MDYN/ANG)',/,131(1H-))");
            fwrite(iw, "(1X)");
            for (int i = 0; i < nv; ++i) {
                if (coords[i].kind == 1)
                    fwrite(iw,
                           "(1X,A4,2I3,15X,F6.1,A4,3X,'(',F6.1,A4,')',16X,F8.4,3X,'(',F8.4,')',21X,F7.3,3X,'(',F7.3,')')",
                           kLabel[1], coords[i].atoms[0], coords[i].atoms[1], nu[i], il(i), scale * nu[i], il(i), fc[i],
                           fc[i] * s2, 15.56914 * fc[i], 15.56914 * fc[i] * s2);
                else
                    fwrite(iw, "(A)", freq_line(i));
            }
        } else {
            fwrite(iw, "(1X,'INTERNAL COORDINATE',8X,'INTRINSIC FREQUENCIES',/,33X,'(CM**-1)',/,1X,50(1H-))");
            fwrite(iw, "(1X)");
            for (int i = 0; i < nv; ++i) fwrite(iw, "(A)", freq_line(i));
            fwrite(iw,
                   "(/,1X,68(1H-),/,1X,'INTERNAL COORDINATE',16X,'INTRINSIC FORCE',' CONSTANTS',/,28X,"
                   "'(HARTREES/BOHR**2)',8X,'(MDYN/ANG)',/,1X,68(1H-))");
            fwrite(iw, "(1X)");
            for (int i = 0; i < nv; ++i)
                if (coords[i].kind == 1)
                    fwrite(iw, "(1X,A4,2I3,16X,F8.4,2X,'(',F8.4,')',4X,F7.3,2X,'(',F7.3,')')", kLabel[1],
                           coords[i].atoms[0], coords[i].atoms[1], fc[i], fc[i] * s2, 15.56914 * fc[i],
                           15.56914 * fc[i] * s2);
        }
    }

    // Frequencies of all modes and the count of negative eigenvalues.
    std::vector<double> freq(n);
    int nneg = 0;
    for (int j = 0; j < n; ++j) {
        freq[j] = std::sqrt(std::abs(eig[j] * conversion));
        if (eig[j] < 0) ++nneg;
    }
    if (!master) return;
    // The formats in blocks hold up to nine columns, so per must not exceed 9. With four per
    // block, nine modes print as 1-4, 5-8 and 9.
    const int per = OUTPUT.nprint == 6 ? 9 : 4;
    auto blocks = [&](const std::vector<double>& v) {
        for (int m0 = 0; m0 < n; m0 += per) {
            const int m1 = std::min(n, m0 + per);
            fwrite(iw, "(1X)");
            std::vector<int32_t> num;
            std::vector<double> fr;
            std::vector<std::string> lab;
            for (int m = m0; m < m1; ++m) {
                num.push_back(m + 1);
                fr.push_back(freq[m]);
                // The label goes by position, not by the mode's own sign: with nneg = 2, modes 1
                // and 2 are marked.
                lab.push_back(m < nneg ? "   I" : "    ");
            }
            fwrite(iw, "(24X,9(4X,I3,5X))", num);
            fwrite(iw, "(25X,9G12.5)", fr);
            // A block that starts past the last negative eigenvalue has no label line.
            if (m0 < nneg) fwrite(iw, "(27X,9(1X,A4,7X))", lab);
            fwrite(iw, "(1X)");
            for (int i = 0; i < nv; ++i) {
                std::vector<double> row;
                for (int m = m0; m < m1; ++m) row.push_back(v[i + size_t(nv) * m]);
                const Coordinate& c = coords[i];
                const int pad = 3 * (6 - int(c.atoms.size()));
                fwrite(iw, "(A,9F12.8)", coordinate_text(c) + std::string(size_t(pad), ' '), row);
            }
        }
    };
    fwrite(iw, "(1X)");
    fwrite(iw,
           "(6X,36(1H-),/,6X,'TOTAL ENERGY DISTRIBUTION MATRIX M',/,6X,'(VIBR. CONTRIBUTIONS SUM TO 100 %)',/,6X,"
           "36(1H-),/,6X,'REFERENCE: J.A.BOATZ, M.S.GORDON, J.PHYS.CHEM. 93, 1819-1826(1989)')");
    fwrite(iw, "(1X)");
    // The values print as fractions, so a column adding up to 1 stands for 100 %.
    blocks(p);
    fwrite(iw, "(1X)");
    fwrite(iw, "(/,/,10X,36(1H-),/,10X,'NORMAL MODES IN INTERNAL',' COORDINATES',/,10X,36(1H-))");
    fwrite(iw, "(1X)");
    blocks(lint);
}

}  // namespace korvid
