// The Windows installer under wine, in a prefix of its own: what an IT
// department's silent install, upgrade and uninstall leave on a machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

const fs::path kPrefix = KORVALITH_WINE_PREFIX;
const fs::path kDriveC = kPrefix / "drive_c";
const fs::path kInstallDir = kDriveC / "Program Files" / "Korvalith";
const fs::path kSystemPorts = kDriveC / "ProgramData" / "korvalith" / "ports.conf";
constexpr char kInstalledWindow[] = R"(C:\Program Files\Korvalith\korvalith.exe)";
constexpr char kUninstallKey[] = R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall)";
constexpr char kProductsKey[] = R"(HKLM\Software\Classes\Installer\Products)";
constexpr char kEnvironmentKey[] =
    R"(HKLM\System\CurrentControlSet\Control\Session Manager\Environment)";

std::string WithoutCr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A program of the prefix's (msiexec, reg, cmd) or one installed in it. No
// menu entries on the host: winemenubuilder is off.
ProcessResult Wine(const std::vector<std::string>& args) {
    ProcessResult r = RunProcess(KORVALITH_WINE, args,
                                 {{"WINEPREFIX", KORVALITH_WINE_PREFIX},
                                  {"WINEDEBUG", "-all"},
                                  {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}},
                                 std::chrono::seconds(240));
    r.out = WithoutCr(r.out);
    r.err = WithoutCr(r.err);
    return r;
}

std::string WindowsPath(const std::string& path) { return "Z:" + path; }

int Msiexec(const std::string& action, const std::string& package, const std::string& log) {
    return Wine({"msiexec", action, WindowsPath(package), "/qn", "/l*v", WindowsPath(log)})
        .exitCode;
}

// What msiexec's verbose log says, readable: it writes UTF-16.
std::string ReadLog(const std::string& path) {
    const std::string raw = TempDir::Read(path);
    std::string text;
    for (char c : raw)
        if (c != '\0') text += c;
    return WithoutCr(text);
}

// The values of one registry key and its subkeys, as `reg query /s` lists them.
std::string Registry(const std::string& key) { return Wine({"reg", "query", key, "/s"}).out; }

// The blocks of `reg query /s` output (a key and its values) that mention
// our product.
std::vector<std::string> KeysNamingUs(const std::string& key) {
    std::vector<std::string> blocks;
    const std::string all = Registry(key);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t next = all.find("\nHKEY_", start + 1);
        if (next == std::string::npos) next = all.size();
        const std::string block = all.substr(start, next - start);
        if (block.find("Korvalith service tool") != std::string::npos) blocks.push_back(block);
        start = next;
    }
    return blocks;
}

// The value of `name` in a block of `reg query` output; empty when missing.
std::string Value(const std::string& block, const std::string& name) {
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string field, type;
        if (fields >> field && field == name && fields >> type) {
            std::string value;
            std::getline(fields >> std::ws, value);
            return value;
        }
    }
    return {};
}

// A C: path of the prefix as a Linux path.
fs::path InPrefix(std::string windowsPath) {
    if (!Lower(windowsPath).starts_with("c:\\")) return {};
    std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
    return kDriveC / windowsPath.substr(3);
}

// The value of an installer property as a verbose log shows it.
std::string LoggedProperty(const std::string& log, const std::string& name) {
    const std::string mark = "Property(S): " + name + " = ";
    const auto at = log.find(mark);
    if (at == std::string::npos) return {};
    const auto end = log.find('\n', at);
    return log.substr(at + mark.size(), end - at - mark.size());
}

std::string SystemPath() { return Wine({"reg", "query", kEnvironmentKey, "/v", "PATH"}).out; }

// Every file and folder under drive_c, relative to it, but the temporary
// folders.
std::set<std::string> Listing() {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(kDriveC)) {
        const std::string path = fs::relative(entry.path(), kDriveC).string();
        const std::string lowered = Lower(path);
        if (lowered.starts_with("windows/temp") ||
            lowered.find("/appdata/local/temp") != std::string::npos)
            continue;
        paths.insert(path);
    }
    return paths;
}

