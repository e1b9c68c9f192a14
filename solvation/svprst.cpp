// The SS(V)PE card groups that carry a run's data to the next: the cavity points of $SVPXYZ, the
// reaction field of $SVPIRF (with its volume-polarisation layers on the layer file) and the
// surface density properties of $SVPIDN. The model runs on one process; the master reads and
// writes the cards.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/svp.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "properties/properties.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

// Moves the solvent cavity and its surface data between input cards, punch file, listing and a
// sequential layer file. Each card reader finds its group by rewinding the input, checks the
// sequence numbers on the point cards and stops the run at the first mismatch. The punching
// routines write the same column layouts, so a group punched by one run is input for the next.
// Cavity points live in the shared record SVPPAR in bohr, while the reaction-field and property
// routines work on arrays passed in by the caller. Volume layers go through unit kLayers, one
// record a layer, rewound before and after use.
constexpr double kBohr = 1.8897259877218677;   // bohr per A
constexpr double kBohr2 = 3.5710643086713887;  // bohr**2 per A**2
// Reciprocal of kBohr2, for reporting in square angstrom an area that was summed in square bohr.
constexpr double kArea = 0.28002856111321306;  // A**2 per bohr**2
constexpr int kLayers = 26, kSave = 27;

// The readers carry on after a failed test as if the card were good, so abrt must end the run
// here. Processes other than the master stop without printing.
[[noreturn]] void stop(const char* text) {
    if (PAR.maswrk) lwrite(IOFILE.iw, text);
    abrt();
}

// Rewinds the input and positions it after the group card; false when the group is absent.
bool find_group(const char* name) {
    // Starting from the top lets groups be sought in any order and lets one group be read twice,
    // first to count its cards and then to take their values.
    card_rewind(IOFILE.ir);
    int32_t ieof = 0;
    fndgrp(IOFILE.ir, Word8(name), ieof);
    return ieof == 0;
}

// Compares the first eight columns in upper case, so " $end" closes a group too, while "$END"
// starting in column one does not.
bool end_card(const std::string& line) {
    std::string head = card_image(line).substr(0, 8);
    for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
    return head == " $END   ";
}

// Cards between the group card and its $END card; -1 when the file ends first.
int32_t count_cards() {
    // Every card before $END counts, blank ones included. The input is left past the $END card, so
    // a caller must find the group again before reading its points.
    std::string line;
    int32_t n = 0;
    for (;;) {
        if (!card_read_line(IOFILE.ir, line)) return -1;
        if (end_card(line)) return n;
        ++n;
    }
}

bool read_card(std::string& line) { return card_read_line(IOFILE.ir, line); }

void open_work_files() {
    seqopn(kLayers, "SVPWRK1", "UNKNOWN", false, "UNFORMATTED");
    seqopn(kSave, "SVPWRK2", "UNKNOWN", false, "UNFORMATTED");
}

// Calls f(k, record) for each layer record of the layer file (4 n words: x y z q per point).
template <class F>
void each_layer(int32_t n, int32_t l, F f) {
    open_work_files();
    seqrew(kLayers);
    std::vector<double> rec(4 * size_t(n));
    for (int32_t k = 1; k <= l; ++k) {
        // Goes in as the expected word count and is compared after the read, so a record of
        // another length stops the run. For 100 points a layer must hold 400 words.
        int64_t len = 4LL * n;
        sqread(kLayers, rec.data(), len);
        if (len != 4LL * n) {
            lwrite(IOFILE.iw, "SVPWRK1 DOES NOT HOLD VOLUME POLARISATION LAYER", k, "FOR", n, "POINTS. STOP");
            abrt();
        }
        f(k, rec);
    }
    // Leaves the file at layer 1 for whoever reads it next.
    seqrew(kLayers);
}

}  // namespace

