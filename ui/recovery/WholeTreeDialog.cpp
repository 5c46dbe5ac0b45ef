/*
 * Builds one modal dialog that gathers the destination, the FAT copy, the two options for deleted
 * and lost data and the treatment of unreadable sectors, and returns them as one WholeTreeChoice.
 * The widgets are the only state: filled from proposed, changed while exec runs, read back once
 * after acceptance. Enum values travel as the item data of the combo boxes, so the order of the
 * items carries no meaning. The object names let other code find the widgets; the screenshot tour
 * recognises the dialog by its own.
 */
#include "ui/Resources.h"
#include "ui/recovery/TreeRecoveryRun.h"
#include "ui/recovery/Texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace recovery::ui {
namespace {

struct OnBadItem {
    OnBad value;
    const char* label;
};
// The labels are only marked for translation here, as constants; tr translates them when the
// dialog is built, in the language then chosen.
constexpr std::array<OnBadItem, 3> kOnBad{{
    {OnBad::Keep, base::trNoop("Les garder : ce que la disquette a donné, des zéros pour le reste")},
    {OnBad::Mark, base::trNoop("Les marquer : « SECTEUR ILLISIBLE » sur tout le secteur")},
    {OnBad::Skip, base::trNoop("Laisser de côté le fichier qui en a")},
}};

}  // namespace

std::optional<WholeTreeChoice> askWholeTree(
    QWidget* parent, const WholeTreeChoice& proposed, const std::vector<analysis::Copy>& copies,
    const std::function<std::optional<std::string>(QWidget* parent, const std::string& start)>& chooseFolder) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("wholeTreeDialog"));
    dlg.setWindowTitle(::ui::kNomProgramme + QStringLiteral(" - ") + tr("Récupérer toute l'arborescence"));

    auto* folder = new QLineEdit(QString::fromStdString(proposed.folder), &dlg);
    folder->setObjectName(QStringLiteral("wholeFolder"));
    folder->setMinimumWidth(folder->fontMetrics().averageCharWidth() * 48);
    auto* browse = new QPushButton(tr("&Parcourir..."), &dlg);
    // Enter in a dialog presses an auto-default button; left on, it could open the folder dialog
    // from the line edit instead of confirming.
    browse->setAutoDefault(false);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);

    auto* copy = new QComboBox(&dlg);
    copy->setObjectName(QStringLiteral("wholeCopy"));
    for (const analysis::Copy c : copies) {
        copy->addItem(tr(analysis::copyName(c).data()), static_cast<int>(c));
        // The item just added is the last one, hence count() - 1. When proposed.copy is not among
        // copies, the first item stays chosen, as a combo box selects the first item it receives.
        if (c == proposed.copy) copy->setCurrentIndex(copy->count() - 1);
    }

    auto* deleted = new QCheckBox(tr("Les fichiers et dossiers &effacés aussi (secteurs supposés)"), &dlg);
    deleted->setObjectName(QStringLiteral("wholeDeleted"));
    deleted->setChecked(proposed.deleted);
    auto* lost = new QCheckBox(tr("Les &chaînes perdues, dans le dossier « <chaînes perdues> »"), &dlg);
    lost->setObjectName(QStringLiteral("wholeLost"));
    lost->setChecked(proposed.lost);

    auto* onBad = new QComboBox(&dlg);
    onBad->setObjectName(QStringLiteral("wholeOnBad"));
    for (const OnBadItem& item : kOnBad) {
        onBad->addItem(tr(item.label), static_cast<int>(item.value));
        if (item.value == proposed.onBad) onBad->setCurrentIndex(onBad->count() - 1);
    }

    auto* form = new QFormLayout;
    // A row whose field is a layout gets no buddy of its own: the label names the line edit.
    auto* folderLabel = new QLabel(tr("&Dossier :"), &dlg);
    folderLabel->setBuddy(folder);
    form->addRow(folderLabel, folderRow);
    form->addRow(tr("Cop&ie de la FAT :"), copy);
    form->addRow(QString(), deleted);
    form->addRow(QString(), lost);
    form->addRow(tr("Secteurs &illisibles :"), onBad);
    auto* buttons = new QDialogButtonBox(&dlg);
    QPushButton* ok = buttons->addButton(tr("&Récupérer"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("wholeOk"));
    buttons->addButton(tr("Annuler"), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Trimmed, so a text of blanks alone leaves the button disabled.
    const auto okWhenFolder = [folder, ok] { ok->setEnabled(!folder->text().trimmed().isEmpty()); };
    // textChanged tells only of later changes, so the proposed folder is checked once by hand.
    okWhenFolder();
    QObject::connect(folder, &QLineEdit::textChanged, &dlg, okWhenFolder);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // chooseFolder may be held by reference because the dialog lives and ends within this call.
    QObject::connect(browse, &QPushButton::clicked, &dlg, [&dlg, folder, &chooseFolder] {
        const std::string start = folder->text().isEmpty() ? QDir::homePath().toStdString() : folder->text().toStdString();
        std::optional<std::string> chosen;
        if (chooseFolder) {
            chosen = chooseFolder(&dlg, start);
        } else {
            const QString dir = QFileDialog::getExistingDirectory(&dlg, tr("Dossier où récupérer les fichiers"),
                                                                  QString::fromStdString(start));
            if (!dir.isEmpty()) chosen = dir.toStdString();
        }
        // A cancelled choice leaves the typed text alone. setText emits textChanged, so the state
        // of the OK button follows.
        if (chosen && !chosen->empty()) folder->setText(QString::fromStdString(*chosen));
    });

    // The index is -1 when copies was empty: there is then no item data to turn into a copy, and
    // the answer is the same as for a cancel.
    if (dlg.exec() != QDialog::Accepted || folder->text().trimmed().isEmpty() || copy->currentIndex() < 0) return std::nullopt;
    WholeTreeChoice out;
    out.folder = folder->text().trimmed().toStdString();
    out.copy = static_cast<analysis::Copy>(copy->currentData().toInt());
    out.deleted = deleted->isChecked();
    out.lost = lost->isChecked();
    out.onBad = static_cast<OnBad>(onBad->currentData().toInt());
    return out;
}

}  // namespace recovery::ui
