# Values in R's types, checked against the variable's own datatype: the
# library converts nothing, and a refused value leaves the variable as it was.
float_max <- 3.4028234663852886e38

# What a variable holds until the model has computed it, by datatype; such
# values read as NA.
not_computed <- c(long = 55555555, float = 5.555499980190018e33, double = 5.5555e33)

mark_not_computed <- function(datatype, value) {
    sentinel <- not_computed[datatype_names[datatype + 1L]]
    if (!is.na(sentinel)) value[!is.na(value) & value == sentinel] <- NA
    value
}

# The value converted for the variable, or the element its subscripts select.
# Real variables take finite numbers only, unless allow_nonfinite.
convert_value <- function(ref, value, allow_nonfinite = FALSE) {
    what <- ref$label
    if (ref$datatype > 6L || (ref$datatype == 6L && ref$elementLength == 0L)) {
        abort(sprintf("'%s' cannot be set", what), "tarnsim_value_error", variable = ref$name)
    }
    if (is.factor(value)) value <- as.character(value)
    whole <- is.null(ref$subscripts) && length(ref$dims) > 0L
    count <- if (whole) prod(ref$dims) else 1
    per_element <- if (ref$datatype == 2L) 8L else 1L
    if (length(value) != count * per_element || (whole && !is.null(dim(value)) &&
        !identical(as.integer(dim(value)), as.integer(c(if (per_element > 1L) 8L, ref$dims))))) {
        expected <- if (whole) {
            sprintf(paste("is a %s array; give %d values (first subscript fastest)",
                          "or subscripts for one element"), shape_text(ref$dims), count)
        } else {
            "takes one value"
        }
        abort(sprintf("'%s' %s, got %s", what, expected, describe(value)),
              "tarnsim_value_error", variable = ref$name)
    }
    converter <- switch(datatype_names[ref$datatype + 1L],
        short = integer_value(-32768, 32767, "a short integer"),
        long = integer_value(-2^31, .Machine$integer.max, "an integer"),
        float = real_value(float_max, "a single-precision number", allow_nonfinite),
        double = real_value(Inf, "a number", allow_nonfinite),
        bool = logical_value,
        string = string_value,
        raw8 = raw_value
    )
    converter(value, what, ref)
}

describe <- function(value) {
    if (length(value) == 1L && is.atomic(value)) {
        return(sprintf("%s %s", class(value)[1L], format(value)))
    }
    sprintf("%s of length %d", class(value)[1L], length(value))
}

value_error <- function(what, ref, expected, value) {
    abort(sprintf("'%s' takes %s, got %s", what, expected, describe(value)),
          "tarnsim_value_error", variable = ref$name)
}

no_na <- function(value, what, ref) {
    if (anyNA(value) && any(is.na(value) & !is.nan(value))) {
        abort(sprintf("'%s' cannot be set to NA", what), "tarnsim_value_error", variable = ref$name)
    }
}

integer_value <- function(low, high, expected) {
    function(value, what, ref) {
        if (!is.numeric(value)) value_error(what, ref, expected, value)
        no_na(value, what, ref)
        if (any(!is.finite(value) | value != round(value))) value_error(what, ref, expected, value)
        if (any(value < low | value > high)) {
            abort(sprintf("'%s' holds whole numbers from %.0f to %.0f, got %s",
                          what, low, high, describe(value)),
                  "tarnsim_value_error", variable = ref$name)
        }
        # R's integers hold no -2^31 (their NA); doubles carry it to a long.
        if (any(value == -2^31)) as.double(value) else as.integer(value)
    }
}

real_value <- function(limit, expected, allow_nonfinite) {
    function(value, what, ref) {
        if (!is.numeric(value)) value_error(what, ref, expected, value)
        no_na(value, what, ref)
        if (!allow_nonfinite && !all(is.finite(value))) {
            abort(sprintf("'%s' takes finite numbers unless allow_nonfinite = TRUE, got %s",
                          what, describe(value)), "tarnsim_value_error", variable = ref$name)
        }
        if (any(is.finite(value) & abs(value) > limit)) {
            abort(sprintf("'%s' takes %s; %s is too large", what, expected, describe(value)),
                  "tarnsim_value_error", variable = ref$name)
        }
        as.double(value)
    }
}

logical_value <- function(value, what, ref) {
    if (is.numeric(value) && !anyNA(value) && all(value == 0 | value == 1)) {
        return(value == 1)
    }
    if (!is.logical(value)) value_error(what, ref, "TRUE or FALSE", value)
    no_na(value, what, ref)
    as.vector(value)
}

string_value <- function(value, what, ref) {
    if (!is.character(value)) value_error(what, ref, "a string", value)
    no_na(value, what, ref)
    value <- enc2utf8(as.vector(value))
    room <- ref$elementLength - 1L
    long <- which(nchar(value, type = "bytes") > room)
    if (length(long)) {
        # The library would cut the text short without a word.
        abort(sprintf("'%s' holds at most %d bytes; \"%s\" has %d",
                      what, room, value[long[1L]], nchar(value[long[1L]], type = "bytes")),
              "tarnsim_value_error", variable = ref$name)
    }
    value
}

raw_value <- function(value, what, ref) {
    if (!is.raw(value)) value_error(what, ref, "raw bytes, 8 per element", value)
    as.vector(value)
}
