# What the tests need from outside the package comes from the environment
# the test command sets: TARNSIM_LIBRARY (the methanol model library),
# TARNSIM_CLI (the command-line host), TARNSIM_FIXTURE_LIBRARY (a model with
# every datatype and shape), TARNSIM_DECAY_LIBRARY (a model that declares no
# units or descriptions), TARNSIM_EXAMPLE_LIBRARY (the one-compartment
# example), TARNSIM_PYTHONPATH (the Python package), TARNSIM_ALGORITHM_TABLE
# (the library's table of integration algorithms) and TARNSIM_CONTRACT_TABLE
# (the cases every front door meets alike).
# Without them the tests that need them are skipped, unless
# TARNSIM_TEST_STRICT is set, as the test command does: then they fail.
needed_path <- function(variable) {
    path <- Sys.getenv(variable)
    if (!nzchar(path) || !file.exists(path)) {
        if (nzchar(Sys.getenv("TARNSIM_TEST_STRICT"))) {
            stop(variable, " does not name an existing file: '", path, "'", call. = FALSE)
        }
        testthat::skip(paste(variable, "is not set"))
    }
    path
}

methanol_model <- function() {
    tarnsim_model(needed_path("TARNSIM_LIBRARY"))
}

fixture_model <- function() {
    tarnsim_model(needed_path("TARNSIM_FIXTURE_LIBRARY"))
}

# Every digit of a number, as C prints it: equal texts are equal doubles.
digits <- function(x) sprintf("%.17g", x)

# The command-line host's CSV of a run, every value as its text.
cli_run <- function(...) {
    cli <- needed_path("TARNSIM_CLI")
    csv <- tempfile(fileext = ".csv")
    on.exit(unlink(csv))
    status <- system2(cli, c("run", "--quiet", "--csv", shQuote(csv), ...),
                      stdout = FALSE, stderr = FALSE)
    if (status != 0) stop("tarnsim run failed with status ", status, call. = FALSE)
    utils::read.csv(csv, colClasses = "character", check.names = FALSE)
}

as_text <- function(result) {
    frame <- as.data.frame(lapply(result, digits), check.names = FALSE)
    attr(frame, "messages") <- NULL
    frame
}
