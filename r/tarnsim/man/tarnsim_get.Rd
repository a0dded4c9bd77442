\name{tarnsim_get}
\alias{tarnsim_get}
\alias{tarnsim_set}
\title{Read and set model variables}
\description{
Variables are named as the command line names them, letter case ignored:
\code{"dose"}, an array element as \code{"drp(2)"} or \code{"m[1,3]"}.
Subscripts count from 1.
}
\usage{
tarnsim_get(m, name, ...)

tarnsim_set(m, ..., allow_nonfinite = FALSE)
}
\arguments{
  \item{m}{a model from \code{\link{tarnsim_model}}.}
  \item{name}{the variable's name, with or without subscripts.}
  \item{...}{for \code{tarnsim_get}, subscripts of one element, as numbers or
    one vector (\code{tarnsim_get(m, "drp", 2)}); for \code{tarnsim_set},
    values as \code{name = value} (\code{tarnsim_set(m, dose = 100,
    "drp(2)" = 0.2)}), or one named list of them.}
  \item{allow_nonfinite}{whether real variables may be set to \code{NaN},
    \code{Inf} or \code{-Inf}; by default they take finite numbers only.}
}
\value{
\code{tarnsim_get}: the value in R's type: \code{integer} for short and long
variables, \code{double} for float and double, \code{logical} for bool,
\code{character} for string, 8 \code{raw} bytes per element of raw8 variables.
A value the model has not computed yet reads as \code{NA}.
A whole array comes as a vector (one dimension) or an array with the model's
dimensions; R's order, first subscript fastest, is the model's own.

\code{tarnsim_set}: the model, invisibly.
}
\details{
Values must have the variable's type: whole numbers within range for short
and long variables, numbers for float and double ones, \code{TRUE}/\code{FALSE}
(or 0/1) for bool, text that fits for strings; \code{NA} is refused. A whole
array takes as many values as it has elements. Every value is checked before
the first one is stored, so a refused call changes nothing. Errors are
conditions of class \code{"tarnsim_error"} naming the variable.
}
\examples{
m <- tarnsim_model()
tarnsim_set(m, dose = 100, "drp(2)" = 0.2)
tarnsim_get(m, "dose")
tarnsim_get(m, "drp")
tarnsim_get(m, "drp", 2)
tryCatch(tarnsim_get(m, "nosuch"), tarnsim_error = function(e) e$variable)
}
