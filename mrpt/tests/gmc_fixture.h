// A GMCPT run without a molecule: the orbital irreps, electron and orbital counts are set by
// hand, the deck is served from memory and the scratch files live in a private directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "mrpt/gmc_internal.h"

namespace korvid::testing_gmc {

// Environment variable names of the scratch files; SetUp gives each its own path in the test's
// private directory.
inline const char* const kNames[29] = {"GMCREF", "GMCO2R", "GMCROC", "GMCCC0", "GMCHMA", "GMCEI1", "GMCEI2", "GMCEOB",
                                       "GMCEDT", "GMCERF", "GMCHCR", "GMCGJK", "GMCGAI", "GMCGEO", "GMCTE1", "GMCTE2",
                                       "GMCHEF", "GMCMOL", "GMCMOS", "GMCWGT", "GMCRM2", "GMCRM1", "GMCR00", "GMCRP1",
                                       "GMCRP2", "GMCVEF", "GMCDIN", "GMC2SZ", "GMCCCS"};

// A test calls molecule() first, because the input phase reads those counts and irreps, then
// read(), and then reference() if it needs the determinant list. The state lives in global
// records, so SetUp assigns fresh ones before each test.
class GmcFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        IOFILE = Iofile{};
        INFOA = Infoa{};
        DETWFN = Detwfn{};
        SOSYM = Sosym{};
        ENDPAUSE = 0;
        out_ = std::tmpfile();
        // With KORVID_TEST_ECHO set, printing goes to stdout and output() finds nothing in out_.
        set_unit_stream(6, std::getenv("KORVID_TEST_ECHO") ? stdout : out_);
        reset_card_reader();
        dir_ = scratch_.path();
        for (const char* n : kNames) setenv(n, (dir_ + "/job." + n).c_str(), 1);
    }
    void TearDown() override {
        // Units are closed here, while the scratch directory still exists: scratch_ is destroyed
        // only after TearDown.
        for (int u = 70; u <= 99; ++u) seqclo(u, "DELETE");
        // Unit 6 must leave out_ before the stream is closed, or later printing would use a closed
        // stream.
        set_unit_stream(6, stdout);
        std::fclose(out_);
        unbind_card_text(5);
        reset_card_reader();
    }
    // Orbitals 1..norb with these irreps (1-based), ne electrons, mult.
    void molecule(const std::vector<int>& irreps, int ne, int mult = 1) {
        // irpmo is filled from index 1; a later call with fewer orbitals leaves the higher entries
        // as they were.
        INFOA.num = INFOA.nqmt = int32_t(irreps.size());
        INFOA.ne = ne;
        INFOA.mul = mult;
        for (size_t i = 0; i < irreps.size(); ++i) SOSYM.irpmo[i + 1] = irreps[i];
    }
    // Cards end at column 80: long group lines are folded at blanks.
    static std::string folded(const std::string& deck) {
        std::string out, line;
        size_t at = 0;
        while (at < deck.size()) {
            size_t nl = deck.find('\n', at);
            if (nl == std::string::npos) nl = deck.size();
            line = deck.substr(at, nl - at);
            at = nl + 1;
            while (line.size() > 79) {
                // The cut falls on the last blank within the first 80 characters, and that blank
                // opens the next card. A 100-character line whose last such blank is at index 70
                // becomes cards of 70 and 30 characters.
                const size_t cut = line.rfind(' ', 79);
                out += line.substr(0, cut) + "\n";
                line = line.substr(cut);
            }
            out += line + "\n";
        }
        return out;
    }
    // Rebinds unit 5 from the start, so one test can read several decks in turn. The $CONTRL card
    // is put in front of each deck.
    void read(const std::string& deck, int print = 1) {
        unbind_card_text(5);
        reset_card_reader();
        bind_card_text(5, " $CONTRL SCFTYP=MCSCF $END\n" + folded(deck));
        os_init_data();
        os_read_data(print);
        // Set after the read so that the same print level also governs the routines called later.
        OSGLOBAL.iprt = print;
    }
    // Graph, reference space and tables; returns the reference list.
    std::vector<int32_t> reference() {
        std::vector<int32_t> parents, ref, pos, bits;
        // The graph comes first, then the reference list, which the tables take as input. Only the
        // list is returned; parents, pos and bits are dropped.
        os_make_graph();
        os_make_ref(parents, ref);
        os_make_tables(ref, pos, bits);
        return ref;
    }
    std::string output() {
        std::fflush(out_);
        // Reads from the start, so each call returns everything printed so far. The loop runs to
        // end of file, after which the stream may be written again.
        std::rewind(out_);
        std::string s;
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, k);
        return s;
    }
    std::FILE* out_ = nullptr;
    testing_util::ScratchDir scratch_{"korvid-gmc-"};
    std::string dir_;
};

}  // namespace korvid::testing_gmc
