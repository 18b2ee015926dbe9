#include <string_view>

#include "drivers/drivers.h"

namespace drivers {
namespace {

struct Named {
  std::string_view name;
  Driver driver;
};
constexpr Named kDrivers[] = {{"DSZ", Dsz}, {"wxterm", Wxterm}, {"MLINK", Mlink}};

}  // namespace

Driver DriverNamed(std::string_view name) {
  for (const Named& named : kDrivers)
    if (named.name == name) return named.driver;
  return nullptr;
}

}  // namespace drivers
