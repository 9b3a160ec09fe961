# Packed blocks, for both text widths; each test program carries a few packed
# resources.
vorlan_dual_test(zz_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/zz_test.cpp LIBS zz)
foreach(width narrow wide)
  vorlan_resources(zz_test_${width} ${CMAKE_CURRENT_LIST_DIR}/data/zz_test.rc)
  target_compile_definitions(zz_test_${width} PRIVATE
                             ZZ_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
endforeach()
