// The input phase: reads the whole deck in its fixed order, creates the memory pool and
// opens the dictionary file.
#pragma once

namespace korvid {

void start();

}  // namespace korvid
