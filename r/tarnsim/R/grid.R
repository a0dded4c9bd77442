# The output grid of a run: rows at 0, every, 2 every, ... and at the run's
# first and last points, and the communication interval that meets it. The
# rules are those of the Python package (python/tarnsim/_grid.py) and of the
# command-line host, so every door shows the same rows.
grid_tolerance <- 1e-9 # between times on a grid the solver computed
decimal_tolerance <- 1e-13 # between a decimal and the double that stands for it
max_decimals <- 12L
max_refinement <- 1e4 # how much shorter than cint a run's interval may become

on_grid <- function(t, every) {
    ratio <- t / every
    abs(ratio - round(ratio)) <= grid_tolerance * pmax(1, abs(ratio))
}

integral <- function(x) abs(x - round(x)) <= decimal_tolerance * pmax(1, abs(x))

# The decimals x needs to be written exactly (at most 12).
decimals <- function(x) {
    for (d in 0:(max_decimals - 1L)) {
        if (integral(x * 10^d)) return(d)
    }
    max_decimals
}

gcd <- function(a, b) if (b == 0) a else gcd(b, a %% b)

# The largest step of which every value is a multiple, for values written
# with at most 12 decimals; NULL for others.
common_step <- function(values) {
    values <- abs(values)
    for (d in 0:max_decimals) {
        scale <- 10^d
        scaled <- values * scale
        if (all(integral(scaled) & scaled < 2^53)) {
            step <- Reduce(gcd, round(scaled), 0)
            return(if (step > 0) step / scale else NULL)
        }
    }
    NULL
}

# The communication interval of a run whose rows come at multiples of every
# from start to end: cint itself when its points meet all of them, else the
# longest interval below it that does.
run_interval <- function(cint, every, start, end) {
    times <- c(every, start, end)
    if (all(on_grid(times, cint))) return(cint)
    step <- common_step(times)
    interval <- if (is.null(step)) 0 else step / ceiling(step / cint * (1 - grid_tolerance))
    if (interval == 0 || cint / interval > max_refinement) {
        abort(sprintf(paste0(
            "no communication interval near cint (%g) has points at every multiple of ",
            "every (%g) and at the start (%g)%s; choose them with fewer decimals, or set cint"
        ), cint, every, start, if (length(end)) sprintf(" and the end (%g)", end) else ""),
        "tarnsim_value_error")
    }
    interval
}
