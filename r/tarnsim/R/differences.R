# Runs of parameter sets for central differences, shared by sensitivities and
# fits. Their default tolerances, tightened to 1e-10 (relative) and 1e-12
# (absolute), keep the integration error of each run near 1e-10, so that with
# the default relative step of 1e-4 the difference's noise (about rtol/step)
# and truncation error (about step^2) both stay near 1e-6 of the derivative.

# Each set (a named list of values) run on a new model in a child process;
# a run that fails gives NULL.
run_sets <- function(lib, sets, options, cores) {
    run <- function(k) {
        tryCatch(suppressWarnings({
            m <- tarnsim_model(lib$path)
            on.exit(.Call(C_tarnsim_destroy, m$pointer))
            tarnsim_set(m, sets[[k]])
            do.call(tarnsim_run, c(list(m), options))
        }), error = function(e) NULL)
    }
    indices <- seq_along(sets)
    results <- if (cores == 1 || length(indices) == 1L) {
        parallel::mccollect(parallel::mcparallel(lapply(indices, run)))[[1L]]
    } else {
        mclapply(indices, run, mc.cores = min(cores, length(indices)))
    }
    if (!is.list(results) || length(results) != length(sets)) {
        abort("the worker processes ended without results", "tarnsim_run_error")
    }
    lapply(results, function(r) if (is.data.frame(r)) r else NULL)
}

# The base set: the values given, and the model's own for the named
# parameters they leave out.
base_set <- function(lib, base, names) {
    base <- as.list(base)
    missing <- setdiff(names, names(base))
    if (length(missing)) {
        m <- tarnsim_model(lib$path)
        on.exit(.Call(C_tarnsim_destroy, m$pointer))
        for (name in missing) base[[name]] <- as.numeric(tarnsim_get(m, name))
    }
    for (name in names) {
        value <- base[[name]]
        if (!is.numeric(value) || length(value) != 1L || !is.finite(value)) {
            abort(sprintf("parameter %s needs a finite base value, got %s", name,
                          describe(value)), "tarnsim_usage_error")
        }
    }
    base
}

check_cores <- function(cores) {
    if (!is.numeric(cores) || length(cores) != 1L || !is.finite(cores) || cores < 1 ||
        cores != round(cores)) {
        abort(sprintf("cores must be a whole number from 1, got %s", describe(cores)),
              "tarnsim_usage_error")
    }
}

# Rows of a run's output at the given times (each must be an output point).
rows_at <- function(time, at) {
    vapply(at, function(t) {
        match <- which(abs(time - t) <= 1e-9 * max(1, abs(t)))
        if (!length(match)) {
            abort(sprintf("no output point at time %s; choose every so that it is one",
                          format(t)), "tarnsim_usage_error")
        }
        match[length(match)]
    }, 0L)
}
