#include "serial/ports.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "text/text.hpp"

namespace pallwyn::serial {
namespace {

namespace fs = std::filesystem;

enum class PortKind { Usb, Pci, Bluetooth, Unknown };

struct UsbIds {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product_name;
};

// A sysfs attribute as trimmed text; none when it cannot be read.
std::optional<std::string> read_attribute(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return utf8_lossy(trim_ascii_space(bytes));
}

std::optional<std::string> read_text_attribute(const fs::path& p) {
  auto text = read_attribute(p);
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::optional<std::uint16_t> read_hex_attribute(const fs::path& p) {
  const auto text = read_attribute(p);
  if (!text || text->empty()) return std::nullopt;
  std::uint16_t value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<UsbIds> read_usb_ids(const fs::path& usb_device) {
  auto vendor = read_hex_attribute(usb_device / "idVendor");
  auto product = read_hex_attribute(usb_device / "idProduct");
  if (!vendor || !product) return std::nullopt;
  return UsbIds{*vendor, *product, read_text_attribute(usb_device / "manufacturer"),
                read_text_attribute(usb_device / "product")};
}

std::string hex4(std::uint16_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 0xf];
  return out;
}

std::string describe_usb(const UsbIds& ids) {
  std::string head = ids.product_name   ? *ids.product_name
                     : ids.manufacturer ? *ids.manufacturer
                                        : std::string("USB");
  return head + " (VID " + hex4(ids.vendor) + ", PID " + hex4(ids.product) + ")";
}

// The description of one /sys/class/tty entry, or none when it is not a serial port.
std::optional<std::string> describe_entry(const fs::path& entry, std::string_view name) {
  std::error_code ec;
  const fs::path device = entry / "device";
  if (!fs::is_directory(device, ec)) return std::nullopt;
  if (name.starts_with("rfcomm")) return std::string("Bluetooth");

  const auto subsystem_link = fs::read_symlink(device / "subsystem", ec);
  if (ec) return std::nullopt;
  const std::string subsystem = subsystem_link.filename().string();
  if (subsystem == "usb" || subsystem == "usb-serial") {
    auto interface = fs::canonical(device, ec);
    if (ec) return std::nullopt;
    // A usb-serial port sits one level below its interface, a CDC port is the interface.
    auto usb_device = interface.parent_path();
    if (subsystem == "usb-serial") usb_device = usb_device.parent_path();
    const auto ids = read_usb_ids(usb_device);
    if (!ids) return std::nullopt;
    return describe_usb(*ids);
  }
  if (subsystem == "pci") return std::string("PCI");
  if (subsystem == "pnp" || subsystem == "amba" || subsystem == "serial-base") return std::string();
  return std::nullopt;
}

}  // namespace

SplitName split_trailing_number(std::string_view name) {
  std::size_t digits_at = name.size();
  while (digits_at > 0 && name[digits_at - 1] >= '0' && name[digits_at - 1] <= '9') --digits_at;
  SplitName out;
  out.prefix.assign(name.substr(0, digits_at));
  for (char& c : out.prefix)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto digits = name.substr(digits_at);
  std::uint32_t number = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  out.number =
      (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size()) ? number : 0;
  return out;
}

std::weak_ordering compare_port_names(std::string_view a, std::string_view b) {
  const auto sa = split_trailing_number(a);
  const auto sb = split_trailing_number(b);
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp semantics).
  if (const int c = sa.prefix.compare(sb.prefix); c != 0)
    return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  return sa.number <=> sb.number;
}

Result<std::vector<SerialPortInfo>> list_serial_ports(const PortTree& tree) {
  std::error_code ec;
  fs::directory_iterator it(tree.sys_class_tty, ec);
  if (ec) return fail(AppError::io(ec, ec.message()));
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return fail(AppError::io(ec, ec.message()));
  // readdir order is arbitrary; a fixed start keeps equal names in a repeatable order.
  std::sort(names.begin(), names.end());

  std::vector<SerialPortInfo> ports;
  for (const auto& name : names) {
    auto description = describe_entry(tree.sys_class_tty / name, name);
    if (!description) continue;
    std::error_code exists_ec;
    if (!fs::exists(tree.dev / name, exists_ec)) continue;
    ports.push_back({"/dev/" + name, std::move(*description)});
  }
  std::stable_sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
    return compare_port_names(a.name, b.name) == std::weak_ordering::less;
  });
  return ports;
}

Json serial_ports_to_json(std::span<const SerialPortInfo> ports) {
  Json out = Json::array();
  for (const auto& p : ports) out.push_back({{"name", p.name}, {"description", p.description}});
  return out;
}

}  // namespace pallwyn::serial
