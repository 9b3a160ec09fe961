# Runs vorlan-assets as a user would. Run with -DASSETS=<path of
# vorlan-assets> -DOUT=<a scratch folder>.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

# expect(STATUS status [MATCH regex...] [ONE_ERROR_LINE] ARGS arguments...)
function(expect)
  cmake_parse_arguments(E "ONE_ERROR_LINE" "STATUS" "MATCH;ARGS" ${ARGN})
  execute_process(COMMAND ${ASSETS} ${E_ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out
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
  if(E_ONE_ERROR_LINE AND NOT err MATCHES "^(vorlan-assets: |usage: )[^\n]+\n$")
    string(APPEND problems " error is not one line;")
  endif()
  if(problems)
    message(SEND_ERROR "vorlan-assets ${E_ARGS}:${problems}\n--- stdout\n${out}--- stderr\n${err}")
  endif()
endfunction()

# Every resource, named by type and id; packed ones unpacked.
expect(STATUS 0 ARGS export ${OUT}/export)
foreach(name COMPRESSED-103.bmp COMPRESSED-111.bmp COMPRESSED-115.bmp COMPRESSED-118.wav
             COMPRESSED-130.wav 4999-5000.psp 4999-5003.wav DIALOG-100.txt DIALOG-105.txt
             STRING-1.txt GROUP_ICON-113.txt ICON-1.png)
  if(NOT EXISTS ${OUT}/export/${name})
    message(SEND_ERROR "export: ${name} is missing")
  endif()
endforeach()
file(READ ${OUT}/export/COMPRESSED-103.bmp board HEX LIMIT 2)
if(NOT board STREQUAL "424d")
  message(SEND_ERROR "export: COMPRESSED-103.bmp is not an unpacked bitmap file")
endif()
file(READ ${OUT}/export/STRING-1.txt texts)
if(NOT texts MATCHES "(^|\n)1\tEN,EO\n")
  message(SEND_ERROR "export: STRING-1.txt lacks the language list:\n${texts}")
endif()

# Sixteen sounds, a line each with length, peak and RMS.
expect(STATUS 0 ARGS sounds ${OUT}/sounds
       MATCH "COMPRESSED-118.wav +button click +0.100 s +peak +[0-9]+ +RMS +[0-9.]+\n"
             "4999-5003.wav +logo shimmer +1.300 s")
file(GLOB sounds ${OUT}/sounds/*.wav)
list(LENGTH sounds count)
if(NOT count EQUAL 16)
  message(SEND_ERROR "sounds: ${count} files instead of 16")
endif()

expect(STATUS 0 ARGS sheet ${OUT}/sheet.png)
file(READ ${OUT}/sheet.png signature HEX LIMIT 4)
if(NOT signature STREQUAL "89504e47")
  message(SEND_ERROR "sheet: not a PNG file")
endif()

# Bad input: one line and status 2.
expect(STATUS 2 ONE_ERROR_LINE ARGS)
expect(STATUS 2 ONE_ERROR_LINE ARGS paint ${OUT}/x)
expect(STATUS 2 ONE_ERROR_LINE ARGS sheet)
expect(STATUS 2 ONE_ERROR_LINE ARGS sheet ${OUT}/sheet.bmp)
expect(STATUS 2 ONE_ERROR_LINE ARGS export ${OUT}/sheet.png)
# A file that cannot be written: status 1.
expect(STATUS 1 ONE_ERROR_LINE ARGS sheet ${OUT}/no/such/folder/sheet.png)
