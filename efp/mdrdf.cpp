// Radial distribution functions of the fragments during the production phase of a dynamics: the
// $RDF definitions, the histograms and their normalised print.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/md.h"
#include "input/cardio.h"
#include "input/cards.h"

namespace korvid {

namespace {

// Counts pair distances between fragments into histograms and prints them as g(r), scaled so that
// an even spread gives 1. initgr must come before any counting, as it sizes the shared tables and
// clears the sample counters. calcgr, ccomgr and cgengr then add to their own columns through
// count, and each raises its own counter, by which wrigr, wricomgr and wrigengr divide. rdfx
// supplies the definitions that cgengr and wrigengr follow.
bool master() { return PAR.maswrk != 0; }

[[noreturn]] void rdf_stop(const std::string& text) {
    if (master()) lwrite(6, text);
    abrt();
}

// Returns exactly n characters, padded or cut, which lets six-letter names be compared directly
// with frag_name6.
std::string word(int n) {
    std::string w;
    int32_t k = -n;
    gstrng(w, k);
    w.resize(n, ' ');
    return w.substr(0, n);
}

std::string frag_name6(int f) {
    std::string n(FRAGMT.potential_name[f].str());
    n.resize(6, ' ');
    return n.substr(0, 6);
}

int first_point(int f) {
    int n = 1;
    for (int i = 1; i < f; ++i) n += FRGINF.n_mult_pts[i];
    return n;
}

// Column 0 is the histogram of centres; column c from 1 up starts at (c - 1) * RDF_MXBIN in
// gr_hist, whatever gr_nbin is. Distances past the last bin are dropped.
void count(int column, const double* a, const double* b) {
    const double r = md_image_distance(a, b);
    const int bin = md_rdf_bin(r);
    if (bin <= GOFR.gr_nbin) {
        if (column == 0)
            GOFR.gr_com[bin - 1] += 1;
        else
            GOFR.gr_hist[size_t(column - 1) * RDF_MXBIN + (bin - 1)] += 1;
    }
}

// The normalised lines of one histogram.
void print_lines(const double* hist, double f) {
    const double delr = GOFR.gr_delr;
    for (int b = 1; b <= GOFR.gr_nbin; ++b) {
        // The difference of cubes corrects for the growing volume of the shells. With delr = 0.1,
        // bin 10 runs from 0.9 to 1.0, prints at 0.95 and divides by 1 - 0.729 = 0.271.
        const double lo = (b - 1) * delr, hi = b * delr;
        fwrite(6, "(1X,F10.3,5X,E16.10)", lo + delr / 2, f * hist[b - 1] / (hi * hi * hi - lo * lo * lo));
    }
}

// V / ((2 pi / 3) N^2 S): with fewer than two fragments there are no pairs and nothing to count.
double norm_factor(double samples) {
    const double n = FRGINF.nfrag, b = CONVMD.md_cvbohr;
    if (n < 2) return 0;
    const double v = EFPPBC.box_x * EFPPBC.box_y * EFPPBC.box_z * b * b * b;
    // Pairs are counted once, about N^2 / 2 of them, and a shell holds 4 pi / 3 times the
    // difference of cubes; together these leave 2 pi / 3.
    return v / (2.0 * std::acos(-1.0) / 3.0 * n * n * samples);
}

}  // namespace

// Takes the nearest periodic image along each axis: in a box of 20 a separation of 13 becomes -7.
// An axis with box length 0 is not wrapped.
double md_image_distance(const double* a, const double* b) {
    const double box[3] = {EFPPBC.box_x, EFPPBC.box_y, EFPPBC.box_z};
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        double d = a[k] - b[k];
        if (box[k] > 0) d -= box[k] * std::round(d / box[k]);
        s += d * d;
    }
    return std::sqrt(s);
}

int md_rdf_bin(double r) { return int(r * CONVMD.md_cvbohr / GOFR.gr_delr) + 1; }

