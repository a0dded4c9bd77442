# Model libraries loaded by this R session, by path. A library stays loaded:
# its models may live on in R objects.
libraries <- new.env(parent = emptyenv())

datatype_names <- c("short", "long", "raw8", "float", "double", "bool", "string")
kind_names <- c(
    "independent", "initial time", "state", "derivative", "initial condition",
    "variable", "cint", "ialg", "nstp", "maxt", "mint", "zzierr", "system", "option"
)
kind_code <- function(name) match(name, kind_names) - 1L

library_path <- function(library) {
    if (is.null(library)) {
        library <- Sys.getenv("TARNSIM_LIBRARY")
        if (!nzchar(library)) library <- .Call(C_tarnsim_default_library)
        if (is.null(library)) {
            abort("no model library: pass library = or set TARNSIM_LIBRARY",
                  "tarnsim_library_error")
        }
    }
    if (!is.character(library) || length(library) != 1L || is.na(library) || !nzchar(library)) {
        abort("library must be the path of a model library", "tarnsim_library_error")
    }
    # A bare file name is left to the dynamic loader's search path.
    if (!grepl("/", library, fixed = TRUE)) return(library)
    path <- path.expand(library)
    if (!file.exists(path)) {
        abort(sprintf(paste(
            "the model library '%s' does not exist; build it (./scripts/build.sh release),",
            "set TARNSIM_LIBRARY, or pass library ="
        ), path), "tarnsim_library_error")
    }
    normalizePath(path)
}

load_model_library <- function(library) {
    path <- library_path(library)
    known <- libraries[[path]]
    if (!is.null(known)) return(known)
    pointer <- tryCatch(
        .Call(C_tarnsim_load, path),
        error = function(e) abort(conditionMessage(e), "tarnsim_library_error")
    )
    symbols <- .Call(C_tarnsim_symbols, pointer)
    lib <- new.env(parent = emptyenv())
    lib$pointer <- pointer
    lib$path <- path
    lib$symbols <- symbols
    lib$keys <- tolower(symbols$name)
    lib$time <- match(kind_code("independent"), symbols$kind)
    lib$cint <- match(kind_code("cint"), symbols$kind)
    lib$tstop <- match("tstop", lib$keys)
    assign(path, lib, envir = libraries)
    lib
}
