// The operating-system text of the update check: the Windows form, the
// os-release reader and the Linux form with injected sources.
#include "platform/os_version.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace os_version_test {

// The fields are major, minor, build and product type, where 1, 2 and 3 have names and other
// values, such as 0 and 4, read "Unknown". The build 4294967295 is the largest 32-bit unsigned
// number and would print as -1 if it were treated as signed.
TEST(WindowsVersionText, NumbersUnchangedAndProductNames) {
  struct Case {
    std::optional<WindowsVersionInfo> info;
    const char* text;
  } cases[] = {
      {WindowsVersionInfo{10, 0, 22631, 1}, "Windows 10.0.22631 (Workstation)"},
      {WindowsVersionInfo{10, 0, 20348, 2}, "Windows 10.0.20348 (Domain Controller)"},
      {WindowsVersionInfo{6, 3, 9600, 3}, "Windows 6.3.9600 (Server)"},
      {WindowsVersionInfo{10, 0, 4294967295u, 0}, "Windows 10.0.4294967295 (Unknown)"},
      {WindowsVersionInfo{10, 0, 1, 4}, "Windows 10.0.1 (Unknown)"},
      {std::nullopt, "Unknown Windows"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_version_text(c.info), c.text);
}

// An empty PRETTY_NAME counts as absent, and a version without a NAME gives nothing. Quotes and
// backslash escapes are resolved and a carriage return at the end is dropped. Control characters
// are removed one by one: the escape and the tab go, but the printable "[31m" stays.
TEST(OsReleaseName, PrettyNameThenNameAndVersion) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
       "(bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"NAME='Arch Linux'\r\n", "Arch Linux"},
      {"# comment\nPRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\n", "Say \"hi\" \\ $HOME"},
      {"PRETTY_NAME=\"\"\nNAME=Alpine\n", "Alpine"},
      {"PRETTY_NAME=\"Evil\x1b[31m\tName\"\n", "Evil[31mName"},
      {"VERSION_ID=1\nID=debian\n", std::nullopt},
      {"", std::nullopt},
      {"garbage without equals\n=\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(os_release_name(c.text), c.name) << c.text;
}

// An empty optional plays a source that could not be read.
OsVersionSource fake(std::optional<std::string> release, std::optional<std::string> os_release) {
  OsVersionSource s;
  s.kernel_release = [release] { return release; };
  s.os_release_text = [os_release] { return os_release; };
  return s;
}

TEST(LinuxVersionText, KernelAndDistribution) {
  EXPECT_EQ(linux_version_text(
                fake("6.1.0-18-amd64", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")),
            "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))");
  // Without a distribution name the parentheses are left out as well.
  EXPECT_EQ(linux_version_text(fake("6.1.0", std::nullopt)), "Linux 6.1.0");
  EXPECT_EQ(linux_version_text(fake("6.1.0", "ID=x\n")), "Linux 6.1.0");
  // The kernel release is required: missing or empty, it makes the whole text unknown even when
  // the distribution is known.
  EXPECT_EQ(linux_version_text(fake(std::nullopt, "NAME=Debian\n")), "Unknown Linux");
  EXPECT_EQ(linux_version_text(fake("", "NAME=Debian\n")), "Unknown Linux");
  // Neither source function is set here, and that must count as no answer.
  EXPECT_EQ(linux_version_text(OsVersionSource{}), "Unknown Linux");
}

TEST(LinuxVersionText, ThisMachineNamesItsKernel) {
  const std::string text = os_version_text();
  // Searching backwards from position 0 matches only at the start, so the fallback "Unknown Linux"
  // would fail this check.
  EXPECT_EQ(text.rfind("Linux ", 0), 0u) << text;
}

}  // namespace os_version_test
}  // namespace quorvil
