tarnsim_sensitivity <- function(outputs, parameters, until = NULL, every = NULL, at = NULL,
                                base = list(), relative = TRUE, step = 1e-4,
                                algorithm = NULL, rtol = 1e-10, atol = 1e-12,
                                cores = getOption("mc.cores", 2L), library = NULL) {
    if (!length(outputs) || !length(parameters)) {
        abort("sensitivity needs at least one output and one parameter", "tarnsim_usage_error")
    }
    if (anyDuplicated(parameters)) abort("parameters are named twice", "tarnsim_usage_error")
    if (!is.numeric(step) || length(step) != 1L || !(step > 0)) {
        abort(sprintf("step must be positive, got %s", describe(step)), "tarnsim_usage_error")
    }
    check_cores(cores)
    lib <- load_model_library(library)
    base <- base_set(lib, base, parameters)
    steps <- vapply(parameters, function(name) {
        value <- base[[name]]
        if (relative && value != 0) step * abs(value) else step
    }, 0)
    sets <- c(list(base), unlist(lapply(parameters, function(name) {
        lapply(c(-1, 1), function(sign) {
            moved <- base
            moved[[name]] <- base[[name]] + sign * steps[[name]]
            moved
        })
    }), recursive = FALSE))
    options <- list(until = until, outputs = outputs, every = every, algorithm = algorithm,
                    rtol = rtol, atol = atol)
    results <- run_sets(lib, sets, options[!vapply(options, is.null, TRUE)], cores)
    if (any(vapply(results, is.null, TRUE))) {
        abort("a run of the differences failed", "tarnsim_run_error")
    }
    centre <- results[[1L]]
    rows <- if (is.null(at)) seq_len(nrow(centre)) else rows_at(centre$time, at)
    frames <- list()
    for (k in seq_along(parameters)) {
        name <- parameters[[k]]
        low <- results[[2L * k]]
        high <- results[[2L * k + 1L]]
        for (output in outputs) {
            y <- centre[[output]][rows]
            derivative <- (high[[output]][rows] - low[[output]][rows]) / (2 * steps[[name]])
            normalised <- ifelse(y != 0, derivative * base[[name]] / y, NA_real_)
            frames[[length(frames) + 1L]] <- data.frame(
                time = centre$time[rows], output = output, parameter = name,
                value = derivative, normalised = normalised)
        }
    }
    do.call(rbind, frames)
}
