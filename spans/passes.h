#pragma once
// The span passes: a closing pause, then consonant rewrites, repeated consonants, duration
// balance, stop closures and aspiration, diphthong halves, aspiration formants, approximant
// glides and transition spans, each working in place on the timeline.
#include <cstdio>

#include "driver/diagnostics.h"
#include "spans/span.h"

namespace varnelo {

void spanRunPasses(SpanList& spans, const Console& console);
// The same for either sound: the natural one gives every span its natural targets just
// before the transitions are inserted, so that they glide between natural values.
void spanRunPasses(SpanList& spans, const Console& console, const SpanSettings& settings);
void spanRewrite(SpanList& spans);
void spanRemoveRepeatedConsonants(SpanList& spans);
void spanBalanceDurations(SpanList& spans, std::FILE* out);
void spanInsertStops(SpanList& spans);
void spanInsertDipthongs(SpanList& spans);
void spanResolveAspiration(SpanList& spans);
void spanGlideApproximants(SpanList& spans);
void spanInsertTransitions(SpanList& spans);

}  // namespace varnelo
