// The three spin-orbit integral files SOINTX/Y/Z in a private directory, opened new on units
// 31-33, with the integral tolerance of the runs.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/files.h"
#include "core/records/contrl.h"
#include "core/tests/scratch_dir.h"

namespace korvid::testing_so {

class So2eFileFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        const char* names[3] = {"SOINTX", "SOINTY", "SOINTZ"};
        for (int x = 0; x < 3; ++x) {
            setenv(names[x], (dir_ + "/" + names[x]).c_str(), 1);
            seqopn(31 + x, names[x], "NEW", false, "UNFORMATTED");
        }
        OUTPUT = Output{};
        OUTPUT.itol = 20;
    }
    void TearDown() override {
        for (int x = 0; x < 3; ++x) seqclo(31 + x, "DELETE");
    }
    testing_util::ScratchDir scratch_{"so2e"};
    std::string dir_;
};

}  // namespace korvid::testing_so
