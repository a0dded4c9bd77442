# Host-side doses: closed forms of the one-compartment example, the methanol
# model's own oral dose, and the schedules refused before anything runs.

regimen <- function(time, amt, cmt, rate = 0, ii = 0, addl = 0) {
    data.frame(time = time, amt = amt, cmt = cmt, rate = rate, ii = ii, addl = addl)
}

regimens <- list(
    bolus = regimen(0.3, 5, "acent"),
    bolus_into_gut = regimen(0, 4, "agut"),
    infusion = regimen(0.3, 5, "acent", rate = 2),
    infusion_into_gut = regimen(1.1, 3, "agut", rate = 0.7),
    repeated_bolus = regimen(0, 4, "agut", ii = 6.2, addl = 3),
    repeated_infusion = regimen(0.7, 3, "acent", rate = 1.5, ii = 5, addl = 2),
    loading_and_maintenance = regimen(c(0, 0), c(6, 36), "acent", rate = c(0, 1.8))
)

variable_step <- c("adams", "gear", "rkf2", "rkf5", "rosenbrock", "odepack", "cvode")

example_without_own_doses <- function() {
    m <- tarnsim_model(example_library())
    tarnsim_set(m, ndoses = 0L)
    m
}

test_that("host doses match the one-compartment closed forms with every variable-step method", {
    for (name in names(regimens)) {
        doses <- regimens[[name]]
        for (algorithm in variable_step) {
            m <- example_without_own_doses()
            r <- tarnsim_run(m, until = 30, outputs = c("agut", "acent"), every = 0.5,
                             algorithm = algorithm, rtol = 1e-10, atol = 1e-12, doses = doses)
            exact <- vapply(r$time, function(t) example_amounts(doses, t), c(agut = 0, acent = 0))
            where <- paste(name, algorithm)
            # 1e-8 of the amounts' scale: the low-order methods' error grows with it.
            within <- 1e-8 * max(1, abs(exact))
            expect_lte(max(abs(r$agut - exact["agut", ])), within, label = where)
            expect_lte(max(abs(r$acent - exact["acent", ])), within, label = where)
            expect_identical(nrow(attr(r, "doses")), as.integer(sum(doses$addl + 1)),
                             label = where)
        }
    }
})

test_that("the result lists the doses given, each repeat a row", {
    m <- example_without_own_doses()
    r <- tarnsim_run(m, until = 20, outputs = "acent", every = 1,
                     doses = data.frame(time = 1, amt = 2, cmt = "acent", rate = 4, ii = 8,
                                        addl = 2))
    expect_equal(attr(r, "doses"),
                 data.frame(time = c(1, 9, 17), cmt = "acent", amt = 2, rate = 4))
})

test_that("a run's doses are its own, and a resumed run keeps the schedule's progress", {
    doses <- regimen(0.5, 5, "acent", rate = 2, ii = 6, addl = 3)
    whole <- tarnsim_run(example_without_own_doses(), until = 24, outputs = "acent", every = 1,
                         doses = doses)
    m <- example_without_own_doses()
    tarnsim_run(m, until = 10, outputs = "acent", every = 1, doses = doses)
    resumed <- tarnsim_resume(m, until = 24)
    expect_equal(resumed$acent, whole$acent, tolerance = 1e-9)
    again <- tarnsim_run(m, until = 24, outputs = "acent", every = 1)
    expect_null(attr(again, "doses"))
    expect_true(all(again$acent == 0))
})

test_that("the methanol model's oral dose equals a bolus of 100 bw into the stomach", {
    states <- with(tarnsim_list(methanol_model()), name[kind == "state"])
    for (algorithm in c("gear", "rkf5", "odepack", "cvode")) {
        own <- methanol_model()
        tarnsim_set(own, dose = 100)
        expected <- tarnsim_run(own, until = 24, outputs = states, every = 0.1,
                                algorithm = algorithm)
        host <- methanol_model()
        tarnsim_set(host, dose = 0)
        doses <- data.frame(time = 0, amt = 100 * tarnsim_get(host, "bw"), cmt = "stom")
        given <- tarnsim_run(host, until = 24, outputs = states, every = 0.1,
                             algorithm = algorithm, doses = doses)
        expect_identical(given$time, expected$time)
        for (state in states) {
            expect_lte(max(abs(given[[state]] - expected[[state]]) -
                           1e-9 * pmax(abs(given[[state]]), abs(expected[[state]])) - 1e-15), 0,
                       label = paste(state, algorithm))
        }
        expect_identical(nrow(attr(given, "doses")), 1L)
    }
})

