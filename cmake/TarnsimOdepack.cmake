# Builds DLSODES (ODEPACK) as the static library tarnsim_odepack from the
# Fortran sources that scripts/fetch-odepack.sh puts outside the repository.
# When they are missing, configuring fetches them, so a fresh checkout builds
# without a manual step.
#
# The message routines the sources call (xerrwd_, rprintf_, rprintfd2_) are
# not part of the library: the runtime supplies them.

set(TARNSIM_ODEPACK_DIR "${PROJECT_SOURCE_DIR}/build/deps/odepack"
    CACHE PATH "Where scripts/fetch-odepack.sh puts the ODEPACK sources")

set(_odepack_files opkdmain.f opkda1.f dlinpk.f)
set(_odepack_sources)
set(_odepack_missing FALSE)
foreach(f IN LISTS _odepack_files)
    list(APPEND _odepack_sources ${TARNSIM_ODEPACK_DIR}/src/${f})
    if(NOT EXISTS ${TARNSIM_ODEPACK_DIR}/src/${f})
        set(_odepack_missing TRUE)
    endif()
endforeach()

if(_odepack_missing)
    message(STATUS "ODEPACK sources missing in ${TARNSIM_ODEPACK_DIR}: fetching them")
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-odepack.sh ${TARNSIM_ODEPACK_DIR}
                    RESULT_VARIABLE _odepack_fetch_result)
    if(NOT _odepack_fetch_result EQUAL 0)
        message(FATAL_ERROR "scripts/fetch-odepack.sh failed (${_odepack_fetch_result})")
    endif()
endif()

add_library(tarnsim_odepack STATIC ${_odepack_sources})
set_target_properties(tarnsim_odepack PROPERTIES LINKER_LANGUAGE Fortran)
# Third-party code: its warnings are not ours to fix. Legacy Fortran passes
# arrays of one type where another is declared, which gfortran 10+ rejects.
target_compile_options(tarnsim_odepack PRIVATE -w -fallow-argument-mismatch)
# Sanitized builds instrument the library too, so that its accesses to the
# work arrays the adapter hands it are checked as well.
if(TARNSIM_SANITIZE MATCHES "address")
    target_compile_options(tarnsim_odepack PRIVATE -fsanitize=address -fno-omit-frame-pointer)
endif()
target_link_libraries(tarnsim_odepack PUBLIC BLAS::BLAS gfortran)
set_target_properties(tarnsim_odepack PROPERTIES EXPORT_NAME odepack)
