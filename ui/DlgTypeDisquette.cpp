#include "ui/DlgTypeDisquette.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/ResourceIds.h"
#include "ui/HelpWindow.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {
namespace {

constexpr const char* kHexa = "0123456789ABCDEF";

// Draws a row's tab-separated pieces at the list's tab stops, as a Windows list box with tab
// stops does: the arrow mark at the left edge, the format at the first stop, the size at the second.
// A piece wider than the room up to the next stop pushes the next piece on, a gap after it, so
// that no two pieces touch whatever the font.
class TabStopDelegate : public QStyledItemDelegate {
public:
    static constexpr int kPadding = 2;   // pixels inside the item, left and right
    static constexpr int kGap = 4;       // pixels kept between two pieces, and after the last one

    TabStopDelegate(QObject* parent, std::vector<int> stops) : QStyledItemDelegate(parent), m_stops(std::move(stops)) {}

    // Left edge of each piece, from the item's left edge plus the padding.
    [[nodiscard]] std::vector<int> starts(const QFontMetrics& fm, const QStringList& pieces) const {
        std::vector<int> at;
        int end = 0;
        for (int k = 0; k < pieces.size(); ++k) {
            int x = 0;
            if (k > 0) {
                const auto stop = static_cast<std::size_t>(k - 1);
                x = std::max(stop < m_stops.size() ? m_stops[stop] : 0, end + kGap);
            }
            at.push_back(x);
            end = x + fm.horizontalAdvance(pieces[k]);
        }
        return at;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QStringList pieces = index.data(Qt::DisplayRole).toString().split(QLatin1Char('\t'));
        const QFontMetrics fm(option.font);
        const std::vector<int> at = starts(fm, pieces);
        const int right = at.empty() ? 0 : at.back() + fm.horizontalAdvance(pieces.back());
        size.setWidth(kPadding + right + kGap + kPadding);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        painter->save();
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                          selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        const QStringList pieces = text.split(QLatin1Char('\t'));
        const QRect r = opt.rect.adjusted(kPadding, 0, -kPadding, 0);
        const std::vector<int> at = starts(QFontMetrics(opt.font), pieces);
        for (int k = 0; k < pieces.size(); ++k) {
            const int x = at[static_cast<std::size_t>(k)];
            const int next = k + 1 < pieces.size() ? at[static_cast<std::size_t>(k + 1)] : r.width();
            const QRect cell(r.left() + x, r.top(), std::max(0, next - x), r.height());
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, pieces[k]);
        }
        painter->restore();
    }

private:
    std::vector<int> m_stops;   // pixels from the item's left edge
};

struct FieldRow {
    int id;
    const char* text;
    const char* name;
};
using base::trNoop;
constexpr FieldRow kFieldRows[] = {
    {disk::id_Media, trNoop("&Descripteur de média (2 digits hexadécimaux)"), trNoop("Descripteur de média.")},
    {disk::id_NbFaces, trNoop("Nombre de &faces (1 ou 2)"), trNoop("Nombre de faces.")},
    {disk::id_NbPistesFace, trNoop("Nombre de &pistes par face (normalement 40 ou 80)"), trNoop("Nombre de pistes par face.")},
    {disk::id_NbSecteursPiste, trNoop("Nombre de &secteurs par piste (souvent 9, 15 ou 18)"), trNoop("Nombre de secteurs par piste.")},
    {disk::id_NbOctetsSecteur, trNoop("Nombre d'oct&ets par secteur (généralement 512)"), trNoop("Nombre d'octets par secteur.")},
    {disk::id_NbSecteursCluster, trNoop("Nombre de secteurs par &cluster (1 ou 2)"), trNoop("Nombre de secteurs par cluster.")},
    {disk::id_NbSecteursReserves, trNoop("Nombre de secteurs &réservés (généralement 1)"), trNoop("Nombre de secteurs réservés.")},
    {disk::id_NbFATs, trNoop("No&mbre de FATs (généralement 2)"), trNoop("Nombre de FATs.")},
    {disk::id_NbSecteursFAT, trNoop("Nombre de secte&urs par FAT"), trNoop("Nombre de secteurs par FAT.")},
    {disk::id_NbSecteursRacine, trNoop("Nombre de secteurs du répertoire rac&ine"), trNoop("Nombre de secteurs du répertoire racine.")},
    {disk::id_NbSecteursCaches, trNoop("Nombre de secteurs cac&hés (théoriquement 0)"), trNoop("Nombre de secteurs cachés.")},
};

