# tarnsim_add_model(NAME SOURCES...)
#   Links the runtime with one compiled model into lib<NAME>.so. The whole
#   runtime archive goes in, because the host functions are not referenced by
#   the model; only the host functions are exported.
function(tarnsim_add_model name)
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tarnsim_runtime>")
    target_link_libraries(${name} PRIVATE tarnsim_runtime_deps)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    if(NOT TARNSIM_SANITIZE)
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
endfunction()
