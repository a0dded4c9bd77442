test_that("runs give the command-line host's values bit for bit", {
    cases <- list(
        list(r = list(), cli = character(0)),
        list(r = list(dose = 100), cli = c("--set", "dose=100")),
        list(r = list("drp(2)" = 0.2, drdose = 10, multe = 1L),
             cli = c("--set", shQuote("drp(2)=0.2"), "--set", "drdose=10", "--set", "multe=1")),
        list(r = list(ivdose = 20), cli = c("--set", "ivdose=20"), algorithm = "cvode"),
        list(r = list(dose = 50), cli = c("--set", "dose=50"), algorithm = "rosenbrock")
    )
    outputs <- c("cvb", "cl", "amet", "massbal", "drp(2)")
    for (case in cases) {
        m <- methanol_model()
        tarnsim_set(m, case$r)
        result <- tarnsim_run(m, until = 12, outputs = outputs, every = 0.1,
                              algorithm = case$algorithm)
        cli <- cli_run(case$cli, if (!is.null(case$algorithm)) c("--alg", case$algorithm),
                       "--end", "12", "--every", "0.1",
                       "--output", shQuote(paste(outputs, collapse = ",")))
        expect_identical(as_text(result), cli, label = paste(case$cli, collapse = " "))
    }
})

test_that("every gives rows on its grid and always the end time", {
    m <- methanol_model()
    tarnsim_set(m, dose = 100)
    all_points <- tarnsim_run(m, until = 5.05)
    expect_identical(all_points$time, c(seq(0, 50) / 10, 5.05))
    sparse <- tarnsim_run(m, until = 5.05, every = 0.5)
    expect_identical(sparse$time, c(seq(0, 10) / 2, 5.05))
    # The same points of the same run, every digit.
    same <- match(digits(sparse$time), digits(all_points$time))
    expect_false(anyNA(same))
    expect_identical(as_text(sparse), as_text(all_points[same, ]), ignore_attr = TRUE)
})

test_that("a grid cint misses takes a shorter interval, as the CLI does; cint is put back", {
    cases <- list(
        list(until = 2.55, every = 0.1, times = c(seq(0, 25) / 10, 2.55)),
        list(until = 3, every = 0.25, times = seq(0, 12) / 4),
        list(until = 1.2, every = 0.15, times = seq(0, 8) * 15 / 100),
        list(until = 0.4, every = 0.04, times = seq(0, 10) * 4 / 100)
    )
    for (case in cases) {
        m <- methanol_model()
        tarnsim_set(m, dose = 100)
        adapted <- tarnsim_run(m, until = case$until, every = case$every, outputs = "cvb")
        expect_identical(tarnsim_get(m, "cint"), 0.1)
        expect_identical(digits(adapted$time), digits(case$times), label = case$until)
        cli <- cli_run("--set", "dose=100", "--end", case$until, "--every", case$every,
                       "--output", "cvb")
        expect_identical(as_text(adapted), cli, label = case$until)
    }
    m <- methanol_model()
    expect_error(tarnsim_run(m, until = 1e-9), "no communication interval near cint (0.1)",
                 fixed = TRUE, class = "tarnsim_value_error")
    expect_identical(tarnsim_get(m, "tstop"), 24)
})

test_that("a failed run is an error carrying the library's message", {
    m <- methanol_model()
    error <- tryCatch(tarnsim_run(m, until = 3, algorithm = "euler"), error = identity)
    expect_s3_class(error, "tarnsim_run_error")
    expect_match(conditionMessage(error), "the run diverged at t = ", fixed = TRUE)
    expect_match(conditionMessage(error), "with method euler", fixed = TRUE)
    expect_true(error$time > 0 && error$time < 3)
    expect_true(tail(error$result$time, 1) <= error$time)
    expect_identical(error$partial, error$result)
    expect_true(any(grepl("take a smaller step", error$messages, fixed = TRUE)))

    m <- methanol_model()
    tarnsim_set(m, dose = NaN, allow_nonfinite = TRUE)
    error <- tryCatch(tarnsim_run(m, until = 1, outputs = c("amet", "cvb")), error = identity)
    expect_s3_class(error, "tarnsim_run_error")
    expect_match(conditionMessage(error), "the run diverged at t = 0.1 with method gear",
                 fixed = TRUE)
})

