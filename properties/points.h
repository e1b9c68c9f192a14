// Property requests at points ($ELDENS, $ELMOM, $ELPOT, $ELFLDG, $POINTS, $GRID) and their
// evaluators.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// The property requests of the input groups.
struct Elprop {
    Word8 weden{"NUCLEI"}, wemom{"COMASS"}, wepot{"NUCLEI"}, wefld{"NUCLEI"};  // WHERE of each group
    int32_t ieden = 0, iemom = 1, iepot = 0, iefld = 0;                          // request levels
    int32_t morb = 0;                                                            // orbital of $ELDENS
    int32_t ieout = 0, imout = 0, ipout = 0, ifout = 0;                          // output codes
    int32_t iedint = 0, iemint = 0, iepint = 0, iefint = 0;                      // integral prints
};
inline Elprop ELPROP;

// Reads the property groups (input phase).
void propin();
// Evaluators called by the property driver.
void elmomc();
void eldenc();
void elfldc();

}  // namespace korvid
