# Integration algorithms by name, with the codes ialg takes.
algorithms <- c(
    adams = 1L, gear = 2L, euler = 3L, rk2 = 4L, rk4 = 5L, rkf2 = 8L, rkf5 = 9L,
    rosenbrock = 12L, ab2 = 13L, odepack = 14L, cvode = 15L
)

# What a run records when no outputs are named: blood and liver
# concentrations, amount metabolised and the mass balance.
default_outputs <- c("cvb", "cl", "amet", "massbal")

tarnsim_run <- function(m, until = NULL, outputs = NULL, every = NULL, algorithm = NULL,
                        rtol = NULL, atol = NULL, doses = NULL) {
    plan <- prepare_run(m, until, outputs, every, algorithm, rtol, atol, doses)
    record_run(m, list(refs = plan$refs, every = plan$grid$every, kept = empty_rows(plan$refs)),
               plan$grid$interval, FALSE)
}

# Checks a run's arguments against the model, then sets what the run needs:
# nothing changes unless everything fits.
prepare_run <- function(m, until, outputs, every, algorithm, rtol, atol, doses) {
    check_can_run(m)
    lib <- m$library
    if (is.na(lib$time)) abort("the model has no independent variable", "tarnsim_usage_error")
    refs <- output_references(lib, outputs)
    settings <- list()
    if (!is.null(until)) {
        if (is.na(lib$tstop)) abort("the model has no end time 'tstop'", "tarnsim_usage_error")
        settings$tstop <- finite_number(until, "until")
    }
    if (!is.null(algorithm)) settings$ialg <- algorithm_code(algorithm)
    if (!is.null(every)) every <- positive_number(every, "every")
    tolerances <- c(tolerance_settings(lib, rtol, "rtol"), tolerance_settings(lib, atol, "atol"))
    controls <- control_values(m, settings)
    check_controls(controls)
    grid <- run_grid(every, controls, controls$start)
    schedule <- dose_schedule(lib, doses)

    # A run's doses are its own: the schedule of an earlier run is cleared.
    tarnsim_set(m, settings)
    .Call(C_tarnsim_schedule_doses, m$pointer, schedule)
    for (t in tolerances) {
        .Call(C_tarnsim_set_tolerance, m$pointer, t$number, t$relative, t$value)
    }
    list(refs = refs, grid = grid, controls = controls)
}

empty_rows <- function(refs) {
    list2DF(c(list(time = numeric(0)),
              stats::setNames(rep(list(numeric(0)), length(refs)),
                              vapply(refs, function(ref) ref$label, ""))))
}

# The outputs at exactly the given times, wherever they fall: the run stops at
# each in turn with the gap to it as its communication interval, so no grid of
# output points has to hold them all. One row per distinct time, in order.
run_at <- function(m, times, outputs = NULL, algorithm = NULL, rtol = NULL, atol = NULL,
                   doses = NULL) {
    if (!is.numeric(times) || !length(times) || !all(is.finite(times))) {
        abort("times must be finite numbers", "tarnsim_usage_error")
    }
    lib <- m$library
    if (is.na(lib$cint) || is.na(lib$tstop)) {
        abort("the model has no communication interval or end time to stop at",
              "tarnsim_usage_error")
    }
    times <- sort(unique(as.double(times)))
    plan <- prepare_run(m, NULL, outputs, NULL, algorithm, rtol, atol, doses)
    start <- if (is.null(plan$controls$start)) 0 else unname(plan$controls$start)
    if (times[1L] < start) {
        abort(sprintf("times must not be before the start time %s", number_text(start)),
              "tarnsim_value_error")
    }
    user <- unname(plan$controls$cint)
    stops <- times[times > start]
    if (!length(stops)) stops <- start + user
    now <- start
    rows <- vector("list", length(stops))
    for (k in seq_along(stops)) {
        .Call(C_tarnsim_set, m$pointer, lib$tstop, NULL, stops[k])
        run <- list(refs = plan$refs, every = 0, kept = empty_rows(plan$refs))
        result <- record_run(m, run, list(needed = stops[k] - now, user = user), k > 1L)
        if (k == 1L) first <- result[1L, , drop = FALSE]
        rows[[k]] <- result[nrow(result), , drop = FALSE]
        now <- stops[k]
    }
    result <- do.call(rbind, c(if (times[1L] == start) list(first), rows[stops %in% times]))
    result$time <- times
    rownames(result) <- NULL
    attr(result, "messages") <- NULL
    result
}

