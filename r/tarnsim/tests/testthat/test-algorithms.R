# The package's algorithm names against the library's own table, so that a
# method added to the library is not missing here.
test_that("the algorithm names are the library's choosable algorithms", {
    table <- readLines(needed_path("TARNSIM_ALGORITHM_TABLE"))
    row <- 'TARNSIM_ALGORITHM\\((\\d+),\\s*\\w+,\\s*"([^"]+)",\\s*(\\w+),'
    fields <- regmatches(table, regexec(row, table, perl = TRUE))
    fields <- do.call(rbind, fields[lengths(fields) > 0])
    expect_gt(nrow(fields), 0)
    choosable <- fields[fields[, 4] != "Placeholder", , drop = FALSE]
    expected <- stats::setNames(as.integer(choosable[, 2]), choosable[, 3])
    expect_identical(tarnsim:::algorithms, expected)
})
