# Packs the Windows programs: the command-line tool, the window (WINDOW, where
# it is built), their README (with Windows line ends) and the sample firmware,
# in one folder inside a zip file.
#
#     cmake -DPROGRAM=... [-DWINDOW=...] -DSTRIP=... -DREADME=... -DSAMPLE=... -DVERSION=...
#           -DZIP=... -P pack_windows_zip.cmake
#
# The programs go in without their debugging information.
cmake_minimum_required(VERSION 3.25)
get_filename_component(zip_dir ${ZIP} DIRECTORY)
get_filename_component(zip_name ${ZIP} NAME_WLE)
set(stage ${zip_dir}/zip-stage)
set(folder ${stage}/${zip_name})

file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${folder})
file(COPY ${SAMPLE} DESTINATION ${folder})
foreach(program ${PROGRAM} ${WINDOW})
  get_filename_component(program_name ${program} NAME)
  execute_process(COMMAND ${STRIP} -o ${folder}/${program_name} ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${STRIP} ${program} failed")
  endif()
endforeach()
set(PROJECT_VERSION ${VERSION})
configure_file(${README} ${folder}/README.txt @ONLY NEWLINE_STYLE CRLF)

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${zip_name}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${stage})
if(failed)
  message(FATAL_ERROR "packing ${ZIP} failed")
endif()
message(STATUS "Packed ${ZIP}")
