# Host-side dose schedules: a data frame in the event-record convention of
# pharmacokinetics, one row per dose record. At `time`, `amt` goes into the
# state `cmt` at once (rate 0) or at `rate` per time unit until it has all
# been given; `addl` more doses follow, `ii` apart.
dose_columns <- c("time", "amt", "cmt", "rate", "ii", "addl")
dose_numbers <- c("time", "amt", "rate", "ii", "addl")
# The library refuses more repeats than this in one record.
most_repeats <- 100000

# The doses with rate, ii and addl filled in (0 where left out), checked as
# the library would check them but before anything runs, so that a mistake
# in a schedule is reported with its row.
dose_frame <- function(doses) {
    if (!is.data.frame(doses)) {
        abort(paste("doses must be a data frame with columns time, amt, cmt and",
                    "optionally rate, ii, addl"), "tarnsim_usage_error")
    }
    wrong <- names(doses)[!names(doses) %in% dose_columns | duplicated(names(doses))]
    if (length(wrong)) {
        abort(sprintf("dose column '%s' is unknown or repeated; the columns are %s", wrong[1L],
                      paste(dose_columns, collapse = ", ")), "tarnsim_usage_error")
    }
    missing <- setdiff(c("time", "amt", "cmt"), names(doses))
    if (length(missing)) {
        abort(sprintf("doses: the column %s is missing", paste(missing, collapse = ", ")),
              "tarnsim_usage_error")
    }
    for (column in setdiff(dose_numbers, names(doses))) doses[[column]] <- rep(0, nrow(doses))
    for (column in dose_numbers) {
        if (!is.numeric(doses[[column]])) {
            abort(sprintf("doses: %s must be numbers, got %s", column, describe(doses[[column]])),
                  "tarnsim_value_error")
        }
        doses[[column]] <- as.double(doses[[column]])
    }
    if (!is.character(doses$cmt) && !is.factor(doses$cmt)) {
        abort("doses: cmt must name states, such as \"stom\"", "tarnsim_value_error")
    }
    doses$cmt <- as.character(doses$cmt)
    for (row in seq_len(nrow(doses))) check_dose(doses[row, , drop = FALSE], row)
    rownames(doses) <- NULL
    doses[dose_columns]
}

check_dose <- function(dose, row) {
    refuse <- function(reason, column) {
        abort(sprintf("doses row %d: %s, got %s = %s", row, reason, column,
                      number_text(dose[[column]])), "tarnsim_value_error")
    }
    for (column in dose_numbers) {
        if (!is.finite(dose[[column]])) {
            refuse("a time, amount, rate or interval is not a finite number", column)
        }
    }
    if (dose$amt < 0) refuse("the amount is negative", "amt")
    if (dose$rate < 0) refuse("the rate is negative", "rate")
    if (dose$addl < 0 || dose$addl != round(dose$addl)) {
        refuse("addl must be a whole number not below 0", "addl")
    }
    if (dose$addl > most_repeats) {
        refuse(sprintf("more than %d additional doses", most_repeats), "addl")
    }
    if (dose$addl > 0 && dose$ii <= 0) refuse("repeats need an interval greater than 0", "ii")
    if (is.na(dose$cmt)) {
        abort(sprintf("doses row %d: cmt is missing", row), "tarnsim_value_error")
    }
}

# A run without doses: the schedule to clear to, built without the checks a
# data frame needs, which would cost a short run a noticeable share of its time.
no_doses <- list(cmt = integer(0), element = integer(0), time = numeric(0), amt = numeric(0),
                 rate = numeric(0), ii = numeric(0), addl = numeric(0))

# The schedule as the native side takes it: states by number and element.
dose_schedule <- function(lib, doses) {
    if (is.null(doses)) return(no_doses)
    doses <- dose_frame(doses)
    places <- lapply(seq_len(nrow(doses)), function(row) dose_place(lib, doses$cmt[row], row))
    list(cmt = vapply(places, function(p) p$number, 0L),
         element = vapply(places, function(p) p$element, 0L),
         time = doses$time, amt = doses$amt, rate = doses$rate, ii = doses$ii,
         addl = doses$addl)
}

# The state a dose goes into, and its element from 0 (first subscript fastest).
dose_place <- function(lib, text, row) {
    ref <- resolve(lib, text)
    if (lib$symbols$kind[ref$number] != kind_code("state")) {
        abort(sprintf("doses row %d: %s is not an ODE state", row, ref$name),
              "tarnsim_value_error", variable = ref$name)
    }
    if (length(ref$dims) && is.null(ref$subscripts)) {
        abort(sprintf("doses row %d: '%s' is an array; give subscripts, e.g. %s(1)", row,
                      ref$name, ref$name), "tarnsim_subscript_error", variable = ref$name)
    }
    strides <- cumprod(c(1, ref$dims))[seq_along(ref$dims)]
    list(number = ref$number,
         element = as.integer(sum((ref$subscripts - 1L) * strides)))
}

# Doses of a batch's run: the shared ones, then the run's own.
run_doses <- function(shared, own) {
    if (is.null(own)) return(shared)
    if (is.null(shared)) return(own)
    rbind(dose_frame(shared), dose_frame(own))
}

# What the run gave, as a data frame; NULL when it had no doses scheduled.
given_doses <- function(lib, given) {
    if (is.null(given)) return(NULL)
    labels <- vapply(seq_along(given$cmt), function(k) {
        element_label(lib, given$cmt[k], given$element[k])
    }, "")
    data.frame(time = given$time, cmt = labels, amt = given$amt, rate = given$rate)
}

element_label <- function(lib, number, element) {
    name <- lib$symbols$name[number]
    dims <- lib$symbols$dims[[number]]
    if (!length(dims)) return(name)
    subscripts <- integer(length(dims))
    for (d in seq_along(dims)) {
        subscripts[d] <- element %% dims[d] + 1L
        element <- element %/% dims[d]
    }
    sprintf("%s(%s)", name, paste(subscripts, collapse = ","))
}
