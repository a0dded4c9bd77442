\name{tarnsim-package}
\alias{tarnsim-package}
\alias{tarnsim}
\docType{package}
\title{Run the tarnsim methanol pharmacokinetic model from R}
\description{
Drives a compiled tarnsim model library through its C host interface.
\code{libtarnsim.so} carries a physiologically based pharmacokinetic model of
methanol in the mouse; any library built with the kit's \code{tarnsim_add_model}
works the same way.

\itemize{
  \item \code{\link{tarnsim_model}} loads the library and creates a model.
  \item \code{\link{tarnsim_set}} and \code{\link{tarnsim_get}} write and read
    variables by name, with subscripts for array elements.
  \item \code{\link{tarnsim_list}} lists the symbol table.
  \item \code{\link{tarnsim_run}} runs the model and returns a data frame.
  \item \code{\link{tarnsim_run_many}} runs one parameter set per row over
    child processes and returns one long data frame.
}

Models in one process share the model's variables (they are the compiled
model's storage), and the library runs only the model created last, one run
at a time. Creating a model sets every variable back to the library's
defaults. Runs happen on R's own thread: Ctrl-C stops a run through the
library's stop request and then interrupts R as usual; no partial result is
returned.

Errors are conditions of class \code{"tarnsim_error"} with a more specific
class: \code{"tarnsim_library_error"}, \code{"tarnsim_variable_error"},
\code{"tarnsim_subscript_error"}, \code{"tarnsim_value_error"},
\code{"tarnsim_usage_error"} or \code{"tarnsim_run_error"}. Those about one
variable carry its name as \code{variable}.
}
\seealso{\code{\link{tarnsim_model}}, \code{\link{tarnsim_run}}}
