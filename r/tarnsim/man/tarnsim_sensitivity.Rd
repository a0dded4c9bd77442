\name{tarnsim_sensitivity}
\alias{tarnsim_sensitivity}
\title{Local sensitivities of outputs to parameters}
\description{
Central-difference sensitivities of each output to each parameter at every
output point, from runs in child processes.
}
\usage{
tarnsim_sensitivity(outputs, parameters, until = NULL, every = NULL, at = NULL,
                    base = list(), relative = TRUE, step = 1e-4, algorithm = NULL,
                    rtol = 1e-10, atol = 1e-12, doses = NULL, metrics = FALSE,
                    cores = getOption("mc.cores", 2L), library = NULL)
}
\arguments{
  \item{outputs}{names of the outputs.}
  \item{parameters}{names of the parameters.}
  \item{until, every, algorithm, doses}{options of \code{\link{tarnsim_run}}.}
  \item{at}{times to keep; each must be an output point.}
  \item{base}{a named list of settings of every run; a parameter it leaves
    out keeps the model's value.}
  \item{relative}{whether the step is relative to the parameter's value.}
  \item{step}{the difference step (relative or absolute).}
  \item{rtol, atol}{tolerances of every state for the runs; tightened so that
    the differences are not integration noise.}
  \item{metrics}{\code{TRUE} for the sensitivities of each output's dose
    metrics instead of its values at the output points.}
  \item{cores}{number of child processes.}
  \item{library}{the model library, as for \code{\link{tarnsim_model}}.}
}
\details{
Each parameter is lowered and raised by its step; the truncation error of the
difference is of order step^2 and the integration noise of order rtol/step,
both near 1e-6 of the derivative with the defaults.

The dose metrics are the peak (\code{"peak"}), its time
(\code{"time_of_peak"}) and the area under the curve to the end of the run
(\code{"auc"}), as the Python package's \code{tarnsim.metric_sensitivity}
names them. The peak and its time are the vertex of the parabola through the
highest output point and its neighbours, so that they move smoothly with the
parameters; the area is the trapezoid rule's over the output points, so a
fine \code{every} brings it close to the integral.
}
\value{
A data frame with the columns \code{time}, \code{output}, \code{parameter},
\code{value} (the derivative) and \code{normalised} (derivative times
parameter over output; \code{NA} where the output is 0). With
\code{metrics = TRUE} a column \code{metric} takes the place of
\code{time}. A failed run is an error. \code{\link{tarnsim_plot_sensitivity}}
draws it.
}
\examples{
s <- tarnsim_sensitivity("cvb", c("vmaxc", "km"), until = 6, every = 1,
                         base = list(dose = 100), cores = 2)
s[s$time == 3, ]
}
