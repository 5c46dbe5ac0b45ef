/*
 * Lets the user change the colours of the recovery lists, and whether deleted entries are hidden,
 * on a copy of the options table taken at construction. A colour button's id is also the index of
 * its entry in the table, and that id plus 100 is the control number of its swatch. A click goes
 * through buttonClicked to pickColour, which asks the picker, stores the answer in the copy and
 * repaints the swatch. The caller's table stays as it was until writeBack assigns the copy to it
 * and runs the callback.
 */
#include "ui/Resources.h"
#include "ui/recovery/DlgOptionsRecup.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>

#include "ui/recovery/RecoveryLists.h"
#include "ui/recovery/Texts.h"
#include "ui/HelpWindow.h"

namespace recovery::ui {

using namespace settings;

namespace {

// The swatch beside a colour button: the copy's colour in a black frame. It takes no clicks.
class Swatch : public QWidget {
public:
    Swatch(const tOptionsDlgRecup& copy, int entry, QWidget* parent) : QWidget(parent), m_copy(copy), m_entry(entry) {}
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(Qt::black, 0));
        // The entry is read again at each paint, so changing the copy and repainting is enough to
        // show a new colour.
        p.setBrush(toQColor(m_copy[m_entry]));
        // With a pen, drawRect reaches one pixel past the rectangle's width and height; without
        // the -1 the right and bottom edges of the frame would be cut off.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
private:
    const tOptionsDlgRecup& m_copy;
    int m_entry;
};

std::optional<tCouleur> qtColourDialog(tCouleur initial, QWidget* owner) {
    // The custom colours start white at every call and are not kept.
    for (int i = 0; i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, QColor(255, 255, 255));
    const QColor c = QColorDialog::getColor(toQColor(initial), owner);
    // Qt returns an invalid colour when the user cancels; it becomes an empty result, so
    // pickColour leaves the entry alone.
    if (!c.isValid()) return std::nullopt;
    return fromQColor(c);
}

}  // namespace

DlgOptionsRecup::DlgOptionsRecup(settings::tOptionsDlgRecup& options, QWidget* parent, std::function<void()> apply)
    : ModalDialog(parent, id_DlgOptionsRecuperation, ::ui::kNomProgramme + QStringLiteral(" - ") + tr("Couleurs du dialogue de récupération"),
                  246, 166),
      m_options(options), m_copy(options), m_apply(std::move(apply)), m_picker(qtColourDialog) {
    layout().place(new QGroupBox(tr("Listes de secteurs"), this), 4, 0, 238, 100);
    layout().place(new QGroupBox(tr("Listes de fichiers"), this), 4, 100, 238, 44);

    const struct { int id; const char* text; int x; int y; } buttons[] = {
        {id_BtnSecteurAmorcage, base::trNoop("Secteur d'a&morçage"), 10, 12},
        {id_BtnSecteurReserve, base::trNoop("Secteur réser&vé"), 10, 26},
        {id_BtnSecteurFAT, base::trNoop("Sec&teur de FAT"), 10, 40},
        {id_BtnFATDefectueuse, base::trNoop("FAT &défectueuse"), 10, 54},
        {id_BtnSecteurRacine, base::trNoop("Secteur du ré&pertoire"), 10, 68},
        {id_BtnSecteurCache, base::trNoop("Secteur cac&hé"), 128, 12},
        {id_BtnSecteurAlloue, base::trNoop("Secteur &alloué"), 128, 26},
        {id_BtnFinChaine, base::trNoop("Fin de &chaîne"), 128, 40},
        {id_BtnSecteurLibre, base::trNoop("Secteur &libre"), 128, 54},
        {id_BtnSecteurEndommage, base::trNoop("Secteur &endommagé"), 128, 68},
        // Known unreadable: drawn over the usage colour on the map of the disk.
        {id_BtnSecteurIllisible, base::trNoop("Secteur illisi&ble"), 10, 82},
        {id_BtnRepertoire, base::trNoop("&Sous-Répertoire"), 10, 112},
        {id_BtnFichier, base::trNoop("&Fichier"), 128, 112},
        {id_BtnEfface, base::trNoop("Fichier effac&é"), 10, 126},
    };
    for (const auto& b : buttons) {
        button(b.id, tr(b.text), b.x, b.y, 82, 12)->setAutoDefault(false);
        // The button for entry 102 gets control 202 as its swatch, which is the number
        // repaintSwatch looks up. The swatch starts 2 units after the button, which is 82 wide.
        field(b.id + 100, new Swatch(m_copy, b.id, this), b.x + 84, b.y, 24, 12);
    }
    // Deleted entries and lost chains are guesses: the user may keep the trees to what is sure.
    auto* hideBox = field(id_MasquerEffaces, new QCheckBox(tr("Masq&uer les effacés"), this), 128, 126, 108, 12);
    hideBox->setObjectName(QStringLiteral("id_MasquerEffaces"));
    hideBox->setChecked(m_copy.hideDeleted);
    connect(hideBox, &QCheckBox::toggled, this, [this](bool on) { m_copy.hideDeleted = on; });
    button(id_Defaut, tr("Défaut"), 30, 148, 42, 14);
    button(1, tr("&Ok"), 78, 148, 42, 14, true);
    button(998, tr("A&ide"), 126, 148, 42, 14);
    button(2, tr("A&nnuler"), 174, 148, 42, 14);
    layout().finish();
}

void DlgOptionsRecup::buttonClicked(int id) {
    if (id == id_Defaut)
        IDDEFAUT();
    else if (id == 998)
        ::ui::HelpWindow::runModal(this, QStringLiteral("couleurs"));
    else
        pickColour(id);
}

void DlgOptionsRecup::repaintSwatch(int id) {
    if (QWidget* p = control(id + 100)) p->repaint();
}

void DlgOptionsRecup::pickColour(int id) {
    // Ids outside the colour entries are dropped here, before they can index the table.
    if (id < 102 || id > settings::kUnreadableColour || !m_picker) return;
    if (const std::optional<tCouleur> c = m_picker(m_copy[id], this)) {
        // The low 24 bits are kept: 0xFF123456 would be stored as 0x00123456.
        m_copy[id] = *c & 0x00FFFFFFu;
        repaintSwatch(id);
    }
}

void DlgOptionsRecup::IDDEFAUT() {
    // The defaults go into the copy, so cancelling afterwards still leaves the caller's table
    // unchanged.
    applyDefaultColours(m_copy);
    for (const int id : kEntriesShown) repaintSwatch(id);
}

void DlgOptionsRecup::writeBack() {
    m_options = m_copy;
    if (m_apply) m_apply();
}

}  // namespace recovery::ui
