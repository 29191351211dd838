/*
 * Turns a comma-separated settings string into changes to a termios structure in memory, taking
 * each item by its position. Nothing here reaches a port: the changes take effect only once the
 * structure is passed to tcsetattr.
 */
#include "host/posix/posix_disk_serial.h"

#include <charconv>

namespace kelpix::host {
namespace {

// B0 doubles as the answer for a rate not in the table; as a real setting it would hang up the
// line, so the caller tests for it first.
speed_t baud_rate(int baud) {
  switch (baud) {
    case 110:
      return B110;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

}  // namespace

void apply_serial_settings(termios& modes, std::string_view settings) {
  int part = 0;
  // The test on part lets an empty string through once, which changes nothing. With "9600,,7" the
  // empty second item leaves parity alone and the third sets seven data bits.
  while (!settings.empty() || part == 0) {
    const std::size_t comma = settings.find(',');
    const std::string_view item = settings.substr(0, comma);
    int value = 0;
    const bool numeric =
        std::from_chars(item.data(), item.data() + item.size(), value).ec == std::errc{};
    switch (part) {
      case 0:
        if (numeric && baud_rate(value) != B0) {
          cfsetispeed(&modes, baud_rate(value));
          cfsetospeed(&modes, baud_rate(value));
        }
        break;
      case 1:
        if (item == "N" || item == "n") modes.c_cflag &= ~PARENB;
        if (item == "E" || item == "e") modes.c_cflag = (modes.c_cflag | PARENB) & ~PARODD;
        if (item == "O" || item == "o") modes.c_cflag |= PARENB | PARODD;
        break;
      case 2:
        if (numeric && value >= 5 && value <= 8) {
          static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
          // The size is a field of several bits, so the old one is cleared first; 7 picks
          // kSizes[2], CS7.
          modes.c_cflag = (modes.c_cflag & ~CSIZE) | kSizes[value - 5];
        }
        break;
      case 3:
        if (numeric && value == 1) modes.c_cflag &= ~CSTOPB;
        if (numeric && value == 2) modes.c_cflag |= CSTOPB;
        break;
      default:
        break;
    }
    ++part;
    if (comma == std::string_view::npos) break;
    settings.remove_prefix(comma + 1);
  }
}

}  // namespace kelpix::host
