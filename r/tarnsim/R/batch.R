run_options <- c("until", "outputs", "every", "algorithm", "rtol", "atol", "doses")

tarnsim_run_many <- function(params, ..., cores = getOption("mc.cores", 2L), library = NULL) {
    if (!is.data.frame(params)) {
        abort("params must be a data frame with one row per run", "tarnsim_usage_error")
    }
    if (nrow(params) == 0L) abort("params has no rows", "tarnsim_usage_error")
    if (!is.numeric(cores) || length(cores) != 1L || !is.finite(cores) || cores < 1 ||
        cores != round(cores)) {
        abort(sprintf("cores must be a whole number from 1, got %s", describe(cores)),
              "tarnsim_usage_error")
    }
    options <- list(...)
    unknown <- setdiff(names(options), run_options)
    unnamed <- length(options) && (is.null(names(options)) || !all(nzchar(names(options))))
    if (unnamed || length(unknown)) {
        abort(sprintf("the run options are %s", paste(run_options, collapse = ", ")),
              "tarnsim_usage_error")
    }
    lib <- load_model_library(library)
    if (.Call(C_tarnsim_state, NULL)[["running"]]) {
        abort("a batch cannot start while a run is in progress", "tarnsim_usage_error")
    }
    ids <- batch_ids(params)
    runs <- batch_values(lib, params[setdiff(names(params), c("ID", "doses"))])
    check_run_options(lib, options)
    own_doses <- batch_doses(lib, params$doses)

    run_row <- function(row) {
        row_options <- options
        if (length(own_doses)) row_options$doses <- run_doses(options$doses, own_doses[[row]])
        tryCatch(
            list(result = run_one(lib, runs, row, row_options)),
            error = function(e) list(error = conditionMessage(e))
        )
    }
    # Every run happens in a child process, so the caller's models stay as
    # they were; with one core, one child takes the runs in turn.
    rows <- seq_len(nrow(params))
    results <- if (cores == 1 || length(rows) == 1L) {
        parallel::mccollect(parallel::mcparallel(lapply(rows, run_row)))[[1L]]
    } else {
        mclapply(rows, run_row, mc.cores = min(cores, length(rows)))
    }
    if (inherits(results, "try-error")) results <- rep(list(results), length(rows))
    if (length(results) != length(rows)) results <- vector("list", length(rows))
    combine_runs(ids, results)
}

batch_ids <- function(params) {
    if (!"ID" %in% names(params)) return(seq_len(nrow(params)))
    ids <- params$ID
    if (anyNA(ids) || anyDuplicated(ids)) {
        abort("the ID column must hold distinct values", "tarnsim_usage_error")
    }
    ids
}

# Every value of the batch, checked before the first run: a misspelt name or
# a value of the wrong type is a mistake in the batch, not a failed run.
batch_values <- function(lib, columns) {
    lapply(names(columns), function(name) {
        ref <- resolve(lib, name)
        column <- columns[[name]]
        values <- lapply(seq_len(nrow(columns)), function(row) {
            value <- if (is.list(column)) column[[row]] else column[row]
            tryCatch(convert_value(ref, value), tarnsim_error = function(e) {
                abort(sprintf("row %d: %s", row, conditionMessage(e)), "tarnsim_value_error",
                      variable = ref$name)
            })
        })
        list(ref = ref, values = values)
    })
}

# What the options can be checked for without a model; every's fit to cint
# is checked by each run, as a row may set cint.
check_run_options <- function(lib, options) {
    output_references(lib, options$outputs)
    if (!is.null(options$until)) finite_number(options$until, "until")
    if (!is.null(options$every)) finite_number(options$every, "every")
    if (!is.null(options$algorithm)) algorithm_code(options$algorithm)
    if (!is.null(options$doses)) dose_schedule(lib, options$doses)
    tolerance_settings(lib, options$rtol, "rtol")
    tolerance_settings(lib, options$atol, "atol")
    invisible()
}

# Each run's own doses, from a list column `doses` of data frames (NULL for
# none), checked before the first run.
batch_doses <- function(lib, column) {
    if (is.null(column)) return(list())
    if (!is.list(column)) {
        abort("the doses column must be a list of data frames, one per run (NULL for none)",
              "tarnsim_usage_error")
    }
    lapply(seq_along(column), function(row) {
        doses <- column[[row]]
        if (is.null(doses)) return(NULL)
        tryCatch(dose_schedule(lib, doses), tarnsim_error = function(e) {
            abort(sprintf("row %d: %s", row, conditionMessage(e)), class(e)[1L])
        })
        doses
    })
}

run_one <- function(lib, runs, row, options) {
    m <- tarnsim_model(lib$path)
    on.exit(.Call(C_tarnsim_destroy, m$pointer))
    for (run in runs) {
        .Call(C_tarnsim_set, m$pointer, run$ref$number, run$ref$subscripts, run$values[[row]])
    }
    do.call(tarnsim_run, c(list(m), options))
}

# One long data frame of the runs that succeeded, ID first; the others are
# listed in attr(, "failures") and in a warning.
combine_runs <- function(ids, results) {
    succeeded <- vapply(results, function(r) is.list(r) && is.data.frame(r$result), logical(1))
    messages <- vapply(results[!succeeded], failure_message, "")
    if (!any(succeeded)) {
        abort(sprintf("every run failed; the first (ID %s): %s", format(ids[1L]), messages[1L]),
              "tarnsim_run_error")
    }
    frames <- lapply(results[succeeded], function(r) r$result)
    columns <- names(frames[[1L]])
    combined <- lapply(stats::setNames(nm = columns), function(column) {
        unlist(lapply(frames, function(frame) frame[[column]]), use.names = FALSE)
    })
    result <- list2DF(c(list(ID = rep(ids[succeeded], vapply(frames, nrow, 0L))), combined))
    attr(result, "doses") <- combined_doses(ids[succeeded], frames)
    if (!all(succeeded)) {
        failures <- list2DF(list(ID = ids[!succeeded], message = messages))
        attr(result, "failures") <- failures
        shown <- utils::head(sprintf("ID %s: %s", format(failures$ID), failures$message), 5L)
        warning(sprintf("%d of %d runs failed (see attr(, \"failures\")):\n%s",
                        nrow(failures), length(ids), paste(shown, collapse = "\n")),
                call. = FALSE)
    }
    result
}

# The doses each run gave, ID first; NULL when no run had doses.
combined_doses <- function(ids, frames) {
    given <- lapply(seq_along(frames), function(k) {
        doses <- attr(frames[[k]], "doses")
        if (!is.null(doses)) cbind(ID = rep(ids[k], nrow(doses)), doses)
    })
    given <- given[!vapply(given, is.null, TRUE)]
    if (length(given)) do.call(rbind, given)
}

failure_message <- function(result) {
    if (is.list(result) && is.character(result$error)) return(result$error)
    if (inherits(result, "try-error")) return(trimws(as.character(result)))
    "the worker process ended without a result"
}
