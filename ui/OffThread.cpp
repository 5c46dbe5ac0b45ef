#include "ui/OffThread.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QWindow>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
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
        // A hovering tooltip reads the state (a map's owner of a sector): none while it changes;
        // nor an image dropped on the window, which would open it.
        const bool hover = t == QEvent::ToolTip || t == QEvent::WhatsThis || t == QEvent::DragEnter ||
                           t == QEvent::DragMove || t == QEvent::Drop;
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

namespace {

// What one thread hands the other: its own lock on both sides, besides the event queue's, so
// that everything written before the hand-over is seen after it (and a thread sanitizer, which
// does not see inside Qt, sees the order too).
struct HandOver {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::exception_ptr error;
};

std::mutex& postedLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void onWindowThreadVoid(const std::function<void()>& f) {
    if (onWindowThreadNow()) {
        f();
        return;
    }
    HandOver call;
    std::unique_lock lock(call.mutex);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&call, &f] {
            { const std::lock_guard seen(call.mutex); }   // all the work wrote before it asked
            std::exception_ptr error;
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard there(call.mutex);
            call.error = error;
            call.done = true;
            call.answered.notify_all();
        },
        Qt::QueuedConnection);
    call.answered.wait(lock, [&call] { return call.done; });
    if (call.error) std::rethrow_exception(call.error);
}

void postToWindowThread(QObject* context, std::function<void()> f) {
    auto posted = std::make_shared<std::function<void()>>();
    {
        const std::lock_guard lock(postedLock());
        *posted = std::move(f);
    }
    QMetaObject::invokeMethod(
        context,
        [posted] {
            std::function<void()> g;
            {
                const std::lock_guard lock(postedLock());
                g = std::move(*posted);
            }
            g();
        },
        Qt::QueuedConnection);
}

}  // namespace ui
