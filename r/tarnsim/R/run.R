# Integration algorithms by name, with the codes ialg takes.
algorithms <- c(
    adams = 1L, gear = 2L, euler = 3L, rk2 = 4L, rk4 = 5L, rkf2 = 8L, rkf5 = 9L,
    rosenbrock = 12L, ab2 = 13L, odepack = 14L, cvode = 15L
)

# What a run records when no outputs are named: blood and liver
# concentrations, amount metabolised and the mass balance.
default_outputs <- c("cvb", "cl", "amet", "massbal")

tarnsim_run <- function(m, until = NULL, outputs = NULL, every = NULL, algorithm = NULL,
                        rtol = NULL, atol = NULL) {
    state <- open_model(m)
    if (state[["running"]]) {
        abort(paste("another run is in progress in this process (one run at a time;",
                    "tarnsim_run_many() spreads runs over processes)"), "tarnsim_usage_error")
    }
    if (!state[["latest"]]) {
        abort(paste("the library runs only the model created last, and that is not this one;",
                    "create a new one with tarnsim_model()"), "tarnsim_usage_error")
    }
    lib <- m$library
    if (is.na(lib$time)) abort("the model has no independent variable", "tarnsim_usage_error")
    refs <- output_references(lib, outputs)
    settings <- list()
    if (!is.null(until)) {
        if (is.na(lib$tstop)) abort("the model has no end time 'tstop'", "tarnsim_usage_error")
        settings$tstop <- finite_number(until, "until")
    }
    if (!is.null(algorithm)) settings$ialg <- algorithm_code(algorithm)
    if (!is.null(every)) every <- check_every(m, every)
    tolerances <- c(tolerance_settings(lib, rtol, "rtol"), tolerance_settings(lib, atol, "atol"))

    # Everything is checked; now the model changes.
    tarnsim_set(m, settings)
    for (t in tolerances) {
        .Call(C_tarnsim_set_tolerance, m$pointer, t$number, t$relative, t$value)
    }
    raw <- .Call(C_tarnsim_run, m$pointer,
                 vapply(refs, function(ref) ref$number, 0L),
                 lapply(refs, function(ref) as.integer(ref$subscripts)),
                 lib$time, if (is.null(every)) 0 else every)
    # An error R raised during the run (a time limit, an interrupt handler's
    # own error) is raised as it came; Ctrl-C as an interrupt.
    if (inherits(raw$condition, "error")) stop(raw$condition)
    if (raw$interrupted) raise_interrupt()
    columns <- raw$values
    names(columns) <- vapply(refs, function(ref) ref$label, "")
    result <- list2DF(c(list(time = raw$time), columns))
    attr(result, "messages") <- raw$messages
    check_outcome(m, result, raw)
    warnings <- grep("^\\s*warning", raw$messages, ignore.case = TRUE, value = TRUE)
    if (length(warnings)) warning(paste(trimws(unique(warnings)), collapse = "\n"), call. = FALSE)
    result
}

output_references <- function(lib, outputs) {
    if (is.null(outputs)) {
        outputs <- if (all(default_outputs %in% lib$keys)) {
            default_outputs
        } else {
            symbols <- lib$symbols
            symbols$name[symbols$kind == kind_code("state") & lengths(symbols$dims) == 0L]
        }
    }
    if (!is.character(outputs) || anyNA(outputs)) {
        abort("outputs must be variable names, such as c(\"cvb\", \"drp(2)\")",
              "tarnsim_usage_error")
    }
    lapply(outputs, function(text) {
        ref <- resolve(lib, text)
        if (length(ref$dims) && is.null(ref$subscripts)) {
            abort(sprintf("'%s' is an array; give subscripts, e.g. %s(1)", ref$name, ref$name),
                  "tarnsim_subscript_error", variable = ref$name)
        }
        if (!ref$datatype %in% c(0L, 1L, 3L, 4L, 5L)) {
            abort(sprintf("'%s' is of datatype %s and cannot be an output",
                          ref$label, datatype_names[ref$datatype + 1L]),
                  "tarnsim_value_error", variable = ref$name)
        }
        ref
    })
}

finite_number <- function(value, what) {
    if (!is.numeric(value) || length(value) != 1L || !is.finite(value)) {
        abort(sprintf("%s must be a finite number, got %s", what, describe(value)),
              "tarnsim_usage_error")
    }
    as.double(value)
}

