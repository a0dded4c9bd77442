\name{tarnsim_read_courses}
\alias{tarnsim_read_courses}
\title{Read a population's saved time courses}
\description{
Reads back the time courses \code{\link{tarnsim_population}} saved with
\code{save =}, all of them or those of some subjects.
}
\usage{
tarnsim_read_courses(path, subjects = NULL)
}
\arguments{
  \item{path}{the folder given as \code{save}.}
  \item{subjects}{subject numbers (from 0) to read; \code{NULL} for all.}
}
\details{
The folder holds one R data file (\code{\link{saveRDS}}) per chunk of
subjects, \code{courses-<first subject>.rds}, written as the chunk came
back, and \code{subjects.rds}, the subjects' table, written at the end. Only
the files holding the subjects asked for are read, so a large population
reads back in parts; \code{\link{readRDS}} reads any one file.
}
\value{
A data frame with the columns \code{subject}, \code{time} and one per
output: the completed subjects' courses, by subject.
}
\examples{
folder <- file.path(tempdir(), "courses")
p <- tarnsim_population(8, list(bw = list("lognormal", 0.025, 0.2), dose = 100),
                        seed = 1, outputs = "cvb", until = 6, every = 1,
                        save = folder, cores = 2)
head(tarnsim_read_courses(folder, subjects = 2:3))
unlink(folder, recursive = TRUE)
}
