# A run that fails gives each of its data points this residual: far worse than
# any fit, yet finite, so the optimiser steps back instead of stopping.
failed_residual <- 1e4
# Singular values of the column-scaled Jacobian below this fraction of the
# largest leave their directions undetermined by the data.
singular_fraction <- 1e-8

tarnsim_fit <- function(data, parameters, experiments = NULL, base = list(), log = TRUE,
                        weights = NULL, error = c("additive", "proportional", "log"),
                        until = NULL, every = NULL, step = 1e-4, algorithm = NULL,
                        rtol = 1e-10, atol = 1e-12, doses = NULL,
                        cores = getOption("mc.cores", 2L), library = NULL) {
    error <- match.arg(error)
    check_cores(cores)
    lib <- load_model_library(library)
    points <- long_data(data)
    if (error == "log" && any(points$value <= 0)) {
        abort("the log error model needs positive data", "tarnsim_usage_error")
    }
    sqrt_weights <- sqrt(data_weights(weights, points))
    scale <- parameter_scale(parameters, log)
    settings <- experiment_settings(points, experiments, base)
    if (is.null(every)) every <- common_step(points$time)
    if (is.null(until)) until <- max(points$time)
    options <- list(until = until, outputs = unique(points$output), every = every,
                    algorithm = algorithm, rtol = rtol, atol = atol, doses = doses)
    options <- options[!vapply(options, is.null, TRUE)]
    if (!is.null(doses)) dose_schedule(lib, doses)
    values <- function(x) {
        stats::setNames(as.list(if (log) exp(x) else x), names(parameters))
    }
    runs <- 0L
    evaluate <- function(xs) {
        sets <- unlist(lapply(xs, function(x) {
            lapply(settings, function(s) utils::modifyList(s, values(x)))
        }), recursive = FALSE)
        results <- run_sets(lib, sets, options, cores)
        runs <<- runs + length(sets)
        per_point <- length(settings)
        lapply(seq_along(xs), function(k) {
            predicted <- predictions(points, settings, results[(k - 1L) * per_point +
                                                                  seq_len(per_point)])
            residuals_of(predicted, points$value, error, sqrt_weights)
        })
    }
    cache <- new.env()
    residual_at <- function(x) {
        if (!identical(cache$x, x)) {
            cache$x <- x
            cache$r <- evaluate(list(x))[[1L]]
        }
        cache$r
    }
    jacobian_at <- function(x) {
        if (!identical(cache$jx, x)) {
            h <- if (log) rep(step, length(x)) else step * pmax(abs(x), 1e-12)
            moved <- unlist(lapply(seq_along(x), function(k) {
                lapply(c(-1, 1), function(sign) {
                    y <- x
                    y[k] <- y[k] + sign * h[k]
                    y
                })
            }), recursive = FALSE)
            r <- evaluate(moved)
            cache$jx <- x
            cache$j <- vapply(seq_along(x), function(k) {
                (r[[2L * k]] - r[[2L * k - 1L]]) / (2 * h[k])
            }, numeric(nrow(points)))
            dim(cache$j) <- c(nrow(points), length(x))
        }
        cache$j
    }
    # The PORT routines (those of nls's "port" algorithm) with the Gauss-Newton
    # Hessian: a bounded least-squares step from the parallel Jacobian.
    solution <- stats::nlminb(
        scale$start,
        objective = function(x) sum(residual_at(x)^2),
        gradient = function(x) 2 * drop(crossprod(jacobian_at(x), residual_at(x))),
        hessian = function(x) 2 * crossprod(jacobian_at(x)),
        lower = scale$lower, upper = scale$upper,
        control = list(eval.max = 400L, iter.max = 200L, rel.tol = 1e-14, x.tol = 1e-12)
    )
    x <- solution$par
    r <- residual_at(x)
    j <- jacobian_at(x)
    estimates <- unlist(values(x))
    identifiable <- identifiable_columns(j)
    covariance <- fit_covariance(j, r, identifiable)
    factor <- if (log) estimates else rep(1, length(x))
    covariance <- covariance * outer(factor, factor)
    dimnames(covariance) <- list(names(estimates), names(estimates))
    names(identifiable) <- names(estimates)
    points$fitted <- predictions(points, settings,
                                 run_sets(lib, lapply(settings, function(s) {
                                     utils::modifyList(s, values(x))
                                 }), options, cores))
    points$residual <- r
    structure(list(
        estimates = estimates, vcov = covariance, identifiable = identifiable,
        data = points, objective = sum(r^2), runs = runs + length(settings),
        convergence = solution$convergence, message = solution$message,
        settings = settings, options = options, library = lib, cores = cores
    ), class = "tarnsim_fit")
}

