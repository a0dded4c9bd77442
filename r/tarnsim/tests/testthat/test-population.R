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

example_population <- function(...) {
    tarnsim_population(60, list(ke = list("lognormal", 0.2, 0.3), ka = list("uniform", 0.5, 2),
                                v = 10, dose = 100, ndoses = 2L),
                       seed = 11, outputs = c("c", "agut"), until = 24, every = 0.5,
                       library = example_library(), ...)
}

test_that("saved courses read back in parts, and the bands are their quantiles", {
    folder <- file.path(tempfile(), "courses")
    on.exit(unlink(dirname(folder), recursive = TRUE))
    result <- example_population(save = folder, cores = 2)
    everything <- tarnsim_read_courses(folder)
    expect_named(everything, c("subject", "time", "c", "agut"))
    expect_identical(sort(unique(everything$subject)), result$subjects$subject)
    expect_identical(nrow(everything), 60L * 49L)
    part <- tarnsim_read_courses(folder, subjects = c(3, 40))
    expect_identical(unique(part$subject), c(3, 40))
    expect_identical(part, everything[everything$subject %in% c(3, 40), ], ignore_attr = TRUE)
    expect_equal(readRDS(file.path(folder, "subjects.rds")), result$subjects)
    for (output in c("c", "agut")) {
        bands <- result$bands[result$bands$output == output, ]
        for (q in c(0.05, 0.5, 0.95)) {
            exact <- vapply(split(everything[[output]], everything$time), function(values) {
                sort(values)[max(ceiling(q * length(values)), 1)]
            }, 0)
            band <- bands[[sprintf("q%s", format(q))]]
            expect_true(all(abs(band - exact) <= 0.0058 * abs(exact)), info = paste(output, q))
        }
    }
    expect_error(example_population(save = folder), "not an empty folder")
    expect_error(tarnsim_read_courses(file.path(folder, "nothing")), "not a folder")
})

test_that("a cluster from parallel gives the same subjects and numbers as forked processes", {
    cl <- parallel::makeCluster(2L)
    on.exit(parallel::stopCluster(cl))
    parallel::clusterCall(cl, Sys.setenv, R_LIBS = Sys.getenv("R_LIBS"))
    on_cluster <- example_population(cl = cl)
    forked <- example_population(cores = 2)
    expect_identical(on_cluster$subjects, forked$subjects)
    expect_identical(on_cluster$bands, forked$bands)
    expect_error(example_population(cl = "two"), "cluster from parallel::makeCluster")
})

test_that("a subject whose value its variable cannot take is that subject's failure", {
    # Drawn volumes overflow to Inf for about a third of the subjects.
    result <- tarnsim_population(30, list(v = list("lognormal_sigma", 1e307, 5), ndoses = 0L,
                                          dose = 0),
                                 seed = 4, outputs = "c", until = 2, every = 1, cores = 2,
                                 doses = data.frame(time = 0, amt = 5, cmt = "acent"),
                                 library = example_library())
    infinite <- result$subjects$subject[!is.finite(result$subjects$v)]
    expect_gt(length(infinite), 0)
    expect_lt(length(infinite), 30)
    expect_identical(result$failures$subject, infinite)
    expect_match(result$failures$reason, "finite")
    expect_true(all(result$subjects$status[-(infinite + 1)] == "completed"))
})

test_that("the plot draws the median, the band and observed data", {
    result <- example_population(cores = 1)
    file <- tempfile(fileext = ".png")
    on.exit(unlink(file))
    grDevices::png(file)
    drawn <- plot(result, "c", observed = data.frame(time = c(1, 2, 4), c = c(5, 6, 5.5)))
    long <- plot(result, "c", observed = data.frame(time = 1, output = "c", value = 5))
    grDevices::dev.off()
    expect_identical(drawn, result$bands[result$bands$output == "c", ])
    expect_identical(long, drawn)
    expect_error(plot(result, "acent"), "no bands of output 'acent'")
    expect_error(plot(result, "c", observed = data.frame(time = 1, x = 2)), "no column 'c'")
})
