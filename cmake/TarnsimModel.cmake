# tarnsim_add_model(NAME SOURCES...)
#   Links the runtime with one compiled model into lib<NAME>.so. The same
#   function serves this build and the installed package (find_package(tarnsim)).
#
#   The runtime goes in whole, so that all of it is there (the model does not
#   reference the host functions); the library exports exactly the host
#   functions, and nothing of the model, the runtime or the static libraries
#   they use. A host linking lib<NAME>.so gets the public headers with it.
function(tarnsim_add_model name)
    get_property(_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if(NOT CXX IN_LIST _languages)
        message(FATAL_ERROR "tarnsim_add_model(${name}): the runtime is C++, so the project must "
                            "enable CXX, e.g. project(... LANGUAGES C CXX)")
    endif()
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,tarnsim::runtime>
                          INTERFACE tarnsim::headers)
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden
                                             CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON
                                             LINKER_LANGUAGE CXX)
    # Sanitizer run times resolve their symbols when the program loads.
    if(NOT TARNSIM_SANITIZE)
        target_link_options(${name} PRIVATE LINKER:--no-undefined)
    endif()
    # The library's own calls of host functions stay in it: a process may
    # hold several model libraries, and the global scope's first definition
    # of a host function belongs to whichever was loaded first.
    target_link_options(${name} PRIVATE LINKER:-Bsymbolic-functions)
    set(_map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TarnsimExports.map)
    target_link_options(${name} PRIVATE LINKER:--version-script=${_map})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${_map})
endfunction()