tarnsim_resume <- function(m, until = NULL) {
    check_can_run(m)
    lib <- m$library
    last <- lib$last_run
    if (is.null(last) || !identical(last$pointer, m$pointer)) {
        abort("there is no run to resume; call tarnsim_run() first", "tarnsim_usage_error")
    }
    now <- .Call(C_tarnsim_get, m$pointer, lib$time, NULL)
    controls <- control_values(m, list())
    if (!is.null(until)) {
        until <- finite_number(until, "until")
        if (!(until > now)) {
            abort(sprintf("until = %s: a run resumes to a finite time after the current one (%s)",
                          number_text(until), number_text(now)), "tarnsim_value_error")
        }
        controls$tstop <- until
    } else if (!is.null(controls$tstop) &&
               now >= controls$tstop - 1e-9 * max(abs(controls$tstop), 1)) {
        abort(sprintf("the run has reached its end time %s; give until = to run further",
                      number_text(controls$tstop)), "tarnsim_usage_error")
    }
    grid <- run_grid(if (last$every > 0) last$every else NULL, controls, now)
    if (!is.null(until)) tarnsim_set(m, tstop = until)
    last$every <- grid$every
    record_run(m, last, grid$interval, TRUE)
}

check_can_run <- function(m) {
    state <- open_model(m)
    if (state[["running"]]) {
        abort(paste("another run is in progress in this process (one run at a time;",
                    "tarnsim_run_many() spreads runs over processes)"), "tarnsim_usage_error")
    }
    if (!state[["latest"]]) {
        abort(paste("the library runs only the model created last, and that is not this one;",
                    "create a new one with tarnsim_model()"), "tarnsim_usage_error")
    }
}

# Runs (or continues) the model with the communication interval the grid
# needs, and puts the user's back. `run` holds the outputs, the grid and the
# rows a continuation goes on from.
record_run <- function(m, run, interval, resume) {
    lib <- m$library
    if (!is.null(interval)) {
        .Call(C_tarnsim_set, m$pointer, lib$cint, NULL, interval$needed)
        on.exit(.Call(C_tarnsim_set, m$pointer, lib$cint, NULL, interval$user))
    }
    refs <- run$refs
    raw <- .Call(C_tarnsim_run, m$pointer,
                 vapply(refs, function(ref) ref$number, 0L),
                 lapply(refs, function(ref) as.integer(ref$subscripts)),
                 lib$time, run$every, resume)
    columns <- raw$values
    names(columns) <- vapply(refs, function(ref) ref$label, "")
    rows <- list2DF(c(list(time = snap_times(m, raw$time, run$every)), columns))
    rows <- rows[rows$time > max(-Inf, run$kept$time), , drop = FALSE]
    result <- rbind(run$kept, rows)
    rownames(result) <- NULL
    attr(result, "messages") <- c(run$messages, raw$messages)
    attr(result, "doses") <- given_doses(lib, .Call(C_tarnsim_given_doses, m$pointer))
    lib$last_run <- list(pointer = m$pointer, refs = refs, every = run$every,
                         kept = continued_rows(result, run$every),
                         messages = attr(result, "messages"))
    # An error R raised during the run (a time limit, an interrupt handler's
    # own error) is raised as it came; Ctrl-C as an interrupt.
    if (inherits(raw$condition, "error")) stop(raw$condition)
    if (raw$interrupted) raise_interrupt(result)
    check_outcome(m, result, raw)
    warnings <- grep("^\\s*warning", raw$messages, ignore.case = TRUE, value = TRUE)
    if (length(warnings)) warning(paste(trimws(unique(warnings)), collapse = "\n"), call. = FALSE)
    result
}

