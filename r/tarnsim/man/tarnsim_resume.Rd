\name{tarnsim_resume}
\alias{tarnsim_resume}
\title{Continue an interrupted or finished run}
\description{
Continues the model's last run from where it stopped (Ctrl-C, a run error,
or its end time when \code{until} is given), with the same outputs and rows.
}
\usage{
tarnsim_resume(m, until = NULL)
}
\arguments{
  \item{m}{the model of the last run.}
  \item{until}{the new end time \code{tstop}, after the current time; by
    default the run goes on to its end time.}
}
\value{
The whole run as \code{\link{tarnsim_run}} gives it: the rows before the stop
and those of the continuation.
}
\examples{
m <- tarnsim_model()
first <- tarnsim_run(m, until = 2, outputs = "cvb")
whole <- tarnsim_resume(m, until = 4)
tail(whole$time, 1)
}
