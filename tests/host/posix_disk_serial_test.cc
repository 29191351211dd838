// A serial port's settings (baud,parity,data,stop) as they reach its modes:
// each part given sets its own bits and nothing else; a part left out or
// not understood keeps what the port had.
#include "host/posix/posix_disk_serial.h"

#include <gtest/gtest.h>

namespace kelpix::host {
namespace {

// The bits that the settings may change, and the speed.
struct Port {
  speed_t speed;
  bool parity;
  bool odd;
  tcflag_t size;
  bool two_stop_bits;
};

termios modes_of(const Port& port) {
  termios modes{};
  cfsetispeed(&modes, port.speed);
  cfsetospeed(&modes, port.speed);
  modes.c_cflag |= port.size | (port.parity ? PARENB : 0) | (port.odd ? PARODD : 0) |
                   (port.two_stop_bits ? CSTOPB : 0);
  return modes;
}

Port port_of(const termios& modes) {
  return {cfgetospeed(&modes), (modes.c_cflag & PARENB) != 0, (modes.c_cflag & PARODD) != 0,
          modes.c_cflag & CSIZE, (modes.c_cflag & CSTOPB) != 0};
}

// Ports that differ in every bit, so each case shows which parts it set.
constexpr Port kOddTwoStops = {B1200, true, true, CS7, true};
constexpr Port kPlainOneStop = {B38400, false, false, CS8, false};

TEST(SerialSettings, EachPartGivenSetsItsOwnBits) {
  const struct {
    const char* settings;
    Port before;
    Port after;
  } cases[] = {
      {"9600,N,8,1", kOddTwoStops, {B9600, false, true, CS8, false}},
      {"2400,E,7,2", kPlainOneStop, {B2400, true, false, CS7, true}},
      {"19200,O,5,2", kPlainOneStop, {B19200, true, true, CS5, true}},
      {"115200,n,6,1", kOddTwoStops, {B115200, false, true, CS6, false}},
      {"300,e,8,2", kOddTwoStops, {B300, true, false, CS8, true}},
      // Parts left out keep the port's own.
      {"", kOddTwoStops, kOddTwoStops},
      {"4800", kOddTwoStops, {B4800, true, true, CS7, true}},
      {",,,2", kPlainOneStop, {B38400, false, false, CS8, true}},
      {",,,1", kOddTwoStops, {B1200, true, true, CS7, false}},
      {",O", kPlainOneStop, {B38400, true, true, CS8, false}},
      {",,5", kPlainOneStop, {B38400, false, false, CS5, false}},
      // Parts not understood keep the port's own too.
      {"9601,X,9,3", kOddTwoStops, kOddTwoStops},
      {"fast,N,eight,two", kOddTwoStops, {B1200, false, true, CS7, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    termios modes = modes_of(c.before);
    apply_serial_settings(modes, c.settings);
    const Port after = port_of(modes);
    EXPECT_EQ(after.speed, c.after.speed);
    EXPECT_EQ(after.parity, c.after.parity);
    EXPECT_EQ(after.odd, c.after.odd);
    EXPECT_EQ(after.size, c.after.size);
    EXPECT_EQ(after.two_stop_bits, c.after.two_stop_bits);
  }
}

}  // namespace
}  // namespace kelpix::host
