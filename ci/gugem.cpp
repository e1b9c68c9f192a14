// The loop-driven Hamiltonian: each loop of the generator becomes one matrix element from the
// integrals of its slot; diagonal elements go to WORK15, off-diagonal ones to WORK16, in
// buffers of MXNEME elements with a marker wherever the upper-walk count of the run changes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/gugloop.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Two 32-bit labels in one 8-byte slot.
double label_pair(int32_t a, int32_t b) {
    double w;
    int32_t p[2] = {a, b};
    std::memcpy(&w, p, 8);
    return w;
}

// The element consumer of the generator, with the buffers of both files.
class Elements : public GugaLoopSink {
  public:
    Elements(const DrtTables& d, double cutoff, bool some, bool verbose)
        : d_(d), cutoff_(cutoff), some_(some), verbose_(verbose), mx_(CIFILS.mxneme) {
        v15_.assign(size_t(mx_), 0.0);
        l15_.assign(size_t(mx_), 0.0);
        v16_.assign(size_t(mx_), 0.0);
        l16_.assign(size_t(mx_), 0.0);
        n16_.assign(size_t(2 * mx_) + 2, 0);
        grp_.assign(size_t(d.mxnint), 0.0);
        if (!(RUNOPT.exetyp == "CHECK")) read_group();
    }
    void loop(const GugaLoop& lp) override {
        ++nloop_;
        const double* x = grp_.data() + lp.ptr;
        const double a = lp.a, dd = lp.d;
        double v = 0;
        switch (lp.code) {
            case 1:
                v = a * x[0];
                break;
            case 2:
                v = a * x[1];
                break;
            case 3:
                v = a * x[2];
                break;
            case 7:
                v = a * (x[0] + x[2]);
                break;
            case 8:
                v = a * (x[0] + x[1] + x[2]);
                break;
            case 9:
                v = a * (dd * x[1] + x[0]);
                break;
            case 10:
                v = a * (dd * x[0] + x[1]);
                break;
            case 11:
                v = a * (dd * x[2] + x[0]);
                break;
            case 12:
                v = a * (dd * x[1] + x[2]);
                break;
            case 13:
                v = a * (x[1] + x[2]);
                break;
            default:
                v = 0;
                break;
        }
        if (verbose_) {
            const int iw = IOFILE.iw;
            fwrite(iw, "(1X,2I10)", int(nloop_), 0);
            fwrite(iw, "(1X,' I,J,K,LLEV=',4I4)", lp.i, lp.j, lp.k, lp.l);
            fwrite(iw, "(1X,' NAD,NUWK,NLWK,IUWK,JUWK=',5I6,I3)", int(lp.ptr + 1), lp.nuwk, lp.nlwk, lp.iuwk, lp.juwk,
                   lp.code);
            fwrite(iw, "(1X,'A,D=',2F12.6,'  VAL=',E16.8)", a, dd, v);
            fwrite(iw, "(1X,'XINTS=',3E16.8)", x[0], x[1], x[2]);
        }
        if (std::fabs(v) > cutoff_) outmxe(lp, v);
    }
    void next_group() override {
        if (lgrp_ >= d_.ngroup) {
            if (master()) lwrite(IOFILE.iw, " LGRP .GT. NGRPS IN ENTRY NXGRP1");
            abrt();
        }
        ++lgrp_;
        read_group();
    }
    void finish() override {
        int32_t c[3] = {int32_t(nloop_), int32_t(nloop_), 0};
        if (PAR.goparr()) {
            pxj_gsumi(1850, &c[0], 1);
            pxj_gsumi(1851, &c[1], 1);
            pxj_gsumi(1852, &c[2], 1);
        }
        if (some_) {
            fwrite(IOFILE.iw, "(/1X,I12,' IS THE TOTAL NUMBER OF GENERATED LOOPS')", c[0]);
            fwrite(IOFILE.iw, "(1X,I12,' WERE CREATED BY THE LOOP-DRIVEN ALGORITHM')", c[1]);
            fwrite(IOFILE.iw, "(1X,I12,' WERE CREATED IMPLICITLY')", c[2]);
        }
        // The last buffers carry their fill negated.
        pxwrit(CIFILS.nft15, v15_.data(), l15_.data(), -fill15_, mx_);
        ++nbuf15_;
        pkwrit(CIFILS.nft16, v16_.data(), l16_.data(), n16_.data(), -fill16_, mx_);
        ++nbuf16_;
        int32_t e[3] = {int32_t(nd_ + no_), int32_t(nd_), int32_t(no_)};
        if (PAR.goparr()) {
            pxj_gsumi(1875, &e[0], 1);
            pxj_gsumi(1876, &e[1], 1);
            pxj_gsumi(1877, &e[2], 1);
        }
        if (some_) {
            fwrite(IOFILE.iw, "(/1X,I12,' IS THE TOTAL NUMBER OF PROCESSED LOOPS')", e[0]);
            fwrite(IOFILE.iw,
                   "(1X,I12,'     DIAGONAL LOOPS ARE STORED ON WORK15 IN',I6,' BUFFERS OF ',I6,' ELEMENTS.')", e[1],
                   nbuf15_, mx_);
            fwrite(IOFILE.iw,
                   "(1X,I12,' OFF DIAGONAL LOOPS ARE STORED ON WORK16 IN',I6,' BUFFERS OF ',I6,' ELEMENTS.')", e[2],
                   nbuf16_, mx_);
        }
    }

