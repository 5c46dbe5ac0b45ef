#pragma once
// The names a recovery writes files and folders under (the rules are told in TreeRecovery.h), and
// the case-blind key by which two names are one in a folder.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analysis/Deleted.h"
#include "analysis/UsageMap.h"

namespace recovery {

// The name a file or folder is written under before the folder's collisions (rules 1 to 3).
[[nodiscard]] std::string safeName(std::string_view name);
// Rule 1: the long name, else the 8.3 name in the case the entry records.
[[nodiscard]] std::string entryName(const analysis::tDonneesFichier& d);
// The name a recovery gives an entry before its folder's collisions: rule 1 (entryName), and for
// a deleted entry (its DeletedNode) what is left of its long name, else its 8.3 name with the
// first character restored, in the case the entry records. The one spelling every output shows.
[[nodiscard]] std::string recoveredName(const analysis::tDonneesFichier& d, const analysis::DeletedNode* deleted = nullptr);
// A name with its ASCII and Latin-1 capitals (UTF-8) made small: two names of one key are one
// name to a FAT volume's users, so the collision rule of the recovery and every --path use it.
[[nodiscard]] std::string foldKey(std::string_view name);
[[nodiscard]] bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// The names given in one folder so far.
class FolderNames {
public:
    void reserve(std::string_view name) { m_keys.insert(foldKey(name)); }
    // name itself when free, else name with "~2", "~3"... before its extension.
    [[nodiscard]] std::string unique(const std::string& name);

private:
    std::unordered_set<std::string> m_keys;
    std::unordered_map<std::string, unsigned> m_next;   // by the folded name that collided
};

}  // namespace recovery
