\name{tarnsim_run_many}
\alias{tarnsim_run_many}
\title{Run a batch of parameter sets}
\description{
Runs the model once per row of a data frame of parameter sets, in child
processes, and returns the results as one long data frame.
}
\usage{
tarnsim_run_many(params, ..., cores = getOption("mc.cores", 2L), library = NULL)
}
\arguments{
  \item{params}{a data frame with one row per run. Its columns name
    variables (\code{"dose"}, \code{"drp(2)"}; a list column sets whole
    arrays); an \code{ID} column, if present, identifies the runs instead of
    the row numbers. A list column \code{doses} holds each run's own dose
    schedule (a data frame as for \code{\link{tarnsim_run}}, or
    \code{NULL}), given after the shared \code{doses}.}
  \item{...}{options of \code{\link{tarnsim_run}}: \code{until},
    \code{outputs}, \code{every}, \code{algorithm}, \code{rtol}, \code{atol},
    \code{doses} (shared by every run).}
  \item{cores}{number of child processes (forked by
    \code{\link[parallel]{mclapply}}).}
  \item{library}{the model library, as for \code{\link{tarnsim_model}}.}
}
\value{
A data frame with the columns \code{ID}, \code{time} and the outputs, the runs
in the order of the rows. Each run starts from a new model at the library's
defaults with its row's values set; the models of the calling process are
left as they were.

Runs that fail are left out, listed in the attribute \code{"failures"} (a
data frame of \code{ID} and \code{message}) and reported in a warning; when
every run fails, the call is an error. Names and values of \code{params} are
checked before the first run, and so are the doses. With doses, the
attribute \code{"doses"} lists those each run gave, \code{ID} first.
}
\examples{
doses <- data.frame(dose = c(50, 100, 200))
r <- tarnsim_run_many(doses, until = 24, outputs = "cvb", every = 0.1, cores = 2)
tapply(r$cvb, r$ID, max)
}