  private:
    void read_group() {
        int64_t len = d_.mxnint;
        sqread(CIFILS.nft14, grp_.data(), len);
        if (len == 0) {
            // A short file would leave integrals missing from the Hamiltonian.
            if (master())
                fwrite(IOFILE.iw, "(/1X,'THE CI INTEGRAL FILE CIINTS ENDS BEFORE INTEGRAL GROUP',I4,' OF',I4)", lgrp_,
                       d_.ngroup);
            abrt();
        }
    }
    void outmxe(const GugaLoop& lp, double v) {
        if (lp.iuwk == lp.juwk) {
            ++nd_;
            if (lp.nuwk != last15_) {
                last15_ = lp.nuwk;
                v15_[size_t(fill15_)] = lp.nuwk;
                l15_[size_t(fill15_)] = label_pair(0, 0);
                if (++fill15_ == mx_) flush15();
            }
            v15_[size_t(fill15_)] = v;
            l15_[size_t(fill15_)] = label_pair(lp.iuwk, lp.nlwk);
            if (verbose_)
                fwrite(IOFILE.iw, "(1X,' OUTMXE:NELD,NUWK,NLWK,IUWK,NELIND,VAL',5I10,1P,E20.12)", int(nd_), lp.nuwk,
                       lp.nlwk, lp.iuwk, fill15_ + 1, v);
            if (++fill15_ == mx_) flush15();
        } else {
            ++no_;
            if (lp.nuwk != last16_) {
                last16_ = lp.nuwk;
                v16_[size_t(fill16_)] = lp.nuwk;
                l16_[size_t(fill16_)] = label_pair(0, 0);
                n16_[size_t(fill16_)] = 0;
                if (++fill16_ == mx_) flush16();
            }
            v16_[size_t(fill16_)] = v;
            l16_[size_t(fill16_)] = label_pair(lp.iuwk, lp.juwk);
            n16_[size_t(fill16_)] = lp.nlwk;
            if (++fill16_ == mx_) flush16();
        }
    }
    void flush15() {
        pxwrit(CIFILS.nft15, v15_.data(), l15_.data(), mx_, mx_);
        ++nbuf15_;
        fill15_ = 0;
    }
    void flush16() {
        pkwrit(CIFILS.nft16, v16_.data(), l16_.data(), n16_.data(), mx_, mx_);
        ++nbuf16_;
        fill16_ = 0;
    }

    const DrtTables& d_;
    double cutoff_;
    bool some_, verbose_;
    int32_t mx_;
    std::vector<double> v15_, l15_, v16_, l16_, grp_;
    std::vector<int32_t> n16_;
    int32_t fill15_ = 0, fill16_ = 0, last15_ = 0, last16_ = 0, nbuf15_ = 0, nbuf16_ = 0;
    int64_t nd_ = 0, no_ = 0, nloop_ = 0;
    int lgrp_ = 1;
};

}  // namespace

void write_ham_header(int unit, int32_t set, int32_t nwks, int32_t mxneme, double cutoff, const double* drtname) {
    const int32_t h[3] = {set, nwks, mxneme};
    char title[80];
    std::memset(title, ' ', 80);
    for (int k = 1; k <= 10; ++k) std::memcpy(title + 8 * (k - 1), RUNLAB.title[size_t(k)].c, 8);
    sqwrit_parts(unit, {{h, 12}, {&cutoff, 8}, {title, 80}, {drtname, 80}});
}

void gugaem(int32_t print) {
    const int iw = IOFILE.iw;
    const bool debug = RUNOPT.exetyp == "DEBUG";
    const bool some = debug ? master() : (print != -5 && master());
    const bool verbose = debug ? master() : (print >= 1 && master());
    if (some) fwrite(iw, "(/,5X,25('-'),/,5X,'ENERGY MATRIX CALCULATION',/,5X,25('-'))");
    double cutoff = 1.0e-8;
    int32_t nword = 0;
    {
        static const Word8 names[2] = {"CUTOFF", "NWORD"};
        static const int32_t types[2] = {NAMEIO_REAL8, NAMEIO_INTEGER};
        void* const vars[2] = {&cutoff, &nword};
        if (nameio(IOFILE.ir, Word8("GUGEM"), 2, names, types, vars) > 1) {
            if (master()) fwrite(iw, "(1X,' NO NAMELIST $GUGEM FOUND. STOP. ')");
            abrt();
        }
    }
    if (verbose) fwrite(iw, "(1X,' READ -DRT- DATA ')");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    CIFILS.mxneme = d.mxneme;
    if (some) fwrite(iw, "(/1X,'COMPUTING THE HAMILTONIAN FOR THE',I10,' CSF-S...')", d.nwks);
    seqrew(CIFILS.nft15);
    seqrew(CIFILS.nft16);
    write_ham_header(CIFILS.nft15, 1, d.nwks, d.mxneme, cutoff, d.label.data());
    write_ham_header(CIFILS.nft16, 2, d.nwks, d.mxneme, cutoff, d.label.data());
    seqrew(CIFILS.nft14);
    {
        std::vector<int32_t> w(d.index.begin() + 1, d.index.end());
        if (w.size() % 2) w.push_back(0);
        sqwrit_parts(CIFILS.nft15, {{w.data(), int64_t(4) * int64_t(w.size())}});
    }
    if (verbose) fwrite(iw, "(1X,' CALCULATE ENERGY MATRIX ')");
    {
        Elements em(d, cutoff, some, verbose);
        loopy(d, em, PAR.goparr() ? PAR.nproc : 1, PAR.goparr() ? PAR.me : 0, verbose);
    }
    seqrew(CIFILS.nft11);
    if (some) {
        fwrite(iw, "(1X,' ...... END OF ENERGY MATRIX CALCULATION ...... ')");
        texit(2, 2);
    }
}

}  // namespace korvid
