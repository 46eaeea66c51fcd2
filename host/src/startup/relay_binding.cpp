/*
 * Checks both markers and returns a view into the slot's own bytes, not a copy.
 */
#include "startup/startup.hpp"

namespace velm::startup {

std::optional<std::string_view> binding_from_slot(std::string_view slot) {
  if (slot.size() < slot_prefix.size() || slot.substr(0, slot_prefix.size()) != slot_prefix) return std::nullopt;
  // Requiring the summed length keeps the markers from overlapping and the subtraction below from
  // wrapping.
  const std::size_t minimum = slot_prefix.size() + slot_suffix.size();
  if (slot.size() < minimum || slot.substr(slot.size() - slot_suffix.size()) != slot_suffix) return std::nullopt;
  return slot.substr(slot_prefix.size(), slot.size() - minimum);
}

}  // namespace velm::startup
