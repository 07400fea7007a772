#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <gmock/gmock.h>

#include <ostream>
#include <stdexcept>

#include "app/korvalith_application.h"
#include "tests/gui/window_fixture.h"

namespace korvalith::test {
namespace {

// Throws from its event handler, as a handler of the window could.
class ThrowingObject final : public QObject {
public:
    explicit ThrowingObject(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            thrower_();
        }
        return QObject::event(event);
    }

private:
    std::function<void()> thrower_;
};

struct ThrowCase {
    const char* what;
    std::function<void()> thrower;
    QString message;
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.what; }

class ExceptionBoxTest : public WindowTest, public ::testing::WithParamInterface<ThrowCase> {
protected:
    // Answers the error box and gives what it said; empty optional if none showed.
    void ExpectBox(QString& shown, bool& showed) {
        AnswerModal<QMessageBox>([&](QMessageBox* box) {
            showed = true;
            shown = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            box->accept();
        });
    }
};

TEST_P(ExceptionBoxTest, EscapingAnEventHandlerShowsTheBoxAndTheLoopGoesOn) {
    QString shown = QStringLiteral("(none)");
    bool showed = false;
    ExpectBox(shown, showed);
    ThrowingObject object(GetParam().thrower);
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);
    EXPECT_TRUE(showed);
    EXPECT_EQ(shown, GetParam().message);

    // The window still answers clicks.
    ClickMain("ClearStatusButton");
    EXPECT_EQ(Main<QPlainTextEdit>("StatusDisplay")->toPlainText(), QString());
}

TEST_P(ExceptionBoxTest, EscapingStartUpOrAHandlerIsShownTheSameWay) {
    QString shown = QStringLiteral("(none)");
    bool showed = false;
    ExpectBox(shown, showed);
    bool after = false;
    RunGuarded([&] {
        GetParam().thrower();
        after = true;
    });
    EXPECT_TRUE(showed);
    EXPECT_FALSE(after);
    EXPECT_EQ(shown, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExceptionBoxTest,
    ::testing::Values(ThrowCase{"standard", [] { throw std::runtime_error("The port went away"); },
                                QStringLiteral("The port went away")},
                      ThrowCase{"notStandard", [] { throw 42; }, QString()}),
    [](const auto& test) { return std::string(test.param.what); });

}  // namespace
}  // namespace korvalith::test
