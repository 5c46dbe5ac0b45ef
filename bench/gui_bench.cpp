// Times the window's drawing work, offscreen (QT_QPA_PLATFORM=offscreen unless set otherwise):
//  - the content window's repaint of one sector, in each of the three modes;
//  - the recovery dialog opened on a 2.88 MB disk (5760 rows in each sector list) until its
//    lists are laid out and drawn, and each of its lists reset and laid out with 5760 items.
//   gui_bench [IMAGE_DIR] [benchmark options]   (or DRAVINE_BENCH_IMAGES=IMAGE_DIR)
// The disk is fd288.img of make-bench-images.sh, or an empty 2.88 MB disk made in memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPixmap>

#include <memory>
#include <numeric>
#include <vector>

#include "analysis/Driver.h"
#include "bench/BenchSupport.h"
#include "ui/recovery/DlgRecuperation.h"
#include "ui/recovery/RecoveryLists.h"
#include "ui/FenetreContenu.h"
#include "ui/DiskMapWindow.h"
#include "ui/MainWindow.h"

namespace {

// Counts the paint events a widget receives, to tell that a repaint really drew.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The main window on the disk, past the start-up dialog, the identification and the analysis,
// showing the first sector of the file area; made once for every benchmark.
struct Program {
    bool real = false;   // before s, which sets it
    bench::DiskState s;
    std::unique_ptr<ui::MainWindow> w;
    bool ready = false;

