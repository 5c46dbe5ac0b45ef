#include "ui/DlgOperation.h"

#include <QCloseEvent>
#include <QLabel>

#include "analysis/Driver.h"
#include "base/Interaction.h"
#include "ui/ResourceIds.h"
#include "ui/DialogUnits.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

tDlgOperation::tDlgOperation(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kNomProgramme + QStringLiteral(" - ") + tr("Analyse de la disquette en cours ..."));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    DialogLayout layout(this, 228, 60);
    for (std::size_t k = 0; k < 5; ++k) {
        const int y = 6 + 10 * static_cast<int>(k);
        m_operations[k] = new QLabel(this);
        m_operations[k]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout.place(m_operations[k], 6, y, 156, 8);
        m_results[k] = new QLabel(this);
        m_results[k]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout.place(m_results[k], 162, y, 60, 8);
    }
    // The rows start empty: room for the longest caption and result is taken now, on every
    // row alike, so the columns line up and the dialog does not change size while it fills.
    // The longest caption and result, in the language shown.
    const auto text = [](std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); };
    for (std::size_t k = 0; k < 5; ++k) {
        m_operations[k]->setText(text(analysis::operationLabel(base::ops_ArborescenceFAT1)));
        m_results[k]->setText(text(analysis::resultLabel(base::ops_PasDApplication)));
    }
    layout.finish();
    for (std::size_t k = 0; k < 5; ++k) {
        m_operations[k]->clear();
        m_results[k]->clear();
    }
}

void tDlgOperation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(this);
}

void tDlgOperation::closeEvent(QCloseEvent* event) {
    // The analysis runs to its end; only FIN closes the dialog.
    if (m_finishing)
        event->accept();
    else
        event->ignore();
}

void tDlgOperation::paintNow(QLabel* label) {
    // The analysis runs on a thread of its own: the window's thread paints the new text as soon
    // as this call, which the analysis waits for, returns.
    label->update();
}

void tDlgOperation::DEBUT() {
    show();
    raise();
}

void tDlgOperation::AFFICHAGE_OPERATION(std::uint8_t n, const QString& caption) {
    if (n >= m_operations.size()) return;
    m_operations[n]->setText(caption);
    paintNow(m_operations[n]);
}

void tDlgOperation::AFFICHAGE_RESULTAT(std::uint8_t n, const QString& result) {
    if (n >= m_results.size()) return;
    m_results[n]->setText(result);
    paintNow(m_results[n]);
}

void tDlgOperation::FIN() {
    m_finishing = true;
    close();
    deleteLater();
}

QString tDlgOperation::operationText(std::uint8_t n) const { return n < 5 ? m_operations[n]->text() : QString(); }
QString tDlgOperation::resultText(std::uint8_t n) const { return n < 5 ? m_results[n]->text() : QString(); }

}  // namespace ui
