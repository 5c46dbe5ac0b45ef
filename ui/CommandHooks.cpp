#include "ui/CommandHooks.h"

#include "ui/MainWindow.h"

// TODO(options, search): these dialogs come with their own work; until then the commands have
// no effect.
namespace ui {

void dialogueOptionsGenerales(MainWindow& w) { (void)w; }
bool dialogueOptionsRecuperation(MainWindow& w) {
    (void)w;
    return false;
}
bool dialogueOptionsContenu(MainWindow& w) {
    (void)w;
    return false;
}
void rechercheTexte(MainWindow& w) { (void)w; }
void rechercheSuivante(MainWindow& w) { (void)w; }

}  // namespace ui
