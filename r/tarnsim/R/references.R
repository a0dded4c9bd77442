# Variables named as the command line names them: "dose", "drp(2)", "m[1,3]".
reference_pattern <- "^\\s*([^\\s()\\[\\]]+)\\s*(?:([(\\[])([^()\\[\\]]*)([)\\]]))?\\s*$"

parse_reference <- function(text) {
    if (!is.character(text) || length(text) != 1L || is.na(text)) {
        abort("a variable is named by one string", "tarnsim_variable_error")
    }
    parts <- regmatches(text, regexec(reference_pattern, text, perl = TRUE))[[1L]]
    if (length(parts) == 0L || (nzchar(parts[3L]) &&
        match(parts[3L], c("(", "[")) != match(parts[5L], c(")", "]")))) {
        abort(sprintf("malformed variable reference '%s'", text), "tarnsim_variable_error",
              variable = text)
    }
    subscripts <- integer(0)
    if (nzchar(parts[3L])) {
        items <- trimws(strsplit(parts[4L], ",", fixed = TRUE)[[1L]])
        if (length(items) == 0L || !all(grepl("^[0-9]+$", items)) ||
            any(as.numeric(items) < 1) || any(as.numeric(items) > .Machine$integer.max)) {
            abort(sprintf("the subscripts in '%s' must be positive integers", text),
                  "tarnsim_subscript_error", variable = parts[2L])
        }
        subscripts <- as.integer(items)
    }
    list(name = parts[2L], subscripts = subscripts)
}

# Subscripts given as arguments: whole numbers from 1, one vector or several.
subscript_arguments <- function(values, name) {
    values <- unlist(values, use.names = FALSE)
    if (is.null(values)) return(integer(0))
    if (!is.numeric(values) || anyNA(values) || any(values < 1) ||
        any(values != round(values)) || any(values > .Machine$integer.max)) {
        abort(sprintf("the subscripts of '%s' must be whole numbers from 1", name),
              "tarnsim_subscript_error", variable = name)
    }
    as.integer(values)
}

symbol_number <- function(lib, name) {
    number <- match(tolower(name), lib$keys)
    if (is.na(number)) {
        abort(sprintf("the model has no variable '%s'", name), "tarnsim_variable_error",
              variable = name)
    }
    number
}

# The variable a text names, and the element its subscripts select (NULL: all of it).
resolve <- function(lib, text, subscripts = integer(0)) {
    reference <- parse_reference(text)
    if (length(reference$subscripts) && length(subscripts)) {
        abort(sprintf("give subscripts either in '%s' or as arguments, not both", text),
              "tarnsim_subscript_error", variable = reference$name)
    }
    if (length(subscripts) == 0L) subscripts <- reference$subscripts
    number <- symbol_number(lib, reference$name)
    name <- lib$symbols$name[number]
    dims <- lib$symbols$dims[[number]]
    if (length(subscripts)) check_subscripts(name, subscripts, dims)
    label <- name
    if (length(subscripts)) label <- sprintf("%s(%s)", name, paste(subscripts, collapse = ","))
    list(
        number = number,
        name = name,
        datatype = lib$symbols$datatype[number],
        dims = dims,
        elementLength = lib$symbols$elementLength[number],
        subscripts = if (length(subscripts)) subscripts else NULL,
        label = label
    )
}

check_subscripts <- function(name, subscripts, dims) {
    if (length(dims) == 0L) {
        abort(sprintf("'%s' is a scalar and takes no subscripts", name),
              "tarnsim_subscript_error", variable = name)
    }
    if (length(subscripts) != length(dims)) {
        abort(sprintf("'%s' has %d dimension(s), not %d", name, length(dims), length(subscripts)),
              "tarnsim_subscript_error", variable = name)
    }
    outside <- which(subscripts > dims)
    if (length(outside)) {
        k <- outside[1L]
        abort(sprintf("subscript %d of '%s' is outside 1..%d (subscripts count from 1)",
                      subscripts[k], name, dims[k]),
              "tarnsim_subscript_error", variable = name)
    }
}

shape_text <- function(dims) paste(dims, collapse = "x")