test_that("run options are checked before the model changes", {
    m <- methanol_model()
    no_interval <- "no communication interval near cint"
    after_start <- "the end time must be after the start time zzticg = 0"
    cases <- list(
        list(quote(tarnsim_run(m, outputs = "drp")), "tarnsim_subscript_error", "give subscripts"),
        list(quote(tarnsim_run(m, outputs = "nosuch")), "tarnsim_variable_error", "no variable"),
        list(quote(tarnsim_run(m, every = 0)), "tarnsim_value_error", "positive number"),
        list(quote(tarnsim_run(m, every = 1e-7)), "tarnsim_value_error", no_interval),
        list(quote(tarnsim_run(m, until = -5)), "tarnsim_value_error", after_start),
        list(quote(tarnsim_run(m, until = 0)), "tarnsim_value_error", after_start),
        list(quote(tarnsim_run(m, algorithm = "simpson")), "tarnsim_usage_error", "unknown"),
        list(quote(tarnsim_run(m, algorithm = 7)), "tarnsim_usage_error", "unknown algorithm"),
        list(quote(tarnsim_run(m, until = NA)), "tarnsim_usage_error", "finite number"),
        list(quote(tarnsim_run(m, rtol = -1)), "tarnsim_usage_error", "positive"),
        list(quote(tarnsim_run(m, atol = c(dose = 1e-6))), "tarnsim_usage_error", "not a state")
    )
    for (case in cases) {
        expect_error(eval(case[[1]]), case[[3]], fixed = TRUE, class = case[[2]])
    }
    expect_identical(tarnsim_get(m, "tstop"), 24)
    controls <- list(
        list(list(cint = 0), list(), "cint = 0: the communication interval must be positive"),
        list(list(nstp = 0L), list(algorithm = "euler"),
             "nstp = 0: the fixed-step method euler needs at least 1 step"),
        list(list(tstop = -1), list(), "tstop = -1: the end time must be after the start time")
    )
    for (case in controls) {
        m <- methanol_model()
        tarnsim_set(m, case[[1]])
        expect_error(do.call(tarnsim_run, c(list(m), case[[2]])), case[[3]], fixed = TRUE,
                     class = "tarnsim_value_error")
        expect_identical(tarnsim_get(m, "ialg"), 2L)
    }
    f <- fixture_model()
    expect_error(tarnsim_run(f, until = 1), "no end time 'tstop'", class = "tarnsim_usage_error")
    expect_error(tarnsim_run(f, outputs = "str"), "cannot be an output",
                 class = "tarnsim_value_error")
})

test_that("only the model created last runs", {
    old <- methanol_model()
    new <- methanol_model()
    expect_error(tarnsim_run(old), "created last", class = "tarnsim_usage_error")
    expect_s3_class(tarnsim_run(new, until = 1), "data.frame")
})

test_that("tolerances apply to the run and end with the model", {
    run <- function(...) {
        m <- methanol_model()
        tarnsim_set(m, dose = 100)
        tarnsim_run(m, until = 6, outputs = "cvb", ...)$cvb
    }
    baseline <- run()
    tight <- run(rtol = 1e-9, atol = c(aucb = 1e-12))
    expect_false(identical(tight, baseline))
    expect_equal(tight, baseline, tolerance = 1e-4)
    # Tolerances live in the library's shared table; a new model is back at the defaults.
    expect_identical(run(), baseline)
})

test_that("the library's warnings become R warnings", {
    m <- methanol_model()
    tarnsim_set(m, ialg = 6L, nstp = 1000L)
    expect_warning(result <- tarnsim_run(m, until = 0.5), "Invalid integration algorithm")
    expect_true(any(grepl("Invalid integration algorithm", attr(result, "messages"))))
})

