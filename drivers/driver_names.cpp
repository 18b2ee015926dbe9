/*
 * Looks drivers up in the kDrivers table by exact, case-sensitive name, and joins their names for
 * messages.
 */
#include <iterator>
#include <string>
#include <string_view>

#include "drivers/drivers.h"

namespace drivers {

const DriverRow* DriverNamed(std::string_view name) {
  for (const DriverRow& row : kDrivers)
    if (row.name == name) return &row;
  return nullptr;
}

std::string DriverNamesSaid() {
  std::string said;
  const std::size_t count = std::size(kDrivers);
  // With three rows the separators are none, ", " and " or ".
  for (std::size_t i = 0; i < count; ++i)
    said.append(i == 0 ? "" : i + 1 == count ? " or " : ", ").append(kDrivers[i].name);
  return said;
}

}  // namespace drivers
