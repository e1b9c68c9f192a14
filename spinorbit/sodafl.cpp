// The bookkeeping of the saved form-factor file DAFL30.
#include "spinorbit/sodafl.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/run.h"

namespace korvid {

namespace {
constexpr int kDafl30 = 30;
inline int words_of(int n) { return (n - 1) / 2 + 1; }

void print_ints(const char* what, const int32_t* data, int n, int rec) {
    lwrite(IOFILE.iw, what, n, "RECORD", rec);
    for (int i = 0; i < n; i += 8) {
        std::string line;
        for (int j = i; j < std::min(n, i + 8); ++j) line += fformat("(I10)", {data[j]});
        fwrite(IOFILE.iw, "(A)", line);
    }
}
}  // namespace

SoFfLayout so_ff_layout(const std::string& action, int ncomp, int npairs, int nbin) {
    SoFfLayout l;
    if (action == "NORMAL") {
        l.reserved = 0;
        l.nrec = nbin;
        return l;
    }
    // Every component of every pair: a count record and a range of bins, so that no later count
    // record falls on the bins of an earlier pair.
    const int c = ncomp * npairs;
    l.reserved = 1 + c;
    l.nrec = l.reserved + c * nbin;
    return l;
}

void putdainf(int32_t* ioda, const int32_t* data, int n, int rec, int64_t reclen, int64_t lphys, bool debug) {
    const int64_t w = words_of(n);
    if (w > lphys * ((reclen - 1) / lphys + 1)) {
        if (debug) lwrite(IOFILE.iw, "SORRY, THE SAVE OPTION CANNOT WORK.", rec);
        abrt();
    }
    std::vector<double> buf(size_t(w), 0.0);
    std::memcpy(buf.data(), data, size_t(n) * sizeof(int32_t));
    rawrit(kDafl30, ioda, buf.data(), w, rec, 0);
    if (debug) print_ints("WRITE IARRAY", data, n, rec);
}

void getdainf(int32_t* ioda, int32_t* data, int n, int rec, bool debug) {
    const int64_t w = words_of(n);
    std::vector<double> buf(size_t(w), 0.0);
    if (rec == 1) {
        // The file's index is what this record holds: record 1 starts at the first physical record.
        int32_t own[1] = {1};
        raread(kDafl30, own, buf.data(), w, 1, 0);
    } else {
        raread(kDafl30, ioda, buf.data(), w, rec, 0);
    }
    std::memcpy(data, buf.data(), size_t(n) * sizeof(int32_t));
    if (debug) print_ints("READ IARRAY", data, n, rec);
}

void savepar(int32_t* idx, int nrec, int parmp, int nact, int nproc, int rank, double pi) {
    idx[nrec] = parmp, idx[nrec + 1] = nact, idx[nrec + 2] = nproc, idx[nrec + 3] = rank;
    std::memcpy(idx + nrec + 4, &pi, sizeof pi);
}

void checkpar(const int32_t* idx, int nrec, int parmp, int nact, int nproc, int rank, double pi) {
    const int sp = idx[nrec], sn = idx[nrec + 1], sc = idx[nrec + 2], sr = idx[nrec + 3];
    double spi = 0;
    std::memcpy(&spi, idx + nrec + 4, sizeof spi);
    const bool ints = (sp == parmp || (sp <= -2 && parmp <= -2)) && sn == nact && sc == nproc && sr == rank;
    if (ints && spi == pi) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'SAVED PARAMETERS PASS THE INTERNAL CHECK EXACTLY ON NODE',I3)", rank);
        return;
    }
    if (ints && std::fabs(spi - pi) < 1e-15) {
        if (PAR.maswrk) {
            fwrite(IOFILE.iw, "(1X,'*** WARNING: SAVED PARAMETERS SLIGHTLY MISMATCH ON NODE',I3)", rank);
            fwrite(IOFILE.iw, "(1X,'SAVED ON DISK IS',F17.15,' PI ON THIS MACHINE IS',F17.15)", spi, pi);
            fwrite(IOFILE.iw, "(1X,'PERHAPS YOU ARE REUSING THE FF FILE FROM A DIFFERENT CPU?')");
        }
        return;
    }
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(1X,'SAVED PARAMETERS DO NOT MATCH THE CURRENT SETTINGS ON NODE',I3)", rank);
        fwrite(IOFILE.iw, "(6X,'READ ',21X,'CURRENT')");
        fwrite(IOFILE.iw, "(1X,'MS   ',I3,25X,I3)", sp, parmp);
        fwrite(IOFILE.iw, "(1X,'NAO  ',I3,25X,I3)", sn, nact);
        fwrite(IOFILE.iw, "(1X,'NPROC',I3,25X,I3)", sc, nproc);
        fwrite(IOFILE.iw, "(1X,'NODE ',I3,25X,I3)", sr, rank);
        fwrite(IOFILE.iw, "(1X,'PI   ',F17.15,10X,F17.15/)", spi, pi);
        fwrite(IOFILE.iw, "(1X,'YOUR DA FILE CANNOT BE USED WITH YOUR CURRENT INPUT OR CPU.')");
        fwrite(IOFILE.iw, "(1X,'HINT: IF YOU SEE STARS MOST LIKELY NAO OR CPU IS DIFFERENT.')");
    }
    abrt();
}

}  // namespace korvid
