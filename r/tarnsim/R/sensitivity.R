# Dose metrics whose sensitivities tarnsim_sensitivity(metrics = TRUE) gives,
# under the Python package's names.
sensitivity_metrics <- c("peak", "time_of_peak", "auc")

tarnsim_sensitivity <- function(outputs, parameters, until = NULL, every = NULL, at = NULL,
                                base = list(), relative = TRUE, step = 1e-4,
                                algorithm = NULL, rtol = 1e-10, atol = 1e-12, doses = NULL,
                                metrics = FALSE, cores = getOption("mc.cores", 2L),
                                library = NULL) {
    if (!length(outputs) || !length(parameters)) {
        abort("sensitivity needs at least one output and one parameter", "tarnsim_usage_error")
    }
    if (anyDuplicated(parameters)) abort("parameters are named twice", "tarnsim_usage_error")
    if (!is.numeric(step) || length(step) != 1L || !(step > 0)) {
        abort(sprintf("step must be positive, got %s", describe(step)), "tarnsim_usage_error")
    }
    if (!isTRUE(metrics) && !isFALSE(metrics)) {
        abort(sprintf("metrics must be TRUE or FALSE, got %s", describe(metrics)),
              "tarnsim_usage_error")
    }
    if (metrics && !is.null(at)) {
        abort("at chooses output points; metrics summarise the whole run", "tarnsim_usage_error")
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
                    rtol = rtol, atol = atol, doses = doses)
    if (!is.null(doses)) dose_schedule(lib, doses)
    results <- run_sets(lib, sets, options[!vapply(options, is.null, TRUE)], cores)
    if (any(vapply(results, is.null, TRUE))) {
        abort("a run of the differences failed", "tarnsim_run_error")
    }
    if (length(unique(vapply(results, nrow, 0L))) != 1L) {
        abort("the runs of the differences have different output points", "tarnsim_run_error")
    }
    # What is differenced: the outputs at the output points kept, or their metrics.
    measure <- if (metrics) {
        function(result, output) dose_metrics(result$time, result[[output]])
    } else {
        rows <- if (is.null(at)) seq_len(nrow(results[[1L]])) else rows_at(results[[1L]]$time, at)
        function(result, output) result[[output]][rows]
    }
    where <- if (metrics) sensitivity_metrics else results[[1L]]$time[rows]
    frames <- list()
    for (k in seq_along(parameters)) {
        name <- parameters[[k]]
        for (output in outputs) {
            y <- measure(results[[1L]], output)
            derivative <- (measure(results[[2L * k + 1L]], output) -
                           measure(results[[2L * k]], output)) / (2 * steps[[name]])
            normalised <- ifelse(y != 0, derivative * base[[name]] / y, NA_real_)
            frame <- data.frame(where = where, output = output, parameter = name,
                                value = derivative, normalised = normalised)
            names(frame)[1L] <- if (metrics) "metric" else "time"
            frames[[length(frames) + 1L]] <- frame
        }
    }
    do.call(rbind, frames)
}

# Peak, time of peak and area under the curve of one output. The peak and its
# time are the vertex of the parabola through the highest output point and
# its neighbours, so that they move smoothly with the parameters; the area is
# the trapezoid rule's over the output points to the end of the run.
dose_metrics <- function(time, y) {
    k <- which.max(y)
    peak <- c(time[k], y[k])
    if (k > 1L && k < length(y)) {
        x0 <- time[k - 1L] - time[k]
        x2 <- time[k + 1L] - time[k]
        slope <- (y[k] - y[k - 1L]) / -x0
        a <- ((y[k + 1L] - y[k]) / x2 - slope) / (x2 - x0)
        b <- slope - a * x0
        if (a < 0) peak <- c(time[k] - b / (2 * a), y[k] - b * b / (4 * a))
    }
    auc <- sum((y[-1L] + y[-length(y)]) * diff(time)) / 2
    c(peak[2L], peak[1L], auc)
}

# A heat map of one output's normalised coefficients (parameters down, times
# or metrics across), or their lines over time.
tarnsim_plot_sensitivity <- function(s, output = NULL, style = c("heatmap", "lines"), ...) {
    style <- match.arg(style)
    across <- if ("time" %in% names(s)) "time" else "metric"
    if (is.null(output)) output <- s$output[1L]
    s <- s[s$output == output, , drop = FALSE]
    if (!nrow(s)) abort(sprintf("no sensitivities of output '%s'", output), "tarnsim_usage_error")
    columns <- unique(s[[across]])
    parameters <- unique(s$parameter)
    table <- matrix(NA_real_, length(columns), length(parameters),
                    dimnames = list(columns, parameters))
    table[cbind(match(s[[across]], columns), match(s$parameter, parameters))] <- s$normalised
    title <- sprintf("normalised sensitivity of %s", output)
    if (style == "lines") {
        if (across != "time") abort("lines need sensitivities over time", "tarnsim_usage_error")
        graphics::matplot(columns, table, type = "l", lty = 1, col = seq_along(parameters),
                          xlab = "time", ylab = "normalised sensitivity", main = title, ...)
        graphics::legend("topright", legend = parameters, lty = 1, col = seq_along(parameters),
                         bty = "n")
        return(invisible(table))
    }
    limit <- max(abs(table), na.rm = TRUE)
    if (!is.finite(limit) || limit == 0) limit <- 1
    colours <- grDevices::hcl.colors(101, "Blue-Red 3")
    graphics::image(seq_along(columns), seq_along(parameters), table, col = colours,
                    zlim = c(-limit, limit), axes = FALSE, xlab = across, ylab = "",
                    main = title, ...)
    ticks <- unique(round(seq(1, length(columns), length.out = min(length(columns), 8L))))
    graphics::axis(1L, at = ticks, labels = columns[ticks])
    graphics::axis(2L, at = seq_along(parameters), labels = parameters, las = 1L)
    graphics::box()
    invisible(table)
}
