#include "spans/passes.h"

namespace varnelo {

void spanRunPasses(SpanList&, const Console&) {}
void spanRewrite(SpanList&) {}
void spanRemoveRepeatedConsonants(SpanList&) {}
void spanBalanceDurations(SpanList&, std::FILE*) {}
void spanInsertStops(SpanList&) {}
void spanInsertDipthongs(SpanList&) {}
void spanResolveAspiration(SpanList&) {}
void spanGlideApproximants(SpanList&) {}
void spanInsertTransitions(SpanList&) {}

}  // namespace varnelo
