#pragma once
// Commands travel the way the old framework sent them: first to the window that has the input
// focus, then to each parent in turn, until one handles it. A command nobody handles does nothing.

#include <QAction>
#include <QString>
#include <cstdint>

class QWidget;

namespace ui {

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // Returns false to let the command go on to the parent window.
    virtual bool handleCommand(std::uint16_t command) = 0;
};

// Offers the command to start, then to its parents; returns true when one of them handled it.
bool routeCommand(QWidget* start, std::uint16_t command);

// The command a QAction stands for, or 0.
[[nodiscard]] std::uint16_t commandOf(const QAction* action);

// A menu text of the resources: "&" marks the mnemonic and "\t" puts the key's name on the right,
// which QMenu shows as it is. Qt would add the shortcut's own name only for a text without a tab.
QAction* makeCommandAction(QObject* parent, const QString& text, std::uint16_t command);

}  // namespace ui
