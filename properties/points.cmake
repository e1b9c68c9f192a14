list(APPEND PROPERTIES_SOURCES propin.cpp elprop.cpp)