    Program() : s(bench::image288(real)) {
        ui::MainWindowSetup setup;
        setup.disk = &s.disk;
        setup.interaction = &s.ui;
        setup.drive = 0;
        setup.startup = [](QWidget*) { return true; };
        w = std::make_unique<ui::MainWindow>(setup);
        w->show();
        ready = w->SETUPWINDOW() && w->contentWindow() != nullptr;
        if (ready) w->goToSector(w->state().ZoneFichiers);
        QCoreApplication::processEvents();
    }
    [[nodiscard]] const char* label() const { return real ? "fd288.img" : "empty 2.88 MB disk in memory"; }
};

// Made on first use and gone before the QApplication is.
std::unique_ptr<Program> g_program;
Program& program() {
    if (!g_program) g_program = std::make_unique<Program>();
    return *g_program;
}

void repaintSector(benchmark::State& state, int mode) {
    Program& p = program();
    if (!p.ready) {
        state.SkipWithError("the main window did not open the disk");
        return;
    }
    p.w->IDMODE(mode);
    ui::tFenetreContenu* c = p.w->contentWindow();
    PaintCounter counter;
    c->installEventFilter(&counter);
    for (auto _ : state) c->repaint();
    c->removeEventFilter(&counter);
    state.counters["paints_per_repaint"] =
        state.iterations() ? static_cast<double>(counter.paints) / static_cast<double>(state.iterations()) : 0.0;
    state.SetLabel(p.label());
}

// The same drawing into an image of the window's size: no window system in the loop.
void renderSector(benchmark::State& state, int mode) {
    Program& p = program();
    if (!p.ready) {
        state.SkipWithError("the main window did not open the disk");
        return;
    }
    p.w->IDMODE(mode);
    ui::tFenetreContenu* c = p.w->contentWindow();
    QPixmap pixmap(c->size());
    for (auto _ : state) {
        c->render(&pixmap);
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
    state.SetLabel(p.label());
}

void openRecoveryDialog(benchmark::State& state) {
    Program& p = program();
    if (!p.ready || !p.w->state().TabSecteurs1) {
        state.SkipWithError("no analysis results");
        return;
    }
    for (auto _ : state) {
        auto* dlg = new recovery::ui::DlgRecuperation(p.w->controller(), p.w.get());
        dlg->show();
        // Layout of the five lists, then their first paint.
        for (const int id : {101, 201, 202, 301, 302}) dlg->list(id)->doItemsLayout();
        QCoreApplication::processEvents();
        dlg->repaint();
        state.PauseTiming();
        delete dlg;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows_201"] = p.w->state().NbSecteurs;
    state.SetLabel(p.label());
}

// A list of every sector, as 201 and 301 are, whose model can be reset from here.
class AllSectors : public recovery::ui::AllSectorsModel {
public:
    using AllSectorsModel::AllSectorsModel;
    void reset() {
        beginResetModel();
        endResetModel();
    }
};

void resetSectorList(benchmark::State& state) {
    Program& p = program();
    if (!p.ready || !p.w->state().TabSecteurs1) {
        state.SkipWithError("no analysis results");
        return;
    }
    auto& f = p.w->state();
    // By name: the record gains fields (deleted entries, unreadable sectors) the lists draw.
    recovery::ui::ListSources sources;
    sources.map1 = f.TabSecteurs1;
    sources.map2 = f.TabSecteurs2;
    sources.tree1 = f.pTeteArbreFAT1;
    sources.tree2 = f.pTeteArbreFAT2;
    sources.sectorCount = f.NbSecteurs;
    // As the dialog makes its sector lists, at their size there (about 150 x 140 pixels).
    QListView view;
    view.setUniformItemSizes(true);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    AllSectors model(recovery::ui::id_Secteurs1, f.NbSecteurs);
    view.setItemDelegate(new recovery::ui::RecoveryDelegate(recovery::ui::RecoveryDelegate::Kind::Sectors,
                                                               sources, f.OptionsDlgRecup, &view));
    view.setModel(&model);
    view.resize(150, 140);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        model.reset();
        view.doItemsLayout();
        view.viewport()->repaint();
    }
    state.counters["rows"] = model.rowCount();
    state.SetLabel(p.label());
}

void fillListToRecover(benchmark::State& state) {
    Program& p = program();
    if (!p.ready || !p.w->state().TabSecteurs1) {
        state.SkipWithError("no analysis results");
        return;
    }
    auto* dlg = new recovery::ui::DlgRecuperation(p.w->controller(), p.w.get());
    dlg->show();
    QCoreApplication::processEvents();
    QListView* view = dlg->list(recovery::ui::id_Secteurs);
    auto* model = dynamic_cast<recovery::ui::ToRecoverModel*>(view->model());
    if (model == nullptr) {
        state.SkipWithError("the list of sectors to recover has another model");
        delete dlg;
        return;
    }
    std::vector<std::int32_t> items(p.w->state().NbSecteurs);
    for (std::size_t n = 0; n < items.size(); ++n)
        items[n] = recovery::ui::valeurSecteur(static_cast<std::uint16_t>(n), recovery::ui::id_Secteurs1);
    for (auto _ : state) {
        model->show({});
        model->show(items);
        view->doItemsLayout();
        view->viewport()->repaint();
    }
    state.counters["rows"] = model->rowCount();
    delete dlg;
    QCoreApplication::processEvents();
    state.SetLabel(p.label());
}

// The map of the disk: every cell drawn again into its image (a colour option changed) and the
// view repainted, against one repaint of the content window; then the whole rebuild from the
// state (a new analysis, a change of copy), the damage value's unreadable sectors included.
void drawDiskMap(benchmark::State& state, int what) {
    Program& p = program();
    if (!p.ready || !p.w->state().TabSecteurs1) {
        state.SkipWithError("no analysis results");
        return;
    }
    if (!p.w->diskMapWindow()) p.w->toggleDiskMap();
    ui::DiskMapWindow* m = p.w->diskMapWindow();
    QCoreApplication::processEvents();
    PaintCounter counter;
    m->view()->installEventFilter(&counter);
    for (auto _ : state) {
        if (what == 1)
            m->refresh();
        else if (what == 0)
            m->applyColours();
        if (what != 3) m->view()->repaint();
    }
    state.counters["view_w"] = m->view()->width();
    state.counters["view_h"] = m->view()->height();
    m->view()->removeEventFilter(&counter);
    state.counters["cells"] = m->diskMap().sectors;
    state.counters["paints_per_draw"] =
        state.iterations() ? static_cast<double>(counter.paints) / static_cast<double>(state.iterations()) : 0.0;
    state.SetLabel(p.label());
}

}  // namespace

int main(int argc, char** argv) {
    bench::takeImageDir(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt gets no arguments of ours: the benchmark options stay for Google Benchmark.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);

    const struct { const char* name; int mode; } modes[] = {
        {"hexadecimal", settings::id_HEXA}, {"msdos_cp850", settings::id_ASCII}, {"windows_cp1252", settings::id_ANSI}};
    for (const auto& m : modes) {
        benchmark::RegisterBenchmark((std::string("tFenetreContenu/repaint/") + m.name).c_str(), repaintSector, m.mode)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("tFenetreContenu/render/") + m.name).c_str(), renderSector, m.mode)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("DlgRecuperation/open_5760_sectors", openRecoveryDialog)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ModeleTousSecteurs/reset_layout_5760", resetSectorList)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ModeleARecuperer/fill_layout_5760", fillListToRecover)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DiskMapWindow/draw_and_repaint_5760", drawDiskMap, 0)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DiskMapWindow/rebuild_draw_repaint_5760", drawDiskMap, 1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DiskMapWindow/repaint_only", drawDiskMap, 2)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_program.reset();
    benchmark::Shutdown();
    return 0;
}
