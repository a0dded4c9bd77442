# What `cmake --install` puts into a prefix: the public headers, the runtime
# archive with ODEPACK's (what tarnsim_add_model links), libtarnsim.so with
# the methanol model, the command-line host, the Python package's native
# helper, the CMake package (targets tarnsim::runtime, tarnsim::headers,
# tarnsim::tarnsim, tarnsim::cli and the function tarnsim_add_model) and a
# pkg-config file. `cpack -G DEB` packages the same.
include(CMakePackageConfigHelpers)

set(TARNSIM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnsim)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tarnsim DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The command-line host finds the library next to it in the prefix.
file(RELATIVE_PATH _lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(tarnsim_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_lib_from_bin}"
                                             EXPORT_NAME cli)

install(TARGETS tarnsim_headers tarnsim_runtime tarnsim_runtime_deps tarnsim_odepack tarnsim
                tarnsim_cli
        EXPORT tarnsimTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT tarnsimTargets NAMESPACE tarnsim:: DESTINATION ${TARNSIM_CMAKE_DIR})
# The Python package's native helper, for a package installed without it
# (a pure wheel), which then finds it through the system's loader.
install(TARGETS tarnsim_recorder LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarnsimConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/tarnsimConfig.cmake
                              INSTALL_DESTINATION ${TARNSIM_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarnsimConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarnsimConfig.cmake
              ${PROJECT_BINARY_DIR}/tarnsimConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TarnsimDependencies.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TarnsimModel.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TarnsimExports.map
        DESTINATION ${TARNSIM_CMAKE_DIR})

# pkg-config: the same link as tarnsim_add_model, for builds without CMake.
# The prefix is found from the file's own place, so the prefix can move.
file(RELATIVE_PATH TARNSIM_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TARNSIM_PC_PREFIX "${TARNSIM_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarnsim.pc.in ${PROJECT_BINARY_DIR}/tarnsim.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tarnsim.pc INPUT ${PROJECT_BINARY_DIR}/tarnsim.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/tarnsim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_PACKAGE_NAME tarnsim)
set(CPACK_PACKAGE_CONTACT "tarnsim developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Run-time library of a continuous-system simulation language, with a kit for compiled models")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Building a model links SUNDIALS' and BLAS's static parts and gfortran's run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsundials-dev (>= 6), libblas-dev, gfortran")
include(CPack)
