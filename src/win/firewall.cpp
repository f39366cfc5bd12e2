/*
 * Provides the firewall functions as no-ops: an empty delete argument list and a rule setter that
 * does nothing.
 */
#include "win/registrations.h"

namespace quillon {

std::vector<std::string> firewall_delete_arguments() { return {}; }
void set_firewall_rule(std::string_view) {}

}  // namespace quillon