# Times on the grid at its decimals (0.3, not 0.30000000000000004), and the
# end at the end time itself.
snap_times <- function(m, times, every) {
    if (every <= 0 || length(times) == 0L) return(times)
    scale <- 10^decimals(every)
    grid <- on_grid(times, every)
    times[grid] <- round(times[grid] * scale) / scale
    if (!is.na(m$library$tstop)) {
        end <- .Call(C_tarnsim_get, m$pointer, m$library$tstop, NULL)
        last <- length(times)
        if (abs(times[last] - end) <= grid_tolerance * max(1, abs(end))) times[last] <- end
    }
    times
}

# The rows a continuation goes on from: without a last row that only marked
# where the run stopped.
continued_rows <- function(result, every) {
    rows <- nrow(result)
    if (rows > 1L && every > 0 && !on_grid(result$time[rows], every)) rows <- rows - 1L
    result[seq_len(rows), , drop = FALSE]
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

positive_number <- function(value, what) {
    value <- finite_number(value, what)
    if (value <= 0) {
        abort(sprintf("%s must be a positive number, got %s", what, describe(value)),
              "tarnsim_value_error")
    }
    value
}

number_text <- function(x) format(x, digits = 15)

# The values a run starts from of the variables that control it: the run's
# settings, else the model's. NULL for those the model does not have.
control_values <- function(m, settings) {
    lib <- m$library
    symbols <- lib$symbols
    numbers <- c(cint = lib$cint, tstop = lib$tstop,
                 start = match(kind_code("initial time"), symbols$kind),
                 ialg = match(kind_code("ialg"), symbols$kind),
                 nstp = match(kind_code("nstp"), symbols$kind))
    controls <- lapply(names(numbers), function(key) {
        number <- numbers[[key]]
        if (is.na(number)) return(NULL)
        name <- symbols$name[number]
        value <- if (!is.null(settings[[name]])) settings[[name]] else
            .Call(C_tarnsim_get, m$pointer, number, NULL)
        structure(as.double(value), names = name)
    })
    names(controls) <- names(numbers)
    controls
}

# Refuses control values a run cannot use, before anything is changed.
check_controls <- function(controls) {
    refuse <- function(named, rule) {
        abort(sprintf("%s = %s: %s", names(named), number_text(unname(named)), rule),
              "tarnsim_value_error", variable = names(named))
    }
    cint <- controls$cint
    if (!is.null(cint) && !(cint > 0 && is.finite(cint))) {
        refuse(cint, "the communication interval must be positive and finite")
    }
    end <- controls$tstop
    if (!is.null(end) && !is.finite(end)) refuse(end, "the end time must be a finite number")
    start <- controls$start
    if (!is.null(end) && !is.null(start) && !(end > start)) {
        refuse(end, sprintf("the end time must be after the start time %s = %s",
                            names(start), number_text(unname(start))))
    }
    ialg <- controls$ialg
    nstp <- controls$nstp
    if (!is.null(ialg) && !is.null(nstp) && ialg %in% c(3, 4, 5, 13) && nstp < 1) {
        name <- names(algorithms)[match(ialg, algorithms)]
        refuse(nstp, sprintf(
            "the fixed-step method %s needs at least 1 step per communication interval", name
        ))
    }
}

# Which output points become rows (every: 0 for all of them), and the
# communication interval the run needs when the model's own has no points
# at the grid, the start or the end. Without every, rows come at the
# model's communication points.
run_grid <- function(every, controls, start) {
    cint <- unname(controls$cint)
    if (is.null(cint)) return(list(every = if (is.null(every)) 0 else every, interval = NULL))
    rows <- if (is.null(every)) cint else every
    end <- unname(controls$tstop)
    needed <- run_interval(cint, rows, if (is.null(start)) 0 else unname(start), end)
    list(every = if (is.null(every) && needed == cint) 0 else rows,
         interval = if (needed != cint) list(needed = needed, user = cint))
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
# far travel with it as `result` (and under its older name `partial`), never
# as a run's value.
check_outcome <- function(m, result, raw) {
    lib <- m$library
    t <- .Call(C_tarnsim_get, m$pointer, lib$time, NULL)
    fail <- function(summary) {
        abort(paste0(summary, run_detail(raw)), "tarnsim_run_error",
              messages = attr(result, "messages"), time = t, result = result,
              partial = result)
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
