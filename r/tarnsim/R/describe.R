# One variable in full: what the model says it means beside the symbol table's facts.
tarnsim_describe <- function(m, name) {
    open_model(m)
    if (!is.character(name) || length(name) != 1L || is.na(name)) {
        abort("a variable is named by one string", "tarnsim_variable_error")
    }
    symbols <- m$library$symbols
    k <- symbol_number(m$library, name)
    datatype <- symbols$datatype[k]
    readable <- datatype %in% c(0L, 1L, 3L, 4L, 5L, 6L)
    structure(list(
        name = symbols$name[k],
        number = k,
        description = symbols$description[k],
        unit = symbols$unit[k],
        group = symbols$group[k],
        datatype = datatype_names[datatype + 1L],
        kind = kind_names[symbols$kind[k] + 1L],
        dim = shape_text(symbols$dims[[k]]),
        value = if (readable) tarnsim_get(m, symbols$name[k]) else NULL
    ), class = "tarnsim_variable")
}

print.tarnsim_variable <- function(x, ...) {
    value <- if (is.null(x$value)) "" else paste(format(x$value), collapse = ", ")
    fields <- c(name = x$name, number = x$number, description = x$description, unit = x$unit,
                group = x$group, datatype = x$datatype, kind = x$kind, dimensions = x$dim,
                value = value)
    fields[!nzchar(fields)] <- "-"
    cat(sprintf("%-12s %s\n", paste0(names(fields), ":"), fields), sep = "")
    invisible(x)
}
