// The operating system's name and version, as the update check reports it.
//
// On Linux the text names the kernel release (uname) and the distribution
// (/etc/os-release, else /usr/lib/os-release): "Linux 6.1.0-18-amd64 (Debian
// GNU/Linux 12 (bookworm))". A Windows layer formats RtlGetVersion's record with
// windows_version_text. When the version cannot be read, the text is "Unknown "
// followed by the system's family name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil {

// Where the Linux version comes from; tests pass their own.
struct OsVersionSource {
  std::function<std::optional<std::string>()> kernel_release;   // uname's release field
  std::function<std::optional<std::string>()> os_release_text;  // the os-release file's text

  static OsVersionSource system();
};

// The fields of the extended version record that the text shows.
struct WindowsVersionInfo {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint8_t product_type = 0;  // 1 workstation, 2 domain controller, 3 server
};

// "Windows 10.0.22631 (Workstation)"; "Unknown Windows" when the record could
// not be read.
std::string windows_version_text(const std::optional<WindowsVersionInfo>& info);

// The distribution's name from an os-release text: PRETTY_NAME, else NAME with
// VERSION_ID after a blank, else NAME; none when neither is there. Quotes and
// backslash escapes are removed, control characters dropped.
std::optional<std::string> os_release_name(std::string_view text);

// "Linux <release> (<distribution>)", "Linux <release>" without a readable
// os-release, "Unknown Linux" without a kernel release.
std::string linux_version_text(const OsVersionSource& source);

// This machine's text.
std::string os_version_text();

}  // namespace quorvil
