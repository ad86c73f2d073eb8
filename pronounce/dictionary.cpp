#include "pronounce/dictionary.h"

namespace varnelo {

void dictLoad(Dictionary&, const std::string&) {}
void dictLoadText(Dictionary&, std::string_view) {}
const std::string* dictSearch(const Dictionary&, std::string_view) { return nullptr; }
std::optional<std::string> dictLookup(const Dictionary&, std::string_view) { return std::nullopt; }

}  // namespace varnelo
