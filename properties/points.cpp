// PLACEHOLDER until the property input groups and the evaluators at points are written.
#include "properties/points.h"

namespace korvid {

void propin() {}
void elmomc() {}
void eldenc() {}
void elfldc() {}

}  // namespace korvid