test_that("Ctrl-C stops a run through the library, interrupts R with its rows, and resumes", {
    needed_path("TARNSIM_LIBRARY")
    marker <- tempfile()
    on.exit(unlink(marker))
    # The child announces each attempt; the one signal sent for it either
    # reaches the run, or arrives just before it and the child tries again.
    # R code that the interrupt runs during the run (options(interrupt)) may
    # neither start another run nor have a model released under it.
    job <- parallel::mcparallel(suspendInterrupts({
        spare <- tarnsim_model()
        m <- tarnsim_model()
        reentry <- NULL
        options(interrupt = function() {
            spare <<- NULL
            gc()
            reentry <<- tryCatch(
                {
                    tarnsim_run(m, until = 0.1)
                    "ran"
                },
                error = conditionMessage
            )
        })
        attempt <- 0L
        partial <- NULL
        repeat {
            attempt <- attempt + 1L
            writeLines(as.character(attempt), paste0(marker, ".new"))
            file.rename(paste0(marker, ".new"), marker)
            outcome <- allowInterrupts(tryCatch(
                {
                    tarnsim_run(m, until = 1e7, outputs = "cvb")
                    "returned"
                },
                tarnsim_run_interrupted = function(condition) {
                    partial <<- condition$result
                    "interrupted"
                },
                # Before the run began: no rows to keep.
                interrupt = function(condition) "interrupted"
            ))
            stopped_at <- tarnsim_get(m, "t")
            if (outcome != "interrupted" || stopped_at > 0.1) break
        }
        resumed <- tarnsim_resume(m, until = ceiling(stopped_at) + 1)
        list(outcome = outcome, stopped_at = stopped_at, reentry = reentry, partial = partial,
             resumed = resumed, after = nrow(tarnsim_run(m, until = 1)))
    }))
    deadline <- Sys.time() + 120
    signalled <- 0L
    repeat {
        collected <- parallel::mccollect(job, wait = FALSE, timeout = 0.2)
        if (!is.null(collected)) break
        if (Sys.time() > deadline) {
            tools::pskill(job$pid, tools::SIGKILL)
            suppressWarnings(parallel::mccollect(job))
            stop("the run did not end after the interrupt")
        }
        attempt <- if (file.exists(marker)) suppressWarnings(as.integer(readLines(marker))) else NA
        if (length(attempt) == 1L && !is.na(attempt) && attempt > signalled) {
            tools::pskill(job$pid, tools::SIGINT)
            signalled <- attempt
        }
    }
    child <- collected[[1L]]
    expect_identical(child$outcome, "interrupted")
    expect_true(child$stopped_at > 0.1 && child$stopped_at < 1e7)
    expect_match(child$reentry, "another run is in progress", fixed = TRUE)
    expect_identical(child$after, 11L)
    partial <- child$partial$time
    expect_identical(tail(partial, 1), child$stopped_at)
    resumed <- child$resumed$time
    expect_identical(head(resumed, length(partial)), partial)
    expect_identical(tail(resumed, 1), ceiling(child$stopped_at) + 1)
    expect_true(all(diff(resumed) > 0))
})

test_that("an error R raises during a run stops the run and arrives as itself", {
    fresh <- tarnsim_run(methanol_model(), until = 1, outputs = "cvb")
    m <- methanol_model()
    outcome <- tryCatch(
        {
            setTimeLimit(elapsed = 0.5, transient = TRUE)
            tarnsim_run(m, until = 1e7, outputs = "cvb")
            "returned"
        },
        error = conditionMessage,
        interrupt = function(condition) "interrupted"
    )
    setTimeLimit()
    expect_match(outcome, "time limit")
    expect_lt(tarnsim_get(m, "t"), 1e7)
    expect_identical(tarnsim_run(methanol_model(), until = 1, outputs = "cvb"), fresh)
})
