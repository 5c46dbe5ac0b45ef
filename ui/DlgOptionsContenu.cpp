#include "ui/DlgOptionsContenu.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "disk/Formats.h"
#include "settings/Settings.h"
#include "ui/ResourceIds.h"
#include "ui/FenetreContenu.h"
#include "ui/FontMapping.h"
#include "ui/HelpWindow.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

using settings::tCouleur;

namespace {

int dpiDe(const QWidget* w) {
    const QScreen* s = w->screen();
    return s != nullptr ? static_cast<int>(std::lround(s->logicalDotsPerInchY())) : 96;
}

tCouleur fromQtColour(const QColor& c) {
    return static_cast<tCouleur>(c.red()) | static_cast<tCouleur>(c.green()) << 8 | static_cast<tCouleur>(c.blue()) << 16;
}

std::optional<tCouleur> qtColourDialog(tCouleur initial, QWidget* owner) {
    // The custom colours start white at each call: none is remembered from one call to the next.
    for (int i = 0; i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, QColor(255, 255, 255));
    const QColor c = QColorDialog::getColor(toQtColour(initial), owner);
    if (!c.isValid()) return std::nullopt;
    return fromQtColour(c);
}

std::optional<QFont> qtFontDialog(const QFont& initial, QWidget* owner) {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, owner);
    if (!ok) return std::nullopt;
    return f;
}

}  // namespace

// ---- preview ----

tApercuContenu::tApercuContenu(const interaction::tFenetrePrincipale& f, const settings::tOptionsContenu& options,
                               QWidget* parent)
    : QWidget(parent), m_f(f), m_options(options) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void tApercuContenu::paintEvent(QPaintEvent*) {
    // A font built anew at each drawing, its height from the size at this screen's resolution.
    settings::TLogFont lf = m_options.Fonte;
    lf.lfHeight = static_cast<std::int16_t>(logicalHeight(m_options.TailleFonte, dpiDe(this)));
    const QFont font = toQFont(lf);
    const QFontMetrics fm(font);
    const int H = fm.height();
    const int L = fm.horizontalAdvance(QStringLiteral("FF")) + 2;
    m_cell = QSize(L, H);

    QPainter p(this);
    p.setClipRect(rect());
    p.fillRect(rect(), toQtColour(m_options.CouleurFond));
    p.setPen(QPen(Qt::black, 0));
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    p.setFont(font);
    p.setPen(toQtColour(m_options.CouleurTexte));
    const std::size_t n = std::min<std::size_t>(m_f.F()[disk::id_NbOctetsSecteur], m_f.ContenuSecteur.size());
    for (std::size_t k = 0; k < n; ++k) {
        const int l = static_cast<int>(k / 32), c = static_cast<int>(k % 32);
        const int y = 3 + l * H;
        if (y > height()) break;
        const int x = L / 2 + 2 + c * L;
        if (x - L / 2 > width()) continue;
        const QString t = byteTextInMode(m_options.ModeAffichage, m_f.ContenuSecteur[k]);
        if (t.isEmpty()) continue;
        p.drawText(QRect(x - L / 2, y, L, H), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, t);
    }
}

// ---- dialog ----

tDlgOptionsContenu::tDlgOptionsContenu(QWidget* parent, const interaction::tFenetrePrincipale& f,
                                       settings::tOptionsContenu& Adresse)
    : ModalDialog(parent, id_DlgOptionsContenu, kNomProgramme + QStringLiteral(" - ") + tr("Options d'affichage de secteur"), 311,
                  170),
      Options(&Adresse),
      CopieOptions(Adresse),
      m_colourPicker(qtColourDialog),
      m_fontPicker(qtFontDialog) {
    layout().place(new QGroupBox(tr("Mode d'affichage par défaut"), this), 93, 0, 124, 44);
    const struct { int id; const char* caption; int y; } modes[] = {
        {settings::id_ASCII, base::trNoop("En &ASCII (caractères MS-DOS)"), 10},
        {settings::id_ANSI, base::trNoop("En AN&SI (caractères Windows)"), 20},
        {settings::id_HEXA, base::trNoop("En &Hexadécimal"), 30},
    };
    for (const auto& m : modes) {
        auto* b = field(m.id, new QRadioButton(tr(m.caption), this), 100, m.y, 112, 10);
        // toggled, not clicked: the arrow keys move the check mark from button to button too.
        connect(b, &QRadioButton::toggled, this, [this, id = m.id](bool on) {
            if (on && CopieOptions.ModeAffichage != id) commande(id);
        });
    }
    button(id_CouleurFond, tr("Couleur du &fond"), 4, 48, 60, 14);
    button(id_CouleurTexte, tr("Couleur du &texte"), 4, 64, 60, 14);
    button(id_Police, tr("&Caractères"), 4, 80, 60, 14);
    button(id_Defaut, tr("&Défaut"), 4, 100, 60, 14);
    button(id_Ok, tr("&Ok"), 4, 120, 60, 14, true);
    button(id_Help, tr("A&ide"), 4, 136, 60, 14);
    button(id_Cancel, tr("A&nnuler"), 4, 152, 60, 14);
    m_preview = field(id_Apercu, new tApercuContenu(f, CopieOptions, this), 68, 48, 240, 118);
    layout().finish();

    // Set-up: the button of the copy's mode (none for a mode outside the three).
    checkMode();
}

QRadioButton* tDlgOptionsContenu::modeButton(int id) const { return qobject_cast<QRadioButton*>(control(id)); }

