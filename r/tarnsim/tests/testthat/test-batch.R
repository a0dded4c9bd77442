run_dose <- function(dose) {
    m <- methanol_model()
    tarnsim_set(m, dose = dose)
    tarnsim_run(m, until = 24, outputs = "cvb", every = 0.1)
}

test_that("a batch returns every run in one long data frame, as single runs would", {
    params <- data.frame(ID = c("low", "high"), dose = c(50, 400))
    params$drp <- list(c(0.25, 0.1, 0.25, 0.1, 0.25, 0.05), rep(0.2, 6))
    batch <- tarnsim_run_many(params, until = 24, outputs = c("cvb", "drp(6)"), every = 0.1,
                              cores = 2)
    expect_identical(names(batch), c("ID", "time", "cvb", "drp(6)"))
    expect_identical(unique(batch$ID), c("low", "high"))
    for (k in 1:2) {
        m <- methanol_model()
        tarnsim_set(m, dose = params$dose[k], drp = params$drp[[k]])
        single <- tarnsim_run(m, until = 24, outputs = c("cvb", "drp(6)"), every = 0.1)
        rows <- batch[batch$ID == params$ID[k], -1L]
        expect_identical(as_text(rows), as_text(single), ignore_attr = TRUE)
    }
})

test_that("a failing row is reported and the others are kept", {
    params <- data.frame(dose = c(50, 100, 150), cint = c(0.1, 0, 0.1))
    expect_warning(
        batch <- tarnsim_run_many(params, until = 24, outputs = "cvb", cores = 2),
        "1 of 3 runs failed"
    )
    expect_identical(unique(batch$ID), c(1L, 3L))
    failures <- attr(batch, "failures")
    expect_identical(failures$ID, 2L)
    expect_match(failures$message, "cint = 0: the communication interval must be positive",
                 fixed = TRUE)
    expect_identical(digits(batch$cvb[batch$ID == 1L]), digits(run_dose(50)$cvb))

    expect_error(
        tarnsim_run_many(data.frame(ialg = c(3L, 3L)), until = 3, cores = 1),
        "every run failed", class = "tarnsim_run_error"
    )
})

test_that("names and values of a batch are checked before the first run", {
    expect_error(tarnsim_run_many(data.frame(dosse = 1)), "no variable 'dosse'",
                 class = "tarnsim_variable_error")
    expect_error(tarnsim_run_many(data.frame(dose = c(1, NA))), "row 2: 'dose' cannot be set to NA",
                 class = "tarnsim_value_error")
    expect_error(tarnsim_run_many(data.frame(dose = 1), unknown = 1), "run options",
                 class = "tarnsim_usage_error")
    expect_error(tarnsim_run_many(data.frame(dose = 1), outputs = "cbv"), "no variable 'cbv'",
                 class = "tarnsim_variable_error")
    expect_error(tarnsim_run_many(data.frame(dose = 1), algorithm = "fast"), "unknown algorithm",
                 class = "tarnsim_usage_error")
    expect_error(tarnsim_run_many(data.frame(ID = c(1, 1), dose = 1:2)), "distinct",
                 class = "tarnsim_usage_error")
    expect_error(tarnsim_run_many(list(dose = 1)), "data frame", class = "tarnsim_usage_error")
})

test_that("a batch leaves the caller's model as it was", {
    m <- methanol_model()
    tarnsim_set(m, dose = 77)
    tarnsim_run_many(data.frame(dose = 10), until = 1, cores = 1)
    expect_identical(tarnsim_get(m, "dose"), 77)
    expect_s3_class(tarnsim_run(m, until = 1), "data.frame")
})

test_that("a dose scan gives the Python package's peak cvb values", {
    python_path <- needed_path("TARNSIM_PYTHONPATH")
    library <- needed_path("TARNSIM_LIBRARY")
    doses <- 50 * 1:10
    batch <- tarnsim_run_many(data.frame(dose = doses), until = 24, outputs = "cvb", every = 0.1)
    peaks <- digits(tapply(batch$cvb, batch$ID, max))

    script <- tempfile(fileext = ".py")
    on.exit(unlink(script))
    writeLines(c(
        "import tarnsim",
        sprintf("for dose in [%s]:", paste(sprintf("%.1f", doses), collapse = ", ")),
        "    m = tarnsim.Model()",
        "    m['dose'] = dose",
        "    r = m.run(until=24, outputs=['cvb'], every=0.1)",
        "    print('%.17g' % max(r['cvb']))"
    ), script)
    python <- system2("/usr/bin/python3", shQuote(script), stdout = TRUE,
                      env = c(paste0("PYTHONPATH=", shQuote(python_path)),
                              paste0("TARNSIM_LIBRARY=", shQuote(library))))
    expect_identical(unname(peaks), python)
})
