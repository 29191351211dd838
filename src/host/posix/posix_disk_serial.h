// A serial port's settings as a config names them after the device's
// colon (COM1:9600,N,8,1), applied to the port's modes.
#pragma once

#include <termios.h>

#include <string_view>

namespace kelpix::host {

// Serial settings in the usual baud,parity,data,stop form ("9600,N,8,1");
// parts left out or not understood keep the port's own setting.
void apply_serial_settings(termios& modes, std::string_view settings);

}  // namespace kelpix::host
