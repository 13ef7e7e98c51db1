#include "serial/ports.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::serial {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// A small imitation of sysfs: class/tty/<name>/device links to a device folder under
// devices/, whose "subsystem" links to bus/<name>; dev/<name> stands for the device node.
class FakeSys {
 public:
  PortTree tree() const { return {root_ / "class/tty", root_ / "dev"}; }
  const fs::path& root() const { return root_.path(); }

  // A tty entry whose device folder is devices/<device_rel> in `subsystem` (none: no link).
  void tty(const std::string& name, const std::string& device_rel,
           std::optional<std::string> subsystem, bool dev_node = true) {
    const auto device = root_ / "devices" / device_rel;
    fs::create_directories(device);
    if (subsystem) {
      fs::create_directories(root_ / "bus" / *subsystem);
      fs::create_symlink(root_ / "bus" / *subsystem, device / "subsystem");
    }
    const auto entry = root_ / "class/tty" / name;
    fs::create_directories(entry);
    fs::create_symlink(device, entry / "device");
    if (dev_node) {
      fs::create_directories(root_ / "dev");
      write_file(root_ / "dev" / name, "");
    }
  }
  // A tty entry without a device (virtual consoles, pseudo-terminals).
  void virtual_tty(const std::string& name) {
    fs::create_directories(root_ / "class/tty" / name);
    fs::create_directories(root_ / "dev");
    write_file(root_ / "dev" / name, "");
  }
  void attribute(const std::string& device_rel, const std::string& key, const std::string& text) {
    fs::create_directories(root_ / "devices" / device_rel);
    write_file(root_ / "devices" / device_rel / key, text);
  }

 private:
  TempDir root_;
};

TEST(ListSerialPorts, DescribesEachKindAndSortsNaturally) {
  FakeSys sys;
  const std::string hub = "pci0000:00/0000:00:14.0/usb1";
  // usb-serial adapter without texts: the device folder is two levels above "device".
  sys.tty("ttyUSB0", hub + "/1-1/1-1:1.0/ttyUSB0", "usb-serial");
  sys.attribute(hub + "/1-1", "idVendor", "0403\n");
  sys.attribute(hub + "/1-1", "idProduct", "6001\n");
  // CDC ACM board: "device" is the interface, one level below the device folder.
  sys.tty("ttyACM0", hub + "/1-2/1-2:1.0", "usb");
  sys.attribute(hub + "/1-2", "idVendor", "2341\n");
  sys.attribute(hub + "/1-2", "idProduct", "43\n");
  sys.attribute(hub + "/1-2", "manufacturer", "Arduino (www.arduino.cc)\n");
  sys.attribute(hub + "/1-2", "product", "  Uno R3 \n");
  // Manufacturer only; an empty product text counts as none.
  sys.tty("ttyUSB1", hub + "/1-3/1-3:1.0/ttyUSB1", "usb-serial");
  sys.attribute(hub + "/1-3", "idVendor", "10C4");
  sys.attribute(hub + "/1-3", "idProduct", "EA60");
  sys.attribute(hub + "/1-3", "manufacturer", "Silicon Labs");
  sys.attribute(hub + "/1-3", "product", "\n");
  // Same natural key as ttyUSB1 (letters compare without case): keeps its place after it.
  sys.tty("ttyusb1", hub + "/1-4/1-4:1.0", "usb");
  sys.attribute(hub + "/1-4", "idVendor", "1a86");
  sys.attribute(hub + "/1-4", "idProduct", "7523");
  // No product identifier: not listed.
  sys.tty("ttyUSB5", hub + "/1-5/1-5:1.0/ttyUSB5", "usb-serial");
  sys.attribute(hub + "/1-5", "idVendor", "0403");
  // A vendor identifier that is not hexadecimal: not listed.
  sys.tty("ttyUSB6", hub + "/1-6/1-6:1.0", "usb");
  sys.attribute(hub + "/1-6", "idVendor", "zz");
  sys.attribute(hub + "/1-6", "idProduct", "0001");
  sys.tty("ttyS10", "pnp0/00:0a", "pnp");
  sys.tty("ttyS2", "pnp0/00:02", "pnp");
  sys.tty("ttyS0", "serial8250/port0", "serial-base");
  sys.tty("ttyAMA0", "amba/uart0", "amba");
  sys.tty("ttyS3", "pnp0/00:03", "pnp", /*dev_node=*/false);
  sys.tty("ttyPCI0", "pci0000:00/0000:00:16.3", "pci");
  sys.tty("ttyX0", "platform/x0", "platform");
  sys.tty("ttyNOSUB0", "nosub/x", std::nullopt);
  sys.tty("rfcomm0", "bt/rfcomm0", std::nullopt);
  sys.virtual_tty("tty0");
  sys.virtual_tty("ptmx");

  auto ports = list_serial_ports(sys.tree());
  ASSERT_TRUE(ports) << debug_app_error(ports.error());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/dev/rfcomm0", "Bluetooth"},
      {"/dev/ttyACM0", "Uno R3 (VID 2341, PID 0043)"},
      {"/dev/ttyAMA0", ""},
      {"/dev/ttyPCI0", "PCI"},
      {"/dev/ttyS0", ""},
      {"/dev/ttyS2", ""},
      {"/dev/ttyS10", ""},
      {"/dev/ttyUSB0", "USB (VID 0403, PID 6001)"},
      {"/dev/ttyUSB1", "Silicon Labs (VID 10c4, PID ea60)"},
      {"/dev/ttyusb1", "USB (VID 1a86, PID 7523)"},
  };
  ASSERT_EQ(ports->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*ports)[i].name, expected[i].first) << i;
    EXPECT_EQ((*ports)[i].description, expected[i].second) << i;
  }
}

