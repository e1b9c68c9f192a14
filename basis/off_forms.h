// Basis families that are not built yet. Each stops the run with a message naming itself.
#pragma once
#include <cstdint>

namespace korvid {

}  // namespace korvid
