#include <QIcon>

#include "app/korvalith_application.h"
#include "app/main_window.h"
#include "config/pid_dialog.h"

int main(int argc, char* argv[]) {
    KorvalithApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/korvalith.png")));
    RunGuarded([&] {
        TForm1 form1;  // its creation appends the banner line
        TPIDForm pidForm(&form1);
        form1.SetPidForm(&pidForm);
        form1.show();
        QApplication::exec();
    });
    return 0;
}
