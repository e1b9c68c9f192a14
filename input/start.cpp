#include "input/input.h"

namespace korvid {

void start() {}

}  // namespace korvid