algorithm_code <- function(algorithm) {
    code <- if (is.character(algorithm) && length(algorithm) == 1L) {
        algorithms[tolower(algorithm)]
    } else if (is.numeric(algorithm) && length(algorithm) == 1L && algorithm %in% algorithms) {
        as.integer(algorithm)
    } else {
        NA
    }
    if (is.na(code)) {
        known <- paste(sprintf("%s (%d)", names(algorithms), algorithms), collapse = ", ")
        abort(sprintf("unknown algorithm %s; known: %s", describe(algorithm), known),
              "tarnsim_usage_error")
    }
    unname(code)
}

is_multiple <- function(t, step) {
    ratio <- t / step
    abs(ratio - round(ratio)) <= 1e-9 * max(1, abs(ratio))
}

check_every <- function(m, every) {
    every <- finite_number(every, "every")
    cint <- NA_real_
    if (!is.na(m$library$cint)) cint <- .Call(C_tarnsim_get, m$pointer, m$library$cint, NULL)
    if (!isTRUE(cint > 0) || every < cint * (1 - 1e-9) || !is_multiple(every, cint)) {
        abort(sprintf("every (%g) must be a multiple of the communication interval cint (%g)",
                      every, cint), "tarnsim_usage_error")
    }
    every
}

# One tolerance for every state, or a named vector of them per state.
tolerance_settings <- function(lib, tolerance, what) {
    if (is.null(tolerance)) return(list())
    if (!is.numeric(tolerance) || length(tolerance) == 0L ||
        any(!is.finite(tolerance) | tolerance <= 0)) {
        abort(sprintf("%s must be positive numbers", what), "tarnsim_usage_error")
    }
    state <- kind_code("state")
    numbers <- if (is.null(names(tolerance))) {
        if (length(tolerance) != 1L) {
            abort(sprintf("%s is one number, or one per state named by the state", what),
                  "tarnsim_usage_error")
        }
        which(lib$symbols$kind == state)
    } else {
        vapply(names(tolerance), function(name) {
            number <- symbol_number(lib, name)
            if (lib$symbols$kind[number] != state) {
                abort(sprintf("'%s' is not a state; %s applies to states", name, what),
                      "tarnsim_usage_error", variable = name)
            }
            number
        }, 0L)
    }
    Map(function(number, value) list(number = number, relative = what == "rtol", value = value),
        numbers, rep_len(as.double(tolerance), length(numbers)))
}

# A run that failed is an error carrying the library's messages; its rows so
# far travel with it as `partial`, never as a result.
check_outcome <- function(m, result, raw) {
    lib <- m$library
    t <- .Call(C_tarnsim_get, m$pointer, lib$time, NULL)
    fail <- function(summary) {
        abort(paste0(summary, run_detail(raw)), "tarnsim_run_error",
              messages = raw$messages, time = t, partial = result)
    }
    if (raw$failed) fail(sprintf("the run failed at t = %g", t))
    if (!is.na(lib$tstop)) {
        tstop <- .Call(C_tarnsim_get, m$pointer, lib$tstop, NULL)
        if (t < tstop) {
            fail(sprintf("the run stopped at t = %g, before its end time tstop = %g", t, tstop))
        }
    }
    for (label in names(result)[-1L]) {
        bad <- which(!is.finite(result[[label]]))
        if (length(bad)) {
            fail(sprintf("'%s' is %s at t = %g", label, format(result[[label]][bad[1L]]),
                         result$time[bad[1L]]))
        }
    }
}

# The library's messages about the run: those before its end-of-run summary,
# repeats folded, at most ten lines.
run_detail <- function(raw) {
    keep <- if (raw$failed) raw$messages else raw$messages[seq_len(raw$messagesBeforeEnd)]
    lines <- trimws(unlist(strsplit(keep, "\n", fixed = TRUE)))
    lines <- lines[nzchar(lines)]
    if (length(lines) == 0L) return("")
    runs <- rle(lines)
    lines <- ifelse(runs$lengths > 1L,
                    sprintf("%s (%d times)", runs$values, runs$lengths), runs$values)
    if (length(lines) > 10L) {
        more <- sprintf("... %d more; see the error's messages", length(lines) - 10L)
        lines <- c(lines[1:10], more)
    }
    paste0(":\n  ", paste(lines, collapse = "\n  "))
}
