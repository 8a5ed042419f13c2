// Real programmers through the system's HID API: SetupAPI finds the HID
// interfaces, the HID calls read their identity and capabilities, and the
// two transfers are HidD_SetOutputReport and HidD_GetInputReport, control
// SET_REPORT and GET_REPORT as on Linux. Windows' own HID driver serves the
// programmer: no driver to install.

// clang-format off
#include <windows.h>
#include <setupapi.h>
// Some of mingw-w64's HID declarations lack C linkage of their own.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <string>
#include <vector>

#include "platform/usb_backend.h"
#include "platform/wide_text.h"
#include "platform/windows/system_error.h"
#include "platform/windows_hid_reports.h"

namespace updater::platform {

namespace {

// A handle that closes itself.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (*this) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

HANDLE open_interface(const std::string& path, DWORD access) {
  return CreateFileW(wide_from_utf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// A USB string descriptor holds at most 126 UTF-16 units.
template <typename Call>
std::string device_string(HANDLE handle, Call call) {
  wchar_t text[128] = {};
  if (!call(handle, text, sizeof text - sizeof text[0])) return {};
  return utf8_from_wide(text);
}

// Path, IDs and strings of one HID interface, read without access rights,
// so a device that another program holds is still listed.
bool read_identity(const std::string& path, HidDeviceInfo& info) {
  const FileHandle handle(open_interface(path, 0));
  if (!handle) return false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!HidD_GetAttributes(handle.get(), &attributes)) return false;
  info.path = path;
  info.vendor_id = attributes.VendorID;
  info.product_id = attributes.ProductID;
  info.product = device_string(handle.get(), HidD_GetProductString);
  info.serial_number = device_string(handle.get(), HidD_GetSerialNumberString);
  return true;
}

class WindowsHidDevice final : public HidDevice {
 public:
  // Owns `handle` from here on.
  WindowsHidDevice(HANDLE handle, HidDeviceInfo info) : handle_(handle), info_(std::move(info)) {}

  // The report lengths from the device's capabilities; false when it
  // states none.
  bool read_report_lengths() {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!HidD_GetPreparsedData(handle_.get(), &data)) return false;
    HIDP_CAPS caps{};
    const bool ok = HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS;
    HidD_FreePreparsedData(data);
    if (!ok) return false;
    lengths_.input = caps.InputReportByteLength;
    lengths_.output = caps.OutputReportByteLength;
    return true;
  }

  const HidDeviceInfo& info() const override { return info_; }

  std::size_t output_report_length() override { return lengths_.output; }

  bool set_output_report(std::span<const uint8_t> report) override {
    std::vector<uint8_t> buffer = output_report_buffer(report, lengths_.output);
    return !buffer.empty() &&
           HidD_SetOutputReport(handle_.get(), buffer.data(), static_cast<ULONG>(buffer.size())) != FALSE;
  }

  bool get_input_report(std::span<uint8_t> buffer) override {
    if (buffer.empty() || lengths_.input == 0) return false;
    std::vector<uint8_t> report = input_report_buffer(buffer[0], lengths_.input);
    if (!HidD_GetInputReport(handle_.get(), report.data(), static_cast<ULONG>(report.size()))) return false;
    copy_input_report(report, buffer);
    return true;
  }

 private:
  FileHandle handle_;
  HidDeviceInfo info_;
  HidReportLengths lengths_;
};

// Every present HID interface, by SetupAPI.
class WindowsHidBackend final : public HidBackend {
 public:
  std::vector<HidDeviceInfo> enumerate() override {
    std::vector<HidDeviceInfo> out;
    GUID hid_class;
    HidD_GetHidGuid(&hid_class);
    const HDEVINFO set = SetupDiGetClassDevsW(&hid_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return out;
    SP_DEVICE_INTERFACE_DATA interface_data{};
    interface_data.cbSize = sizeof interface_data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid_class, i, &interface_data); ++i) {
      const std::string path = interface_path(set, interface_data);
      HidDeviceInfo info;
      if (!path.empty() && read_identity(path, info)) out.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
  }

  Result<std::shared_ptr<HidDevice>> open(const HidDeviceInfo& info) override {
    const HANDLE handle = open_interface(info.path, GENERIC_READ | GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE) return Status::failure(system_error_text(GetLastError()));
    auto device = std::make_shared<WindowsHidDevice>(handle, info);
    if (!device->read_report_lengths())
      return Status::failure("cannot read its HID capabilities: " + system_error_text(GetLastError()));
    return std::shared_ptr<HidDevice>(std::move(device));
  }

 private:
  static std::string interface_path(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interface_data) {
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interface_data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
    // The detail is a header with the path after it; DWORDs keep it aligned.
    std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interface_data, detail, needed, nullptr, nullptr)) return {};
    return utf8_from_wide(detail->DevicePath);
  }
};

}  // namespace

std::unique_ptr<HidBackend> make_usb_backend() { return std::make_unique<WindowsHidBackend>(); }

}  // namespace updater::platform
