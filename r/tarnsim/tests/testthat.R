library(testthat)
library(tarnsim)

test_check("tarnsim")