// Works in two passes: the first counts the cards to get the number of points, the second reads
// them. Positions and weights are converted to bohr units on the way in; the normals are stored as
// read.
void svp_cav_rd() {
    const int iw = IOFILE.iw;
    const bool m = PAR.maswrk != 0;
    if (m) fwrite(iw, "(10X,13('-'),/,10X,'SHAPED CAVITY',/,10X,13('-'))");
    if (!find_group(" $SVPXYZ")) stop("ERROR, CANNOT FIND $SVPXYZ GROUP");
    const int32_t n = count_cards();
    if (n < 0) stop("ERROR PROCESSING THE $SVPXYZ DATA GROUP");
    Svppar& s = SVPPAR;
    s.ncav = n;
    if (m) fwrite(iw, "(' NUMBER OF CAVITY SURFACE POINTS = ',I10)", n);
    // Counting used up the cards, so the input is positioned at the first point again.
    if (!find_group(" $SVPXYZ")) stop("ERROR, CANNOT FIND $SVPXYZ GROUP");
    // The reader refuses a group of more points than the surface record holds; none is stored.
    const int32_t stored = std::min(n, MXSVP);
    std::string line;
    double area = 0;
    for (int32_t i = 1; i <= stored; ++i) {
        int32_t ii = 0;
        double* c = s.cavc.data() + 3 * size_t(i - 1);
        double* nr = s.cavn.data() + 3 * size_t(i - 1);
        double w = 0;
        // The fields fill exactly 80 columns (5 + 39 + 27 + 9) and match what svp_cav_pun writes:
        // number, position, normal, weight.
        if (!read_card(line) || !fread_record(card_image(line), "(I5,3F13.8,3F9.6,F9.5)",
                                              {&ii, std::span<double>(c, 3), std::span<double>(nr, 3), &w}))
            stop("ERROR PROCESSING THE $SVPXYZ DATA GROUP");
        // Numbers must run 1, 2, 3 and so on, so a dropped or repeated card shows up at once.
        if (ii != i) stop("LINE NO. MISMATCH IN $SVPXYZ");
        for (int k = 0; k < 3; ++k) c[k] *= kBohr;
        // Converted before it is summed, so the area comes out in square bohr: a weight of 0.5
        // A**2 adds about 1.7855.
        s.cavw[size_t(i - 1)] = w * kBohr2;
        area += s.cavw[size_t(i - 1)];
    }
    if (m) fwrite(iw, "(' SCALING FACTOR = ',F7.3)", 1.0);
    SVPPRP.area = area;
    // The cards give no enclosed volume, so it is zeroed and no value from an earlier cavity
    // remains.
    SVPPRP.volume = 0;
    const double a = area * kArea;
    if (m) {
        fwrite(iw, "(' MOLECULAR SURFACE = ',F10.3,' ANGSTROM**2')", a);
        // Linear in the area in square angstrom: 100 A**2 gives 0.005 * 100 + 0.86 = 1.36
        // kcal/mol.
        fwrite(iw, "(' G(CAV/DISP)       = ',F10.3,' KCAL/MOL')", 0.005 * a + 0.86);
        fwrite(iw, "(/)");
        flshbf(iw);
    }
}

void svp_cav_pun() {
    if (SVPCAV.ifpnch != 1 || !PAR.maswrk) return;
    const int ip = IOFILE.ip;
    const Svppar& s = SVPPAR;
    // The reader takes angstrom and square angstrom, so the group is punched in those units and a
    // punched cavity read back is the same cavity.
    fwrite(ip, "(A8)", std::string(" $SVPXYZ"));
    for (int32_t i = 0; i < s.ncav; ++i) {
        const double* c = s.cavc.data() + 3 * size_t(i);
        const double* nr = s.cavn.data() + 3 * size_t(i);
        // Numbering starts at 1 because the reader checks it that way. The fixed decimals limit
        // the round trip to about 1e-8 A in position and 1e-5 A**2 in weight.
        fwrite(ip, "(I5,3F13.8,3F9.6,F9.5)", i + 1, c[0] / kBohr, c[1] / kBohr, c[2] / kBohr, nr[0], nr[1], nr[2],
               s.cavw[size_t(i)] / kBohr2);
    }
    fwrite(ip, "(A8)", std::string(" $END   "));
}

