# What the runtime archive links from outside: threads, BLAS, gfortran's run
# time (for ODEPACK) and SUNDIALS' static libraries. The build and the
# installed package find them the same way: the build with
#   tarnsim_find_runtime_dependencies(find_package REQUIRED)
# and the package's config file with
#   tarnsim_find_runtime_dependencies(find_dependency)
# (a macro, so that find_dependency can end the config file on failure).
macro(tarnsim_find_runtime_dependencies find)
    cmake_language(CALL ${find} Threads ${ARGN})
    cmake_language(CALL ${find} BLAS ${ARGN})
    cmake_language(CALL ${find} SUNDIALS 6 ${ARGN} COMPONENTS cvode nvecserial sunmatrixdense
                   sunmatrixband sunlinsoldense sunlinsolband)
    # Debian's static linear solvers name the shared matrix libraries; point
    # them at the static ones so that nothing of SUNDIALS is loaded at run time.
    set_property(TARGET SUNDIALS::sunlinsoldense_static PROPERTY INTERFACE_LINK_LIBRARIES
                 m SUNDIALS::sunmatrixdense_static)
    set_property(TARGET SUNDIALS::sunlinsolband_static PROPERTY INTERFACE_LINK_LIBRARIES
                 m SUNDIALS::sunmatrixband_static)
endmacro()
