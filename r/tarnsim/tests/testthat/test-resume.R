test_that("a resumed run keeps its rows and grid and goes on to the new end time", {
    cases <- list(
        list(first = 2, every = NULL, until = 4, times = seq(0, 40) / 10),
        list(first = 2.05, every = 0.5, until = 4, times = seq(0, 8) / 2),
        list(first = 1, every = 0.5, until = 2.25, times = c(seq(0, 4) / 2, 2.25))
    )
    for (case in cases) {
        m <- methanol_model()
        tarnsim_set(m, dose = 100)
        first <- tarnsim_run(m, until = case$first, every = case$every, outputs = c("cvb", "amet"))
        whole <- tarnsim_resume(m, until = case$until)
        expect_identical(whole$time, case$times, label = case$until)
        kept <- first$time %in% whole$time
        expect_identical(as_text(whole[seq_len(sum(kept)), ]), as_text(first[kept, ]),
                         ignore_attr = TRUE)
        expect_identical(tarnsim_get(m, "cint"), 0.1)
    }
})

test_that("a run resumes only from where a run of this model stopped, before its end", {
    m <- methanol_model()
    expect_error(tarnsim_resume(m), "no run to resume", class = "tarnsim_usage_error")
    tarnsim_run(m, until = 1, outputs = "cvb")
    expect_error(tarnsim_resume(m), "reached its end time 1", class = "tarnsim_usage_error")
    expect_error(tarnsim_resume(m, until = 0.5), "after the current one (1)", fixed = TRUE,
                 class = "tarnsim_value_error")
    other <- methanol_model()
    expect_error(tarnsim_resume(other), "no run to resume", class = "tarnsim_usage_error")
    expect_error(tarnsim_resume(m, until = 2), "created last", class = "tarnsim_usage_error")
})
