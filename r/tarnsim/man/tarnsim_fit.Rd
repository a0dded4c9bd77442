\name{tarnsim_fit}
\alias{tarnsim_fit}
\alias{coef.tarnsim_fit}
\alias{vcov.tarnsim_fit}
\alias{fitted.tarnsim_fit}
\alias{residuals.tarnsim_fit}
\alias{predict.tarnsim_fit}
\alias{summary.tarnsim_fit}
\alias{print.tarnsim_fit}
\alias{print.summary.tarnsim_fit}
\title{Estimate parameters from data}
\description{
Weighted least squares of model outputs against data, with Jacobians from
central differences run in child processes.
}
\usage{
tarnsim_fit(data, parameters, experiments = NULL, base = list(), log = TRUE,
            weights = NULL, error = c("additive", "proportional", "log"),
            until = NULL, every = NULL, step = 1e-4, algorithm = NULL,
            rtol = 1e-10, atol = 1e-12, doses = NULL,
            cores = getOption("mc.cores", 2L), library = NULL)
\method{coef}{tarnsim_fit}(object, ...)
\method{vcov}{tarnsim_fit}(object, ...)
\method{fitted}{tarnsim_fit}(object, ...)
\method{residuals}{tarnsim_fit}(object, ...)
\method{predict}{tarnsim_fit}(object, newdata = NULL, times = NULL, ...)
\method{summary}{tarnsim_fit}(object, ...)
\method{print}{tarnsim_fit}(x, ...)
\method{print}{summary.tarnsim_fit}(x, ...)
}
\arguments{
  \item{data}{a data frame with \code{time}, \code{output} and \code{value},
    or \code{time} and one column per output; an \code{experiment} column
    assigns rows to experiments.}
  \item{parameters}{a named list: an initial value or c(low, initial, high)
    per parameter.}
  \item{experiments}{a data frame with an \code{experiment} column and one
    column per setting of that experiment.}
  \item{base}{a named list of settings of every run.}
  \item{log}{estimate the parameters as logarithms.}
  \item{weights}{a column name of the (long) data or one weight per point.}
  \item{error}{the residual: model minus data, relative to the data, or the
    difference of logarithms.}
  \item{until, every, algorithm, rtol, atol}{options of the runs; by
    default to the last data time, every largest step the data times are
    multiples of, at tightened tolerances.}
  \item{doses}{a dose schedule of every run, as for \code{\link{tarnsim_run}}.}
  \item{step}{the relative difference step of the Jacobian.}
  \item{cores}{number of child processes.}
  \item{library}{the model library, as for \code{\link{tarnsim_model}}.}
  \item{object, x}{a fit.}
  \item{newdata}{rows of \code{experiment}, \code{time} and \code{output}
    to predict, at any times (without \code{experiment}, the first).}
  \item{times}{times at which to predict every experiment and output of the
    data; instead of \code{newdata}.}
  \item{...}{ignored.}
}
\details{
The optimiser is \code{\link[stats]{nlminb}} (the PORT routines) with the
Gauss-Newton Hessian, within the bounds. A run that fails gives its data
points a residual of 1e4. A parameter in a direction the data cannot
determine (a singular value of the column-scaled Jacobian below 1e-8 of the
largest) is marked in \code{identifiable} and has \code{NA} in
\code{vcov}.

\code{predict} runs each experiment at the estimates and stops at exactly
the times asked for, whether or not they lie on the grid of the data: the
run's communication interval becomes the gap to the next time, so the
values are the model's to its integration tolerances, not interpolated.
}
\value{
An object of class \code{tarnsim_fit}: \code{coef}, \code{vcov} (on the
parameters' own scale), \code{fitted} and \code{residuals} at the data
points, \code{predict} at new points (a vector, one value per row of
\code{newdata}; with \code{times}, a data frame of \code{experiment},
\code{time}, \code{output} and \code{value}), \code{summary} with standard errors;
its elements \code{objective}, \code{runs}, \code{identifiable} and
\code{data} (the points with fitted values and residuals).
}
\examples{
m <- tarnsim_model()
tarnsim_set(m, dose = 100)
r <- tarnsim_run(m, until = 6, outputs = "cvb", every = 1)
d <- data.frame(time = r$time[-1], cvb = r$cvb[-1])
f <- tarnsim_fit(d, list(vmaxc = 20), cores = 2)
coef(f)
}
