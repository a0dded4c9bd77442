# The project's own C and C++ code builds without warnings, and by default a
# warning fails the build; third-party code (the ODEPACK Fortran) keeps its
# own flags. Builders on a compiler whose new warnings the code does not yet
# silence can pass -DTARNSIM_WERROR=OFF.
option(TARNSIM_WERROR "Treat warnings in the project's C and C++ code as errors" ON)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra>")
if(TARNSIM_WERROR)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Werror>")
endif()
