set_one <- function(model, name, value) {
    do.call(tarnsim_set, c(list(model), stats::setNames(list(value), name)))
}

# A double as a single-precision variable keeps it.
as_float <- function(x) readBin(writeBin(x, raw(), size = 4L), "double", n = length(x), size = 4L)

test_that("every datatype reads and writes as its R type", {
    f <- fixture_model()
    cases <- list(
        list(name = "s", default = -7L, value = 1234L),
        list(name = "l", default = 42L, value = -99L),
        list(name = "f", default = c(0.5, 1.5, 2.5), value = c(-1.25, 0, 3.5)),
        list(name = "m", default = matrix(c(11, 21, 12, 22, 13, 23), 2),
             value = matrix(1:6 / 4, 2)),
        list(name = "b", default = TRUE, value = FALSE),
        list(name = "str", default = "abc", value = "seven!!"),
        list(name = "names", default = c("one", "two"), value = c("", "\u00fcmlaut")),
        list(name = "r", default = as.raw(8:1), value = as.raw(c(0, 255, 1:6)))
    )
    for (case in cases) {
        expect_identical(tarnsim_get(f, case$name), case$default, label = case$name)
        set_one(f, case$name, case$value)
        expect_identical(tarnsim_get(f, case$name), case$value, label = case$name)
    }
})

test_that("subscripts select one element, first subscript fastest", {
    f <- fixture_model()
    # m(i, j) = 10 i + j in the fixture.
    expect_identical(tarnsim_get(f, "m(2,3)"), 23)
    expect_identical(tarnsim_get(f, "M[2, 3]"), 23)
    expect_identical(tarnsim_get(f, "m", 2, 3), 23)
    expect_identical(tarnsim_get(f, "m", c(2L, 3L)), 23)
    expect_identical(tarnsim_get(f, "m")[2, 3], 23)
    tarnsim_set(f, "m(1,2)" = -1, "names(2)" = "zwei", "f[3]" = 7)
    expect_identical(tarnsim_get(f, "m"), matrix(c(11, 21, -1, 22, 13, 23), 2))
    expect_identical(tarnsim_get(f, "names"), c("one", "zwei"))
    expect_identical(tarnsim_get(f, "f"), c(0.5, 1.5, 7))

    m <- methanol_model()
    tarnsim_set(m, "drp(2)" = 0.2)
    expect_identical(tarnsim_get(m, "drp", 2), as_float(0.2))
    expect_identical(tarnsim_get(m, "drp"), as_float(c(0.25, 0.2, 0.25, 0.1, 0.25, 0.05)))
})

test_that("a variable called m is not taken for the model", {
    f <- fixture_model()
    tarnsim_set(f, m = matrix(0, 2, 3))
    expect_identical(tarnsim_get(f, "m"), matrix(0, 2, 3))
})

test_that("refused names, subscripts and values are errors naming the variable", {
    f <- fixture_model()
    cases <- list(
        list(quote(tarnsim_get(f, "nosuch")), "tarnsim_variable_error", "nosuch", "no variable"),
        list(quote(tarnsim_set(f, nosuch = 1)), "tarnsim_variable_error", "nosuch", "no variable"),
        list(quote(tarnsim_get(f, "m(2")), "tarnsim_variable_error", "m(2", "malformed"),
        list(quote(tarnsim_get(f, "m(1,2]")), "tarnsim_variable_error", "m(1,2]", "malformed"),
        list(quote(tarnsim_get(f, "l(1)")), "tarnsim_subscript_error", "l", "scalar"),
        list(quote(tarnsim_get(f, "m", 1)), "tarnsim_subscript_error", "m", "2 dimension"),
        list(quote(tarnsim_get(f, "m(3,1)")), "tarnsim_subscript_error", "m", "outside 1..2"),
        list(quote(tarnsim_get(f, "m", 0, 1)), "tarnsim_subscript_error", "m", "from 1"),
        list(quote(tarnsim_get(f, "m(0,1)")), "tarnsim_subscript_error", "m", "positive"),
        list(quote(tarnsim_get(f, "m(1,1)", 1, 1)), "tarnsim_subscript_error", "m", "either"),
        list(quote(tarnsim_set(f, x = "1")), "tarnsim_value_error", "x", "takes a number"),
        list(quote(tarnsim_set(f, x = TRUE)), "tarnsim_value_error", "x", "takes a number"),
        list(quote(tarnsim_set(f, x = NA_real_)), "tarnsim_value_error", "x", "NA"),
        list(quote(tarnsim_set(f, x = NA_real_, allow_nonfinite = TRUE)),
             "tarnsim_value_error", "x", "NA"),
        list(quote(tarnsim_set(f, x = NaN)), "tarnsim_value_error", "x", "finite numbers"),
        list(quote(tarnsim_set(f, x = -Inf)), "tarnsim_value_error", "x", "finite numbers"),
        list(quote(tarnsim_set(f, f = c(1, Inf, 1))), "tarnsim_value_error", "f", "finite"),
        list(quote(tarnsim_set(f, x = c(1, 2))), "tarnsim_value_error", "x", "one value"),
        list(quote(tarnsim_set(f, l = 1.5)), "tarnsim_value_error", "l", "integer"),
        list(quote(tarnsim_set(f, l = 2^31)), "tarnsim_value_error", "l", "whole numbers from"),
        list(quote(tarnsim_set(f, s = 40000)), "tarnsim_value_error", "s", "-32768 to 32767"),
        list(quote(tarnsim_set(f, f = c(1, 1e39, 1))), "tarnsim_value_error", "f", "too large"),
        list(quote(tarnsim_set(f, b = "yes")), "tarnsim_value_error", "b", "TRUE or FALSE"),
        list(quote(tarnsim_set(f, b = NA)), "tarnsim_value_error", "b", "NA"),
        list(quote(tarnsim_set(f, str = "eight!!!")), "tarnsim_value_error", "str", "at most 7"),
        list(quote(tarnsim_set(f, str = 3)), "tarnsim_value_error", "str", "a string"),
        list(quote(tarnsim_set(f, m = 1:5)), "tarnsim_value_error", "m", "give 6 values"),
        list(quote(tarnsim_set(f, m = matrix(1:6, 3))), "tarnsim_value_error", "m", "2x3 array"),
        list(quote(tarnsim_set(f, r = 1:8)), "tarnsim_value_error", "r", "raw bytes"),
        list(quote(tarnsim_set(f, 1)), "tarnsim_usage_error", NULL, "name = value")
    )
    for (case in cases) {
        error <- tryCatch(eval(case[[1]]), error = identity)
        label <- deparse(case[[1]])
        expect_s3_class(error, c(case[[2]], "tarnsim_error"), exact = FALSE)
        expect_identical(error$variable, case[[3]], label = label)
        expect_match(conditionMessage(error), case[[4]], fixed = TRUE, label = label)
    }
})

