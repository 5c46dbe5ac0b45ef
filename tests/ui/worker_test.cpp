// Long work while a drive read hangs: the imaging and the analysis read on a thread of their own,
// so the window goes on painting, takes no click but the stop button's, and the stop takes
// effect at the read that hangs; the questions the work asks come to the window's thread; and
// what the work finds is what the same work finds on the window's thread.
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>

#include "analysis/Driver.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/ReadGate.h"
#include "tests/ui/UiFixture.h"
#include "ui/FenetreContenu.h"
#include "ui/ImagingDialog.h"
#include "ui/OffThread.h"
#include "ui/ResourceIds.h"

namespace {

using interaction::id_Ok;
using testsupport::ReadGate;
using uitest::WindowTest;

// Watches, from the window's thread, a read that blocks: counts the timer's ticks and the paint
// events a widget gets while it blocks, clicks a button of the main window that must not
// answer, then runs the test's own step and releases the read.
class WhileBlocked : public QObject {
public:
    WhileBlocked(ReadGate& gate, QWidget* mainWindow, std::function<QWidget*()> painted, std::function<void()> step)
        : m_gate(gate), m_painted(std::move(painted)), m_step(std::move(step)) {
        m_probe = new QPushButton(QStringLiteral("sonde"), mainWindow);
        m_probe->show();
        connect(m_probe, &QPushButton::clicked, this, [this] { ++probeClicks; });
        connect(&m_timer, &QTimer::timeout, this, &WhileBlocked::tick);
        m_timer.start(2);
    }
    ~WhileBlocked() override { delete m_probe; }

    int ticks = 0, paints = 0, probeClicks = 0;
    bool stepped = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && m_gate.blocked()) ++paints;
        return false;
    }

private:
    void tick() {
        if (stepped || !m_gate.blocked()) return;
        if (++ticks == 1) {
            m_watched = m_painted();
            m_watched->installEventFilter(this);
            m_watched->update();
            QTest::mouseClick(m_probe, Qt::LeftButton);
            return;
        }
        if (paints == 0 && ticks < 500) return;
        m_watched->removeEventFilter(this);
        stepped = true;
        m_step();
        m_gate.release();
    }

    ReadGate& m_gate;
    std::function<QWidget*()> m_painted;
    std::function<void()> m_step;
    QPushButton* m_probe;
    QWidget* m_watched = nullptr;
    QTimer m_timer;
};

class Worker : public WindowTest {
protected:
    ReadGate gate;
    void SetUp() override {
        WindowTest::SetUp();
        disk.onRead = [this](const testsupport::ScriptedDisk::Read&) { gate.pass(); };
    }
    void TearDown() override {
        disk.onRead = nullptr;
        WindowTest::TearDown();
    }
};

TEST_F(Worker, TheImagingPaintsWhileAReadBlocksAndItsStopTakesEffectAtThatRead) {
    testsupport::TempDir dir;
    const std::string image = dir.file("disquette.img");
    make();
    ASSERT_TRUE(openDisk());
    int readsAtStop = -1;
    WhileBlocked watch(
        gate, w.get(), [this] { return static_cast<QWidget*>(w->imagingDialog()->trackMap()); },
        [&] {
            readsAtStop = disk.reads;
            QTest::mouseClick(w->imagingDialog()->stopButton(), Qt::LeftButton);
        });
    gate.holdRead(300);
    ia.saveFiles = {image};
    w->handleCommand(ui::cm_CreerImage);

    EXPECT_FALSE(gate.timedOut()) << "the window did not run while the read blocked";
    EXPECT_GE(watch.ticks, 2);
    EXPECT_GT(watch.paints, 0);
    EXPECT_EQ(watch.probeClicks, 0) << "the main window took a click during the imaging";
    ASSERT_TRUE(watch.stepped);
    // A whole track is one request of the drive, which the double serves sector by sector: the
    // rest of the blocked read's track may follow it, nothing else.
    ASSERT_EQ(disk.log.size(), static_cast<std::size_t>(disk.reads));
    const auto& blocked = disk.log[static_cast<std::size_t>(readsAtStop - 1)];
    for (std::size_t i = static_cast<std::size_t>(readsAtStop); i < disk.log.size(); ++i)
        EXPECT_TRUE(disk.log[i].head == blocked.head && disk.log[i].track == blocked.track) << "a read after the stop: " << i;
    ASSERT_FALSE(ia.boxes().empty());
    EXPECT_EQ(ia.boxes().back().text.rfind("L'image a été arrêtée", 0), 0u) << ia.boxes().back().text;
    EXPECT_EQ(w->imagingDialog(), nullptr);
}