int hexValue(QChar c) {
    const char ch = static_cast<char>(c.toUpper().toLatin1());
    for (int v = 0; v < 16; ++v)
        if (kHexa[v] == ch) return v;
    return -1;
}

}  // namespace

const char* tDlgTypeDisquette::fieldName(int id) {
    for (const auto& r : kFieldRows)
        if (r.id == id) return base::tr(r.name);
    return "";
}

tDlgTypeDisquette::tDlgTypeDisquette(QWidget* parent, std::uint8_t& numeroFormat, disk::tTabFormats& formats)
    : ModalDialog(parent, id_DlgTypeDisquette, kNomProgramme + QStringLiteral(" - ") + tr("Caractéristiques de la disquette"),
                  212, 240),
      NumeroFormat(&numeroFormat),
      CopieNumero(numeroFormat < disk::kFormatCount ? numeroFormat : disk::kCustomRow),
      m_formats(&formats) {
    QLabel* typeLabel = label(tr("&Type de disquette"), Qt::AlignLeft, 4, 4, 60, 8);
    m_list = field(id_TypeDisquette, new QListWidget(this), 68, 4, 138, 72);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    typeLabel->setBuddy(m_list);
    label(tr("Les formats utilisés dans 999 cas sur 1000 sont indiqués par une flèche"), Qt::AlignHCenter, 4,
          24, 60, 42);

    for (std::size_t k = 0; k < std::size(kFieldRows); ++k) {
        const int y = 82 + 12 * static_cast<int>(k);
        QLabel* l = label(tr(kFieldRows[k].text), Qt::AlignLeft, 8, y, 172, 8);
        auto* e = field(kFieldRows[k].id, new QLineEdit(this), 184, y - 2, 22, 12);
        l->setBuddy(e);
    }
    button(1, tr("&Ok"), 36, 220, 40, 14, true);
    button(id_Help, tr("&Aide"), 84, 220, 40, 14);
    button(2, tr("A&nnuler"), 132, 220, 40, 14);

    // Set-up. Two tab stops, at 10 and 100 dialog units, then the 13 rows in table order.
    const DialogUnits& du = layout().units();
    auto* delegate = new TabStopDelegate(m_list, {du.px(10), du.px(100)});
    m_list->setItemDelegate(delegate);
    int widest = 0;
    for (std::size_t row = 0; row < disk::kFormatCount; ++row) {
        const QString prefix = disk::markedRow(row) ? QStringLiteral(" \u00BB\t") : QStringLiteral("\t");
        const std::string_view l = disk::rowLabel(row);
        auto* item = new QListWidgetItem(prefix + QString::fromUtf8(l.data(), static_cast<qsizetype>(l.size())));
        item->setToolTip(QString::fromUtf8(l.data(), static_cast<qsizetype>(l.size())).replace(QLatin1Char('\t'), QStringLiteral(" - ")));
        m_list->addItem(item);
        QStyleOptionViewItem option;
        option.initFrom(m_list->viewport());
        option.font = m_list->font();
        widest = std::max(widest, delegate->sizeHint(option, m_list->model()->index(static_cast<int>(row), 0)).width());
    }
    // The rows stand clear of the scroll bar, which 13 rows always bring: the list widens (and
    // the dialog with it) when the font makes the sizes reach it.
    const int chrome = 2 * m_list->frameWidth() + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    m_list->setProperty("dravineNeededWidth", widest + chrome);
    layout().finish();
    // A label that grew pushed its field right: the eleven fields stay one column, at the
    // rightmost, which the dialog's width already holds.
    int column = 0;
    for (const auto& r : kFieldRows) column = std::max(column, edit(r.id)->x());
    for (const auto& r : kFieldRows) edit(r.id)->move(column, edit(r.id)->y());
    for (const auto& r : kFieldRows) edit(r.id)->setMaxLength(4);
    edit(disk::id_Media)->setMaxLength(2);
    edit(disk::id_NbFaces)->setMaxLength(1);
    // The media field turns typed letters to upper case, keeping the caret where it was.
    QLineEdit* media = edit(disk::id_Media);
    connect(media, &QLineEdit::textEdited, media, [media](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int pos = media->cursorPosition();
        media->setText(upper);
        media->setCursorPosition(pos);
    });

    ECRITURE_DONNEES(CopieNumero);
    m_list->setCurrentRow(CopieNumero);
    enableFields(CopieNumero >= disk::kCustomRow);
    connect(m_list, &QListWidget::currentRowChanged, this, &tDlgTypeDisquette::selectionChanged);
    m_list->setFocus();
}

