# zlib decodes the carried payload (src/inflate.cpp). The Windows build takes MinGW's static
# libz.a so that the setup program imports nothing but system DLLs.
if(WIN32)
  find_library(QUILLON_ZLIB_STATIC NAMES libz.a REQUIRED)
  target_link_libraries(quillon_core PUBLIC ${QUILLON_ZLIB_STATIC})
else()
  find_package(ZLIB REQUIRED)
  target_link_libraries(quillon_core PUBLIC ZLIB::ZLIB)
endif()
