#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "console.h"

// The machine's serial devices, as sysfs and /dev/serial/by-id describe
// them. Reading them opens no device.
struct serial_device {
  std::string name;     // ttyUSB0
  std::string path;     // /dev/ttyUSB0
  std::string by_id;    // /dev/serial/by-id/usb-FTDI_...-if00-port0, or empty
  std::string driver;   // kernel driver: ftdi_sio, serial8250, ...
  std::string usb_id;   // vendor:product, e.g. 0403:6001, or empty
  std::string serial;   // the USB serial number, or empty
  dev_t number = 0;
  bool console = false;
  bool may_open = false;  // this process may open it for reading and writing
  std::string open_note;  // why not, when it may not
};

// Serial devices: the entries of sys/class/tty backed by hardware (a legacy
// ttyS port only when the kernel found a UART there), those with a by-id
// name first.
std::vector<serial_device> list_serial_devices(const std::string& root, const console_list& consoles);

// One line for a device: its name, by-id name, driver, USB ids, console and
// access.
std::string describe(const serial_device& d);
