#include <QIcon>

#include <cstdio>

#include "app/korvalith_application.h"
#include "app/main_window.h"
#include "app/pid_dialog.h"
#include "app/start_options.h"

int main(int argc, char* argv[]) {
    // Read before the application object exists, which needs a display.
    switch (korvalith::ReadStartOptions(argc, argv)) {
    case korvalith::StartRequest::kHelp:
        std::fputs(korvalith::WindowUsageText(), stdout);
        return 0;
    case korvalith::StartRequest::kVersion:
        std::fputs("korvalith " KORVALITH_VERSION "\n", stdout);
        return 0;
    case korvalith::StartRequest::kWindow:
        break;
    }

    korvalith::KorvalithApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/korvalith.png")));
    korvalith::RunGuarded([&] {
        korvalith::TForm1 form1;  // its creation appends the banner line
        korvalith::TPIDForm pidForm(&form1);
        form1.SetPidForm(&pidForm);
        form1.show();
        QApplication::exec();
    });
    return 0;
}