// Fills the caller's arrays from two cards a point and sets iqp0 from what the charges turn out to
// be. The arrays need room for ncav0 points, three words each in cavc and cavn. No unit conversion
// is done, unlike for $SVPXYZ.
void svpirf(int32_t& iqp0, int32_t& ncav0, double* cavc, double* q, double* cavw, double* cavn, double* p,
            int32_t& nvl0) {
    const int iw = IOFILE.iw;
    if (!find_group(" $SVPIRF")) stop(" ERROR: INPUT GROUP $SVPIRF NOT FOUND.");
    std::string line;
    // The skipped 34 and 10 columns are the lengths of the two texts in the header that svpprf
    // punches. Changing a word there shifts both counts.
    if (!read_card(line) || !fread_record(card_image(line), "(34X,I6,10X,I6)", {&ncav0, &nvl0}))
        stop(" ERROR READING THE HEADER CARD OF $SVPIRF");
    // The restart record holds MXSVP points: a larger field cannot be kept.
    if (ncav0 < 0 || ncav0 > MXSVP || nvl0 < 0) {
        if (PAR.maswrk)
            lwrite(iw, " $SVPIRF HEADER GIVES", ncav0, "POINTS AND", nvl0, "LAYERS; AT MOST", MXSVP,
                   "POINTS FIT. STOP");
        abrt();
    }
    double sq = 0, sp = 0;
    for (int32_t i = 1; i <= ncav0; ++i) {
        int32_t ii = 0, kk = 0;
        double* c = cavc + 3 * size_t(i - 1);
        double* nr = cavn + 3 * size_t(i - 1);
        double* qi = q + (i - 1);
        double* wi = cavw + (i - 1);
        double* pi = p + (i - 1);
        if (!read_card(line) || !fread_record(card_image(line), "(I5,5F15.10)", {&ii, std::span<double>(c, 3), qi, wi}))
            stop(" END OF FILE READING $SVPIRF");
        if (!read_card(line) || !fread_record(card_image(line), "(I5,5F15.10)", {&kk, std::span<double>(nr, 3), pi}))
            stop(" END OF FILE READING $SVPIRF");
        // Both cards of a point carry its number, so a lost half is caught as well as a lost pair.
        if (ii != i || kk != i) {
            if (PAR.maswrk) lwrite(iw, " POINT OUT OF ORDER IN -$SVPIRF- AT I=", i);
            abrt();
        }
        sq += *qi;
        sp += *pi;
    }
    // The sums over all points decide the kind of field: q alone gives 0, p alone gives 1, both
    // give 2. With sums -0.5 and 0 the result is 0; with 0 and 0.3 it is 1.
    iqp0 = (sq == 0 && sp == 0) ? -1 : sp == 0 ? 0 : sq == 0 ? 1 : 2;
    const bool m = PAR.maswrk != 0;
    if (m)
        fwrite(iw, "(/,' INITIAL GUESS SVP REACTION FIELD READ FROM CARDS',' WITH NCAV =',I6,' NVLPL=',I6)", ncav0,
               nvl0);
    if (iqp0 == -1) {
        if (m) fwrite(iw, "(' INITIAL GUESS SVP REACTION FIELD IS FOUND TO BE ZERO')");
        // The value -1 serves just to print the message above; the caller receives 0, the same as
        // for a field of q alone.
        iqp0 = 0;
    }
    // The point cards were read on each process, but the layer cards and the layer file belong to
    // the master.
    if (!m || nvl0 <= 0) return;
    // The layers go to the layer file that the solvation step reads for the restart field.
    open_work_files();
    seqrew(kLayers);
    // One buffer serves all layers and is overwritten card by card before each write.
    std::vector<double> rec(4 * size_t(ncav0));
    for (int32_t k = 1; k <= nvl0; ++k) {
        for (int32_t i = 1; i <= ncav0; ++i) {
            int32_t ii = 0, kk = 0;
            double* r = rec.data() + 4 * size_t(i - 1);
            if (!read_card(line)) stop(" END OF FILE READING $SVPIRF");
            // Layers form the outer loop and points the inner one, and each card must name both.
            // The point number comes first, as svpprf punches it.
            if (!fread_record(card_image(line), "(2I5,4F15.10)", {&ii, &kk, std::span<double>(r, 4)}) || ii != i ||
                kk != k) {
                fwrite(iw, "(1X,'ERROR READING $SVPIRF, CHECK LINES II,KK=',2I5)", ii, kk);
                abrt();
            }
        }
        // One record of 4 * ncav0 words a layer, the length that each_layer demands when it reads
        // the file back.
        sqwrit(kLayers, rec.data(), 4LL * ncav0);
    }
    seqrew(kLayers);
}

