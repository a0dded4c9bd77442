test_that("sensitivities of the concentration agree with the closed form", {
    names <- c("dose", "ka", "ke", "v")
    for (relative in c(TRUE, FALSE)) {
        s <- tarnsim_sensitivity("c", names, until = 30, every = 0.5, base = example_base,
                                 relative = relative, library = example_library())
        expect_named(s, c("time", "output", "parameter", "value", "normalised"))
        for (name in names) {
            rows <- s[s$parameter == name, ]
            exact <- vapply(rows$time, function(t) exact_derivative(example_base, name, t), 0)
            floor <- 1e-9 * max(abs(exact))
            expect_true(all(abs(rows$value - exact) <= 1e-5 * abs(exact) + floor), info = name)
        }
        later <- s$time > 0
        expect_equal(s$normalised[later & s$parameter == "dose"], rep(1, 60), tolerance = 1e-5)
        expect_equal(s$normalised[later & s$parameter == "v"], rep(-1, 60), tolerance = 1e-5)
        expect_true(all(is.na(s$normalised[!later])))
    }
})

test_that("at keeps the output points at those times", {
    s <- tarnsim_sensitivity(c("c", "acent"), "ke", until = 24, every = 0.5, at = c(2, 13.5),
                             base = example_base, cores = 1, library = example_library())
    expect_setequal(s$time, c(2, 13.5))
    expect_setequal(s$output, c("c", "acent"))
})

test_that("sensitivity refuses what it cannot compute", {
    cases <- list(
        list(args = list(outputs = "c", parameters = character(0)), message = "at least one"),
        list(args = list(outputs = "c", parameters = c("ke", "ke")), message = "named twice"),
        list(args = list(outputs = "c", parameters = "ke", step = 0), message = "positive"),
        list(args = list(outputs = "c", parameters = "ke", at = 2.25), message = "no output point"),
        list(args = list(outputs = "c", parameters = "ke", metrics = "yes"),
             message = "TRUE or FALSE"),
        list(args = list(outputs = "c", parameters = "ke", metrics = TRUE, at = 2),
             message = "metrics summarise the whole run"),
        list(args = list(outputs = "c", parameters = "v", base = list(v = 0), relative = FALSE),
             message = "failed")
    )
    for (case in cases) {
        expect_error(do.call(tarnsim_sensitivity,
                             c(case$args, list(until = 4, every = 1, cores = 1,
                                               library = example_library()))),
                     case$message, info = case$message)
    }
})

# The example after one dose: the closed form's peak, its time and its area to
# the end, each of which a complex step differentiates exactly.
single_dose_metrics <- function(p, until) {
    tmax <- log(p$ka / p$ke) / (p$ka - p$ke)
    scale <- p$dose * p$ka / (p$v * (p$ka - p$ke))
    auc <- scale * ((1 - exp(-p$ke * until)) / p$ke - (1 - exp(-p$ka * until)) / p$ka)
    c(peak = scale * (exp(-p$ke * tmax) - exp(-p$ka * tmax)), time_of_peak = tmax, auc = auc)
}

test_that("sensitivities of the dose metrics agree with the closed form", {
    base <- utils::modifyList(example_base, list(ndoses = 1L))
    names <- c("dose", "ka", "ke", "v")
    s <- tarnsim_sensitivity("c", names, until = 24, every = 0.01, base = base, metrics = TRUE,
                             library = example_library())
    expect_named(s, c("metric", "output", "parameter", "value", "normalised"))
    for (name in names) {
        p <- base
        p[[name]] <- complex(real = p[[name]], imaginary = 1e-30)
        exact <- Im(single_dose_metrics(p, 24)) / 1e-30
        rows <- s[s$parameter == name, ]
        expect_identical(rows$metric, c("peak", "time_of_peak", "auc"))
        # The vertex and the trapezoids approximate the metrics on the grid of
        # output points; at every 0.01 their derivatives are within 0.5 %.
        expect_equal(rows$value, unname(exact), tolerance = 5e-3, info = name)
    }
})

test_that("metric sensitivities are the Python package's", {
    python_path <- needed_path("TARNSIM_PYTHONPATH")
    example <- example_library()
    s <- tarnsim_sensitivity(c("c", "acent"), c("ka", "ke"), until = 30, every = 0.5,
                             base = example_base, metrics = TRUE, library = example)
    script <- tempfile(fileext = ".py")
    on.exit(unlink(script))
    writeLines(c(
        "import sys, tarnsim",
        "from tarnsim.sensitivity import metric_sensitivity",
        "if __name__ == '__main__':",
        "    base = {'dose': 100.0, 'ka': 1.0, 'ke': 0.2, 'v': 10.0, 'tau': 12.0, 'ndoses': 4}",
        "    s = metric_sensitivity(['c', 'acent'], ['ka', 'ke'], until=30, every=0.5, base=base,",
        "                           processes=1, library=sys.argv[1])",
        "    s.to_csv(sys.stdout, index=False, float_format='%.17g')"
    ), script)
    text <- system2("/usr/bin/python3", c(shQuote(script), shQuote(example)), stdout = TRUE,
                    env = paste0("PYTHONPATH=", shQuote(python_path)))
    python <- utils::read.csv(text = text, stringsAsFactors = FALSE)
    python <- python[order(python$parameter, python$output, match(python$metric, s$metric)), ]
    s <- s[order(s$parameter, s$output, match(s$metric, s$metric)), ]
    expect_identical(s$metric, python$metric)
    expect_equal(s$value, python$value, tolerance = 1e-6)
    expect_equal(s$normalised, python$normalised, tolerance = 1e-6)
})

test_that("the sensitivity plot draws a heat map or lines", {
    s <- tarnsim_sensitivity("c", c("ka", "ke"), until = 6, every = 1, base = example_base,
                             cores = 1, library = example_library())
    file <- tempfile(fileext = ".png")
    grDevices::png(file)
    drawn <- tarnsim_plot_sensitivity(s)
    lines <- tarnsim_plot_sensitivity(s, style = "lines")
    grDevices::dev.off()
    unlink(file)
    expect_identical(dimnames(drawn), list(as.character(0:6), c("ka", "ke")))
    expect_equal(unname(drawn[, "ke"]), s$normalised[s$parameter == "ke"])
    expect_identical(lines, drawn)
    expect_error(tarnsim_plot_sensitivity(s, output = "acent"), "no sensitivities")
})
