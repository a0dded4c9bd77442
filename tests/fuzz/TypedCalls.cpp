/*
 * Makes one of the library's typed get or set calls, chosen from fuzz input. Call draws a family,
 * a form, six subscripts, a possible null in their place, an integer and a double. The
 * TARN_TYPED_CALLS macro then expands, for that family, into the sixteen getter and setter forms.
 * Getter results go to Use, which keeps them observed without inspecting them. Setters receive the
 * family's value, and for the Float family the double is narrowed by ToFloat first.
 */
#include "TypedCalls.h"

#include "HostSession.h"
#include "tarnsim/TarnSimAPI.h"

#include <cfloat>
#include <limits>

namespace {

// Values read are only looked at; a string read is read as a host would.
template <typename T> void Use(T value) {
    // A volatile store counts as an observable side effect, so the get call and its result cannot
    // be dropped as unused.
    volatile T sink = value;
    (void)sink;
}

void Use(const char* text) {
    // Chosen over the template for the String getters, since a non-template exact match wins
    // overload resolution; the text goes on to HostSession::Touch.
    HostSession::Touch(text);
}

// A double beyond float's range becomes an infinity, as a host's own
// conversion would give it.
float ToFloat(double value) {
    // Converting a double outside float's range with static_cast is undefined behaviour, so both
    // ends are handled first: 1e300 gives +infinity and -1e300 gives -infinity. NaN fails both
    // tests and is cast as it is, which keeps it NaN.
    if (value > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

// Get forms 0 to 7, set forms 8 to 15: plain, Indexed (null or six
// subscripts), then 1 to 6 subscripts.
#define TARN_TYPED_CALLS(Name, value)                                                              \
    switch (form) {                                                                                \
    case 0:                                                                                        \
        Use(TarnGet##Name(index, var));                                                            \
        break;                                                                                     \
    case 1:                                                                                        \
        Use(TarnGet##Name##Indexed(index, var, subscripts));                                       \
        break;                                                                                     \
    case 2:                                                                                        \
        Use(TarnGet##Name##1(index, var, s[0]));                                                   \
        break;                                                                                     \
    case 3:                                                                                        \
        Use(TarnGet##Name##2(index, var, s[0], s[1]));                                             \
        break;                                                                                     \
    case 4:                                                                                        \
        Use(TarnGet##Name##3(index, var, s[0], s[1], s[2]));                                       \
        break;                                                                                     \
    case 5:                                                                                        \
        Use(TarnGet##Name##4(index, var, s[0], s[1], s[2], s[3]));                                 \
        break;                                                                                     \
    case 6:                                                                                        \
        Use(TarnGet##Name##5(index, var, s[0], s[1], s[2], s[3], s[4]));                           \
        break;                                                                                     \
    case 7:                                                                                        \
        Use(TarnGet##Name##6(index, var, s[0], s[1], s[2], s[3], s[4], s[5]));                     \
        break;                                                                                     \
    case 8:                                                                                        \
        TarnSet##Name(index, var, value);                                                          \
        break;                                                                                     \
    case 9:                                                                                        \
        TarnSet##Name##Indexed(index, var, value, subscripts);                                     \
        break;                                                                                     \
    case 10:                                                                                       \
        TarnSet##Name##1(index, var, value, s[0]);                                                 \
        break;                                                                                     \
    case 11:                                                                                       \
        TarnSet##Name##2(index, var, value, s[0], s[1]);                                           \
        break;                                                                                     \
    case 12:                                                                                       \
        TarnSet##Name##3(index, var, value, s[0], s[1], s[2]);                                     \
        break;                                                                                     \
    case 13:                                                                                       \
        TarnSet##Name##4(index, var, value, s[0], s[1], s[2], s[3]);                               \
        break;                                                                                     \
    case 14:                                                                                       \
        TarnSet##Name##5(index, var, value, s[0], s[1], s[2], s[3], s[4]);                         \
        break;                                                                                     \
    default:                                                                                       \
        TarnSet##Name##6(index, var, value, s[0], s[1], s[2], s[3], s[4], s[5]);                   \
        break;                                                                                     \
    }

void TypedCalls::Call(FuzzInput& in, uint32_t index, uint32_t var, const char* text) {
    // Every draw is taken before the family switch, whatever family or form is chosen, so each
    // call makes the same sequence of draws from the input.
    const uint32_t family = in.Pick(6);
    const uint32_t form = in.Pick(16);
    uint32_t s[6];
    in.Extents(s);
    // When Pick(8) gives 0, the Indexed forms get a null subscript pointer; the numbered forms
    // always take the elements of s.
    const uint32_t* subscripts = in.Pick(8) == 0 ? nullptr : s;
    // The raw 32 bits are reinterpreted as signed, so values at or above 0x80000000 become
    // negative; the same integer serves the Short, Long and Bool families.
    const int32_t integer = static_cast<int32_t>(in.U32());
    const double real = in.Double();
    switch (family) {
    case 0:
        // Each macro expansion is a complete switch on form; the break that follows it leaves the
        // family switch.
        TARN_TYPED_CALLS(Short, integer)
        break;
    case 1:
        TARN_TYPED_CALLS(Long, integer)
        break;
    case 2:
        // The Float setters take the double narrowed by ToFloat, so a value such as 1e300 arrives
        // as infinity rather than through an undefined conversion.
        TARN_TYPED_CALLS(Float, ToFloat(real))
        break;
    case 3:
        TARN_TYPED_CALLS(Double, real)
        break;
    case 4:
        TARN_TYPED_CALLS(Bool, integer)
        break;
    default:
        // Any family not matched above, here the String one, passes the host's text, which may be
        // null, to the setters.
        TARN_TYPED_CALLS(String, text)
        break;
    }
}
