\name{tarnsim_describe}
\alias{tarnsim_describe}
\alias{print.tarnsim_variable}
\title{Describe one model variable}
\description{Everything known about one variable: what the model says it
means (description, unit, group) and the symbol table's facts.}
\usage{
tarnsim_describe(m, name)
\method{print}{tarnsim_variable}(x, ...)
}
\arguments{
  \item{m}{a model from \code{\link{tarnsim_model}}.}
  \item{name}{the variable's name (letter case ignored).}
  \item{x}{a description from \code{tarnsim_describe}.}
  \item{...}{ignored.}
}
\value{
A list of class \code{tarnsim_variable}: \code{name}, \code{number},
\code{description}, \code{unit}, \code{group} (parameter, input, dose, state,
output, internal or unspecified), \code{datatype}, \code{kind}, \code{dim}
and \code{value} (as \code{\link{tarnsim_get}} gives it). A unit of
\code{"1"} marks a pure number, \code{"not stated"} a quantity whose unit
the model does not settle; an empty unit or description means the model
declares none. Printing shows one field a line, \code{-} for an empty one.
}
\examples{
m <- tarnsim_model()
tarnsim_describe(m, "cvb")
}