QLineEdit* tDlgTypeDisquette::edit(int id) const { return qobject_cast<QLineEdit*>(control(id)); }

void tDlgTypeDisquette::ECRITURE_DONNEES(std::uint8_t i) {
    if (i >= disk::kFormatCount) return;
    const disk::tFormatDisquette& row = (*m_formats)[i];
    const std::uint16_t media = row[disk::id_Media];
    QString hex;
    hex += QLatin1Char(kHexa[(media >> 4) & 0xF]);
    hex += QLatin1Char(kHexa[media & 0xF]);
    edit(disk::id_Media)->setText(hex);
    for (int id = disk::id_NbFaces; id <= disk::id_NbSecteursCaches; ++id) {
        // Cut to 4 characters: a five-digit value shows its first four digits.
        const QString text = QString::number(row[static_cast<std::uint16_t>(id)]).left(4);
        // The faces field takes one typed digit, but a value read (64 heads) shows whole.
        if (id == disk::id_NbFaces) edit(id)->setMaxLength(std::max<int>(1, static_cast<int>(text.size())));
        edit(id)->setText(text);
    }
    m_customTexts = i == disk::kCustomRow ? fieldTexts() : QStringList();
}

QStringList tDlgTypeDisquette::fieldTexts() const {
    QStringList texts;
    for (const auto& r : kFieldRows) texts.push_back(edit(r.id)->text());
    return texts;
}

void tDlgTypeDisquette::enableFields(bool enabled) {
    for (const auto& r : kFieldRows) edit(r.id)->setEnabled(enabled);
}

void tDlgTypeDisquette::selectionChanged(int row) {
    if (row < 0 || row >= static_cast<int>(disk::kFormatCount)) return;
    ECRITURE_DONNEES(static_cast<std::uint8_t>(row));
    enableFields(row > 11);
}

bool tDlgTypeDisquette::readField(int id, std::uint16_t& value) const {
    const QString all = edit(id)->text();
    if (id == disk::id_Media) {
        const QString t = all.left(2);
        if (t.size() != 2) return false;
        const int hi = hexValue(t[0]), lo = hexValue(t[1]);
        if (hi < 0 || lo < 0) return false;
        value = static_cast<std::uint16_t>(16 * hi + lo);
        return true;
    }
    const QString t = all.left(id == disk::id_NbFaces ? 1 : 4);
    if (t.isEmpty()) return false;
    // Digits only: no sign, no blank, no "$" hexadecimal, so the value always fits 16 bits.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    const unsigned v = t.toUInt();
    if (id == disk::id_NbFaces) {
        if (v != 1 && v != 2) return false;
    } else if (v == 0 && id != disk::id_NbSecteursReserves && id != disk::id_NbSecteursCaches) {
        return false;
    }
    value = static_cast<std::uint16_t>(v);
    return true;
}

bool tDlgTypeDisquette::checkFields() {
    const int i = m_list->currentRow();
    if (i != disk::kCustomRow) return true;
    if (!m_customTexts.isEmpty() && fieldTexts() == m_customTexts) {
        FormatPerso = (*m_formats)[disk::kCustomRow];
        return true;
    }
    for (const auto& r : kFieldRows) {
        std::uint16_t v = 0;
        if (!readField(r.id, v)) {
            sayAboutField(edit(r.id), base::tr("Erreur"),
                          std::string(base::tr("Données manquantes ou erronées à la rubrique :")) + "\n\r" + base::tr(r.name));
            return false;
        }
        FormatPerso[static_cast<std::uint16_t>(r.id)] = v;
    }
    return true;
}

void tDlgTypeDisquette::writeBack() {
    const int i = m_list->currentRow();
    if (i < 0 || i >= static_cast<int>(disk::kFormatCount)) return;
    if (i == disk::kCustomRow) (*m_formats)[disk::kCustomRow] = FormatPerso;
    *NumeroFormat = static_cast<std::uint8_t>(i);
}

void tDlgTypeDisquette::buttonClicked(int id) {
    if (id == id_Help) HelpWindow::runModal(this, QStringLiteral("type"));
}

}  // namespace ui