// Every call the work makes of the interaction, with whether it came on the window's thread.
class ThreadNotingInteraction : public testsupport::ScriptedInteraction {
public:
    int offThread = 0, noted = 0;
    interaction::Answer messageBox(std::string_view title, std::string_view text, interaction::Icon icon,
                                   interaction::Buttons buttons) override {
        note();
        return ScriptedInteraction::messageBox(title, text, icon, buttons);
    }
    void progressBegin() override { note(); ScriptedInteraction::progressBegin(); }
    void progressOperation(std::uint8_t operation, std::string_view caption) override {
        note();
        ScriptedInteraction::progressOperation(operation, caption);
    }
    void progressResult(std::uint8_t operation, std::string_view resultText) override {
        note();
        ScriptedInteraction::progressResult(operation, resultText);
    }
    void progressEnd() override { note(); ScriptedInteraction::progressEnd(); }
    void enableCommand(std::uint16_t command, bool enabled) override {
        note();
        ScriptedInteraction::enableCommand(command, enabled);
    }
    void setBusy(bool busy) override { note(); ScriptedInteraction::setBusy(busy); }

private:
    void note() {
        ++noted;
        offThread += QThread::currentThread() != qApp->thread();
    }
};

// A FAT sector that cannot be read: the analysis says so in a box, asked from its own thread.
TEST_F(Worker, TheAnalysisAsksOnTheWindowsThreadAndFindsWhatItFindsThere) {
    disk.alwaysFail(3);
    disk.alwaysFail(12);
    ThreadNotingInteraction asked;
    ui::MainWindowSetup setup;
    setup.disk = &disk;
    setup.interaction = &asked;
    setup.startup = [](QWidget*) { return true; };
    ui::MainWindow window(setup);
    window.show();
    WhileBlocked watch(gate, &window, [&window] { return static_cast<QWidget*>(&window); }, [] {});
    gate.holdRead(20);
    asked.drives = {0};
    asked.answers = {id_Ok};
    asked.diskTypes = {{}};
    ASSERT_TRUE(window.SETUPWINDOW());

    EXPECT_FALSE(gate.timedOut()) << "the window did not run while the read blocked";
    EXPECT_GE(watch.ticks, 2);
    EXPECT_GT(watch.paints, 0);
    EXPECT_EQ(watch.probeClicks, 0) << "the main window took a click during the analysis";
    EXPECT_GT(asked.progressBegins, 0);
    EXPECT_EQ(asked.offThread, 0) << "of " << asked.noted << " calls";

    // The same disk, the same answers, the analysis on this thread with no window at all.
    testsupport::ScriptedDisk again{disk.image};
    again.alwaysFail(3);
    again.alwaysFail(12);
    testsupport::ScriptedInteraction direct;
    interaction::MainController controller(&again, &direct, &analysis::ANALYSE_DISQUETTE);
    direct.drives = {0};
    direct.answers = {id_Ok};
    direct.diskTypes = {{}};
    ASSERT_TRUE(controller.newDisk());

    ASSERT_EQ(asked.calls.size(), direct.calls.size());
    int boxes = 0;
    for (std::size_t i = 0; i < direct.calls.size(); ++i) {
        EXPECT_EQ(asked.calls[i].kind, direct.calls[i].kind) << i;
        EXPECT_EQ(asked.calls[i].title, direct.calls[i].title) << i;
        EXPECT_EQ(asked.calls[i].text, direct.calls[i].text) << i;
        boxes += direct.calls[i].kind == "box";
    }
    EXPECT_GE(boxes, 3) << "the insert prompt, the identification, the unreadable sectors";
    EXPECT_EQ(asked.progressResults, direct.progressResults);
    const auto& a = window.state();
    const auto& b = controller.state();
    ASSERT_TRUE(a.TabSecteurs1 && b.TabSecteurs1);
    for (std::size_t n = 0; n < a.NbSecteurs; ++n) {
        EXPECT_EQ((*a.TabSecteurs1)[n].Utilisation, (*b.TabSecteurs1)[n].Utilisation) << n;
        EXPECT_EQ((*a.TabSecteurs1)[n].SectSuiv, (*b.TabSecteurs1)[n].SectSuiv) << n;
    }
    EXPECT_EQ(a.ContenuSecteur, b.ContenuSecteur) << "the boot sector back on show";
}

// Work writes the sector buffer the content window paints: while it runs, the window shows what
// it showed when the work began; once it has ended, the buffer as it is.
TEST_F(Worker, TheContentWindowPaintsWhatItShowedWhenTheWorkBegan) {
    make();
    ASSERT_TRUE(openDisk());
    QWidget* content = w->contentWindow();
    ASSERT_NE(content, nullptr);
    const QImage before = content->grab().toImage();
    QImage during;
    ui::runOffThread([&] {
        state().ContenuSecteur.fill(0x55);
        ui::onWindowThread([&] { during = content->grab().toImage(); });
    });
    EXPECT_EQ(during, before);
    EXPECT_NE(content->grab().toImage(), before);
}

}  // namespace
