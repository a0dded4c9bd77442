# Virtual populations: subjects drawn from (seed, subject) by the same C code
# as the Python package, one fresh model per subject, summarised as chunks of
# subjects come back. The bands are histograms on the Python package's grid.

population_kinds <- c(fixed = 0L, normal = 1L, lognormal_sigma = 2L, lognormal = 3L, uniform = 4L)
population_metrics <- c("cmax", "tmax", "auc")
bins_per_decade <- 200
smallest_decade <- -15
side_bins <- 30 * bins_per_decade
all_bins <- 2 * side_bins + 1

tarnsim_population <- function(n, parameters, correlation = NULL, seed, outputs, until = NULL,
                               every = NULL, doses = NULL, quantiles = c(0.05, 0.5, 0.95),
                               metrics = c("cmax", "tmax", "auc"), save = NULL, cl = NULL,
                               cores = getOption("mc.cores", 2L), library = NULL, ...) {
    if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed < 0 ||
        seed != round(seed) || seed >= 2^53) {
        abort("seed must be a whole number in [0, 2^53)", "tarnsim_usage_error")
    }
    if (!all(metrics %in% population_metrics)) {
        abort("metrics are among cmax, tmax, auc", "tarnsim_usage_error")
    }
    if (!is.null(cl) && !inherits(cl, "cluster")) {
        abort("cl must be a cluster from parallel::makeCluster", "tarnsim_usage_error")
    }
    check_cores(cores)
    marginals <- lapply(names(parameters), function(name) population_marginal(parameters[[name]], name))
    names(marginals) <- names(parameters)
    options <- c(list(until = until, outputs = outputs, every = every, doses = doses), list(...))
    options <- options[!vapply(options, is.null, TRUE)]
    lib <- load_model_library(library)
    check_run_options(lib, options)
    # A misspelt name is a mistake in the call; a value a subject's variable
    # cannot take is that subject's failure.
    for (name in names(parameters)) resolve(lib, name)
    if (!is.null(save)) start_saving(save)
    job <- list(path = lib$path, seed = seed, names = names(parameters),
                 kinds = vapply(marginals, function(m) m$kind, 0L),
                 shape = as.numeric(unlist(lapply(marginals, function(m) m$shape))),
                 correlation = population_correlation(correlation, names(parameters), marginals),
                 n = n, size = max(1, min(250, ceiling(n / 32))), options = options)
    firsts <- if (n == 0) numeric(0) else seq(0, n - 1, by = job$size)
    state <- population_state(n, names(parameters), outputs, metrics)
    workers <- if (is.null(cl)) cores else length(cl)
    for (group in split(firsts, ceiling(seq_along(firsts) / (4 * workers)))) {
        chunks <- population_chunks(group, job, cl, cores)
        for (k in seq_along(group)) {
            chunk <- chunks[[k]]
            if (!is.list(chunk) || is.null(chunk$courses)) {
                chunk <- lost_chunk(job, group[k], chunk)
            }
            state <- population_add(state, chunk, outputs, metrics)
            if (!is.null(save)) save_chunk(save, chunk, state$times, outputs)
        }
    }
    if (n > 0 && length(state$failures) == n) {
        abort(sprintf("every subject failed; the first: %s", state$failures[[1L]]$reason),
              "tarnsim_run_error")
    }
    result <- population_result(state, outputs, metrics, quantiles)
    if (!is.null(save)) saveRDS(result$subjects, file.path(save, "subjects.rds"))
    result
}

# The chunks starting at firsts, on the cluster, else over forked processes.
population_chunks <- function(firsts, job, cl, cores) {
    chunks <- if (!is.null(cl)) {
        parallel::clusterApplyLB(cl, firsts, population_chunk, job)
    } else if (cores == 1) {
        parallel::mccollect(parallel::mcparallel(lapply(firsts, population_chunk, job)))[[1L]]
    } else {
        mclapply(firsts, population_chunk, job, mc.cores = min(cores, length(firsts)))
    }
    if (!is.list(chunks) || length(chunks) != length(firsts)) {
        chunks <- rep(list(chunks), length(firsts))
    }
    chunks
}

# Subjects first, first + 1, ... drawn and run in one worker; it needs only
# the package and the job, not the calling session.
population_chunk <- function(first, job) {
    count <- min(job$size, job$n - first)
    values <- population_draw(job, first, count)
    lib <- load_model_library(job$path)
    courses <- lapply(seq_len(count), function(row) {
        tryCatch({
            runs <- lapply(job$names, function(name) {
                ref <- resolve(lib, name)
                list(ref = ref, values = list(convert_value(ref, values[row, name])))
            })
            list(result = run_one(lib, runs, 1L, job$options))
        }, error = function(e) list(error = conditionMessage(e)))
    })
    list(first = first, values = values, courses = courses)
}