# The data as rows of experiment, time, output and value.
long_data <- function(data) {
    if (!is.data.frame(data) || !"time" %in% names(data)) {
        abort("data must be a data frame with a time column", "tarnsim_usage_error")
    }
    if (!"experiment" %in% names(data)) data$experiment <- 0
    if (!"output" %in% names(data)) {
        measured <- setdiff(names(data), c("time", "experiment", "weight"))
        data <- do.call(rbind, lapply(measured, function(output) {
            data.frame(experiment = data$experiment, time = data$time, output = output,
                       value = data[[output]])
        }))
        data <- data[!is.na(data$value), ]
    } else if (!"value" %in% names(data)) {
        abort("data with an output column needs a value column", "tarnsim_usage_error")
    }
    if (!nrow(data)) abort("data has no points", "tarnsim_usage_error")
    data$time <- as.numeric(data$time)
    data$value <- as.numeric(data$value)
    data$output <- as.character(data$output)
    rownames(data) <- NULL
    data
}

data_weights <- function(weights, points) {
    if (is.null(weights)) return(rep(1, nrow(points)))
    if (is.character(weights)) {
        if (!weights %in% names(points)) {
            abort(sprintf("weights names no column of the data: %s", weights),
                  "tarnsim_usage_error")
        }
        weights <- points[[weights]]
    }
    if (!is.numeric(weights) || length(weights) != nrow(points) ||
        !all(is.finite(weights) & weights >= 0)) {
        abort("weights must be one finite, non-negative number per data point",
              "tarnsim_usage_error")
    }
    weights
}

# Start and bounds on the scale of the estimation.
parameter_scale <- function(parameters, log) {
    if (!is.list(parameters) || !length(parameters) || is.null(names(parameters))) {
        abort("parameters must be a named list of initial values or c(low, initial, high)",
              "tarnsim_usage_error")
    }
    rows <- lapply(names(parameters), function(name) {
        given <- parameters[[name]]
        if (!is.numeric(given) || !length(given) %in% c(1L, 3L)) {
            abort(sprintf("parameter %s: give an initial value or c(low, initial, high)", name),
                  "tarnsim_usage_error")
        }
        bounds <- if (length(given) == 3L) given else c(if (log) 0 else -Inf, given, Inf)
        if (log && (bounds[2L] <= 0 || bounds[1L] < 0)) {
            abort(sprintf("parameter %s: a log scale needs positive values", name),
                  "tarnsim_usage_error")
        }
        if (!is.finite(bounds[2L]) || bounds[1L] > bounds[2L] || bounds[2L] > bounds[3L]) {
            abort(sprintf("parameter %s: need low <= initial <= high", name),
                  "tarnsim_usage_error")
        }
        if (log) base::log(bounds) else bounds
    })
    list(lower = vapply(rows, `[`, 0, 1L), start = vapply(rows, `[`, 0, 2L),
         upper = vapply(rows, `[`, 0, 3L))
}

# Each experiment's settings: base, then its row of experiments.
experiment_settings <- function(points, experiments, base) {
    named <- unique(points$experiment)
    rows <- list()
    if (!is.null(experiments)) {
        for (k in seq_len(nrow(experiments))) {
            row <- as.list(experiments[k, setdiff(names(experiments), "experiment"), drop = FALSE])
            rows[[as.character(experiments$experiment[k])]] <- row
        }
        missing <- setdiff(as.character(named), names(rows))
        if (length(missing)) {
            abort(sprintf("experiments has no row for %s", paste(missing, collapse = ", ")),
                  "tarnsim_usage_error")
        }
    }
    settings <- lapply(as.character(named), function(e) {
        utils::modifyList(as.list(base), if (is.null(rows[[e]])) list() else rows[[e]])
    })
    names(settings) <- as.character(named)
    settings
}

# The largest step the data times are whole multiples of.
common_step <- function(times) {
    positive <- sort(unique(times[times > 0]))
    if (!length(positive)) abort("data needs a time after 0", "tarnsim_usage_error")
    Reduce(function(a, b) {
        while (b > 1e-9 * a) {
            rest <- a %% b
            a <- b
            b <- if (abs(rest - b) < 1e-9 * b) 0 else rest
        }
        a
    }, positive[-1L], positive[1L])
}

# The model at the data points; NA where a run failed.
predictions <- function(points, settings, results) {
    predicted <- rep(NA_real_, nrow(points))
    for (k in seq_along(settings)) {
        result <- results[[k]]
        if (is.null(result)) next
        rows <- which(as.character(points$experiment) == names(settings)[k])
        for (row in rows) {
            match <- rows_at(result$time, points$time[row])
            predicted[row] <- result[[points$output[row]]][match]
        }
    }
    predicted
}

residuals_of <- function(predicted, observed, error, sqrt_weights) {
    r <- switch(error,
        additive = predicted - observed,
        proportional = (predicted - observed) / abs(observed),
        log = suppressWarnings(log(predicted) - log(observed)))
    r <- r * sqrt_weights
    ifelse(is.finite(r), r, failed_residual)
}

