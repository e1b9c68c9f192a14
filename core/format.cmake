list(APPEND CORE_SOURCES format.cpp)
