# Fails when a C or C++ file of the project differs from what clang-format
# makes of it under the repository's .clang-format. Run as
#   cmake -DCLANG_FORMAT=... -DSOURCE_DIR=... -P CheckFormat.cmake
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "clang-format was not found (scripts/setup-deps.sh installs it)")
endif()
set(_files)
foreach(dir include src tools tests bench models examples r)
    file(GLOB_RECURSE _found ${SOURCE_DIR}/${dir}/*.c ${SOURCE_DIR}/${dir}/*.h
                              ${SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND _files ${_found})
endforeach()
list(LENGTH _files _count)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${_files}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE _rc ERROR_VARIABLE _errors)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${_errors}\nformat these files with: clang-format -i FILE...")
endif()
message(STATUS "${_count} files formatted as .clang-format asks")
