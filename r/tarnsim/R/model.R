tarnsim_model <- function(library = NULL) {
    lib <- load_model_library(library)
    if (.Call(C_tarnsim_state, NULL)[["running"]]) {
        abort("a model cannot be created while a run is in progress", "tarnsim_usage_error")
    }
    pointer <- .Call(C_tarnsim_create, lib$pointer)
    if (is.null(pointer)) {
        # Models R no longer refers to give their places back when collected.
        gc()
        pointer <- .Call(C_tarnsim_create, lib$pointer)
    }
    if (is.null(pointer)) {
        abort("the library's table of model instances is full", "tarnsim_library_error")
    }
    structure(list(pointer = pointer, library = lib), class = "tarnsim_model")
}

print.tarnsim_model <- function(x, ...) {
    state <- .Call(C_tarnsim_state, x$pointer)
    status <- if (!state[["open"]]) {
        "closed"
    } else if (state[["latest"]]) {
        "the model the library runs"
    } else {
        "replaced by a newer model"
    }
    cat(sprintf("<tarnsim model of %s: %s>\n", x$library$path, status))
    invisible(x)
}

# The model's state, after checking that it is one and still open.
open_model <- function(m) {
    if (!inherits(m, "tarnsim_model")) {
        abort("expected a model made by tarnsim_model()", "tarnsim_usage_error")
    }
    state <- .Call(C_tarnsim_state, m$pointer)
    if (!state[["open"]]) {
        abort("the model is closed (a model does not outlive its R session)", "tarnsim_usage_error")
    }
    state
}

tarnsim_get <- function(m, name, ...) {
    open_model(m)
    ref <- resolve(m$library, name, subscript_arguments(list(...), name))
    if (ref$datatype > 6L) {
        abort(sprintf("'%s' has no value R can hold", ref$label), "tarnsim_value_error",
              variable = ref$name)
    }
    mark_not_computed(ref$datatype, .Call(C_tarnsim_get, m$pointer, ref$number, ref$subscripts))
}

tarnsim_set <- function(m, ..., allow_nonfinite = FALSE) {
    values <- list(...)
    named <- if (is.null(names(values))) rep(FALSE, length(values)) else nzchar(names(values))
    if (!inherits(m, "tarnsim_model") && sum(!named) == 1L &&
        inherits(values[[which(!named)]], "tarnsim_model")) {
        # A variable called m took the model's place by name.
        model <- values[[which(!named)]]
        values <- c(list(m = m), values[named])
        m <- model
    }
    if (length(values) == 1L && is.null(names(values)) && is.list(values[[1L]])) {
        values <- values[[1L]]
    }
    state <- open_model(m)
    if (length(values) == 0L) return(invisible(m))
    if (is.null(names(values)) || !all(nzchar(names(values)))) {
        abort("give values as name = value", "tarnsim_usage_error")
    }
    if (state[["running"]]) {
        abort("variables cannot be set while a run is in progress", "tarnsim_usage_error")
    }
    refs <- lapply(names(values), function(name) resolve(m$library, name))
    if (!isTRUE(allow_nonfinite) && !isFALSE(allow_nonfinite)) {
        abort("allow_nonfinite must be TRUE or FALSE", "tarnsim_usage_error")
    }
    converted <- Map(convert_value, refs, values, MoreArgs = list(allow_nonfinite = allow_nonfinite))
    for (k in seq_along(refs)) {
        .Call(C_tarnsim_set, m$pointer, refs[[k]]$number, refs[[k]]$subscripts, converted[[k]])
    }
    invisible(m)
}

tarnsim_list <- function(m, pattern = NULL, all = FALSE) {
    open_model(m)
    symbols <- m$library$symbols
    if (!is.null(pattern) && (!is.character(pattern) || length(pattern) != 1L || is.na(pattern))) {
        abort("pattern must be one regular expression", "tarnsim_usage_error")
    }
    if (!isTRUE(all) && !isFALSE(all)) {
        abort("all must be TRUE or FALSE", "tarnsim_usage_error")
    }
    rows <- which(!is.na(symbols$name) & (all | symbols$group != "internal"))
    if (!is.null(pattern)) rows <- rows[grepl(pattern, symbols$name[rows], ignore.case = TRUE)]
    dims <- symbols$dims[rows]
    datatype <- symbols$datatype[rows]
    numeric <- lengths(dims) == 0L & datatype %in% c(0L, 1L, 3L, 4L, 5L)
    value <- rep(NA_real_, length(rows))
    value[numeric] <- vapply(rows[numeric], function(k) {
        as.double(mark_not_computed(symbols$datatype[k], .Call(C_tarnsim_get, m$pointer, k, NULL)))
    }, numeric(1))
    computed <- !numeric | !is.na(value)
    list2DF(list(
        number = rows,
        name = symbols$name[rows],
        datatype = datatype_names[datatype + 1L],
        kind = kind_names[symbols$kind[rows] + 1L],
        dim = vapply(dims, shape_text, ""),
        value = value,
        note = ifelse(computed, "", "not computed"),
        unit = symbols$unit[rows],
        description = symbols$description[rows],
        group = symbols$group[rows]
    ))
}
