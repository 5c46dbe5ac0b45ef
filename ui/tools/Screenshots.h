#pragma once
// Drives the real window through every dialog on its own, answering each one, and saves a
// picture of every window into a folder. No input is needed, so it runs under xvfb-run.

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace ui {

class MainWindow;

class ScreenshotTour : public QObject {
    Q_OBJECT
public:
    ScreenshotTour(MainWindow& window, QString folder);
    ~ScreenshotTour() override;

    // Saves window (with a caption bar drawn from its title, as there is no window manager to
    // draw one) as folder/name.png.
    void capture(QWidget* window, const QString& name);
    // Once a disk is open: browses, opens each window in turn, then quits.
    void start();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dialogShown(QWidget* w);
    void next();

    MainWindow& m_window;
    QString m_folder;
    std::vector<std::function<void()>> m_steps;
    std::size_t m_step = 0;
    bool m_browsing = false;
    QSet<QString> m_names;
};

}  // namespace ui