# Whether each parameter is determined: it takes no part in a direction whose
# singular value is below singular_fraction of the largest.
identifiable_columns <- function(j) {
    norms <- sqrt(colSums(j^2))
    result <- norms > 0
    if (!any(result)) return(result)
    scaled <- sweep(j[, result, drop = FALSE], 2L, norms[result], "/")
    s <- svd(scaled, nu = 0L, nv = ncol(scaled))
    values <- c(s$d, rep(0, ncol(scaled) - length(s$d)))
    weak <- values < singular_fraction * values[1L]
    involved <- if (any(weak)) {
        apply(abs(s$v[, weak, drop = FALSE]) > 0.1, 1L, any)
    } else {
        rep(FALSE, ncol(scaled))
    }
    result[result] <- !involved
    result
}

fit_covariance <- function(j, r, identifiable) {
    n <- ncol(j)
    covariance <- matrix(NA_real_, n, n)
    kept <- which(identifiable)
    freedom <- length(r) - length(kept)
    if (length(kept) && freedom > 0) {
        jk <- j[, kept, drop = FALSE]
        covariance[kept, kept] <- sum(r^2) / freedom * solve(crossprod(jk))
    }
    covariance
}

coef.tarnsim_fit <- function(object, ...) object$estimates

vcov.tarnsim_fit <- function(object, ...) object$vcov

fitted.tarnsim_fit <- function(object, ...) object$data$fitted

residuals.tarnsim_fit <- function(object, ...) object$data$residual

# The model at the estimates: at the data points, at the rows of newdata
# (experiment, time, output), or at times for every experiment and output of
# the data. The runs stop at exactly those times, wherever they fall.
predict.tarnsim_fit <- function(object, newdata = NULL, times = NULL, ...) {
    if (!is.null(newdata) && !is.null(times)) {
        abort("give newdata or times, not both", "tarnsim_usage_error")
    }
    if (is.null(newdata) && is.null(times)) return(fitted(object))
    points <- if (is.null(times)) {
        if (is.data.frame(newdata) && !"experiment" %in% names(newdata)) {
            newdata$experiment <- names(object$settings)[1L]
        }
        long_data(transform(newdata, value = 0))
    } else {
        grid <- expand.grid(time = as.numeric(times), output = unique(object$data$output),
                            experiment = names(object$settings), stringsAsFactors = FALSE)
        grid[c("experiment", "time", "output")]
    }
    unknown <- setdiff(as.character(points$experiment), names(object$settings))
    if (length(unknown)) {
        abort(sprintf("the fit has no experiment %s", paste(unknown, collapse = ", ")),
              "tarnsim_usage_error")
    }
    predicted <- predictions_at(object, points)
    if (is.null(times)) return(predicted)
    points$value <- predicted
    points
}

# Each experiment's run at the estimates, stopping at its points' times.
predictions_at <- function(object, points) {
    experiments <- unique(as.character(points$experiment))
    options <- object$options[intersect(names(object$options),
                                        c("algorithm", "rtol", "atol", "doses"))]
    run <- function(experiment) {
        rows <- as.character(points$experiment) == experiment
        tryCatch({
            m <- tarnsim_model(object$library$path)
            on.exit(.Call(C_tarnsim_destroy, m$pointer))
            tarnsim_set(m, utils::modifyList(object$settings[[experiment]],
                                             as.list(object$estimates)))
            do.call(run_at, c(list(m, points$time[rows], unique(points$output[rows])), options))
        }, error = conditionMessage)
    }
    results <- if (object$cores == 1 || length(experiments) == 1L) {
        parallel::mccollect(parallel::mcparallel(lapply(experiments, run)))[[1L]]
    } else {
        mclapply(experiments, run, mc.cores = min(object$cores, length(experiments)))
    }
    failed <- vapply(results, function(r) !is.data.frame(r), TRUE)
    if (any(failed)) {
        abort(sprintf("the run of experiment %s at the estimates failed: %s",
                      experiments[failed][1L],
                      failure_message(list(error = results[failed][[1L]]))),
              "tarnsim_run_error")
    }
    predicted <- numeric(nrow(points))
    for (k in seq_along(experiments)) {
        rows <- which(as.character(points$experiment) == experiments[k])
        result <- results[[k]]
        predicted[rows] <- result[cbind(match(points$time[rows], result$time),
                                        match(points$output[rows], names(result)))]
    }
    predicted
}

summary.tarnsim_fit <- function(object, ...) {
    errors <- sqrt(diag(object$vcov))
    table <- cbind(Estimate = object$estimates, `Std. Error` = errors,
                   `Rel. Error` = errors / abs(object$estimates))
    structure(list(coefficients = table, identifiable = object$identifiable,
                   objective = object$objective, points = nrow(object$data),
                   runs = object$runs, message = object$message),
              class = "summary.tarnsim_fit")
}

print.summary.tarnsim_fit <- function(x, ...) {
    stats::printCoefmat(x$coefficients, digits = 6L, na.print = "NA")
    if (!all(x$identifiable)) {
        cat("not identifiable:", paste(names(which(!x$identifiable)), collapse = ", "), "\n")
    }
    cat(sprintf("objective %.6g from %d data points; %d runs; %s\n", x$objective, x$points,
                x$runs, x$message))
    invisible(x)
}

print.tarnsim_fit <- function(x, ...) {
    print(summary(x))
    invisible(x)
}