std::vector<std::string> Difference(const std::set<std::string>& a,
                                    const std::set<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Whether the shortcut names `target`, in either of the encodings a link
// file keeps paths in.
bool LinkNames(const std::string& link, const std::string& target) {
    std::string wide;
    for (char c : target) {
        wide += c;
        wide += '\0';
    }
    const std::string lowered = Lower(link);
    return lowered.find(Lower(target)) != std::string::npos ||
           lowered.find(Lower(wide)) != std::string::npos;
}

// Install, upgrade, a refused downgrade and uninstall, in that order, as one
// machine lives through them.
TEST(InstallerUnderWine, InstallsUpgradesRefusesADowngradeAndUninstallsCleanly) {
    TempDir logs;
    const std::string ports = "# the administrator's\r\nport1 = COM7\r\n";
    ASSERT_FALSE(fs::exists(kSystemPorts.parent_path()));
    const std::set<std::string> before = Listing();
    const std::string pathBefore = SystemPath();
    ASSERT_THAT(Lower(pathBefore), Not(HasSubstr("korvalith")));

    fs::path shortcut;
    {
        SCOPED_TRACE("install");
        ASSERT_EQ(Msiexec("/i", KORVALITH_MSI, logs.Path("install.log")), 0)
            << ReadLog(logs.Path("install.log"));
        for (const char* file :
             {"korvalith.exe", "korvalith-cli.exe", "korvalith-demo.hex", "README.txt"}) {
            EXPECT_TRUE(fs::is_regular_file(kInstallDir / file)) << file;
        }
        const ProcessResult cli = Wine({(kInstallDir / "korvalith-cli.exe").string(), "--version"});
        EXPECT_EQ(cli.exitCode, 0) << cli.err;
        EXPECT_EQ(cli.out, "korvalith-cli " KORVALITH_VERSION "\n");
        const ProcessResult window = Wine({(kInstallDir / "korvalith.exe").string(), "--version"});
        EXPECT_EQ(window.exitCode, 0) << window.err;
        EXPECT_EQ(window.out, "korvalith " KORVALITH_VERSION "\n");

        // Where the Start menu's programs are as the installer resolved them
        // (wine gives the user's even to a per-machine install, Windows the
        // common one).
        shortcut =
            InPrefix(LoggedProperty(ReadLog(logs.Path("install.log")), "ProgramMenuFolder")) /
            "Korvalith.lnk";
        ASSERT_TRUE(fs::is_regular_file(shortcut)) << shortcut;
        EXPECT_TRUE(LinkNames(TempDir::Read(shortcut.string()), kInstalledWindow))
            << "the Start menu shortcut points at the installed window";

        EXPECT_THAT(Lower(SystemPath()), HasSubstr(Lower(R"(C:\Program Files\Korvalith)")));
        // A command prompt started now finds the tool by its name.
        const ProcessResult prompt = Wine({"cmd", "/c", "korvalith-cli", "--version"});
        EXPECT_EQ(prompt.out, "korvalith-cli " KORVALITH_VERSION "\n") << prompt.err;

        const auto entries = KeysNamingUs(kUninstallKey);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(Value(entries[0], "DisplayName"), "Korvalith service tool");
        EXPECT_EQ(Value(entries[0], "DisplayVersion"), KORVALITH_VERSION);
        EXPECT_EQ(Value(entries[0], "Publisher"), "Korvalith service tool team");
        // Apps shows the icon the installer registered with the product.
        const auto products = KeysNamingUs(kProductsKey);
        ASSERT_FALSE(products.empty());
        const fs::path icon = InPrefix(Value(products[0], "ProductIcon"));
        ASSERT_FALSE(icon.empty()) << products[0];
        EXPECT_EQ(TempDir::Read(icon.string()), TempDir::Read(KORVALITH_ICON));

        // The folder of the system-wide assignment file is the installer's to
        // make (with an access list wine does not apply); the file in it is
        // the administrator's, there for the upgrade and the uninstall.
        EXPECT_TRUE(fs::is_directory(kSystemPorts.parent_path()));
        std::ofstream(kSystemPorts, std::ios::binary) << ports;
    }
    {
        SCOPED_TRACE("upgrade");
        ASSERT_EQ(Msiexec("/i", KORVALITH_MSI_NEXT, logs.Path("upgrade.log")), 0)
            << ReadLog(logs.Path("upgrade.log"));
        const auto entries = KeysNamingUs(kUninstallKey);
        ASSERT_EQ(entries.size(), 1u) << "the newer version replaced the older one";
        EXPECT_EQ(Value(entries[0], "DisplayVersion"), KORVALITH_NEXT_VERSION);
        EXPECT_THAT(TempDir::Read((kInstallDir / "README.txt").string()),
                    HasSubstr("Korvalith service tool " KORVALITH_NEXT_VERSION " for Windows"));
        EXPECT_TRUE(fs::is_regular_file(kInstallDir / "korvalith.exe"));
        EXPECT_TRUE(fs::is_regular_file(shortcut));
        // Once on PATH, not twice.
        const std::string path = Lower(SystemPath());
        const std::string folder = Lower(R"(C:\Program Files\Korvalith)");
        const auto first = path.find(folder);
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(path.find(folder, first + 1), std::string::npos) << path;
    }
    {
        SCOPED_TRACE("downgrade");
        // Refused, and the newer version stays as it was. (The refusal's
        // message is in the package's launch condition, which
        // scripts/check-msi.sh checks; wine's quiet mode does not log it.)
        EXPECT_NE(Msiexec("/i", KORVALITH_MSI, logs.Path("downgrade.log")), 0);
        const auto entries = KeysNamingUs(kUninstallKey);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(Value(entries[0], "DisplayVersion"), KORVALITH_NEXT_VERSION);
        EXPECT_THAT(TempDir::Read((kInstallDir / "README.txt").string()),
                    HasSubstr("Korvalith service tool " KORVALITH_NEXT_VERSION " for Windows"));
    }
    {
        SCOPED_TRACE("uninstall");
        ASSERT_EQ(Msiexec("/x", KORVALITH_MSI_NEXT, logs.Path("uninstall.log")), 0)
            << ReadLog(logs.Path("uninstall.log"));
        EXPECT_FALSE(fs::exists(kInstallDir));
        EXPECT_FALSE(fs::exists(shortcut));
        EXPECT_THAT(Lower(SystemPath()), Not(HasSubstr("korvalith")));
        EXPECT_TRUE(KeysNamingUs(kUninstallKey).empty());
        EXPECT_TRUE(KeysNamingUs(kProductsKey).empty());
        EXPECT_EQ(TempDir::Read(kSystemPorts.string()), ports) << "the administrator's file stays";
        // Nothing is left but the installer's own (empty) cache folder and
        // the administrator's file with its folder.
        const std::set<std::string> after = Listing();
        EXPECT_THAT(Difference(after, before),
                    testing::IsSubsetOf({"windows/Installer", "ProgramData/korvalith",
                                         "ProgramData/korvalith/ports.conf"}))
            << "left behind";
        EXPECT_THAT(Difference(before, after), testing::IsEmpty()) << "taken away";
    }
}

}  // namespace
}  // namespace korvalith::test