test_that("a dose schedule that cannot be given is refused before anything changes", {
    good <- list(time = 0, amt = 1, cmt = "acent")
    with_column <- function(...) {
        d <- utils::modifyList(good, list(...))
        as.data.frame(d[!vapply(d, is.null, TRUE)])
    }
    cases <- list(
        list(doses = list(1), message = "must be a data frame"),
        list(doses = with_column(dose = 1), message = "column 'dose' is unknown or repeated"),
        list(doses = cbind(with_column(), amt = 2),
             message = "column 'amt' is unknown or repeated"),
        list(doses = with_column(amt = NULL), message = "the column amt is missing"),
        list(doses = with_column(time = NaN), message = "row 1: .* not a finite number, got time"),
        list(doses = with_column(amt = Inf), message = "row 1: .* not a finite number, got amt"),
        list(doses = with_column(amt = -1), message = "row 1: the amount is negative"),
        list(doses = with_column(rate = -2), message = "row 1: the rate is negative"),
        list(doses = with_column(addl = 2), message = "need an interval greater than 0"),
        list(doses = with_column(addl = 2, ii = -1), message = "need an interval greater than 0"),
        list(doses = with_column(addl = 1.5, ii = 1), message = "whole number not below 0"),
        list(doses = with_column(addl = -1, ii = 1), message = "whole number not below 0"),
        list(doses = with_column(addl = 100001, ii = 1), message = "more than 100000 additional"),
        list(doses = with_column(amt = "1"), message = "amt must be numbers"),
        list(doses = with_column(cmt = 2), message = "cmt must name states"),
        list(doses = with_column(cmt = "c"), message = "c is not an ODE state"),
        list(doses = with_column(cmt = "ke"), message = "ke is not an ODE state"),
        list(doses = with_column(cmt = "nosuch"), message = "no variable 'nosuch'"),
        list(doses = data.frame(time = c(0, 1), amt = c(1, -1), cmt = "acent"),
             message = "row 2: the amount is negative")
    )
    for (case in cases) {
        m <- example_without_own_doses()
        expect_error(tarnsim_run(m, until = 5, doses = case$doses), case$message,
                     class = "tarnsim_error", info = case$message)
        expect_identical(tarnsim_get(m, "tstop"), 48, info = case$message)
    }
})

test_that("a batch's doses are shared, per run as well, and refused before the first run", {
    params <- data.frame(ke = c(0.1, 0.2, 0.3), ndoses = 0L)
    params$doses <- list(NULL, regimen(2, 3, "acent"), NULL)
    shared <- regimen(0, 5, "acent")
    r <- tarnsim_run_many(params, until = 4, outputs = "acent", every = 1, doses = shared,
                          cores = 2, library = example_library())
    for (k in 1:3) {
        run <- r[r$ID == k, ]
        doses <- if (k == 2) rbind(shared, params$doses[[2]]) else shared
        exact <- vapply(run$time, function(t) {
            example_amounts(doses, t, ke = params$ke[k])[["acent"]]
        }, 0)
        expect_equal(run$acent, exact, tolerance = 1e-6, info = k)
    }
    expect_identical(attr(r, "doses")$ID, c(1L, 2L, 2L, 3L))
    params$doses[[3]] <- regimen(1, -1, "acent")
    expect_error(tarnsim_run_many(params, until = 4, cores = 1, library = example_library()),
                 "row 3: doses row 1: the amount is negative", class = "tarnsim_value_error")
    expect_error(tarnsim_run_many(params[1:2, ], until = 4, doses = regimen(0, 1, "c"), cores = 1,
                                  library = example_library()),
                 "c is not an ODE state")
})

test_that("sensitivities, fits and populations give their runs the doses", {
    doses <- regimen(0, 5, "acent")
    s <- tarnsim_sensitivity("acent", "ke", until = 4, every = 1, at = 3,
                             base = list(ndoses = 0L, ke = 0.2), doses = doses, cores = 1,
                             library = example_library())
    expect_equal(s$value, -3 * 5 * exp(-0.2 * 3), tolerance = 1e-6)
    data <- data.frame(time = 1:6, output = "acent", value = 5 * exp(-0.25 * (1:6)))
    f <- tarnsim_fit(data, list(ke = 0.1), base = list(ndoses = 0L), doses = doses, cores = 1,
                     library = example_library())
    expect_equal(unname(coef(f)), 0.25, tolerance = 1e-6)
    p <- tarnsim_population(4, list(ke = list("uniform", 0.1, 0.3), ndoses = 0), seed = 3,
                            outputs = "acent", until = 4, every = 1, doses = doses, cores = 1,
                            library = example_library())
    expect_equal(p$subjects$cmax_acent, rep(5, 4))
})
