# Sanitized builds apply to every target, so that test programs, test models
# and the runtime share one instrumented world.
if(TARNSIM_SANITIZE)
    set(_tarnsim_san_flags -fsanitize=${TARNSIM_SANITIZE} -fno-sanitize-recover=all
                           -fno-omit-frame-pointer)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${_tarnsim_san_flags}>")
    add_link_options(${_tarnsim_san_flags})
endif()
