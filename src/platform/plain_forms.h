// The build switch that runs every plain form in place of its fast form.
//
// Each fast pass in the library sits beside the plain form that defines it
// and is compared with it bit for bit in a test. Configuring with
// -DTARVEL_PLAIN=ON defines TARVEL_PLAIN=1 for the whole library, and every
// fast pass then takes its plain form instead, so that the whole suite, the
// crosscheck corpus and the fuzz replay can be run on the definitions alone.
#pragma once

#ifndef TARVEL_PLAIN
#define TARVEL_PLAIN 0
#endif

namespace tarvel {

inline constexpr bool kPlainForms = TARVEL_PLAIN != 0;

}  // namespace tarvel
