/* The package's native routines, as R calls them (.Call). */
#ifndef TARNSIM_R_TARNSIM_H
#define TARNSIM_R_TARNSIM_H

#include <Rinternals.h>

/* Looks up and reports the default model library. */
SEXP tarnsim_default_library(void);
SEXP tarnsim_load(SEXP path);
SEXP tarnsim_symbols(SEXP library);
SEXP tarnsim_create(SEXP library);
SEXP tarnsim_destroy(SEXP instance);
SEXP tarnsim_state(SEXP instance);
SEXP tarnsim_get(SEXP instance, SEXP var, SEXP subscripts);
SEXP tarnsim_set(SEXP instance, SEXP var, SEXP subscripts, SEXP value);
SEXP tarnsim_set_tolerance(SEXP instance, SEXP var, SEXP relative, SEXP value);
/* Records one run of the model created last; refused while another run is in progress, and with
   resume continues the last run rather than starting afresh. */
SEXP tarnsim_run(SEXP instance, SEXP vars, SEXP subscripts, SEXP timeVar, SEXP every, SEXP resume);
SEXP tarnsim_schedule_doses(SEXP instance, SEXP table);
SEXP tarnsim_given_doses(SEXP instance);
/* Returns count rows of draws for the parameters named by kinds, as one double vector of count
   times their number. */
SEXP tarnsim_subjects(SEXP seed, SEXP first, SEXP count, SEXP kinds, SEXP shape, SEXP correlation);

#endif
