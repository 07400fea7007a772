# Packs the Windows command-line tool: the program, its README (with Windows
# line ends) and the sample firmware, in one folder inside a zip file.
#
#     cmake -DPROGRAM=... -DSTRIP=... -DREADME=... -DSAMPLE=... -DVERSION=... -DZIP=...
#           -P pack_windows_zip.cmake
#
# The program goes in without its debugging information.
cmake_minimum_required(VERSION 3.25)
get_filename_component(zip_dir ${ZIP} DIRECTORY)
get_filename_component(zip_name ${ZIP} NAME_WLE)
set(stage ${zip_dir}/zip-stage)
set(folder ${stage}/${zip_name})

file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${folder})
file(COPY ${SAMPLE} DESTINATION ${folder})
get_filename_component(program_name ${PROGRAM} NAME)
execute_process(COMMAND ${STRIP} -o ${folder}/${program_name} ${PROGRAM} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${STRIP} ${PROGRAM} failed")
endif()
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
