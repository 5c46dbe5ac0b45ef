#pragma once
// The analysis progress dialog (10014): the five operations and the result of each, shown as
// they happen, while the analysis reads on a thread of its own.

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class QLabel;

namespace ui {

class tDlgOperation : public QDialog {
    Q_OBJECT
public:
    explicit tDlgOperation(QWidget* parent);

    void DEBUT();
    void AFFICHAGE_OPERATION(std::uint8_t n, const QString& caption);
    void AFFICHAGE_RESULTAT(std::uint8_t n, const QString& result);
    // Closes and disposes of the dialog.
    void FIN();

    [[nodiscard]] QString operationText(std::uint8_t n) const;
    [[nodiscard]] QString resultText(std::uint8_t n) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    void paintNow(QLabel* label);

    std::array<QLabel*, 5> m_operations{};
    std::array<QLabel*, 5> m_results{};
    bool m_finishing = false;
};

}  // namespace ui
