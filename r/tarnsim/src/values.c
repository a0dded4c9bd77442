/* Reading and writing model variables as R vectors. The R code has checked
   names, subscripts and values already; this file checks again what could
   make a write land outside a variable's storage. */
#include "values.h"
#include "tarnsim.h"

#include <limits.h>
#include <math.h>
#include <string.h>

/* Converts by the datatype the library reported for the value, so the run layer records NA_REAL
   for strings, raw bytes and any unknown datatype. */
double tarn_value_as_double(uint32_t datatype, const TarnSymbolValue* value) {
    switch (datatype) {
    case TarnDatatypeShort:
        return value->shortValue;
    case TarnDatatypeLong:
        return value->longValue;
    case TarnDatatypeFloat:
        return value->floatValue;
    case TarnDatatypeDouble:
        return value->doubleValue;
    case TarnDatatypeBool:
        /* Only the first byte decides: any nonzero byte there reads as 1. */
        return value->bytes[0] != 0 ? 1.0 : 0.0;
    default:
        return NA_REAL;
    }
}

/* What one get or set addresses, filled by find_target; when the whole variable is addressed,
   subscripts start at the first element and are stepped in place by tarn_next_subscripts as each
   element is read or written. */
typedef struct Target {
    TarnInstance* instance;
    uint32_t var;
    TarnSymbolInfo info;
    uint32_t subscripts[6];
    size_t count; /* elements addressed: one, or the whole variable */
} Target;

/* The variable and, when subscripts are given, the one element they name. */
static void find_target(SEXP instance, SEXP var, SEXP subscripts, Target* target) {
    target->instance = tarn_instance(instance);
    const TarnLibrary* library = target->instance->library;
    const int number = asInteger(var);
    /* Variable numbers run from 1 to numSymbols; more than six dimensions is refused because
       subscripts holds only six. */
    if (number < 1 || (uint32_t)number > library->numSymbols ||
        !library->api.TarnGetSymbolInfo((uint32_t)number, &target->info) ||
        target->info.numDimensions > 6)
        error("no variable number %d in the model library", number);
    target->var = (uint32_t)number;
    const TarnSymbolInfo* info = &target->info;
    /* Subscripts past the last dimension stay 0, so a scalar is addressed with all six at 0. */
    memset(target->subscripts, 0, sizeof target->subscripts);
    /* With no subscripts the whole variable is addressed from subscript 1 in every dimension; a 2
       by 3 variable gives subscripts {1, 1, 0, 0, 0, 0} and count 6. */
    if (isNull(subscripts)) {
        for (uint32_t d = 0; d < info->numDimensions; ++d)
            target->subscripts[d] = 1;
        target->count = tarn_element_count(info->dimensions);
        return;
    }
    /* A scalar takes an empty integer vector here, and a matrix exactly two integers, each within
       1 and its dimension. */
    if (TYPEOF(subscripts) != INTSXP || (uint32_t)LENGTH(subscripts) != info->numDimensions)
        error("'%s' takes %u subscript(s)", info->name, info->numDimensions);
    for (uint32_t d = 0; d < info->numDimensions; ++d) {
        const int subscript = INTEGER(subscripts)[d];
        if (subscript < 1 || (uint32_t)subscript > info->dimensions[d])
            error("subscript %d of '%s' is outside 1..%u", subscript, info->name,
                  info->dimensions[d]);
        target->subscripts[d] = (uint32_t)subscript;
    }
    target->count = 1;
}

/* NILSXP marks a datatype R cannot hold; tarnsim_get and tarnsim_set refuse such variables. */
static SEXPTYPE r_type(uint32_t datatype) {
    switch (datatype) {
    case TarnDatatypeShort:
    case TarnDatatypeLong:
        return INTSXP;
    case TarnDatatypeFloat:
    case TarnDatatypeDouble:
        return REALSXP;
    case TarnDatatypeBool:
        return LGLSXP;
    case TarnDatatypeString:
        return STRSXP;
    case TarnDatatypeRaw8:
        return RAWSXP;
    default:
        return NILSXP;
    }
}

/* A raw element is eight bytes, so three raw elements take a raw vector of 24. */
static size_t r_length(uint32_t datatype, size_t count) {
    return datatype == TarnDatatypeRaw8 ? 8 * count : count;
}

/* Stores the element at the target's current subscripts into slot k of result, choosing the slot
   type by the declared datatype rather than by the datatype the library hands back. */
