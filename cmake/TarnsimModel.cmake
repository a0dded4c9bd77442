# The runtime's subsystems, one object library each (src/<part>/).
set(TARNSIM_RUNTIME_PARTS platform memory integrators solver operators runtime api)

# tarnsim_add_model(NAME SOURCES...)
#   Links the runtime with one compiled model into lib<NAME>.so. The runtime
#   goes in as object files, so that all of it is there (the model does not
#   reference the host functions) and its host functions stay exported, while
#   nothing of the static libraries it uses is.
function(tarnsim_add_model name)
    add_library(${name} SHARED ${ARGN})
    foreach(part IN LISTS TARNSIM_RUNTIME_PARTS)
        if(TARGET tarnsim_obj_${part})
            target_sources(${name} PRIVATE $<TARGET_OBJECTS:tarnsim_obj_${part}>)
        endif()
    endforeach()
    target_link_libraries(${name} PRIVATE tarnsim_runtime_deps)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                               ${PROJECT_SOURCE_DIR}/src)
    if(NOT TARNSIM_SANITIZE)
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL
                        -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/TarnsimExports.map)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
                 ${PROJECT_SOURCE_DIR}/cmake/TarnsimExports.map)
endfunction()
