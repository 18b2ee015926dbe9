#pragma once
// Which device a port number is, and the checks a port's device passes before it is taken: there,
// a character device, not the user's own terminal, open to this user for reading and writing.
// A device that fails says why and lists the serial devices that answer on this machine, with the
// setting that makes one of them the port.

#include <string>
#include <vector>

namespace drivers {

// The device of port (the number as V-KAR wrote it): VKAR_PORT<N> when it is set and not empty,
// else /dev/ttyS<N-1> (port 1 is /dev/ttyS0). A port that is no number 1, 2, ... ends the driver.
std::string PortDevice(const std::string& me, const std::string& port);

// Ends the driver unless device (port's) is there, a character device other than the user's
// own terminal, and may be opened for reading and writing.
void CheckPortDevice(const std::string& me, const std::string& port, const std::string& device);

// Ends the driver saying that port's device is no serial line for the reason given ("does not
// exist", ...), with the devices that answer here.
[[noreturn]] void NoSerialLine(const std::string& me, const std::string& port, const std::string& device,
                               const std::string& reason);

// The devices that look like serial lines and answer (their settings can be read), in the order
// /dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*.
std::vector<std::string> SerialDevices();

}  // namespace drivers
