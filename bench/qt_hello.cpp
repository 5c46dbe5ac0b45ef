// The yardstick of the window's start-up: the least a Qt 6 Widgets program does to put a window
// on screen. It shows a main window and a dialog over it, as Dravine's start-up does, and ends
// the way the start-up probe ends Dravine: at the turn of the loop after the dialog's first
// expose, with _Exit.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>

namespace {

class ExitOnExpose : public QObject {
public:
    explicit ExitOnExpose(QDialog& dialog) : m_dialog(dialog) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Expose && o == m_dialog.windowHandle() && m_dialog.windowHandle()->isExposed())
            QTimer::singleShot(0, [] { std::_Exit(0); });
        return false;
    }

private:
    QDialog& m_dialog;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Bonjour")));
    window.resize(640, 480);
    window.show();
    QDialog dialog(&window);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Bonjour")));
    ExitOnExpose probe(dialog);
    app.installEventFilter(&probe);
    dialog.show();
    return QApplication::exec();
}
