/*
 * Builds a sheet that shows one directory entry: names, attributes, size in bytes and sectors,
 * date and time. The constructor works out the texts once through the helpers above it and files
 * each value's widget under a control id. labelText and checked later read the shown values back
 * by those ids, from the widgets and not from the entry.
 */
#include "ui/Resources.h"
#include "ui/recovery/DlgInfosFichier.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "analysis/Deleted.h"
#include "disk/DosDate.h"
#include "interaction/MainState.h"
#include "ui/recovery/RecoveryLists.h"
#include "ui/recovery/Texts.h"

namespace recovery::ui {

namespace {

// 7 gives "07" and 12 gives "12"; a longer number is not cut.
QString twoDigits(int v) { return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v); }

// A check box that only shows: a click does not change it.
class CaseAffichage : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
protected:
    // Qt calls this on a click to move to the next state. Left empty, the tick stays, while
    // setChecked still works from code and the box keeps its normal look, not a grayed one.
    void nextCheckState() override {}
};

}  // namespace

// Day, month, then year: 5 March 1998 at 14:07:30 reads "05-03-1998 à 14:07:30" after two leading
// spaces. The joining word goes through tr, so it follows the chosen language.
QString dateTimeText(std::uint16_t date, std::uint16_t time) {
    const disk::DosDateTime d = disk::dosDateTime(date, time);
    const QString dayText = twoDigits(d.day) + QLatin1Char('-') + twoDigits(d.month) + QLatin1Char('-') + QString::number(d.year);
    const QString timeText = twoDigits(d.hour) + QLatin1Char(':') + twoDigits(d.minute) + QLatin1Char(':') + twoDigits(d.second);
    return QStringLiteral("  ") + tr("%1 à %2").arg(dayText, timeText);
}

QString sectorCountText(std::int32_t size, std::uint16_t bytesPerSector) {
    // With no sector size known there is nothing to divide by: the field stays blank.
    if (bytesPerSector == 0) return QStringLiteral("  ");
    // Rounds up, as a partly filled sector counts whole: with 512 bytes a sector, 1024 bytes give
    // 2 with no remainder, and 1025 give 2 and remainder 1, so 3. An empty file gives 0.
    const std::int32_t q = size / bytesPerSector, r = size % bytesPerSector;
    // Counted in 32 bits: a damaged entry's huge size must not wrap to a negative count.
    return QStringLiteral("  ") + QString::number(q + (r > 0 ? 1 : 0));
}

DlgInfosFichier::DlgInfosFichier(const interaction::tFenetrePrincipale& f, const analysis::tDonneesFichier& entry,
                                 QWidget* parent)
    : ModalDialog(parent, id_DlgInfosFichier, ::ui::kNomProgramme + QStringLiteral(" - ") + tr("Infos du fichier sélectionné"), 226, 136),
      m_entry(entry) {
    const auto champ = [&](int id, const QString& t, int x, int y, int w, int h) {
        auto* l = new QLabel(t, this);
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
        l->setLineWidth(1);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Names come from the disk: one that looks like markup must be shown letter for letter,
        // not interpreted by the label.
        l->setTextFormat(Qt::PlainText);
        field(id, l, x, y, w, h);
    };

    label(tr("Nom du fichier :"), Qt::AlignLeft, 4, 6, 56, 8);
    champ(id_NomFichier, QStringLiteral("  ") + shownName(entry), 60, 6, 162, 10);
    // The name the file had on its own machine, under the 8.3 one; a long one in full on hovering.
    label(tr("Nom long :"), Qt::AlignLeft, 4, 18, 56, 8);
    // The lost chains' node has no entry: its caption, as the tree shows it, stands for its name.
    const bool lostNode = entry.Nom[0] == '\0' && entry.longName == analysis::kLostCaption;
    const QString longName = lostNode ? fromUtf8(analysis::lostCaptionShown()) : QString::fromStdString(entry.longName);
    champ(id_NomLong, QStringLiteral("  ") + longName, 60, 18, 162, 10);
    // The label must already be filed under its id by champ, hence after the call above.
    if (!longName.isEmpty()) control(id_NomLong)->setToolTip(longName);
    const int y0 = 12;   // everything below the two names
    // Made before the check boxes, which are its siblings and not its children: later siblings
    // stack above it.
    layout().place(new QGroupBox(tr("Attributs"), this), 4, 16 + y0, 78, 68);
    // One bit of Attribut for each box: 0x21 is 0x20 and 0x01, so it ticks "Archive" and "Lecture
    // seule". The texts are only marked for translation here; tr in the loop translates them.
    const struct { int id; const char* text; std::uint8_t bit; int y; } checkBoxes[] = {
        {id_AttributD, base::trNoop("Sous-répertoire"), 0x10, 28}, {id_AttributH, base::trNoop("Caché"), 0x02, 38},
        {id_AttributS, base::trNoop("Système"), 0x04, 48},         {id_AttributR, base::trNoop("Lecture seule"), 0x01, 58},
        // TRANSLATORS: already English (the same word in both languages)
        {id_AttributA, base::trNoop("Archive"), 0x20, 68},
    };
    for (const auto& c : checkBoxes) {
        auto* b = new CaseAffichage(tr(c.text), this);
        b->setChecked((entry.Attribut & c.bit) != 0);
        field(c.id, b, 10, c.y + y0, 62, 10);
    }
    label(tr("Taille :"), Qt::AlignLeft, 96, 40 + y0, 28, 8);
    champ(id_TailleOctets, QStringLiteral("  ") + QString::number(entry.Taille), 126, 40 + y0, 52, 10);
    label(tr("octets"), Qt::AlignLeft, 182, 40 + y0, 32, 8);
    label(tr("ou"), Qt::AlignLeft, 110, 52 + y0, 12, 8);
    // The sector size is that of the disk held in f, so the same file can show another count on
    // another disk.
    champ(id_TailleSecteurs, sectorCountText(entry.Taille, f.F()[disk::id_NbOctetsSecteur]), 126, 52 + y0, 52, 10);
    label(tr("secteurs"), Qt::AlignLeft, 182, 52 + y0, 32, 8);
    label(tr("Date et heure de denière modification :"), Qt::AlignLeft, 4, 88 + y0, 130, 8);
    champ(id_DateHeure, dateTimeText(entry.Date, entry.Heure), 134, 88 + y0, 88, 10);
    button(1, tr("&Ok"), 92, 104 + y0, 42, 14, true);
    layout().finish();
}

// The cast gives null for a control that is not a label, and the answer is then an empty text. The
// text includes the two leading spaces the fields are given.
QString DlgInfosFichier::labelText(int id) const {
    const auto* l = qobject_cast<const QLabel*>(control(id));
    return l ? l->text() : QString();
}

// A control that is not a check box counts as not ticked.
bool DlgInfosFichier::checked(int id) const {
    const auto* b = qobject_cast<const QCheckBox*>(control(id));
    return b && b->isChecked();
}

}  // namespace recovery::ui
