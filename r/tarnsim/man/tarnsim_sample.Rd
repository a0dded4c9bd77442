\name{tarnsim_sample}
\alias{tarnsim_sample}
\alias{tarnsim_normal}
\alias{tarnsim_lognormal}
\alias{tarnsim_uniform}
\title{Draw reproducible parameter sets}
\description{
Parameter sets for \code{\link{tarnsim_run_many}}: each named parameter drawn
from its distribution, with a seed.
}
\usage{
tarnsim_sample(distributions, n, seed = NULL)

tarnsim_normal(mean, sd)

tarnsim_lognormal(median, sigma)

tarnsim_uniform(low, high)
}
\arguments{
  \item{distributions}{a named list of distributions, drawn in its order.}
  \item{n}{the number of sets.}
  \item{seed}{a whole number: the same seed gives the same sets, and the
    session's own random numbers are left as they were.}
  \item{mean, sd}{of a normal distribution.}
  \item{median, sigma}{of a log-normal one; \code{sigma} is the standard
    deviation of the logarithm.}
  \item{low, high}{the bounds of a uniform one.}
}
\value{
A data frame with one column per parameter and \code{n} rows.
}
\details{
The draws come from R's generator: the same seed gives other values than in
the Python package, from the same distributions.
}
\examples{
sets <- tarnsim_sample(list(dose = tarnsim_normal(100, 10),
                            bw = tarnsim_lognormal(0.025, 0.1)), n = 3, seed = 1)
sets
}