population_draw <- function(job, first, count) {
    out <- .Call(C_tarnsim_subjects, job$seed, first, count, job$kinds, job$shape,
                 job$correlation)
    values <- base::matrix(out, nrow = count, byrow = TRUE)
    colnames(values) <- job$names
    values
}

# A chunk whose worker gave no result: each of its subjects failed with why.
lost_chunk <- function(job, first, outcome) {
    count <- min(job$size, job$n - first)
    reason <- failure_message(if (is.character(outcome)) list(error = outcome) else outcome)
    list(first = first, values = population_draw(job, first, count),
         courses = rep(list(list(error = reason)), count))
}

population_marginal <- function(given, name) {
    bad <- function() {
        abort(sprintf(paste("%s: a distribution is a number, list(\"normal\", mean, sd),",
                            "list(\"lognormal\", median, cv), list(\"lognormal_sigma\", median,",
                            "sigma) or list(\"uniform\", low, high), optionally with bounds"), name),
              "tarnsim_usage_error")
    }
    if (is.numeric(given) && length(given) == 1L) {
        return(list(kind = 0L, shape = c(given, 0, -Inf, Inf)))
    }
    if (!length(given) %in% c(3L, 5L) || !given[[1L]] %in% names(population_kinds)) bad()
    numbers <- as.numeric(unlist(given[-1L]))
    if (length(numbers) == 2L) numbers <- c(numbers, -Inf, Inf)
    if (!all(is.finite(numbers[1:2])) || !(numbers[3] < numbers[4])) bad()
    list(kind = population_kinds[[given[[1L]]]], shape = numbers)
}

population_correlation <- function(correlation, names, marginals) {
    n <- length(names)
    if (is.null(correlation)) return(diag(n))
    if (is.list(correlation) && !is.matrix(correlation)) {
        matrix <- diag(n)
        for (entry in correlation) {
            i <- match(entry[[1L]], names)
            j <- match(entry[[2L]], names)
            if (anyNA(c(i, j)) || i == j) abort("correlation: a pair of two parameters is needed",
                                                "tarnsim_usage_error")
            matrix[i, j] <- matrix[j, i] <- as.numeric(entry[[3L]])
        }
        return(matrix)
    }
    matrix <- as.matrix(correlation)
    if (!identical(dim(matrix), c(n, n))) {
        abort(sprintf("correlation: a %d x %d matrix is needed", n, n), "tarnsim_usage_error")
    }
    storage.mode(matrix) <- "double"
    matrix
}

population_state <- function(n, names, outputs, metrics) {
    list(parameters = base::matrix(NA_real_, n, length(names), dimnames = list(NULL, names)),
         metrics = base::matrix(NA_real_, n, length(outputs) * length(metrics)),
         status = rep("interrupted", n), failures = list(), times = NULL, counts = NULL,
         low = NULL, high = NULL)
}

population_add <- function(state, chunk, outputs, metrics) {
    rows <- chunk$first + seq_len(nrow(chunk$values))
    state$parameters[rows, ] <- chunk$values
    for (k in seq_along(chunk$courses)) {
        course <- chunk$courses[[k]]
        subject <- rows[k]
        if (is.null(course$result)) {
            state$status[subject] <- "failed"
            state$failures[[length(state$failures) + 1L]] <-
                list(subject = subject - 1, reason = course$error)
            next
        }
        frame <- course$result
        if (is.null(state$times)) {
            state$times <- frame$time
            cells <- length(outputs) * length(frame$time)
            state$counts <- numeric(cells * all_bins)
            state$low <- rep(Inf, cells)
            state$high <- rep(-Inf, cells)
        }
        state$status[subject] <- "completed"
        state$metrics[subject, ] <- unlist(lapply(outputs, function(o) {
            population_metric(frame$time, frame[[o]], metrics)
        }))
        values <- unlist(lapply(outputs, function(o) frame[[o]]))
        state$low <- pmin(state$low, values)
        state$high <- pmax(state$high, values)
        index <- (seq_along(values) - 1) * all_bins + population_bin(values) + 1
        state$counts[index] <- state$counts[index] + 1
    }
    state
}

population_metric <- function(time, course, metrics) {
    peak <- which.max(course)
    terms <- (course[-1L] + course[-length(course)]) * diff(time)
    # Summed in order, as the Python package sums it, for the same bits.
    auc <- if (length(terms)) Reduce(`+`, terms) / 2 else 0
    c(cmax = course[peak], tmax = time[peak], auc = auc)[metrics]
}

population_bin <- function(x) {
    step <- floor((log10(abs(x)) - smallest_decade) * bins_per_decade)
    step[is.infinite(step) & step < 0] <- -1
    step <- pmin(pmax(step, -1), side_bins - 1)
    ifelse(step < 0, side_bins, ifelse(x < 0, side_bins - 1 - step, side_bins + 1 + step))
}

