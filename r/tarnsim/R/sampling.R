# Reproducible parameter sets for tarnsim_run_many(): named parameters drawn
# from normal, log-normal or uniform distributions with a seed. The draws come
# from R's own generator, so they are not those the Python package draws for
# the same seed; the distributions and their parameters are the same.
tarnsim_normal <- function(mean, sd) distribution("normal", mean, sd)

tarnsim_lognormal <- function(median, sigma) distribution("lognormal", median, sigma)

tarnsim_uniform <- function(low, high) distribution("uniform", low, high)

distribution <- function(kind, first, second) {
    for (value in list(first, second)) finite_number(value, kind)
    if (if (kind == "uniform") second < first else second < 0) {
        abort(sprintf("a %s distribution of (%g, %g) has no values", kind, first, second),
              "tarnsim_value_error")
    }
    structure(list(kind = kind, first = first, second = second), class = "tarnsim_distribution")
}

draw <- function(d, n) {
    switch(d$kind,
        normal = stats::rnorm(n, d$first, d$second),
        lognormal = d$first * exp(stats::rnorm(n, 0, d$second)),
        uniform = stats::runif(n, d$first, d$second)
    )
}

# n parameter sets, one column per parameter, drawn in the order given; the
# same seed gives the same sets, and the session's random numbers are left
# as they were.
tarnsim_sample <- function(distributions, n, seed = NULL) {
    if (!is.list(distributions) || length(distributions) == 0L ||
        is.null(names(distributions)) || !all(nzchar(names(distributions))) ||
        !all(vapply(distributions, inherits, TRUE, "tarnsim_distribution"))) {
        abort(paste("distributions must be a named list such as",
                    "list(dose = tarnsim_normal(100, 10))"), "tarnsim_usage_error")
    }
    if (!is.numeric(n) || length(n) != 1L || !is.finite(n) || n < 1 || n != round(n)) {
        abort(sprintf("n must be a whole number from 1, got %s", describe(n)),
              "tarnsim_usage_error")
    }
    if (!is.null(seed)) {
        seed <- finite_number(seed, "seed")
        saved <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
        on.exit(if (is.null(saved)) {
            rm(".Random.seed", envir = globalenv())
        } else {
            assign(".Random.seed", saved, envir = globalenv())
        })
        set.seed(seed)
    }
    list2DF(lapply(distributions, draw, n = n))
}
