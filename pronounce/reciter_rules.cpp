/*
 * Gives the rule table its one definition, indexed by rule number.
 */
#include "pronounce/reciter_rules.h"

namespace varnelo {

const std::array<ReciterRule, RECITER_RULE_COUNT + 1> reciterRules = {};

}  // namespace varnelo