population_middle <- function(bin) {
    step <- abs(bin - side_bins) - 1
    # exp, not ^ (R's may round otherwise), as the Python package computes it.
    magnitude <- exp(((step + 0.5) / bins_per_decade + smallest_decade) * 2.302585092994046)
    ifelse(bin == side_bins, 0, sign(bin - side_bins) * magnitude)
}

population_result <- function(state, outputs, metrics, quantiles) {
    subjects <- data.frame(subject = seq_along(state$status) - 1, state$parameters,
                           status = state$status, check.names = FALSE)
    for (j in seq_along(outputs)) {
        for (m in seq_along(metrics)) {
            subjects[[paste0(metrics[m], "_", outputs[j])]] <-
                state$metrics[, (j - 1) * length(metrics) + m]
        }
    }
    bands <- NULL
    if (!is.null(state$times)) {
        counts <- base::matrix(state$counts, nrow = all_bins)
        cumulative <- apply(counts, 2, cumsum)
        totals <- cumulative[all_bins, ]
        bands <- data.frame(output = rep(outputs, each = length(state$times)),
                            time = rep(state$times, length(outputs)))
        for (q in quantiles) {
            rank <- pmax(ceiling(q * totals), 1)
            found <- vapply(seq_along(totals), function(cell) {
                which(cumulative[, cell] >= rank[cell])[1L] - 1
            }, 0)
            value <- pmin(pmax(population_middle(found), state$low), state$high)
            bands[[sprintf("q%s", format(q))]] <- value
        }
    }
    failures <- if (length(state$failures)) {
        data.frame(subject = vapply(state$failures, function(f) f$subject, 0),
                   reason = vapply(state$failures, function(f) f$reason, ""))
    } else {
        data.frame(subject = numeric(0), reason = character(0))
    }
    structure(list(subjects = subjects, bands = bands, failures = failures,
                   failed = nrow(failures)), class = "tarnsim_population")
}

# The median and the outermost band of one output over time, with observed
# data (time and a column named as the output, or output and value columns)
# as points over them.
plot.tarnsim_population <- function(x, output = NULL, observed = NULL, ...) {
    bands <- x$bands
    if (is.null(bands)) abort("no subject completed: there are no bands", "tarnsim_usage_error")
    if (is.null(output)) output <- bands$output[1L]
    rows <- bands[bands$output == output, , drop = FALSE]
    if (!nrow(rows)) abort(sprintf("no bands of output '%s'", output), "tarnsim_usage_error")
    levels <- grep("^q", names(bands), value = TRUE)
    levels <- levels[order(as.numeric(sub("^q", "", levels)))]
    middle <- levels[which.min(abs(as.numeric(sub("^q", "", levels)) - 0.5))]
    seen <- observed_points(observed, output)
    ylim <- range(unlist(rows[levels]), seen$value, finite = TRUE)
    graphics::plot(rows$time, rows[[middle]], type = "n", xlab = "time", ylab = output,
                   ylim = ylim, ...)
    key <- data.frame(text = middle, fill = NA, lty = 1, pch = NA)
    if (length(levels) >= 2L) {
        band <- grDevices::adjustcolor("steelblue", 0.3)
        low <- rows[[levels[1L]]]
        high <- rows[[levels[length(levels)]]]
        graphics::polygon(c(rows$time, rev(rows$time)), c(low, rev(high)), col = band,
                          border = NA)
        key <- rbind(data.frame(text = paste(levels[1L], levels[length(levels)], sep = "-"),
                                fill = band, lty = NA, pch = NA), key)
    }
    graphics::lines(rows$time, rows[[middle]], lwd = 2)
    if (nrow(seen)) {
        graphics::points(seen$time, seen$value, pch = 19)
        key <- rbind(key, data.frame(text = "observed", fill = NA, lty = NA, pch = 19))
    }
    graphics::legend("topright", legend = key$text, fill = key$fill, border = NA,
                     lty = key$lty, pch = key$pch, bty = "n")
    invisible(rows)
}

observed_points <- function(observed, output) {
    if (is.null(observed)) return(data.frame(time = numeric(0), value = numeric(0)))
    if (!is.data.frame(observed) || !"time" %in% names(observed)) {
        abort("observed must be a data frame with a time column", "tarnsim_usage_error")
    }
    if (output %in% names(observed)) {
        return(data.frame(time = observed$time, value = observed[[output]]))
    }
    if (all(c("output", "value") %in% names(observed))) {
        rows <- observed$output == output
        return(data.frame(time = observed$time[rows], value = observed$value[rows]))
    }
    abort(sprintf("observed has no column '%s' (nor output and value columns)", output),
          "tarnsim_usage_error")
}