static void read_element(const Target* target, SEXP result, size_t k) {
    const TarnInstance* instance = target->instance;
    TarnSymbolValue value;
    memset(&value, 0, sizeof value);
    uint32_t datatype = 0;
    instance->library->api.TarnGetSymbolValueIndexed(instance->index, target->var, &datatype,
                                                     &value, target->subscripts);
    switch (target->info.datatype) {
    case TarnDatatypeShort:
        INTEGER(result)[k] = value.shortValue;
        break;
    case TarnDatatypeLong:
        INTEGER(result)[k] = value.longValue;
        break;
    case TarnDatatypeFloat:
    case TarnDatatypeDouble:
        REAL(result)[k] = tarn_value_as_double(target->info.datatype, &value);
        break;
    case TarnDatatypeBool:
        LOGICAL(result)[k] = value.bytes[0] != 0;
        break;
    case TarnDatatypeString: {
        const char* text = value.stringValue;
        const uint32_t room = target->info.elementLength;
        /* A known elementLength bounds the scan, so text lacking a terminator within that room is
           cut at room bytes; with room 0 the text is measured by strlen. */
        const size_t length = text == NULL ? 0 : room > 0 ? strnlen(text, room) : strlen(text);
        SET_STRING_ELT(result, k, mkCharLenCE(text == NULL ? "" : text, (int)length, CE_UTF8));
        break;
    }
    case TarnDatatypeRaw8:
        memcpy(RAW(result) + 8 * k, value.bytes, 8);
        break;
    }
}

/* R's integers hold no -2^31 (their NA): a long that holds it comes as doubles. */
static int holds_int_min(SEXP integers) {
    /* Any INT_MIN would read back in R as NA, so finding one sends the whole vector to doubles. */
    for (R_xlen_t k = 0; k < XLENGTH(integers); ++k) {
        if (INTEGER(integers)[k] == INT_MIN)
            return 1;
    }
    return 0;
}

/* The vector returned is unprotected; the caller protects it before the next allocation. */
static SEXP as_doubles(SEXP integers) {
    SEXP doubles = allocVector(REALSXP, XLENGTH(integers));
    for (R_xlen_t k = 0; k < XLENGTH(integers); ++k)
        REAL(doubles)[k] = INTEGER(integers)[k];
    return doubles;
}

SEXP tarnsim_get(SEXP instance, SEXP var, SEXP subscripts) {
    Target target;
    find_target(instance, var, subscripts, &target);
    const SEXPTYPE type = r_type(target.info.datatype);
    if (type == NILSXP)
        error("'%s' has no value that R can hold", target.info.name);
    SEXP result = PROTECT(allocVector(type, r_length(target.info.datatype, target.count)));
    size_t k = 0;
    /* The loop body runs before the test, so a scalar or a single element is read exactly once;
       reading stops at count elements or when the subscripts step past the last element. */
    do {
        read_element(&target, result, k++);
    } while (k < target.count && tarn_next_subscripts(target.subscripts, target.info.dimensions));
    /* The old vector's protection is dropped and the new one protected, so the stack stays
       balanced for the final UNPROTECT(1). */
    if (target.info.datatype == TarnDatatypeLong && holds_int_min(result)) {
        result = as_doubles(result);
        UNPROTECT(1);
        PROTECT(result);
    }
    /* Only whole-variable reads get a dim attribute: arrays keep their dimensions, and raw
       variables get a leading dimension of 8 for the bytes, so three raw elements become an 8 by 3
       matrix; a one-dimensional numeric variable stays a plain vector. */
    if (isNull(subscripts) &&
        (target.info.numDimensions > 1 || (target.info.numDimensions == 1 && type == RAWSXP))) {
        const int extra = type == RAWSXP ? 1 : 0;
        SEXP dim = PROTECT(allocVector(INTSXP, target.info.numDimensions + extra));
        if (extra)
            INTEGER(dim)[0] = 8;
        for (uint32_t d = 0; d < target.info.numDimensions; ++d)
            INTEGER(dim)[d + extra] = (int)target.info.dimensions[d];
        setAttrib(result, R_DimSymbol, dim);
        UNPROTECT(1);
    }
    UNPROTECT(1);
    return result;
}

/* Everything is checked before the first element is written, so a refused
   value leaves the variable as it was. */
