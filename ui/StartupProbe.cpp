#include "ui/StartupProbe.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_start;
double g_mainWindowMs = -1.0;

double elapsedMs() { return std::chrono::duration<double, std::milli>(Clock::now() - g_start).count(); }

// The top-level widget a window belongs to.
QWidget* topLevelOf(QObject* o) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == o) return w;
    return nullptr;
}

// Watches every expose of the application: the first one is the main window's; the first of a
// dialog is the start-up dialog's, reported once its paint is done (the next turn of the loop).
class Probe : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Expose || !o->isWindowType() || !static_cast<QWindow*>(o)->isExposed())
            return false;
        QWidget* w = topLevelOf(o);
        if (w == nullptr) return false;
        if (qobject_cast<QDialog*>(w) == nullptr) {
            if (g_mainWindowMs < 0) g_mainWindowMs = elapsedMs();
            return false;
        }
        QTimer::singleShot(0, [] {
            std::printf("dravine: fenêtre principale affichée à %.1f ms, boîte de démarrage à %.1f ms "
                        "(depuis le début de main)\n",
                        g_mainWindowMs, elapsedMs());
            std::fflush(stdout);
            std::_Exit(0);
        });
        return false;
    }
};

void installProbe() { qApp->installEventFilter(new Probe); }

}  // namespace

void installStartupProbe() {
    const char* v = std::getenv("DRAVINE_STARTUP_PROBE");
    if (v == nullptr || *v == '\0' || std::strcmp(v, "0") == 0) return;
    g_start = Clock::now();
    qAddPreRoutine(installProbe);
}

}  // namespace ui
