\name{tarnsim_run}
\alias{tarnsim_run}
\title{Run the model}
\description{
Runs the model from its initial section to its end time on R's thread and
returns its output points.
}
\usage{
tarnsim_run(m, until = NULL, outputs = NULL, every = NULL, algorithm = NULL,
            rtol = NULL, atol = NULL, doses = NULL)
}
\arguments{
  \item{m}{a model from \code{\link{tarnsim_model}}; the one created last.}
  \item{until}{end time: sets \code{tstop}.}
  \item{outputs}{names of the numeric variables to record, array elements
    with subscripts (\code{c("cvb", "drp(2)")}). By default \code{cvb},
    \code{cl}, \code{amet} and \code{massbal} when the model has them, else
    its scalar states.}
  \item{every}{time between rows: rows at 0, \code{every}, 2 \code{every},
    ..., and always the first point and the end time. By default every
    communication interval.}
  \item{algorithm}{integration algorithm by name (\code{"gear"},
    \code{"adams"}, \code{"rk4"}, \code{"rkf5"}, \code{"rosenbrock"},
    \code{"odepack"}, \code{"cvode"}, ...) or \code{ialg} code.}
  \item{rtol, atol}{relative and absolute error tolerances: one number for
    every state, or a named vector per state.}
  \item{doses}{a dose schedule given by the host: a data frame with one row
    per dose record and the columns \code{time}, \code{amt} and \code{cmt}
    (the state the dose goes into, by name: \code{"stom"}, \code{"x(2)"}),
    and optionally \code{rate}, \code{ii} and \code{addl} (0 when left
    out). See Details.}
}
\value{
A data frame: \code{time} and one column per output, with every digit the
model computed. Its attribute \code{"messages"} holds the library's messages
of the run; messages that start with "Warning" also become an R warning.
With \code{doses}, its attribute \code{"doses"} is a data frame of the doses
the run gave, each repeat a row, in the order given: \code{time},
\code{cmt}, \code{amt} and \code{rate}.
}
\details{
The last row is at the end time itself. Where the communication interval
\code{cint} has no points at every multiple of \code{every}, at the start or
at the end time (\code{until = 2.55} with \code{cint = 0.1}), the run takes
the longest interval below \code{cint} that has, and puts \code{cint} back
afterwards; rows still come at multiples of \code{every} (without it, of
\code{cint}). A grid that would need an interval more than 10000 times
shorter than \code{cint} is refused. So are, before anything changes, an
end time that is not after the start time, a \code{cint} that is not
positive and a fixed-step method with fewer than one step per interval.

A dose record gives \code{amt} into the state \code{cmt} at \code{time}: at
once when \code{rate} is 0 (a bolus), else at \code{rate} per time unit
until \code{amt} has been given (an infusion lasting \code{amt / rate});
\code{addl} more doses follow, \code{ii} apart. The driver steps exactly to
every dose and infusion end. At one time the model's own events come first,
then the doses; a dose at an output point is in that point's row. The
schedule is checked before anything changes: values must be finite,
\code{amt} and \code{rate} not negative, \code{addl} a whole number from 0,
\code{ii} greater than 0 when \code{addl} > 0, \code{cmt} a state, and no
other columns. A run's doses are its own: each run clears the schedule of
the one before, and \code{\link{tarnsim_resume}} continues the schedule
where the stopped run left it.

\code{until}, \code{algorithm} and the tolerances stay set in the model, as
\code{\link{tarnsim_set}} would leave them.

A run that fails is an error of class \code{"tarnsim_run_error"} carrying the
library's messages: a run that ends in an error, one that stops before its
end time (an integrator that gives up raises the stop flag), or one whose
outputs are not finite. The condition's \code{messages}, \code{time} and
\code{result} (the rows recorded; also as \code{partial}) tell more.

Ctrl-C stops the run through the library's stop request and interrupts R
with a condition of classes \code{"tarnsim_run_interrupted"} and
\code{"interrupt"} whose \code{result} holds the rows so far;
\code{\link{tarnsim_resume}} continues the run.
}
\examples{
m <- tarnsim_model()
tarnsim_set(m, dose = 100)
r <- tarnsim_run(m, until = 24, outputs = c("cvb", "cl"), every = 1)
head(r)
max(r$cvb)
}
