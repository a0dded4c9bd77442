\name{tarnsim_population}
\alias{tarnsim_population}
\title{Run a virtual population and summarise it}
\description{
Draws \code{n} subjects' parameters from distributions, runs each in a new
model over child processes, and returns per-subject metrics and quantile
bands. Subject k's parameters depend only on \code{seed} and k, drawn by the
same C code as the Python package's \code{tarnsim.population}, so both give
the same subjects and numbers for the same seed.
}
\usage{
tarnsim_population(n, parameters, correlation = NULL, seed, outputs,
                   until = NULL, every = NULL, doses = NULL,
                   quantiles = c(0.05, 0.5, 0.95),
                   metrics = c("cmax", "tmax", "auc"),
                   cores = getOption("mc.cores", 2L), library = NULL, ...)
}
\arguments{
  \item{n}{the number of subjects.}
  \item{parameters}{a named list: a number (fixed) or
    \code{list("normal", mean, sd)}, \code{list("lognormal", median, cv)},
    \code{list("lognormal_sigma", median, sigma)},
    \code{list("uniform", low, high)}, each optionally followed by lower and
    upper bounds.}
  \item{correlation}{\code{NULL}, a list of \code{list(name, name, r)}, or a
    square matrix in the order of \code{parameters}; the correlation of the
    underlying standard normals.}
  \item{seed}{a whole number in [0, 2^53).}
  \item{outputs, until, every, ...}{as for \code{\link{tarnsim_run}}.}
  \item{doses}{a dose schedule every subject gets, as for
    \code{\link{tarnsim_run}}.}
  \item{quantiles, metrics}{the bands' quantiles and the per-subject metrics.}
  \item{cores, library}{as for \code{\link{tarnsim_run_many}}.}
}
\value{
A list of class \code{tarnsim_population}: \code{subjects} (one row per
subject, numbered from 0: parameters, \code{status}, metrics per output such
as \code{cmax_cvb}), \code{bands} (\code{output}, \code{time} and a column
per quantile, within 0.58 \% of the exact quantiles of the subjects that
completed), \code{failures} (subject and reason) and \code{failed}.
}
