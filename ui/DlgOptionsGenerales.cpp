#include "ui/DlgOptionsGenerales.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>

#include "settings/Settings.h"
#include "ui/ResourceIds.h"
#include "ui/HelpWindow.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

tDlgOptionsGenerales::tDlgOptionsGenerales(QWidget* parent, std::uint8_t& nbEssais, bool& enregistrerDisposition,
                                           bool& saveOptions, SaveFunction save,
                                           bool* fluxFillerUnreadable, std::string* language)
    : ModalDialog(parent, id_DlgOptionsGenerales, kNomProgramme + QStringLiteral(" - ") + tr("Options générales"), 210,
                  (fluxFillerUnreadable ? 90 : 80) + (language ? 14 : 0)),
      OptionNbEssais(&nbEssais),
      OptionEnregistrerDisposition(&enregistrerDisposition),
      OptionEnregistrerOptions(&saveOptions),
      CopieOptionNbEssais(nbEssais),
      CopieOptionEnregistrerDisposition(enregistrerDisposition),
      CopieOptionEnregistrerOptions(saveOptions),
      m_save(std::move(save)),
      m_fluxFillerUnreadable(fluxFillerUnreadable),
      m_fluxFillerUnreadableCopy(fluxFillerUnreadable ? *fluxFillerUnreadable : true),
      m_language(language) {
    QLabel* l = label(tr("Nombre d'essais de &lecture d'un secteur de disquette :"), Qt::AlignLeft, 4, 4,
                      182, 8);
    // 16 units hold three digits in a Windows edit; Qt's frame and margins take more room, so
    // the field widens to the right as far as three digits need.
    auto* e = new QLineEdit(this);
    const DialogUnits& du = layout().units();
    const int besoin = QFontMetrics(e->font()).horizontalAdvance(QStringLiteral("000")) + 12;   // pixels
    field(id_NbEssais, e, 188, 2, std::max(16, (besoin * 4 + du.baseX() - 1) / du.baseX()), 12);
    l->setBuddy(e);
    label(tr("(entre 1 et 10)"), Qt::AlignHCenter, 4, 12, 182, 8);
    field(id_EnregistrerDisposition,
          new QCheckBox(tr("Enregistrer la &disposition des fenêtres en quittant"), this), 14, 22, 174, 10);
    field(id_EnregistrerOptions,
          new QCheckBox(tr("Enregistrer &automatiquement les options en quittant"), this), 14, 32, 182, 10);
    // The filler box takes one more row, the languages one more; the buttons move down below them.
    int below = m_fluxFillerUnreadable ? 10 : 0;
    if (m_fluxFillerUnreadable)
        field(id_FluxFillerUnreadable,
              new QCheckBox(tr("Secteurs « -=[BAD SECTOR]=- » des lecteurs de &flux : illisibles"), this), 14,
              42, 190, 10);
    if (m_language) {
        QLabel* title = label(tr("La&ngue (au prochain démarrage) :"), Qt::AlignLeft, 14, 45 + below, 110, 8);
        auto* list = new QComboBox(this);
        // The languages by their own names: someone who reads only one of them finds it.
        list->addItem(tr("Celle du système"), QString());
        list->addItem(QStringLiteral("Français"), QStringLiteral("fr"));
        list->addItem(QStringLiteral("English"), QStringLiteral("en"));
        field(id_Language, list, 126, 43 + below, 78, 12);
        title->setBuddy(list);
        list->setCurrentIndex(std::max(0, list->findData(QString::fromStdString(*m_language))));
        below += 14;
    }
    button(id_EnregistrerMaintenant, tr("&Enregistrer toutes les options maintenant !"), 6, 44 + below, 198, 14);
    button(id_Ok, tr("&Ok"), 36, 62 + below, 42, 14, true);
    button(id_Help, tr("A&ide"), 84, 62 + below, 42, 14);
    button(id_Cancel, tr("A&nnuler"), 132, 62 + below, 42, 14);
    layout().finish();

    // Set-up.
    e->setMaxLength(3);
    e->setText(QString::number(CopieOptionNbEssais));
    checkBox(id_EnregistrerDisposition)->setChecked(CopieOptionEnregistrerDisposition);
    checkBox(id_EnregistrerOptions)->setChecked(CopieOptionEnregistrerOptions);
    if (m_fluxFillerUnreadable) checkBox(id_FluxFillerUnreadable)->setChecked(m_fluxFillerUnreadableCopy);
    e->selectAll();
    e->setFocus();
}

QLineEdit* tDlgOptionsGenerales::essais() const { return qobject_cast<QLineEdit*>(control(id_NbEssais)); }
QCheckBox* tDlgOptionsGenerales::checkBox(int id) const { return qobject_cast<QCheckBox*>(control(id)); }
QComboBox* tDlgOptionsGenerales::languages() const { return qobject_cast<QComboBox*>(control(id_Language)); }

int tDlgOptionsGenerales::ANALYSE_VALEURS() {
    const QString typed = essais()->text().left(3).trimmed();
    int n = CopieOptionNbEssais;   // an empty field keeps the count from the opening
    if (!typed.isEmpty()) {
        // Digits only: a sign, a letter or a blank inside are not a count.
        bool digits = true;
        for (const QChar c : typed) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        n = digits ? typed.toInt() : -1;
    }
    if (n < settings::kAttemptsMin || n > settings::kAttemptsMax) {
        say(base::tr("Erreur"), base::tr("Nombre d'essais de lecture de secteur : veuillez entrer un nombre entre 1 et 10"),
            interaction::Icon::Exclamation);
        essais()->selectAll();
        essais()->setFocus();
        return id_NbEssais;
    }
    *OptionNbEssais = static_cast<std::uint8_t>(n);
    *OptionEnregistrerDisposition = checkBox(id_EnregistrerDisposition)->isChecked();
    *OptionEnregistrerOptions = checkBox(id_EnregistrerOptions)->isChecked();
    if (m_fluxFillerUnreadable) *m_fluxFillerUnreadable = checkBox(id_FluxFillerUnreadable)->isChecked();
    if (m_language) *m_language = languages()->currentData().toString().toStdString();
    return 0;
}

void tDlgOptionsGenerales::IDENREGISTRERMAINTENANT() {
    if (ANALYSE_VALEURS() != 0) return;
    if (!m_save) return;
    const std::string failure = m_save();
    if (!failure.empty()) say(base::tr("Erreur"), failure, interaction::Icon::Exclamation);
}

void tDlgOptionsGenerales::buttonClicked(int id) {
    if (id == id_EnregistrerMaintenant)
        IDENREGISTRERMAINTENANT();
    else if (id == id_Help)
        HelpWindow::runModal(this, QStringLiteral("options-generales"));
}

}  // namespace ui