TEST(ListSerialPorts, EmptyMachineGivesNoPortsAndMissingClassFolderFails) {
  FakeSys sys;
  fs::create_directories(sys.tree().sys_class_tty);
  auto none = list_serial_ports(sys.tree());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(serial_ports_to_json(*none).dump(), "[]");

  auto missing = list_serial_ports({sys.root() / "no/such/folder", sys.root()});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<AppError::Io>());
}

TEST(ComparePortNames, NaturalOrder) {
  struct Row {
    std::string a, b;
    std::weak_ordering order;
  };
  const std::vector<Row> rows = {
      {"/dev/ttyS2", "/dev/ttyS10", std::weak_ordering::less},
      {"/dev/ttyACM0", "/dev/ttyUSB0", std::weak_ordering::less},
      {"/dev/ttyUSB1", "/dev/ttyusb1", std::weak_ordering::equivalent},
      {"/dev/ttyS", "/dev/ttyS0", std::weak_ordering::equivalent},
      {"/dev/ttyS", "/dev/ttyS1", std::weak_ordering::less},
      {"/dev/tty", "/dev/ttyS", std::weak_ordering::less},
      // Too large for 32 bits reads as 0.
      {"/dev/ttyS4294967296", "/dev/ttyS0", std::weak_ordering::equivalent},
      {"/dev/ttyS4294967295", "/dev/ttyS4294967294", std::weak_ordering::greater},
      // Bytes compare unsigned: UTF-8 sorts after ASCII.
      {"/dev/tty\xc3\xa9", "/dev/ttyz", std::weak_ordering::greater},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.a + " vs " + r.b);
    EXPECT_EQ(compare_port_names(r.a, r.b), r.order);
    EXPECT_EQ(compare_port_names(r.b, r.a), 0 <=> r.order);
  }
}

TEST(SerialPortsJson, ElementsAreNameThenDescription) {
  const std::vector<SerialPortInfo> ports = {{"/dev/ttyUSB0", "FT232R \"USB\" UART"}};
  EXPECT_EQ(serial_ports_to_json(ports).dump(),
            R"([{"name":"/dev/ttyUSB0","description":"FT232R \"USB\" UART"}])");
}

}  // namespace
}  // namespace pallwyn::serial
