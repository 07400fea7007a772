#include <QIcon>

#include <cstdio>
#include <string_view>

#include "app/korvalith_application.h"
#include "app/main_window.h"
#include "app/pid_dialog.h"
#include "tools/common/standard_streams.h"

namespace {

constexpr const char* kUsage =
    R"(Usage: korvalith [OPTION]...
The Korvalith service window: connects to a Korvalith unit's boot loader on
Port 1 or Port 2, downloads Intel HEX firmware into the unit, and uploads,
edits and downloads its configuration record.

  -h, --help     show this text and exit
      --version  print the version and exit

Port 1 and Port 2 are, at each Connect, the first device named by:
  KORVALITH_PORT1 and KORVALITH_PORT2, when set;
)"
#ifdef _WIN32
    R"(  the user's assignment file, %APPDATA%\korvalith\ports.conf;
  the system's, %PROGRAMDATA%\korvalith\ports.conf;
  else COM1 and COM2.
)"
#else
    R"(  the user's assignment file, $XDG_CONFIG_HOME/korvalith/ports.conf
    (default ~/.config/korvalith/ports.conf);
  the system's, /etc/korvalith/ports.conf;
  else /dev/ttyS0 and /dev/ttyS1.
)"
#endif
    R"(An assignment file with a line it does not understand, or one that can't be
read, opens nothing: Connect says which file and line. `korvalith-cli ports`
shows what each port comes to, and `korvalith-cli ports assign` writes the
user's file. Qt's standard options are taken as well.
)";

}  // namespace

int main(int argc, char* argv[]) {
    if (!korvalith::tools::OpenMissingStandardStreams("korvalith")) {
        return korvalith::tools::kExitNoNullDevice;
    }
    // Answered before the application object exists, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("korvalith " KORVALITH_VERSION);
            return 0;
        }
    }

    korvalith::KorvalithApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/korvalith.png")));
    korvalith::RunGuarded([&] {
        korvalith::TForm1 form1;  // its creation appends the banner line
        korvalith::TPIDForm pidForm(form1.Session().State().pidStore, &form1);
        form1.SetPidForm(&pidForm);
        form1.show();
        QApplication::exec();
    });
    return 0;
}
