\name{tarnsim_population}
\alias{tarnsim_population}
\alias{plot.tarnsim_population}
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
                   metrics = c("cmax", "tmax", "auc"), save = NULL, cl = NULL,
                   cores = getOption("mc.cores", 2L), library = NULL, ...)
\method{plot}{tarnsim_population}(x, output = NULL, observed = NULL, ...)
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
  \item{save}{a folder (new, or empty) that receives every completed
    subject's time course as the chunks of subjects come back; see
    \code{\link{tarnsim_read_courses}}.}
  \item{cl}{a cluster from \code{\link[parallel]{makeCluster}} to run the
    chunks of subjects on, instead of \code{cores} forked processes. Its
    workers need the package installed (the same \code{R_LIBS}) and the
    model library at the same path.}
  \item{cores, library}{as for \code{\link{tarnsim_run_many}}.}
  \item{x}{a population.}
  \item{output}{the output to plot; by default the first.}
  \item{observed}{data drawn as points over the bands: a data frame with
    \code{time} and a column named as the output, or with \code{time},
    \code{output} and \code{value}.}
}
\details{
A subject's values are checked against its variables before its run: a
value a variable cannot take (a drawn value that is not finite, a fraction
for an integer variable) fails that subject alone, with the reason. Names
that are not variables of the model are refused before any run. The
subjects and numbers are the same whether the chunks run on one core,
several, or a cluster.

The \code{plot} method draws the median and the band between the lowest and
the highest quantile of one output over time with base graphics.
}
\value{
A list of class \code{tarnsim_population}: \code{subjects} (one row per
subject, numbered from 0: parameters, \code{status}, metrics per output such
as \code{cmax_cvb}), \code{bands} (\code{output}, \code{time} and a column
per quantile, within 0.58 \% of the exact quantiles of the subjects that
completed), \code{failures} (subject and reason) and \code{failed}. With
\code{save}, the folder also holds \code{subjects.rds}, the subjects' table.
}
