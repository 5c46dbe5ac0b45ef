/*
 * Passes a command up the chain of parent widgets until a CommandTarget accepts it, and keeps
 * command numbers in the data of QActions.
 */
#include "ui/CommandRouting.h"

#include <QVariant>
#include <QWidget>

namespace ui {

bool routeCommand(QWidget* start, std::uint16_t command) {
    for (QWidget* w = start; w != nullptr; w = w->parentWidget())
        if (auto* target = dynamic_cast<CommandTarget*>(w); target != nullptr && target->handleCommand(command))
            return true;
    return false;
}

std::uint16_t commandOf(const QAction* action) {
    if (action == nullptr) return 0;
    bool ok = false;
    const uint v = action->data().toUInt(&ok);
    // A number above 65535 gives 0 instead of being cut down: 65537 would otherwise pass as
    // command 1.
    return ok && v <= 0xFFFF ? static_cast<std::uint16_t>(v) : 0;
}

QAction* makeCommandAction(QObject* parent, const QString& text, std::uint16_t command) {
    auto* a = new QAction(text, parent);
    a->setData(QVariant::fromValue(static_cast<uint>(command)));
    return a;
}

}  // namespace ui