void rdfx() {
    // Cleared first and set to nrdf after the whole group is read, so a missing group leaves
    // cgengr with nothing to count.
    RDFPAR.rdf_n = 0;
    if (master()) card_rewind(5);
    int32_t ieof = 0;
    fndgrp(5, Word8(" $RDF   "), ieof);
    if (ieof != 0) {
        if (master()) fwrite(6, "(/,1X,'*** NO $RDF GROUP FOUND. CONTINUE...***',/)");
        return;
    }
    if (master()) fwrite(6, "(/,1X,'*** READING $RDF GROUP...***',/)");
    rdcard(Word8("RDFX    "), ieof);
    if (ieof != 0) rdf_stop("END OF FILE LOOKING FOR $RDF GROUP");
    int32_t nrdf = 0;
    for (;;) {
        const std::string w = word(8);
        if (Word8(w).trimmed() != "NRDF") break;
        int32_t err = 0;
        nrdf = ifind(Word8("NRDF    "), err);
        if (err != 0) rdf_stop("RDRDFX: ERROR READING NRDF");
    }
    // The tables hold RDF_MXDIST distributions of RDF_MXPAIR pairs each.
    if (nrdf > RDF_MXDIST || nrdf < 0) {
        if (master())
            fwrite(6, "(/,1X,'*** IN $RDF GROUP: NRDF =',I6,' BUT AT MOST',I4,' DISTRIBUTIONS ARE KEPT ***',/)", nrdf,
                   RDF_MXDIST);
        abrt();
    }
    for (int k = 0; k < nrdf; ++k) {
        rdcard(Word8("RDFX    "), ieof);
        if (ieof != 0) rdf_stop("END OF FILE READING RDF PARAMETERS");
        const std::string label = word(8);
        if (Word8(label).trimmed() == "$END") rdf_stop("PREMATURE END OF RDF GROUP");
        const std::string n1 = word(6), n2 = word(6);
        for (const std::string& n : {n1, n2}) {
            bool known = false;
            // The names must belong to fragments already loaded; a misspelt one stops the run here
            // instead of giving an empty histogram.
            for (int f = 1; f <= FRGINF.nfrag; ++f) known = known || frag_name6(f) == n;
            if (!known) {
                if (master()) fwrite(6, "(/,1X,'*** IN $RDF GROUP: ',A8,' UNKNOWN NAME***',/)", n);
                abrt();
            }
        }
        int32_t err = 0;
        const int32_t coeff = ifind(Word8("KOEFF   "), err);
        if (err != 0) rdf_stop("RDRDFX: ERROR READING KOEFF");
        RDFPAR.rdf_label[k] = label;
        RDFPAR.rdf_name1[k] = n1;
        RDFPAR.rdf_name2[k] = n2;
        RDFPAR.rdf_coeff[k] = coeff;
        int np = 0;
        for (;;) {
            rdcard(Word8("RDFX2   "), ieof);
            if (ieof != 0) rdf_stop("END OF FILE READING RDF ATOMS");
            if (Word8(word(8)).trimmed() == "STOP") break;
            const int32_t a1 = ifind(Word8("ATOM1   "), err);
            if (err != 0) rdf_stop("RDRDFX2: ERROR READING RDF ATOM1");
            const int32_t a2 = ifind(Word8("ATOM2   "), err);
            if (err != 0) rdf_stop("RDRDFX2: ERROR READING RDF ATOM2");
            // Tested after the STOP check and before storing, so exactly RDF_MXPAIR pairs are
            // still accepted.
            if (np == RDF_MXPAIR) {
                if (master())
                    fwrite(6, "(/,1X,'*** IN $RDF GROUP: ',A8,' HAS MORE THAN',I4,' PAIRS OF POINTS ***',/)", label,
                           RDF_MXPAIR);
                abrt();
            }
            RDFPAR.rdf_atom1[k][np] = a1;
            RDFPAR.rdf_atom2[k][np] = a2;
            ++np;
        }
        RDFPAR.rdf_npair[k] = np;
    }
    RDFPAR.rdf_n = nrdf;
    if (!master()) return;
    fwrite(6, "(/,1X,'PARAMETERS FOR RDFS: NRDF = ',I3)", nrdf);
    for (int k = 0; k < nrdf; ++k) {
        fwrite(6, "(/,1X,A8,' BETWEEN ',A6,' AND ',A6,1X,', SCALING COEFF = ',I3,' NPAIRS = ',I3)", RDFPAR.rdf_label[k],
               RDFPAR.rdf_name1[k], RDFPAR.rdf_name2[k], RDFPAR.rdf_coeff[k], RDFPAR.rdf_npair[k]);
        for (int p = 0; p < RDFPAR.rdf_npair[k]; ++p)
            fwrite(6, "(1X,'RDF BETWEEN ATOMS ',I3,' AND ',I3)", RDFPAR.rdf_atom1[k][p], RDFPAR.rdf_atom2[k][p]);
    }
}

void initgr() {
    const double shortest = std::min({EFPPBC.box_x, EFPPBC.box_y, EFPPBC.box_z});
    // Beyond half the shortest edge a shell of nearest images is no longer a full sphere, so the
    // bins stop there. An edge of 20 bohr with gr_delr = 0.1 gives int(52.9) + 1 = 53, if
    // RDF_MXBIN allows it.
    GOFR.gr_nbin = std::min(RDF_MXBIN, int(shortest * CONVMD.md_cvbohr * 0.5 / GOFR.gr_delr) + 1);
    GOFR.gr_hist.assign(size_t(RDF_MXBIN) * (3 + RDF_MXDIST), 0.0);
    GOFR.gr_com.assign(RDF_MXBIN, 0.0);
    GOFR.gr_nsamp_w = GOFR.gr_nsamp_com = GOFR.gr_nsamp_gen = 0;
}

