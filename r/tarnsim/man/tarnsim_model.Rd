\name{tarnsim_model}
\alias{tarnsim_model}
\alias{print.tarnsim_model}
\title{Create a model}
\description{
Loads a model library (once per R session) and creates a model instance with
every variable at the library's defaults.
}
\usage{
tarnsim_model(library = NULL)

\method{print}{tarnsim_model}(x, ...)
}
\arguments{
  \item{library}{path of the model library. By default the path in the
    environment variable \code{TARNSIM_LIBRARY}, else the release build of the
    repository the package was installed from
    (\code{build/release/models/methanol/libtarnsim.so}).}
  \item{x}{a model.}
  \item{...}{ignored.}
}
\value{A model of class \code{"tarnsim_model"}.}
\details{
All models of one library in a process share the model's variables, and the
library runs only the most recently created model: creating a model resets
the variables to the defaults and makes it the one that runs. A model is
released when R no longer refers to it.
}
\examples{
m <- tarnsim_model()
m
}