static void check_element(const Target* target, SEXP value, size_t k) {
    const char* name = target->info.name;
    switch (TYPEOF(value)) {
    case REALSXP:
        /* A double for a long must be whole and within 32 bits, so 3 passes while 2.5 and 3e10 are
           refused; NaN fails every comparison and is refused too. */
        if (target->info.datatype == TarnDatatypeLong &&
            !(REAL(value)[k] >= INT32_MIN && REAL(value)[k] <= INT32_MAX &&
              REAL(value)[k] == nearbyint(REAL(value)[k])))
            error("'%s' holds whole numbers from %d to %d", name, INT32_MIN, INT32_MAX);
        break;
    case INTSXP:
        /* An integer bound for a long takes any value but NA; only a short has its range checked,
           from -32768 to 32767. */
        if (INTEGER(value)[k] == NA_INTEGER)
            error("'%s' cannot be set to NA", name);
        if (target->info.datatype == TarnDatatypeShort &&
            (INTEGER(value)[k] < INT16_MIN || INTEGER(value)[k] > INT16_MAX))
            error("%d is outside the range of '%s'", INTEGER(value)[k], name);
        break;
    case LGLSXP:
        if (LOGICAL(value)[k] == NA_LOGICAL)
            error("'%s' cannot be set to NA", name);
        break;
    case STRSXP:
        if (STRING_ELT(value, k) == NA_STRING)
            error("'%s' cannot be set to NA", name);
        /* The UTF-8 text plus its terminator must fit, so an elementLength of 8 takes at most 7
           bytes. */
        if (strlen(translateCharUTF8(STRING_ELT(value, k))) >= target->info.elementLength)
            error("the text does not fit into '%s'", name);
        break;
    default:
        break;
    }
}

/* Fills a zeroed buffer from slot k and sets the element at the target's current subscripts; the
   narrowing casts for short and long rely on check_element having passed every element first. */
static void write_element(const Target* target, SEXP value, size_t k) {
    const TarnInstance* instance = target->instance;
    TarnSymbolValue buffer;
    memset(&buffer, 0, sizeof buffer);
    switch (target->info.datatype) {
    case TarnDatatypeShort:
        buffer.shortValue = (int16_t)INTEGER(value)[k];
        break;
    case TarnDatatypeLong:
        buffer.longValue = TYPEOF(value) == REALSXP ? (int32_t)REAL(value)[k] : INTEGER(value)[k];
        break;
    case TarnDatatypeFloat:
        buffer.floatValue = (float)REAL(value)[k];
        break;
    case TarnDatatypeDouble:
        buffer.doubleValue = REAL(value)[k];
        break;
    case TarnDatatypeBool:
        buffer.boolValue = LOGICAL(value)[k] != 0;
        break;
    case TarnDatatypeString:
        buffer.stringValue = translateCharUTF8(STRING_ELT(value, k));
        break;
    case TarnDatatypeRaw8:
        memcpy(buffer.bytes, RAW(value) + 8 * k, 8);
        break;
    }
    instance->library->api.TarnSetSymbolValueIndexed(
        instance->index, target->var, target->info.datatype, &buffer, target->subscripts);
}

/* Besides the long-from-double case, the value must have the R type of the datatype and r_length
   elements, so a whole 2 by 3 double variable needs six doubles. */
SEXP tarnsim_set(SEXP instance, SEXP var, SEXP subscripts, SEXP value) {
    if (tarn_registry_running())
        error("a variable cannot be set while a run is in progress");
    Target target;
    find_target(instance, var, subscripts, &target);
    const SEXPTYPE type = r_type(target.info.datatype);
    /* A long takes doubles too: R's integers cannot hold -2^31. */
    const int longAsDoubles = target.info.datatype == TarnDatatypeLong && TYPEOF(value) == REALSXP;
    if (type == NILSXP || (TYPEOF(value) != (int)type && !longAsDoubles) ||
        (size_t)XLENGTH(value) != r_length(target.info.datatype, target.count))
        error("a value of the wrong type or length for '%s'", target.info.name);
    /* Raw bytes need no per-element check: every byte value is accepted. */
    if (type != RAWSXP) {
        for (size_t k = 0; k < target.count; ++k)
            check_element(&target, value, k);
    }
    size_t k = 0;
    do {
        write_element(&target, value, k++);
    } while (k < target.count && tarn_next_subscripts(target.subscripts, target.info.dimensions));
    return R_NilValue;
}

/* The tolerance applies to the whole variable, since no subscripts are passed to find_target. */
SEXP tarnsim_set_tolerance(SEXP instance, SEXP var, SEXP relative, SEXP value) {
    if (tarn_registry_running())
        error("a tolerance cannot be set while a run is in progress");
    Target target;
    find_target(instance, var, R_NilValue, &target);
    const double tolerance = asReal(value);
    /* Written as a negated test so that NaN, which fails both comparisons, is refused along with
       zero, negatives and infinity. */
    if (!(tolerance > 0 && tolerance < R_PosInf))
        error("a tolerance must be a positive number");
    const TarnApi* api = &target.instance->library->api;
    /* A TRUE relative sets the relative error, FALSE the absolute one. */
    if (asLogical(relative))
        api->TarnSetRelativeError(target.instance->index, target.var, tolerance);
    else
        api->TarnSetAbsoluteError(target.instance->index, target.var, tolerance);
    return R_NilValue;
}