void calcgr() {
    const int n = FRGINF.nfrag;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            const int pi = first_point(i), pj = first_point(j);
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    // Relies on the first three points being O, H, H. A fragment pair then adds
                    // one O-O, four O-H and four H-H distances, which is why wrigr divides the
                    // last two by 4.
                    const int column = (a == 0 && b == 0) ? 1 : (a == 0 || b == 0) ? 2 : 3;
                    count(column, EFMULT.mult_xyz[pi + a].data(), EFMULT.mult_xyz[pj + b].data());
                }
        }
    GOFR.gr_nsamp_w += 1;
}

void ccomgr() {
    efcm();
    const int n = FRGINF.nfrag;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) count(0, FGRAD.efcent[i].data(), FGRAD.efcent[j].data());
    GOFR.gr_nsamp_com += 1;
}

void cgengr() {
    const int n = FRGINF.nfrag;
    for (int k = 0; k < RDFPAR.rdf_n; ++k) {
        const std::string n1 = RDFPAR.rdf_name1[k], n2 = RDFPAR.rdf_name2[k];
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j) {
                int f1 = 0, f2 = 0;
                // With two equal names this branch wins, so a fragment pair is counted once, with
                // ATOM1 on the lower-numbered fragment.
                if (frag_name6(i) == n1 && frag_name6(j) == n2) {
                    f1 = i, f2 = j;
                } else if (frag_name6(j) == n1 && frag_name6(i) == n2) {
                    f1 = j, f2 = i;
                } else {
                    continue;
                }
                for (int p = 0; p < RDFPAR.rdf_npair[k]; ++p) {
                    // ATOM1 and ATOM2 count from 1 within their fragment: point 2 of a fragment
                    // that starts at 7 is 7 + 2 - 1 = 8.
                    const int a = first_point(f1) + RDFPAR.rdf_atom1[k][p] - 1;
                    const int b = first_point(f2) + RDFPAR.rdf_atom2[k][p] - 1;
                    count(4 + k, EFMULT.mult_xyz[a].data(), EFMULT.mult_xyz[b].data());
                }
            }
    }
    GOFR.gr_nsamp_gen += 1;
}

void wrigr() {
    if (!master()) return;
    if (GOFR.gr_nsamp_w == 0) {
        fwrite(6, "(/,1X,'*** TRYING TO WRITE G(R) WITH NUMSAM1=0! ***',/)");
        abrt();
    }
    const double f = norm_factor(GOFR.gr_nsamp_w);
    const char* titles[3] = {"(/,5X,'GOO(R)')", "(/,5X,'GOH(R)')", "(/,5X,'GHH(R)')"};
    for (int c = 0; c < 3; ++c) {
        fwrite(6, titles[c]);
        print_lines(&GOFR.gr_hist[size_t(c) * RDF_MXBIN], c == 0 ? f : f / 4);
    }
    flshbf(6);
}

void wricomgr() {
    if (!master()) return;
    if (GOFR.gr_nsamp_com == 0) {
        fwrite(6, "(/,1X,'*** TRYING TO WRITE G(R) WITH NUMSAM2=0! ***',/)");
        abrt();
    }
    fwrite(6, "(/,5X,'G(COM-COM)(R)')");
    print_lines(GOFR.gr_com.data(), norm_factor(GOFR.gr_nsamp_com));
    flshbf(6);
}

void wrigengr() {
    if (!master()) return;
    if (GOFR.gr_nsamp_gen == 0) {
        fwrite(6, "(/,1X,'*** TRYING TO WRITE G(R) WITH NUMSAM1=0! ***',/)");
        abrt();
    }
    const double f = norm_factor(GOFR.gr_nsamp_gen);
    for (int k = 0; k < RDFPAR.rdf_n; ++k) {
        fwrite(6, "(/,5X,'RDF FOR ',A8)", RDFPAR.rdf_label[k]);
        const int c = RDFPAR.rdf_coeff[k];
        // norm_factor expects one distance per fragment pair, so the coefficient takes out the
        // number of point pairs listed; in pure water, four H-H pairs with coefficient 4 match
        // GHH. A zero coefficient prints zeros.
        print_lines(&GOFR.gr_hist[size_t(3 + k) * RDF_MXBIN], c != 0 ? f / c : 0.0);
    }
    flshbf(6);
}

}  // namespace korvid
