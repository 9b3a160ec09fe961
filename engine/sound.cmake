# Sound effects and their mixer (cea_sound), over the platform's wave output.
vorlan_dual_library(cea_sound SOURCES ${CMAKE_CURRENT_LIST_DIR}/cea_sound.cpp
                    NARROW_LINKS foundation_narrow WIDE_LINKS foundation_wide)
