// Stand-ins of the model-core-potential area for work not built yet.
#pragma once
#include <string>

namespace korvid {

// A built-in data set whose values are not in the library yet: stops the run.
[[noreturn]] void mcp_data_off(const std::string& what);

}  // namespace korvid
