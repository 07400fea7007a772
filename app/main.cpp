#include <QIcon>

#include "app/korvalith_application.h"
#include "app/main_window.h"
#include "app/pid_dialog.h"

int main(int argc, char* argv[]) {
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
