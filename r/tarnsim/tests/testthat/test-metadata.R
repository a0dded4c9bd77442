# What R tells about a model's variables: units, descriptions and groups in
# the listing, one variable in full, internal names only when asked.

listed <- function(m, ...) {
    shown <- tarnsim_list(m, ...)
    rownames(shown) <- shown$name
    shown
}

test_that("the listing shows each variable's unit, description and group", {
    m <- methanol_model()
    shown <- listed(m)
    cases <- list(
        list("cvb", "mg/L", "output", "venous blood concentration"),
        list("dose", "mg/kg", "dose", "oral dose"),
        list("concppm", "ppm", "input", "chamber air"),
        list("stom", "mg", "state", "stomach")
    )
    for (case in cases) {
        row <- shown[case[[1]], ]
        expect_identical(c(row$unit, row$group), c(case[[2]], case[[3]]), info = case[[1]])
        expect_true(grepl(case[[4]], row$description, fixed = TRUE), info = case[[1]])
    }
    expect_true(all(nzchar(shown$unit)) && all(nzchar(shown$description)))
})

test_that("internal names are listed only with all = TRUE", {
    m <- methanol_model()
    cases <- list(
        list(list(), c("cvb", "stom"), c("z99978", "zzticg")),
        list(list(all = TRUE), c("cvb", "z99978", "zzticg"), character(0)),
        list(list("^z9997"), character(0), "z99978"),
        list(list("^z9997", all = TRUE), "z99978", "cvb")
    )
    for (case in cases) {
        names <- do.call(tarnsim_list, c(list(m), case[[1]]))$name
        expect_true(all(case[[2]] %in% names) && !any(case[[3]] %in% names))
    }
    expect_identical(listed(m, all = TRUE)["z99978", "group"], "internal")
    expect_error(tarnsim_list(m, all = NA), class = "tarnsim_usage_error")
})

test_that("describe gives one variable in full and prints it field by field", {
    m <- methanol_model()
    cvb <- tarnsim_describe(m, "CVB")
    expect_identical(cvb[c("name", "unit", "group", "datatype", "dim")],
                     list(name = "cvb", unit = "mg/L", group = "output", datatype = "double",
                          dim = ""))
    printed <- capture.output(print(tarnsim_describe(m, "dose")))
    expect_true("unit:        mg/kg" %in% printed && "group:       dose" %in% printed)
    expect_true("dimensions:  -" %in% printed)
    expect_error(tarnsim_describe(m, "nosuch"), class = "tarnsim_variable_error")
})

test_that("the one-compartment example shows what it declares", {
    m <- tarnsim_model(needed_path("TARNSIM_EXAMPLE_LIBRARY"))
    shown <- listed(m)
    expect_identical(shown["c", "description"], "concentration in the central compartment")
    expect_identical(c(shown["ke", "unit"], shown["ke", "group"]), c("1/h", "parameter"))
    expect_identical(c(shown["ialg", "unit"], shown["ialg", "description"]),
                     c("1", "integration algorithm code"))
    expect_false("zzstopflag" %in% shown$name)
})

test_that("a model that declares nothing works and shows empty fields", {
    m <- tarnsim_model(needed_path("TARNSIM_DECAY_LIBRARY"))
    everything <- listed(m, all = TRUE)
    expect_identical(unique(c(everything$unit, everything$description)), "")
    expect_identical(listed(m)$name, everything$name[!startsWith(everything$name, "zz")])
    ke <- tarnsim_describe(m, "ke")
    expect_identical(c(ke$unit, ke$description, ke$group), c("", "", "unspecified"))
    expect_true(nrow(tarnsim_run(m)) > 1)
})
