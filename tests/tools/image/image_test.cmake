# Runs vorlan-image as a user would. Run with -DIMAGE=<vorlan-image>
# -DPSP_DATA=<PSP fixtures> -DDATA=<bitmaps> -DWORK=<scratch folder>.

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# expect(STATUS status [MATCH regex...] [ONE_ERROR_LINE] ARGS arguments...)
function(expect)
  cmake_parse_arguments(E "ONE_ERROR_LINE" "STATUS" "MATCH;ARGS" ${ARGN})
  execute_process(COMMAND ${IMAGE} ${E_ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(problems "")
  if(NOT status STREQUAL E_STATUS)
    string(APPEND problems " status ${status}, expected ${E_STATUS};")
  endif()
  foreach(pattern ${E_MATCH})
    if(NOT out MATCHES "${pattern}")
      string(APPEND problems " output lacks /${pattern}/;")
    endif()
  endforeach()
  if(E_ONE_ERROR_LINE AND NOT err MATCHES "^vorlan-image: [^\n]+\n$")
    string(APPEND problems " error is not one line;")
  endif()
  if(NOT E_ONE_ERROR_LINE AND NOT err STREQUAL "")
    string(APPEND problems " unexpected error output;")
  endif()
  if(problems)
    message(SEND_ERROR "vorlan-image ${E_ARGS}:${problems}\n--- stdout\n${out}--- stderr\n${err}")
  endif()
endfunction()

# The files must be the same, byte for byte.
function(expect_same made expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${made} ${expected}
                  RESULT_VARIABLE different)
  if(different)
    message(SEND_ERROR "${made} differs from ${expected}")
  endif()
endfunction()

# --- info ---------------------------------------------------------------------
expect(STATUS 0 ARGS info ${PSP_DATA}/three_layers.psp
       MATCH "format: PSP image\n" "size: 5 x 3\n" "bits per pixel: 24\n" "palette size: 0\n"
             "layers: 3\n" "selection: none\n"
             "frame 0: transparent colour none, translucency none\n"
             "frame 1: transparent colour RGB\\(0, 0, 1\\), translucency none\n"
             "frame 2: transparent colour none, translucency none\n")
expect(STATUS 0 ARGS info ${PSP_DATA}/palette16.psp
       MATCH "size: 7 x 3\n" "bits per pixel: 8\n" "palette size: 256\n" "layers: 1\n"
             "selection: 2 x 2 at \\(3, 1\\)\n")
expect(STATUS 0 ARGS info ${PSP_DATA}/soft_mask.psp
       MATCH "frame 0: transparent colour none, translucency per pixel\n")
expect(STATUS 0 ARGS info ${DATA}/depth4.bmp
       MATCH "format: bitmap\n" "size: 5 x 3\n" "bits per pixel: 4\n" "palette size: 16\n"
             "frames: 1\n")

# --- convert ------------------------------------------------------------------
foreach(frame 0 1 2)
  expect(STATUS 0 ARGS convert ${PSP_DATA}/three_layers.psp ${WORK}/layer${frame}.bmp
         --frame ${frame})
  expect_same(${WORK}/layer${frame}.bmp ${DATA}/three_layers_frame${frame}.bmp)
endforeach()
expect(STATUS 0 ARGS convert ${PSP_DATA}/palette16.psp ${WORK}/palette16.bmp)
expect_same(${WORK}/palette16.bmp ${DATA}/palette16.bmp)

# Bitmaps of 8 bits and more come out as they went in; fewer bits come out
# widened to 8; rows stored top-down come out bottom-up.
foreach(depth 8 16 24 32)
  expect(STATUS 0 ARGS convert ${DATA}/depth${depth}.bmp ${WORK}/depth${depth}.bmp)
  expect_same(${WORK}/depth${depth}.bmp ${DATA}/depth${depth}.bmp)
endforeach()
foreach(depth 1 4)
  expect(STATUS 0 ARGS convert ${DATA}/depth${depth}.bmp ${WORK}/depth${depth}.bmp)
  expect_same(${WORK}/depth${depth}.bmp ${DATA}/depth${depth}_as8.bmp)
endforeach()
expect(STATUS 0 ARGS convert ${DATA}/depth24_topdown.bmp ${WORK}/topdown.bmp)
expect_same(${WORK}/topdown.bmp ${DATA}/depth24.bmp)

# --- pack and unpack ------------------------------------------------------------
expect(STATUS 0 ARGS pack ${DATA}/depth8.bmp ${WORK}/depth8.zz)
expect(STATUS 0 ARGS unpack ${WORK}/depth8.zz ${WORK}/depth8.unpacked)
expect_same(${WORK}/depth8.unpacked ${DATA}/depth8.bmp)
file(WRITE ${WORK}/empty "")
expect(STATUS 0 ARGS pack ${WORK}/empty ${WORK}/empty.zz)
expect(STATUS 0 ARGS unpack ${WORK}/empty.zz ${WORK}/empty.unpacked)
expect_same(${WORK}/empty.unpacked ${WORK}/empty)

# --- bad input ------------------------------------------------------------------
file(WRITE ${WORK}/garbage.psp "Paint Shop Pro Image File and then nothing useful")
file(WRITE ${WORK}/text.txt "not an image at all, but long enough to be looked at")
foreach(arguments
    "info;${WORK}/missing.psp"
    "info;${WORK}"
    "info;${WORK}/garbage.psp"
    "info;${WORK}/text.txt"
    "info;${PSP_DATA}/malformed/huge_dimensions.psp"
    "info"
    "info;a;b"
    "convert;${WORK}/text.txt;${WORK}/never.bmp"
    "convert;${PSP_DATA}/three_layers.psp;${WORK}/never.bmp;--frame;3"
    "convert;${PSP_DATA}/three_layers.psp;${WORK}/never.bmp;--frame;-1"
    "convert;${PSP_DATA}/three_layers.psp;${WORK}/never.bmp;--frame;99999999999"
    "convert;${PSP_DATA}/three_layers.psp;${WORK}/never.bmp;--frames;1"
    "convert;${PSP_DATA}/three_layers.psp"
    "unpack;${WORK}/text.txt;${WORK}/never.out"
    "unpack;${WORK}/empty;${WORK}/never.out"
    "pack;${WORK}/missing;${WORK}/never.out"
    "resize;${WORK}/text.txt"
    "")
  expect(STATUS 2 ONE_ERROR_LINE ARGS ${arguments})
endforeach()
if(EXISTS ${WORK}/never.bmp OR EXISTS ${WORK}/never.out)
  message(SEND_ERROR "a refused command left an output file")
endif()

# Every kept bad PSP file is refused or read, never a crash.
file(GLOB malformed ${PSP_DATA}/malformed/*)
foreach(path ${malformed})
  execute_process(COMMAND ${IMAGE} info ${path} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status STREQUAL "0" AND NOT status STREQUAL "2")
    message(SEND_ERROR "vorlan-image info ${path}: status ${status}")
  endif()
endforeach()
