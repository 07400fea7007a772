# Packs the Windows programs: the command-line tool, the window (WINDOW, where
# it is built), their README (with Windows line ends) and the sample firmware,
# in one folder inside a zip file.
#
#     cmake -DPROGRAM=... [-DWINDOW=...] -DREADME=... -DSAMPLE=... -DVERSION=... -DZIP=...
#           -P pack_windows_zip.cmake
get_filename_component(zip_dir ${ZIP} DIRECTORY)
get_filename_component(zip_name ${ZIP} NAME_WE)
set(stage ${zip_dir}/zip-stage)
set(folder ${stage}/${zip_name})

file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${folder})
file(COPY ${PROGRAM} ${WINDOW} ${SAMPLE} DESTINATION ${folder})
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
