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

# The example's amounts in the gut and the central compartment after host
# doses into them, its own doses off: a bolus's response per dose, and an
# infusion's as that response integrated over the infusion.
example_amounts <- function(doses, t, ka = 1, ke = 0.2) {
    integral <- function(k, from, to) (exp(-k * from) - exp(-k * to)) / k
    gut <- 0
    central <- 0
    for (row in seq_len(nrow(doses))) {
        d <- doses[row, ]
        for (j in seq_len(d$addl + 1L) - 1L) {
            s <- t - (d$time + j * d$ii)
            if (s < 0) next
            into_gut <- d$cmt == "agut"
            if (d$rate == 0) {
                gut <- gut + into_gut * d$amt * exp(-ka * s)
                central <- central + d$amt * if (into_gut) {
                    ka / (ka - ke) * (exp(-ke * s) - exp(-ka * s))
                } else {
                    exp(-ke * s)
                }
            } else {
                from <- max(s - d$amt / d$rate, 0)
                gut <- gut + into_gut * d$rate * integral(ka, from, s)
                central <- central + d$rate * if (into_gut) {
                    ka / (ka - ke) * (integral(ke, from, s) - integral(ka, from, s))
                } else {
                    integral(ke, from, s)
                }
            }
        }
    }
    c(agut = gut, acent = central)
}
