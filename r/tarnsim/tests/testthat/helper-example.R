# The one-compartment example model and its closed form.
example_library <- function() needed_path("TARNSIM_EXAMPLE_LIBRARY")

example_base <- list(dose = 100, ka = 1, ke = 0.2, v = 10, tau = 12, ndoses = 4L)

# The example's exact concentration, one Bateman function per dose given by
# t; complex arithmetic lets a complex step carry the exact derivative.
example_concentration <- function(p, t) {
    c <- 0
    for (i in seq_len(p$ndoses) - 1L) {
        s <- t - i * p$tau
        if (s < 0) break
        c <- c + p$dose * p$ka / (p$ka - p$ke) * (exp(-p$ke * s) - exp(-p$ka * s))
    }
    c / p$v
}

exact_derivative <- function(p, name, t) {
    p[[name]] <- complex(real = p[[name]], imaginary = 1e-30)
    Im(example_concentration(p, t)) / 1e-30
}
