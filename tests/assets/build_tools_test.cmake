# The build's own asset programs refuse bad input with one line. Run with
# -DGENERATE=<vorlan-asset-gen> -DPACK=<vorlan-asset-pack> -DOUT=<a scratch
# folder>.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/plain.txt "a file, not a folder\n")

# check(PROGRAM STATUS ARGS...)
function(check program status)
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  get_filename_component(name ${program} NAME)
  if(NOT got STREQUAL status)
    message(SEND_ERROR "${name} ${ARGN}: status ${got}, expected ${status}\n${err}")
  endif()
  if(NOT err MATCHES "^(${name}: |usage: )[^\n]+\n$")
    message(SEND_ERROR "${name} ${ARGN}: the error is not one line:\n${err}")
  endif()
endfunction()

check(${GENERATE} 2)
check(${GENERATE} 2 ${OUT}/a ${OUT}/b)
check(${GENERATE} 1 ${OUT}/plain.txt/inside)
check(${PACK} 2)
check(${PACK} 2 ${OUT}/packed)
check(${PACK} 1 ${OUT}/packed ${OUT}/missing.bmp)
check(${PACK} 1 ${OUT}/plain.txt ${OUT}/plain.txt)

# A file packs into NAME.zz.
execute_process(COMMAND ${PACK} ${OUT}/packed ${OUT}/plain.txt RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${OUT}/packed/plain.txt.zz)
  message(SEND_ERROR "vorlan-asset-pack did not pack plain.txt")
endif()
