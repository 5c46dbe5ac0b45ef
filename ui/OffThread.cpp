#include "ui/OffThread.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QWindow>
#include <atomic>
#include <thread>

namespace ui {

WorkWatch& WorkWatch::instance() {
    static WorkWatch watch;
    return watch;
}

bool WorkWatch::running() { return instance().m_depth > 0; }

class WorkScope {
public:
    WorkScope() {
        WorkWatch& w = WorkWatch::instance();
        if (w.m_depth++ == 0) emit w.starting();
    }
    ~WorkScope() {
        WorkWatch& w = WorkWatch::instance();
        if (--w.m_depth == 0) emit w.ended();
    }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
};

namespace {

bool isInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Keeps the user's input from every window that was open when the work began, the allowed one
// aside. The events a program sends itself (the tests' clicks) pass: only the user is held back.
class InputGate : public QObject {
public:
    explicit InputGate(const OffThreadOptions& options) : m_options(options) {
        const QWidget* open = options.allowed != nullptr ? options.allowed->window() : nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != open) m_held.append(w);
        qApp->installEventFilter(this);
    }
    ~InputGate() override { qApp->removeEventFilter(this); }
    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type t = event->type();
        const bool input = isInput(t) && event->spontaneous();
        const bool close = t == QEvent::Close && event->spontaneous() && !m_options.letWindowsClose;
        // A hovering tooltip reads the state (a map's owner of a sector): none while it changes.
        const bool hover = t == QEvent::ToolTip || t == QEvent::WhatsThis;
        const bool shortcut = t == QEvent::Shortcut;
        if (!input && !close && !hover && !shortcut) return false;
        return held(object);
    }

private:
    [[nodiscard]] bool held(QObject* object) const {
        if (auto* window = qobject_cast<QWindow*>(object)) {
            for (const QPointer<QWidget>& w : m_held)
                if (w && w->windowHandle() == window) return true;
            return false;
        }
        if (auto* widget = qobject_cast<QWidget*>(object)) return isHeld(widget->window());
        // A menu command's shortcut (a QAction, a QShortcut): by the window that owns it.
        for (QObject* o = object->parent(); o != nullptr; o = o->parent())
            if (auto* widget = qobject_cast<QWidget*>(o)) return isHeld(widget->window());
        return true;
    }
    [[nodiscard]] bool isHeld(const QWidget* window) const {
        for (const QPointer<QWidget>& w : m_held)
            if (w == window) return true;
        return false;
    }

    OffThreadOptions m_options;
    QList<QPointer<QWidget>> m_held;
};

}  // namespace

bool onWindowThreadNow() {
    return QCoreApplication::instance() == nullptr || QThread::currentThread() == QCoreApplication::instance()->thread();
}

void runOffThread(const std::function<void()>& work, const OffThreadOptions& options) {
    if (!onWindowThreadNow()) {
        work();
        return;
    }
    InputGate gate(options);
    WorkScope scope;
    // What waited for the window before the work (a timer due, a posted call) is handled first,
    // as the first progress used to.
    QCoreApplication::processEvents();

    QEventLoop loop;
    std::atomic<bool> done = false;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    while (!done) loop.exec();
    worker.join();
    // The progress the work posted last is shown before its caller goes on.
    QCoreApplication::sendPostedEvents();
    if (error) std::rethrow_exception(error);
}

void onWindowThreadVoid(const std::function<void()>& f) {
    if (onWindowThreadNow()) {
        f();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

void postToWindowThread(QObject* context, std::function<void()> f) {
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

}  // namespace ui
