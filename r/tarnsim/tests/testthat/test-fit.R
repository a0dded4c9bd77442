example_truth <- list(ka = 1, ke = 0.2, v = 10)
example_start <- list(ka = 0.5, ke = c(0.01, 0.1, 1), v = 20)

# Concentrations of runs at tight tolerances, one experiment per dose, with
# log-normal noise of the given spread.
synthetic_data <- function(doses, until, every, noise = 0, seed = 1) {
    set.seed(seed)
    frames <- lapply(seq_along(doses), function(k) {
        m <- tarnsim_model(needed_path("TARNSIM_EXAMPLE_LIBRARY"))
        tarnsim_set(m, c(example_truth, list(dose = doses[k])))
        r <- tarnsim_run(m, until = until, outputs = "c", every = every, rtol = 1e-10,
                         atol = 1e-12)
        r <- r[r$time > 0, ]
        data.frame(experiment = k - 1L, time = r$time, output = "c",
                   value = r$c * exp(stats::rnorm(nrow(r), 0, noise)))
    })
    do.call(rbind, frames)
}

test_that("noise-free data give back the parameters, through every accessor", {
    data <- synthetic_data(100, until = 48, every = 2)
    f <- tarnsim_fit(data, example_start, library = needed_path("TARNSIM_EXAMPLE_LIBRARY"))
    expect_equal(coef(f), unlist(example_truth), tolerance = 1e-6)
    expect_equal(dim(vcov(f)), c(3L, 3L))
    expect_true(all(diag(vcov(f)) >= 0))
    expect_equal(fitted(f), data$value, tolerance = 1e-7)
    expect_equal(predict(f), fitted(f))
    ahead <- predict(f, data.frame(time = c(1, 3.5), output = "c"), every = 0.5)
    expect_equal(ahead, vapply(c(1, 3.5), function(t) {
        example_concentration(c(example_base[c("dose", "tau", "ndoses")], example_truth), t)
    }, 0), tolerance = 1e-6)
    expect_output(print(summary(f)), "Std. Error")
    expect_lt(f$objective, 1e-12)
})

test_that("predictions at times off the data's grid follow the closed form at the estimates", {
    data <- synthetic_data(c(50, 200), until = 24, every = 4)
    f <- tarnsim_fit(data, example_start,
                     experiments = data.frame(experiment = 0:1, dose = c(50, 200)),
                     library = needed_path("TARNSIM_EXAMPLE_LIBRARY"))
    exact <- function(experiment, t) {
        p <- c(example_base[c("tau", "ndoses")], as.list(coef(f)),
               list(dose = c(50, 200)[experiment + 1]))
        example_concentration(p, t)
    }
    times <- c(0, 0.37, 2.2222222, 12, 12.001, 30.5, 7.77)
    ahead <- predict(f, times = times)
    expect_named(ahead, c("experiment", "time", "output", "value"))
    expect_identical(nrow(ahead), 2L * length(times))
    expected <- mapply(exact, as.numeric(ahead$experiment), ahead$time)
    expect_lte(max(abs(ahead$value - expected)), 1e-8 * max(expected))
    rows <- data.frame(experiment = c(1, 0, 1), time = c(5.5, 0.01, 47.25), output = "c")
    expect_equal(predict(f, rows), mapply(exact, rows$experiment, rows$time), tolerance = 1e-8)
    expect_error(predict(f, rows, times = 1), "not both")
    expect_error(predict(f, transform(rows, experiment = 7)), "no experiment 7")
    expect_error(predict(f, times = -1), "before the start time")
})

test_that("noisy data of two doses recover the parameters within two standard errors", {
    data <- synthetic_data(c(50, 200), until = 48, every = 2, noise = 0.1, seed = 3)
    f <- tarnsim_fit(data, example_start, error = "log",
                     experiments = data.frame(experiment = 0:1, dose = c(50, 200)),
                     library = needed_path("TARNSIM_EXAMPLE_LIBRARY"))
    errors <- sqrt(diag(vcov(f)))
    expect_true(all(abs(coef(f) - unlist(example_truth)) <= 2 * errors))
})

