# Runs the R code blocks of a Markdown file in order, in one session, as a
# reader following it would; the first error fails.
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[1L])
starts <- grep("^```r\\s*$", lines)
ends <- grep("^```\\s*$", lines)
if (length(starts) == 0L) stop("no R code blocks in ", args[1L])
code <- unlist(lapply(starts, function(start) {
    end <- ends[ends > start][1L]
    if (is.na(end)) stop("an R code block from line ", start, " is not closed")
    lines[seq_len(end - start - 1L) + start]
}))
setwd(tempdir())
source(textConnection(code), echo = TRUE, max.deparse.length = Inf)