// Punches a group that svpirf can read: header, two cards a point, then one card a point for each
// layer. When l is positive the layer file must already hold l records for n points.
void svpprf(int32_t iqp, int32_t n, const double* cavc, const double* q, const double* cavw, const double* cavn,
            const double* p, int32_t l) {
    if (!PAR.maswrk) return;
    const int ip = IOFILE.ip;
    fwrite(ip, "(A8)", std::string(" $SVPIRF"));
    fwrite(ip, "(' POLARIZATION CHARGES WITH NCAV = ',I6,'  NVLPL = ',I6)", n, l);
    for (int32_t i = 0; i < n; ++i) {
        const double* c = cavc + 3 * size_t(i);
        const double* nr = cavn + 3 * size_t(i);
        fwrite(ip, "(I5,5F15.10)", i + 1, c[0], c[1], c[2], q[i], cavw[i]);
        // With iqp equal to 0 there is no p to carry, so the second card ends after the normal.
        if (iqp == 0)
            fwrite(ip, "(I5,5F15.10)", i + 1, nr[0], nr[1], nr[2]);
        else
            fwrite(ip, "(I5,5F15.10)", i + 1, nr[0], nr[1], nr[2], p[i]);
    }
    if (l > 0)
        each_layer(n, l, [&](int32_t k, const std::vector<double>& rec) {
            for (int32_t i = 0; i < n; ++i) {
                const double* r = rec.data() + 4 * size_t(i);
                fwrite(ip, "(2I5,4F15.10)", i + 1, k, r[0], r[1], r[2], r[3]);
            }
        });
    fwrite(ip, "(A8)", std::string(" $END   "));
}

// Lists the same data as svpprf for the reader of the output, adding the densities SIG = q / w and
// MU = p / w. A charge of 0.02 on a weight of 0.5 shows as 0.04. The weights must be nonzero.
void svpwrf(int32_t iqp, int32_t n, const double* cavc, const double* q, const double* cavw, const double* cavn,
            const double* p, int32_t l) {
    const int iw = IOFILE.iw;
    fwrite(iw, "(/,' REACTION FIELD POLARIZATION CHARGES',' WITH NCAV =',I6,'  NVLPL=',I6)", n, l);
    if (iqp == 0)
        fwrite(iw, "(4X,'I',10X,'X',10X,'Y',10X,'Z',10X,'Q',10X,'W',10X,'SIG',8X,'XN',9X,'YN',9X,'ZN')");
    else
        fwrite(iw,
               "(4X,'I',10X,'X',10X,'Y',10X,'Z',10X,'Q',10X,'W',10X,'SIG',8X,'XN',9X,'YN',9X,'ZN',9X,'P',10X,"
               "'MU')");
    for (int32_t i = 0; i < n; ++i) {
        const double* c = cavc + 3 * size_t(i);
        const double* nr = cavn + 3 * size_t(i);
        if (iqp == 0)
            fwrite(iw, "(I5,5X,11F11.6)", i + 1, c[0], c[1], c[2], q[i], cavw[i], q[i] / cavw[i], nr[0], nr[1], nr[2]);
        else
            fwrite(iw, "(I5,5X,11F11.6)", i + 1, c[0], c[1], c[2], q[i], cavw[i], q[i] / cavw[i], nr[0], nr[1], nr[2],
                   p[i], p[i] / cavw[i]);
    }
    if (l > 0)
        each_layer(n, l, [&](int32_t k, const std::vector<double>& rec) {
            for (int32_t i = 0; i < n; ++i) {
                const double* r = rec.data() + 4 * size_t(i);
                fwrite(iw, "(2I5,4F11.6)", i + 1, k, r[0], r[1], r[2], r[3]);
            }
        });
}

