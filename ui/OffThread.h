#pragma once
// Long work (an imaging, a tree's recovery, a disk's analysis) runs on a thread of its own: one
// drive read can block for seconds, and meanwhile the window repaints and shows the progress.
// Only the window given (a dialog's stop button) takes the user's input until the work ends;
// windows the work opens (its questions) take it too, since the work waits for their answer.
//
// The work itself reaches the window only through onWindowThread (a question, which waits for
// its answer) and postToWindowThread (a progress, which does not wait). The parts that paint the
// program's state freeze on what they showed when the work began (WorkWatch), since the work
// writes that state while it runs.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace ui {

// Tells the painting parts when work starts and ends (on the window's thread, nested calls once).
class WorkWatch : public QObject {
    Q_OBJECT
public:
    static WorkWatch& instance();
    // True from the work's start to its end, on the window's thread.
    [[nodiscard]] static bool running();

signals:
    void starting();   // before the work's thread starts: the last moment the state is whole
    void ended();      // after it has finished

private:
    friend class WorkScope;
    int m_depth = 0;
};

struct OffThreadOptions {
    // The one window that takes input meanwhile (with its children); none: no window at all.
    QWidget* allowed = nullptr;
    // Closing the program's windows from the window manager still reaches them (the main window
    // waits for the analysis's end, then closes).
    bool letWindowsClose = false;
};

// True on the window's thread (or when there is no application: the tests of the core).
[[nodiscard]] bool onWindowThreadNow();

// Runs work on a thread of its own while the window's thread handles its events, and returns
// when it has finished; what it throws is thrown here. Called from a work's own thread, it runs
// work there.
void runOffThread(const std::function<void()>& work, const OffThreadOptions& options = {});

// Runs f on the window's thread and waits for it; straight away when already there.
void onWindowThreadVoid(const std::function<void()>& f);

template <class F>
auto onWindowThread(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        onWindowThreadVoid(std::forward<F>(f));
    } else {
        std::optional<R> result;
        onWindowThreadVoid([&] { result.emplace(f()); });
        return std::move(*result);
    }
}

// Has f run on context's thread later, without waiting; dropped when context is gone by then.
void postToWindowThread(QObject* context, std::function<void()> f);

}  // namespace ui