test_that("a parameter the data do not depend on is reported, not given an error", {
    data <- synthetic_data(100, until = 24, every = 2)
    f <- tarnsim_fit(data, c(example_start, list(cthresh = 1)),
                     library = needed_path("TARNSIM_EXAMPLE_LIBRARY"))
    expect_identical(f$identifiable, c(ka = TRUE, ke = TRUE, v = TRUE, cthresh = FALSE))
    expect_true(is.na(vcov(f)["cthresh", "cthresh"]))
    expect_output(print(f), "not identifiable: cthresh")
    expect_equal(coef(f)[["ke"]], 0.2, tolerance = 1e-6)
})

test_that("a run that fails counts as a large residual", {
    data <- synthetic_data(c(100, 100), until = 24, every = 2)
    f <- tarnsim_fit(data, list(ka = 0.5, ke = 0.1),
                     experiments = data.frame(experiment = 0:1, v = c(10, 0)),
                     library = needed_path("TARNSIM_EXAMPLE_LIBRARY"))
    # The failed points' fixed share of the objective ends the optimiser's
    # relative convergence test sooner than on data without failures.
    expect_equal(coef(f)[["ke"]], 0.2, tolerance = 1e-3)
    failed <- f$data$experiment == 1
    expect_true(all(residuals(f)[failed] == 1e4))
    expect_true(all(is.na(fitted(f)[failed])))
})

test_that("fit refuses parameters and data it cannot use", {
    data <- data.frame(time = c(1, 2), output = "c", value = c(5, 6))
    cases <- list(
        list(parameters = list(ke = c(0.5, 0.1, 1)), message = "low <= initial <= high"),
        list(parameters = list(ke = -0.1), message = "log scale needs positive"),
        list(parameters = list(0.1), message = "named list"),
        list(parameters = list(ke = 0.1), weights = c(1, -1), message = "non-negative"),
        list(parameters = list(ke = 0.1), experiments = data.frame(experiment = 5),
             message = "no row for")
    )
    for (case in cases) {
        message <- case$message
        case$message <- NULL
        expect_error(do.call(tarnsim_fit, c(list(data), case,
                                             list(library = needed_path("TARNSIM_EXAMPLE_LIBRARY"),
                                                  cores = 1))),
                     message, info = message)
    }
})

test_that("the Python package finds the same estimates on the same data", {
    python_path <- needed_path("TARNSIM_PYTHONPATH")
    example <- needed_path("TARNSIM_EXAMPLE_LIBRARY")
    for (noise in c(0, 0.1)) {
        data <- synthetic_data(c(50, 200), until = 24, every = 2, noise = noise, seed = 5)
        csv <- tempfile(fileext = ".csv")
        utils::write.csv(transform(data, value = sprintf("%.17g", value)), csv, row.names = FALSE)
        f <- tarnsim_fit(data, example_start, error = "log",
                         experiments = data.frame(experiment = 0:1, dose = c(50, 200)),
                         library = example)
        script <- tempfile(fileext = ".py")
        writeLines(c(
            "import sys, pandas, tarnsim",
            "data = pandas.read_csv(sys.argv[1])",
            "experiments = pandas.DataFrame({'experiment': [0, 1], 'dose': [50.0, 200.0]})",
            "f = tarnsim.fit(data, {'ka': 0.5, 'ke': (0.01, 0.1, 1.0), 'v': 20.0}, error='log',",
            "                experiments=experiments, processes=2, library=sys.argv[2])",
            "for name in ('ka', 'ke', 'v'):",
            "    print('%.17g' % f.estimates[name])"
        ), script)
        python <- system2("/usr/bin/python3", c(shQuote(script), shQuote(csv), shQuote(example)),
                          stdout = TRUE, env = paste0("PYTHONPATH=", shQuote(python_path)))
        unlink(c(csv, script))
        expect_equal(as.numeric(python), unname(coef(f)), tolerance = 1e-6, info = noise)
    }
})
