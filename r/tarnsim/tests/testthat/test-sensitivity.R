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
