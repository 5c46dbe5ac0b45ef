#include "ui/DlgChoixLecteur.h"

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include "ui/ResourceIds.h"
#include "ui/DriveSources.h"
#include "ui/HelpWindow.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {
namespace {

// A path can be as long as it likes: it takes two lines at most, and is cut in the middle
// rather than widening the dialog.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setProperty("dravineElided", true);
    }
    void setFullText(const QString& text, const QString& tip) {
        m_full = text;
        setToolTip(tip.isEmpty() ? text : tip);
        elide();
    }
    [[nodiscard]] const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        const QFontMetrics fm = fontMetrics();
        const int w = std::max(0, width() - 2);
        const QRect wrapped = fm.boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, m_full);
        const bool fits = wrapped.height() <= height() && wrapped.width() <= w;
        setWordWrap(fits);
        setText(fits ? m_full : fm.elidedText(m_full, Qt::ElideMiddle, w));
    }
    QString m_full;
};

}  // namespace

QString imageFileFilter() {
    return tr("Images de disquettes (*.img *.ima *.dsk *.vfd *.imd *.td0 *.cqm *.cfi *.e01 *.imz *.zip);;Tous les fichiers (*)");
}

tDlgChoixLecteur::tDlgChoixLecteur(QWidget* parent, std::uint8_t& result, DriveSources* sources, bool goesBack)
    : ModalDialog(parent, id_DlgChoixLecteur, kNomProgramme + QStringLiteral(" - ") + tr("Choix du lecteur de disquettes"), 198,
                  sources ? 112 : 70),
      m_result(&result),
      m_sources(sources) {
    // Non-breaking spaces keep "A: et B:" together when the text wraps.
    label(tr("Le présent programme ne supporte que les lecteurs de disquettes 5\"1/4 et 3\"1/2.") + QLatin1Char('\n') +
              tr("Par conséquent, les seuls lecteurs valides sont A:\u00A0et\u00A0B:"),
          Qt::AlignLeft, 6, 4, 186, 26);
    label(tr("Veuillez donc faire votre choix ci-dessous :"), Qt::AlignLeft, 28, 36, 142, 8);
    button(id_LecteurA, QStringLiteral("&A:"), 14, 50, 38, 14, true);
    button(id_LecteurB, QStringLiteral("&B:"), 58, 50, 38, 14);
    button(id_Help, tr("A&ide"), 102, 50, 36, 14);
    button(2, goesBack ? tr("A&nnuler") : tr("&Quitter"), 144, 50, 38, 14);

    if (m_sources != nullptr) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout().place(line, 6, 68, 186, 2);
        const QString browseText[2] = {tr("&Parcourir..."), tr("Pa&rcourir...")};
        for (std::uint8_t d = 0; d < 2; ++d) {
            const int y = 72 + 20 * d;
            QLabel* name = label(d == 0 ? QStringLiteral("A:") : QStringLiteral("B:"), Qt::AlignLeft, 6, y + 4, 12, 8);
            QFont bold = name->font();
            bold.setBold(true);
            name->setFont(bold);
            auto* desc = new ElidedLabel(this);
            layout().place(desc, 20, y, 124, 16);
            m_description[d] = desc;
            button(201 + d, browseText[d], 148, y + 1, 44, 14);
        }
    }
    layout().finish();
    refresh();

    pickImage = [](QWidget* over) {
        return QFileDialog::getOpenFileName(over, tr("Choisir une image de disquette"), QString(),
                                            imageFileFilter());
    };
}

QString tDlgChoixLecteur::description(std::uint8_t drive) const {
    if (drive > 1 || m_description[drive] == nullptr) return {};
    return static_cast<ElidedLabel*>(m_description[drive])->fullText();
}

void tDlgChoixLecteur::refresh() {
    if (m_sources == nullptr) return;
    for (std::uint8_t d = 0; d < 2; ++d)
        static_cast<ElidedLabel*>(m_description[d])
            ->setFullText(QString::fromStdString(m_sources->describe(d)), QString::fromStdString(m_sources->details(d)));
}

void tDlgChoixLecteur::browse(std::uint8_t drive) {
    if (m_sources == nullptr || !pickImage) return;
    const QString path = pickImage(this);
    if (path.isEmpty()) return;
    const std::string error = m_sources->useImage(drive, path.toStdString());
    if (!error.empty()) say(base::tr("Erreur"), error, interaction::Icon::Exclamation);
    refresh();
}

void tDlgChoixLecteur::buttonClicked(int id) {
    switch (id) {
        case id_LecteurA:
            *m_result = 0;
            accept();
            break;
        case id_LecteurB:
            *m_result = 1;
            accept();
            break;
        case id_Help:
            HelpWindow::runModal(this, QStringLiteral("lecteur"));
            break;
        case 201:
        case 202:
            browse(static_cast<std::uint8_t>(id - 201));
            break;
        default:
            break;
    }
}

}  // namespace ui
