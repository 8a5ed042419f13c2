/*
 * Reaches HID devices through hidapi and works out how long their output reports are. The backend
 * starts the library, lists the devices and opens one by its path; the opened device owns its
 * handle and closes it when destroyed. The report length comes from the descriptor in sysfs, is
 * read at the first request and then kept.
 */
#include "platform/hidapi/hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "platform/usb_backend.h"
#include "platform/wide_text.h"

namespace updater::platform {

namespace {

std::string narrow(const wchar_t* w) {
  std::string s;
  if (!w) return s;
  // Anything beyond ASCII becomes '?', so the result is plain ASCII whatever the locale.
  for (; *w; ++w) s += (*w < 128) ? static_cast<char>(*w) : '?';
  return s;
}

// On Linux the hidraw node's report descriptor is readable in sysfs without
// opening the device.
std::vector<uint8_t> read_sysfs_descriptor(const std::string& path) {
  const std::string prefix = "/dev/";
  if (path.rfind(prefix, 0) != 0) return {};
  // For "/dev/hidraw3" this reads /sys/class/hidraw/hidraw3/device/report_descriptor. A file that
  // cannot be opened gives an empty vector, which the parser answers with 0.
  std::ifstream in("/sys/class/hidraw/" + path.substr(prefix.size()) + "/device/report_descriptor",
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class HidapiDevice final : public HidDevice {
 public:
  HidapiDevice(hid_device* handle, HidDeviceInfo info) : handle_(handle), info_(std::move(info)) {}
  ~HidapiDevice() override { hid_close(handle_); }
  // It owns the handle: a copy would close it twice.
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  const HidDeviceInfo& info() const override { return info_; }

  std::size_t output_report_length() override {
    // Zero means not worked out yet. A descriptor that is missing or lacks the report leaves it 0,
    // and kRequestSize is then used.
    if (report_length_ == 0) {
      const auto descriptor = read_sysfs_descriptor(info_.path);
      report_length_ = output_report_length_from_descriptor(descriptor, kRequestReportId);
      if (report_length_ == 0) report_length_ = kRequestSize;
    }
    return report_length_;
  }

  bool set_output_report(std::span<const uint8_t> report) override {
    // hidraw sends an output report with SET_REPORT on the control pipe when
    // the interface has no interrupt OUT endpoint, as the programmer's has not.
    return hid_write(handle_, report.data(), report.size()) == static_cast<int>(report.size());
  }

  bool get_input_report(std::span<uint8_t> buffer) override {
    return hid_get_input_report(handle_, buffer.data(), buffer.size()) > 0;
  }

 private:
  hid_device* handle_;
  HidDeviceInfo info_;
  std::size_t report_length_ = 0;
};

}  // namespace

std::size_t output_report_length_from_descriptor(std::span<const uint8_t> d, uint8_t report_id) {
  // Walks the short items, keeping the global Report ID / Size / Count, and
  // adds up the Output main items of each report.
  std::map<uint8_t, uint32_t> bits;
  uint8_t current_id = 0;
  uint32_t size = 0, count = 0;
  std::size_t i = 0;
  while (i < d.size()) {
    const uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item
      if (i + 1 >= d.size()) break;
      // A long item is its prefix, a size byte, a tag byte and then the data, hence 3 plus the
      // size.
      i += 3 + d[i + 1];
      continue;
    }
    // The prefix's low two bits code the data length, where 3 stands for four bytes.
    static const int kSizes[4] = {0, 1, 2, 4};
    const int n = kSizes[prefix & 3];
    // An item cut off by the end of the descriptor stops the walk; the sums so far still count.
    if (i + 1 + n > d.size()) break;
    uint32_t value = 0;
    // Data is little-endian: the bytes F8 01 give 0x1F8, or 504.
    for (int k = 0; k < n; ++k) value |= uint32_t{d[i + 1 + k]} << (8 * k);
    // Masking off the length bits lets one case match an item of any length: 0x95 and 0x96 are
    // both Report Count.
    switch (prefix & 0xFC) {
      case 0x84: current_id = static_cast<uint8_t>(value); break;  // Report ID
      case 0x74: size = value; break;                               // Report Size
      case 0x94: count = value; break;                              // Report Count
      // Size and count stay in force after an Output item, so a following one may rely on them. A
      // report's items add up, even when other reports stand between them.
      case 0x90: bits[current_id] += size * count; break;           // Output
      default: break;
    }
    i += 1 + n;
  }
  const auto it = bits.find(report_id);
  if (it == bits.end()) return 0;
  // Bits round up to whole bytes, plus one for the report ID: 63 fields of 8 bits are 504 bits, so
  // 63 + 1 = 64.
  return 1 + (it->second + 7) / 8;
}

std::unique_ptr<HidBackend> make_usb_backend() { return std::make_unique<HidapiBackend>(); }

HidapiBackend::HidapiBackend() {
  if (hid_init() != 0) {
    const wchar_t* why = hid_error(nullptr);
    throw std::runtime_error("the HID library could not be initialised" + (why ? ": " + narrow(why) : std::string()));
  }
}
HidapiBackend::~HidapiBackend() { hid_exit(); }

std::vector<HidDeviceInfo> HidapiBackend::enumerate() {
  std::vector<HidDeviceInfo> out;
  // Zero for both IDs matches every vendor and product.
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* d = list; d; d = d->next) {
    HidDeviceInfo info;
    info.path = d->path ? d->path : "";
    info.vendor_id = d->vendor_id;
    info.product_id = d->product_id;
    info.product = narrow(d->product_string);
    info.serial_number = utf8_from_wide(d->serial_number);
    out.push_back(std::move(info));
  }
  hid_free_enumeration(list);
  return out;
}

Result<std::shared_ptr<HidDevice>> HidapiBackend::open(const HidDeviceInfo& info) {
  // Cleared so that an error left by an earlier call is not given as the reason.
  errno = 0;
  hid_device* handle = hid_open_path(info.path.c_str());
  if (!handle) return Status::failure(errno ? std::strerror(errno) : "cannot open device");
  return std::shared_ptr<HidDevice>(std::make_shared<HidapiDevice>(handle, info));
}

}  // namespace updater::platform