void tDlgOptionsContenu::checkMode() {
    for (int id = settings::id_ASCII; id <= settings::id_HEXA; ++id) {
        QRadioButton* b = modeButton(id);
        // Auto-exclusive buttons cannot all be off unless the rule is lifted meanwhile.
        b->setAutoExclusive(false);
        b->setChecked(id == CopieOptions.ModeAffichage);
        b->setAutoExclusive(true);
    }
}

int tDlgOptionsContenu::pixelsPerInch() const { return dpiDe(this); }

void tDlgOptionsContenu::buttonClicked(int id) {
    if (id == id_Help)
        HelpWindow::runModal(this, QStringLiteral("options-contenu"));
    else
        commande(id);
}

void tDlgOptionsContenu::commande(int id) {
    bool redessiner = false;
    switch (id) {
        case settings::id_ASCII:
        case settings::id_ANSI:
        case settings::id_HEXA:
            CopieOptions.ModeAffichage = static_cast<std::int16_t>(id);
            redessiner = true;
            break;
        case id_CouleurFond:
        case id_CouleurTexte: {
            tCouleur& c = id == id_CouleurFond ? CopieOptions.CouleurFond : CopieOptions.CouleurTexte;
            if (!m_colourPicker) break;
            if (const std::optional<tCouleur> choisie = m_colourPicker(c, this)) {
                c = *choisie & 0x00FFFFFFu;
                redessiner = true;
            }
            break;
        }
        case id_Police: {
            if (!m_fontPicker) break;
            // The chooser starts from the working font, its height set from the size here.
            CopieOptions.Fonte.lfHeight = static_cast<std::int16_t>(logicalHeight(CopieOptions.TailleFonte, pixelsPerInch()));
            if (const std::optional<QFont> choisie = m_fontPicker(fontForPicker(CopieOptions), this)) {
                chosenFont(CopieOptions, *choisie, pixelsPerInch());
                redessiner = true;
            }
            break;
        }
        case id_Defaut:
            CopieOptions = settings::tOptionsContenu{};
            checkMode();
            redessiner = true;
            break;
        default: break;
    }
    if (redessiner) m_preview->repaint();
}

void tDlgOptionsContenu::writeBack() { *Options = CopieOptions; }

namespace {

// What Qt's font dialog shows for a font: the face the machine draws it with and that face's
// style, with the style's own weight and slant (a weight the face lacks shows as the nearest).
struct ShownFont {
    QString family;
    QString style;
    int weight;
    bool italic;
};

ShownFont shownFont(const QFont& font) {
    const QFontInfo info(font);
    const QString family = info.family();
    const QString style = info.styleName();
    const int weight = QFontDatabase::weight(family, style);
    return {family, style, weight > 0 ? weight : info.weight(), QFontDatabase::italic(family, style)};
}

}  // namespace

QFont fontForPicker(const settings::tOptionsContenu& o) {
    // The dialog looks the font up by family and style name; a font known only by its weight
    // and slant ("Normal") matches none of a face's styles ("Book", "Oblique"...) and the dialog
    // then falls back on its first style, which may be the oblique one.
    const ShownFont shown = shownFont(toQFont(o.Fonte));
    QFont f(shown.family);
    f.setStyleName(shown.style);
    f.setPointSize(std::max<int>(1, o.TailleFonte));
    f.setUnderline(o.Fonte.lfUnderline != 0);
    f.setStrikeOut(o.Fonte.lfStrikeOut != 0);
    return f;
}

void chosenFont(settings::tOptionsContenu& o, const QFont& font, int pixelsPerInch) {
    // Only what differs from what the dialog showed is taken: OK on an untouched dialog keeps the
    // record as it was, a face this machine lacks ("System" among them) and a weight it cannot
    // show included.
    const ShownFont shown = shownFont(toQFont(o.Fonte));
    const QString family = font.family();
    if (family.compare(shown.family, Qt::CaseInsensitive) != 0) {
        setFontName(o.Fonte, family);
        // FIXED_PITCH with FF_MODERN, or VARIABLE_PITCH with FF_DONTCARE, as Windows records them.
        o.Fonte.lfPitchAndFamily = QFontInfo(font).fixedPitch() ? 0x31 : 0x02;
    }
    const int weight = std::clamp(static_cast<int>(font.weight()), 100, 900);
    if (weight != shown.weight) o.Fonte.lfWeight = static_cast<std::int16_t>(weight);
    if (font.italic() != shown.italic) o.Fonte.lfItalic = font.italic() ? 1 : 0;
    o.Fonte.lfUnderline = font.underline() ? 1 : 0;
    o.Fonte.lfStrikeOut = font.strikeOut() ? 1 : 0;
    // The size in tenths of a point, divided by 10: whole points, the fraction dropped.
    int points = 0;
    if (font.pointSizeF() > 0)
        points = static_cast<int>(std::floor(font.pointSizeF() * 10.0 + 0.5)) / 10;
    else if (font.pixelSize() > 0 && pixelsPerInch > 0)
        points = font.pixelSize() * 72 / pixelsPerInch;
    o.TailleFonte = static_cast<std::int16_t>(std::clamp(points, settings::kFontSizeMin, settings::kFontSizeMax));
    o.Fonte.lfHeight = static_cast<std::int16_t>(logicalHeight(o.TailleFonte, pixelsPerInch));
}

}  // namespace ui
