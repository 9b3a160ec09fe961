# Sound effects and their mixer (cea_sound), over the platform's wave output.
vorlan_dual_library(cea_sound SOURCES ${CMAKE_CURRENT_LIST_DIR}/cea_sound.cpp
                    NARROW_LINKS foundation_narrow WIDE_LINKS foundation_wide)

# The fuzz target only sees the code it can measure: the loader is built
# with the fuzzer's coverage marks in a fuzzing build.
if(VORLAN_FUZZ)
  target_compile_options(cea_sound_narrow PRIVATE -fsanitize=fuzzer-no-link)
endif()
