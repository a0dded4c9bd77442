# Errors of this package are conditions of class "tarnsim_error" and a more
# specific class; those about one variable carry its name as `variable`.
#   tarnsim_library_error   the model library cannot be found or loaded
#   tarnsim_variable_error  no such variable, or a malformed reference
#   tarnsim_subscript_error subscripts that do not fit the variable
#   tarnsim_value_error     a value of the wrong type or range
#   tarnsim_usage_error     any other argument or state that does not fit
#   tarnsim_run_error       a run that failed (also carries `messages`, `time` and
#                           `result`, the rows up to the failure)
# Ctrl-C during a run is a condition of class "tarnsim_run_interrupted" and
# "interrupt", carrying the rows so far as `result`; tarnsim_resume() goes on.
abort <- function(message, class, variable = NULL, ...) {
    condition <- structure(
        class = c(class, "tarnsim_error", "error", "condition"),
        list(message = message, call = user_call(), variable = variable, ...)
    )
    stop(condition)
}

# The call of the package function the user made, for the "Error in" line.
user_call <- function() {
    exported <- getNamespaceExports(asNamespace("tarnsim"))
    for (call in sys.calls()) {
        f <- call[[1L]]
        if (is.call(f) && identical(f[[1L]], as.name("::"))) f <- f[[3L]]
        if (is.name(f) && as.character(f) %in% exported) return(call)
    }
    NULL
}

# Ctrl-C stopped a run: end the way an interrupt ends, for handlers of
# "interrupt" and at top level alike, and return nothing. Handlers of
# "tarnsim_run_interrupted" get the rows so far.
raise_interrupt <- function(result) {
    rows <- nrow(result)
    message <- if (rows == 0L) {
        "the run was interrupted before its first output point; tarnsim_resume() continues it"
    } else {
        sprintf("the run was interrupted at t = %g (%s kept); tarnsim_resume() continues it",
                result$time[rows], if (rows == 1L) "1 row" else sprintf("%d rows", rows))
    }
    signalCondition(structure(
        class = c("tarnsim_run_interrupted", "interrupt", "condition"),
        list(message = message, call = NULL, result = result)
    ))
    invokeRestart("abort")
}
