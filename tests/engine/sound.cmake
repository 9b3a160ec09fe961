# The sound module, with a few sounds among the program's resources.
vorlan_dual_test(cea_sound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cea_sound_test.cpp
                 LIBS cea_sound)
foreach(width narrow wide)
  vorlan_resources(cea_sound_test_${width} ${CMAKE_CURRENT_LIST_DIR}/data/sound.rc)
endforeach()