// Evaluates ten properties at each cavity point, then their weighted totals, averages and
// extremes. A nonzero iprdn prints the summary and a negative one also the points; a nonzero ipndn
// punches the $SVPIDN group that svpidn reads.
void svpodn(int32_t iprdn, int32_t ipndn, int32_t n, const double* cavc, const double* cavw, const double* cavn,
            const double* wang, const double* cen) {
    if (OUTPUT.nprint == -5) return;
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    const char* heads =
        "(10X,'POT',9X,'FLD',9X,'RHO',9X,'DRN',9X,'ZET/100',5X,'WGT/100',5X,'DRG',9X,'CHGPEN',6X,'DDN',9X,'DDL')";
    if (iprdn != 0) {
        fwrite(iw, "(/,' --- ADDITIONAL SOLUTE DENSITY-RELATED PROPERTIES ON ','CAVITY SURFACE ---')");
        fwrite(iw, heads);
    }
    if (ipndn != 0) {
        fwrite(ip, "(' --- SOLUTE DENSITY-RELATED PROPERTIES FOR -$SVPIDN-',' --- ')");
        fwrite(ip, "(A8)", std::string(" $SVPIDN"));
    }
    const int64_t nbf = INFOA.num, l2 = nbf * (nbf + 1) / 2;
    // The block holds the packed density matrix (l2 words) and 12 words a point: 1 + 1 + 1 + 3 + 6
    // for pot, fld, rho, grad and hess. It must also hold two packed matrices for dendd1. With nbf
    // = 100 and n = 110 that is max(6370, 10100) = 10100.
    const int64_t words = std::max<int64_t>(l2 + 12LL * n, 2 * l2);
    const int64_t first = valfm() + 1;
    getfm(words);
    double* d = FMCOM.x(first);
    double* pot = d + l2;
    double* fld = pot + n;
    double* rho = fld + n;
    double* grad = rho + n;
    double* hess = grad + 3LL * n;
    // Its second matrix lies over pot and the arrays after it, so this call has to come before any
    // of them is filled.
    dendd1(d, d + l2, l2);
    // The pool range passed here starts at grad and runs to the end of the block, so svp_eldend,
    // which fills grad and hess, must come after.
    svpepf(d, first + l2 + 3LL * n, first + words - 1, n, cavc, cavn, 1, pot, 1, fld);
    svp_eldend(n, cavc, rho, grad, hess, d, 2);

    double tot[10], mn[10], mx[10], avg[10];
    std::fill(tot, tot + 10, 0.0);
    std::fill(mn, mn + 10, 1.0e9);
    std::fill(mx, mx + 10, -1.0e9);
    double sw = 0, sa = 0;
    const double scale[10] = {1, 1, 1, 1, 0.01, 0.01, 1, 1, 1, 1};
    for (int32_t i = 0; i < n; ++i) {
        const double* r = cavc + 3 * size_t(i);
        const double* nr = cavn + 3 * size_t(i);
        const double* g = grad + 3 * size_t(i);
        const double* hh = hess + 6 * size_t(i);  // xx yy zz xy xz yz
        const double dx = r[0] - cen[0], dy = r[1] - cen[1], dz = r[2] - cen[2];
        const double rr = std::sqrt(dx * dx + dy * dy + dz * dz), rh = rho[i];
        // Radial decay rate of the density about cen, minus the slope of ln(rho): a density
        // falling as exp(-2r) gives 2. The point must not lie at cen and the density must not be
        // zero.
        const double zeta = -(dx * g[0] + dy * g[1] + dz * g[2]) / (rr * rh);
        // Second derivative of the density along the line from cen. The off-diagonal terms are
        // doubled because the Hessian keeps one of each pair.
        const double d2 = (hh[0] * dx * dx + hh[1] * dy * dy + hh[2] * dz * dz +
                           2 * (hh[3] * dx * dy + hh[4] * dx * dz + hh[5] * dy * dz)) /
                          (rr * rr);
        const double z2 = zeta * zeta, z3 = z2 * zeta, z4 = z3 * zeta, z5 = z4 * zeta;
        const double drn = nr[0] * g[0] + nr[1] * g[1] + nr[2] * g[2];
        double v[10];
        v[0] = pot[i];
        v[1] = fld[i];
        v[2] = rh;
        v[3] = drn;
        v[4] = -drn / rh;
        v[5] = cavw[i];
        v[6] = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        // Charge beyond the point per unit solid angle, negative for electrons. The first three
        // terms integrate rho * r**2 outward for a pure exponential tail; the rest corrects for
        // the curvature of ln(rho), d2 / rh - z2, to first order. With rho = 0.1, r = 1, zeta = 2
        // and no curvature it is -0.1 * (0.5 + 0.5 + 0.25) = -0.125.
        v[7] = -rh * (rr * rr / zeta + 2 * rr / z2 + 2 / z3 + (d2 / rh - z2) * (rr * rr / z3 + 6 * rr / z4 + 12 / z5));
        v[8] = hh[0] * nr[0] * nr[0] + hh[1] * nr[1] * nr[1] + hh[2] * nr[2] * nr[2] +
               2 * (hh[3] * nr[0] * nr[1] + hh[4] * nr[0] * nr[2] + hh[5] * nr[1] * nr[2]);
        v[9] = hh[0] + hh[1] + hh[2];
        for (int k = 0; k < 10; ++k) {
            mn[k] = std::min(mn[k], v[k]);
            mx[k] = std::max(mx[k], v[k]);
            // The penetration charge is per solid angle, so it takes the angular weight; the other
            // nine are surface quantities and take the area weight.
            tot[k] += (k == 7 ? wang[i] : cavw[i]) * v[k];
        }
        sw += cavw[i];
        sa += wang[i];
        if (iprdn < 0) {
            double sv[10];
            // Listing columns 5 and 6 are divided by 100, as their headings say. The punched cards
            // below carry the unscaled values.
            for (int k = 0; k < 10; ++k) sv[k] = v[k] * scale[k];
            fwrite(iw, "(I5,10F12.7)", i + 1, std::span<const double>(sv, 10));
        }
        if (ipndn != 0) {
            fwrite(ip, "(I5,5F15.10)", i + 1, v[0], v[1], v[2], v[3], v[4]);
            fwrite(ip, "(I5,5F15.10)", i + 1, v[5], v[6], v[7], v[8], v[9]);
        }
    }
    for (int k = 0; k < 10; ++k) avg[k] = tot[k] / (k == 7 ? sa : sw);
    // Until here this held the sum of squared weights, which the average above needs; now the TOT
    // row shows the surface area. Weights 1 and 3 give an average of 10 / 4 = 2.5 and a total of
    // 4.
    tot[5] = sw;
    if (ipndn != 0) fwrite(ip, "(A8)", std::string(" $END   "));
    if (iprdn != 0) {
        if (iprdn < 0) fwrite(iw, heads);
        auto row = [&](const char* fmt, const double* x) {
            double sv[10];
            for (int k = 0; k < 10; ++k) sv[k] = x[k] * scale[k];
            fwrite(iw, fmt, std::span<const double>(sv, 10));
        };
        row("(' TOT ',10F12.7)", tot);
        row("(' MIN ',10F12.7)", mn);
        row("(' AVG ',10F12.7)", avg);
        row("(' MAX ',10F12.7)", mx);
    }
    // Must give back the same word count that getfm took; d and the arrays behind it are not to be
    // used afterwards.
    retfm(words);
    flshbf(ip);
    flshbf(iw);
}

