test_that("the same seed draws the same sets, each from its distribution", {
    distributions <- list(
        dose = tarnsim_normal(100, 10),
        bw = tarnsim_lognormal(0.025, 0.2),
        pb = tarnsim_uniform(1000, 2000)
    )
    sets <- tarnsim_sample(distributions, 2000, seed = 7)
    expect_identical(names(sets), c("dose", "bw", "pb"))
    expect_identical(nrow(sets), 2000L)
    expect_identical(tarnsim_sample(distributions, 2000, seed = 7), sets)
    expect_false(identical(tarnsim_sample(distributions, 2000, seed = 8), sets))
    expect_equal(mean(sets$dose), 100, tolerance = 0.02)
    expect_equal(sd(sets$dose), 10, tolerance = 0.1)
    expect_equal(median(sets$bw), 0.025, tolerance = 0.05)
    expect_equal(sd(log(sets$bw)), 0.2, tolerance = 0.1)
    expect_true(all(sets$pb >= 1000 & sets$pb < 2000))
    expect_equal(mean(sets$pb), 1500, tolerance = 0.05)
})

test_that("a seeded draw leaves the session's random numbers as they were", {
    set.seed(1)
    expected <- runif(3)
    set.seed(1)
    tarnsim_sample(list(dose = tarnsim_normal(1, 1)), 5, seed = 99)
    expect_identical(runif(3), expected)
})

test_that("sets drive a batch as they are", {
    sets <- tarnsim_sample(list(dose = tarnsim_uniform(50, 150)), 2, seed = 3)
    batch <- tarnsim_run_many(sets, until = 2, outputs = "cvb", cores = 1)
    expect_identical(unique(batch$ID), 1:2)
})

test_that("malformed distributions and counts are refused", {
    cases <- list(
        quote(tarnsim_sample(list(tarnsim_normal(1, 1)), 3)),
        quote(tarnsim_sample(list(dose = 1), 3)),
        quote(tarnsim_sample(list(dose = tarnsim_normal(1, 1)), 0)),
        quote(tarnsim_sample(list(dose = tarnsim_normal(1, 1)), 2.5))
    )
    for (case in cases) expect_error(eval(case), class = "tarnsim_usage_error")
    expect_error(tarnsim_normal(1, -1), "no values", class = "tarnsim_value_error")
    expect_error(tarnsim_uniform(2, 1), "no values", class = "tarnsim_value_error")
    expect_error(tarnsim_lognormal(NaN, 1), "finite", class = "tarnsim_usage_error")
})
