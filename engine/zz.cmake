# Packed blocks (module zz) over LZO 2, for both text widths.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
vorlan_dual_library(zz SOURCES ${CMAKE_CURRENT_LIST_DIR}/zz.cpp
                    LINKS platform PkgConfig::LZO2
                    NARROW_LINKS foundation_narrow WIDE_LINKS foundation_wide)
# The fuzz target sees the coverage of the wrapper, not only its own.
if(VORLAN_FUZZ)
  target_compile_options(zz_narrow PRIVATE -fsanitize=fuzzer-no-link)
endif()
