# Virtual populations: the same subjects and numbers as the Python package.

population_parameters <- list(bw = list("lognormal", 0.025, 0.2),
                              vmaxc = list("lognormal", 19, 0.3),
                              km = list("uniform", 10, 30), dose = 100)

every_digit <- function(frame) {
    for (column in names(frame)) {
        if (is.numeric(frame[[column]])) frame[[column]] <- digits(frame[[column]])
    }
    frame
}

python_population <- function(script_lines) {
    python_path <- needed_path("TARNSIM_PYTHONPATH")
    library <- needed_path("TARNSIM_LIBRARY")
    script <- tempfile(fileext = ".py")
    on.exit(unlink(script))
    writeLines(script_lines, script)
    text <- system2("/usr/bin/python3", shQuote(script), stdout = TRUE,
                    env = c(paste0("PYTHONPATH=", shQuote(python_path)),
                            paste0("TARNSIM_LIBRARY=", shQuote(library))))
    utils::read.csv(text = text, colClasses = "character", check.names = FALSE)
}

test_that("a population gives the Python package's subjects, metrics and bands digit for digit", {
    needed_path("TARNSIM_LIBRARY")
    result <- tarnsim_population(40, population_parameters,
                                 correlation = list(list("bw", "vmaxc", 0.6)), seed = 42,
                                 outputs = c("cvb", "amet"), until = 24, every = 1, cores = 2)
    lines <- c(
        "import sys, tarnsim",
        "if __name__ == '__main__':",
        "    p = {'bw': ('lognormal', 0.025, 0.2), 'vmaxc': ('lognormal', 19.0, 0.3),",
        "         'km': ('uniform', 10.0, 30.0), 'dose': 100.0}",
        "    r = tarnsim.population(40, p, {('bw', 'vmaxc'): 0.6}, seed=42,",
        "                           outputs=['cvb', 'amet'], until=24, every=1, processes=1)",
        "    table = r.%s",
        "    table.to_csv(sys.stdout, index=False, float_format='%%.17g')"
    )
    subjects <- python_population(sprintf(lines, "subjects"))
    expect_identical(every_digit(result$subjects), subjects)
    bands <- python_population(sprintf(lines, "bands"))
    expect_identical(every_digit(result$bands), bands)
})

test_that("failed subjects are counted and listed, and a malformed dose schedule is refused", {
    needed_path("TARNSIM_LIBRARY")
    result <- tarnsim_population(30, list(bw = list("normal", 0.01, 0.01), dose = 100),
                                 seed = 9, outputs = "cvb", until = 24, every = 1, cores = 1)
    negative <- result$subjects$subject[result$subjects$bw <= 0]
    expect_gt(length(negative), 0)
    expect_identical(result$failed, length(negative))
    expect_identical(result$failures$subject, negative)
    expect_true(all(result$subjects$status[negative + 1] == "failed"))
    expect_error(tarnsim_population(3, list(bw = 0.02), seed = 1, outputs = "cvb",
                                    doses = list(1)), class = "tarnsim_usage_error")
    expect_error(tarnsim_population(3, list(bw = -0.02), seed = 1, outputs = "cvb", until = 1,
                                    cores = 1), "every subject failed", class = "tarnsim_run_error")
})
