\name{tarnsim_plot_sensitivity}
\alias{tarnsim_plot_sensitivity}
\title{Plot sensitivities}
\description{
Draws the normalised sensitivities of one output from
\code{\link{tarnsim_sensitivity}} with base graphics: a heat map with the
parameters down and the times (or dose metrics) across, or one line per
parameter over time.
}
\usage{
tarnsim_plot_sensitivity(s, output = NULL, style = c("heatmap", "lines"), ...)
}
\arguments{
  \item{s}{a result of \code{\link{tarnsim_sensitivity}}.}
  \item{output}{the output to draw; by default the first.}
  \item{style}{\code{"heatmap"} or \code{"lines"} (sensitivities over time only).}
  \item{...}{passed to \code{\link[graphics]{image}} or \code{\link[graphics]{matplot}}.}
}
\details{
The heat map's colours run from blue (-m) through white to red (m), where m
is the largest absolute coefficient drawn.
}
\value{
The matrix drawn (times or metrics by parameters), invisibly.
}
\examples{
s <- tarnsim_sensitivity("cvb", c("vmaxc", "km"), until = 6, every = 0.5,
                         base = list(dose = 100), cores = 2)
tarnsim_plot_sensitivity(s)
tarnsim_plot_sensitivity(s, style = "lines")
}