test_that("a refused call stores nothing, not even the values before the refused one", {
    f <- fixture_model()
    expect_error(tarnsim_set(f, l = 7L, s = 1e6, str = "new"), class = "tarnsim_value_error")
    expect_error(tarnsim_set(f, names = c("ok", "far too long")), class = "tarnsim_value_error")
    expect_identical(tarnsim_get(f, "l"), 42L)
    expect_identical(tarnsim_get(f, "str"), "abc")
    expect_identical(tarnsim_get(f, "names"), c("one", "two"))
})

test_that("a new model starts from the library's defaults", {
    m <- methanol_model()
    tarnsim_set(m, dose = 123, "drt(3)" = 4.5, multe = 1L)
    fresh <- methanol_model()
    expect_identical(tarnsim_get(fresh, "dose"), 0)
    expect_identical(tarnsim_get(fresh, "drt", 3), 5)
    expect_identical(tarnsim_get(fresh, "multe"), 0L)
})

test_that("tarnsim_list describes the symbol table with current values", {
    f <- fixture_model()
    tarnsim_set(f, l = 5L)
    table <- tarnsim_list(f)
    expect_identical(names(table), c("number", "name", "datatype", "kind", "dim", "value", "note",
                                     "unit", "description", "group"))
    row <- table[table$name %in% c("t", "x", "l", "m", "str", "r", "cint"), ]
    expect_identical(row$datatype,
                     c("double", "double", "long", "double", "string", "raw8", "double"))
    expect_identical(row$kind,
                     c("independent", "state", rep("variable", 4), "cint"))
    expect_identical(row$dim, c("", "", "", "2x3", "", "", ""))
    expect_identical(row$value, c(0, 1, 5, NA, NA, NA, 0.1))

    m <- methanol_model()
    q <- tarnsim_list(m, "^Q")
    expect_true(all(startsWith(q$name, "q")))
    expect_true(all(c("qpc", "qcc") %in% q$name))
    everything <- tarnsim_list(m)
    expect_identical(tarnsim_list(m, "^dose$")$number, everything$number[everything$name == "dose"])
})

test_that("non-finite numbers are stored only when allowed", {
    f <- fixture_model()
    tarnsim_set(f, x = NaN, f = c(Inf, 0, -Inf), allow_nonfinite = TRUE)
    expect_identical(tarnsim_get(f, "x"), NaN)
    expect_identical(tarnsim_get(f, "f"), c(Inf, 0, -Inf))
    expect_error(tarnsim_set(f, x = 1, allow_nonfinite = NA), "TRUE or FALSE",
                 class = "tarnsim_usage_error")
})

test_that("a value not computed yet reads as NA and is listed as not computed", {
    m <- methanol_model()
    expect_identical(tarnsim_get(m, "cizone"), NA_real_)
    listed <- tarnsim_list(m, "^(cizone|dose)$")
    expect_identical(listed$value, c(0, NA))
    expect_identical(listed$note, c("", "not computed"))
    tarnsim_run(m, until = 1)
    expect_false(is.na(tarnsim_get(m, "cizone")))
    expect_identical(tarnsim_list(m, "^cizone$")$note, "")
})

test_that("a model that is not open is refused", {
    m <- methanol_model()
    closed <- unserialize(serialize(m, NULL))
    expect_error(tarnsim_get(closed, "dose"), "closed", class = "tarnsim_usage_error")
    expect_error(tarnsim_get(list(), "dose"), class = "tarnsim_usage_error")
})

test_that("a long takes its whole range, -2^31 too, and reads back what it holds", {
    f <- fixture_model()
    cases <- list(
        list(value = -2^31, read = -2147483648),
        list(value = -2147483647L, read = -2147483647L),
        list(value = .Machine$integer.max, read = .Machine$integer.max)
    )
    for (case in cases) {
        tarnsim_set(f, l = case$value)
        expect_identical(tarnsim_get(f, "l"), case$read, label = format(case$value))
    }
    for (refused in c(-2^31 - 1, 2^31, -2^31 + 0.5)) {
        expect_error(tarnsim_set(f, l = refused), class = "tarnsim_value_error",
                     label = format(refused, digits = 12))
    }
    expect_identical(tarnsim_get(f, "l"), .Machine$integer.max)
})
