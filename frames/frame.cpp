#include "frames/frame.h"

namespace varnelo {

std::unique_ptr<FrameList> frameBuildFromSpans(SpanList&) { return growCreate<Frame>(); }
void frameCutSpan(Span&, FrameList&) {}
void frameWriteTable(const FrameList&, const std::string&) {}

}  // namespace varnelo
