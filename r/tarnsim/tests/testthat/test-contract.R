# The cases of the repository's tests/contract/cases.csv, which the Python
# package and the command-line host meet alike.
contract_outcome <- function(row) {
    m <- methanol_model()
    if (nzchar(row$read)) {
        value <- tarnsim_get(m, row$read)
        listed <- tarnsim_list(m, sprintf("^%s$", row$read))
        shown <- is.na(value) && identical(listed$note, "not computed")
        return(list(outcome = if (shown) "not computed" else "computed"))
    }
    number <- function(text) if (nzchar(text)) as.numeric(text)
    algorithm <- if (grepl("^[0-9]+$", row$algorithm)) as.integer(row$algorithm) else
        if (nzchar(row$algorithm)) row$algorithm
    tryCatch(
        {
            if (nzchar(row$set)) {
                setting <- strsplit(row$set, "=", fixed = TRUE)[[1L]]
                typed <- setting[2L]
                decimal <- "^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$|^-?(Inf|NaN)$"
                value <- if (grepl(decimal, typed)) as.numeric(typed) else typed
                tarnsim_set(m, stats::setNames(list(value), setting[1L]))
            }
            result <- tarnsim_run(m, until = number(row$until), every = number(row$every),
                                  algorithm = algorithm, outputs = "cvb")
            list(outcome = "completed", end = result$time[nrow(result)])
        },
        tarnsim_run_error = function(e) list(outcome = "failed"),
        tarnsim_error = function(e) list(outcome = "refused")
    )
}

test_that("every case of the shared table has the same outcome as at the other doors", {
    table <- utils::read.csv(needed_path("TARNSIM_CONTRACT_TABLE"), colClasses = "character")
    for (k in seq_len(nrow(table))) {
        row <- as.list(table[k, ])
        if (grepl("(^| )r:", row$pending)) next
        got <- contract_outcome(row)
        expect_identical(got$outcome, row$outcome, label = row$case)
        if (nzchar(row$end)) expect_identical(got$end, as.numeric(row$end), label = row$case)
    }
})