// Reads back the ten columns in the order svpodn punches them, five on each card. Each array needs
// room for npt values.
void svpidn(int32_t& npt, double* pot, double* fld, double* rho, double* drn, double* zet, double* wgt, double* drg,
            double* chgpen, double* ddn, double* ddl) {
    if (!find_group(" $SVPIDN")) stop(" NO NAMELIST -$SVPIDN- FOUND. STOP");
    // Two cards a point: the point count is half the cards of the group.
    const int32_t cards = count_cards();
    if (cards < 0) stop(" EOF READING NAMELIST $SVPIDN");
    // Integer division: 200 cards give 100 points.
    npt = cards / 2;
    if (!find_group(" $SVPIDN")) stop(" NO NAMELIST -$SVPIDN- FOUND. STOP");
    std::string line;
    for (int32_t i = 1; i <= npt; ++i) {
        int32_t ii = 0, kk = 0;
        const size_t j = size_t(i - 1);
        if (!read_card(line)) stop(" EOF READING NAMELIST $SVPIDN");
        // The E fields have the same width as the F fields that svpodn punches, and a decimal
        // point on the card overrides the one implied by the format.
        if (!fread_record(card_image(line), "(I5,5E15.10)", {&ii, &pot[j], &fld[j], &rho[j], &drn[j], &zet[j]}))
            stop(" ERROR READING NAMELIST $SVPIDN");
        if (!read_card(line)) stop(" EOF READING NAMELIST $SVPIDN");
        if (!fread_record(card_image(line), "(I5,5E15.10)", {&kk, &wgt[j], &drg[j], &chgpen[j], &ddn[j], &ddl[j]}))
            stop(" ERROR READING NAMELIST $SVPIDN");
        if (ii != i || kk != i) {
            if (PAR.maswrk) lwrite(IOFILE.iw, " POINT FOUND OUT OF ORDER IN -$SVPIDN- AT I=", i);
            abrt();
        }
    }
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/,' SVP DENSITY-RELATED PROPERTIES READ FROM CARDS')");
}

}  // namespace korvid
