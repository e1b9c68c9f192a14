// A run environment for the GUGA steps without an SCF: a dictionary file and the CI work files
// in a scratch directory, a C1 molecule of given sizes, and the DRT input served as the deck.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "ci/guga.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/gugwfn.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"

namespace korvid::test {

class GugaRun : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        for (const char* f : {"DICTNRY", "DRTFILE", "CIVECTR", "CIINTS", "WORK15", "WORK16", "MOINTS", "DASORT"})
            setenv(f, (dir_ + "/" + f).c_str(), 1);
        PAR = Par{};
        PAR.dskwrk = 1;
        ENDPAUSE = 0;
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        openda(0);
        if (FMPARM.ready != 99) {
            int64_t n = 20000000;
            setfm(n);
        }
        RUNOPT = Runopt{};
        RESTAR = Restar{};
        RESTAR.timlim = 1.0e9;
        WFNOPT = Wfnopt{};
        WFNOPT.cityp = Word8("GUGA");
        OUTPUT = Output{};
        ENRGYS = Enrgys{};
        INFOA = Infoa{};
        SYMTRY.nt = 1;
        SYMMOL = Symmol{};
        CIFILS = Cifils{};
        GUGWFN = Gugwfn{};
        ORBSET = Orbset{};
        INTFIL.nintmx = 15000;
    }
    void TearDown() override {
        for (int u : {11, 12, 14, 15, 16, 9})
            if (unit_does_io(u)) seqclo(u, "DELETE");
        closda("DELETE");
    }
    // A closed- or open-shell molecule: nbf functions, ne electrons, multiplicity.
    void molecule(int nbf, int ne, int mult, int charge = 0) {
        // A new molecule gets a new dictionary file.
        closda("DELETE");
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        openda(0);
        INFOA.num = INFOA.nqmt = nbf;
        INFOA.ne = ne;
        INFOA.mul = mult;
        INFOA.ich = charge;
        INFOA.na = (ne + mult - 1) / 2;
        INFOA.nb = ne - INFOA.na;
    }
    // Builds the table of a $CIDRT group and reads it back from the DRT file.
    DrtTables table(const std::string& cidrt, int print = -5) {
        use_deck(cidrt + "\n");
        drtgen(print, Word8("CIDRT"));
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        return d;
    }
    testing_util::ScratchDir scratch_{"korvid-guga-"};
    std::string dir_;
};

}  // namespace korvid::test
