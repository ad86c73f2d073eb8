#include "spans/span.h"

namespace varnelo {

std::unique_ptr<Span> spanNew(int32_t, int32_t, int32_t, int32_t, float) { return std::make_unique<Span>(); }
void spanSetPhoneme(Span&, int32_t) {}
float spanNotePitch(char, int32_t, int32_t) { return 0.0f; }
std::unique_ptr<SpanList> spanBuildFromNotes(const GrowList<Note>&, const Console&) { return growCreate<Span>(); }
void spanDump(const SpanList&, std::FILE*) {}

}  // namespace varnelo
