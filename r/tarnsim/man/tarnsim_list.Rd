\name{tarnsim_list}
\alias{tarnsim_list}
\title{List the model's variables}
\description{The symbol table of the model's library, with current values.}
\usage{
tarnsim_list(m, pattern = NULL, all = FALSE)
}
\arguments{
  \item{m}{a model from \code{\link{tarnsim_model}}.}
  \item{pattern}{a regular expression the names must match (letter case
    ignored), as in \code{\link{ls}}; \code{utils::glob2rx("q*")} turns a
    wildcard into one. \code{NULL} lists every variable.}
  \item{all}{whether to list the variables the model marks internal too
    (such as the names its compiler generates).}
}
\value{
A data frame with one row per variable: \code{number} (the library's
variable number), \code{name}, \code{datatype} (short, long, raw8, float,
double, bool, string), \code{kind} (independent, state, derivative, variable,
cint, ...), \code{dim} (the extents, such as \code{"2x3"}, or \code{""} for
a scalar), \code{value} (the current value of numeric scalars, else
\code{NA}), \code{note} (\code{"not computed"} for a value the model has
not computed yet, whose \code{value} is \code{NA}), \code{unit},
\code{description} and \code{group} (parameter, input, dose, state, output,
internal or unspecified), as the model declares them: empty where it declares
nothing, \code{"1"} for a pure number and \code{"not stated"} where the model
does not settle the unit. Internal variables are left out unless
\code{all = TRUE}.
}
\examples{
m <- tarnsim_model()
tarnsim_list(m, "^q")
}
