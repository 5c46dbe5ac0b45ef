#pragma once
// The trees and maps of an analysed disk as the command line shows them: names in UTF-8, paths
// "/DOCS/notes.txt", nodes as JSON objects.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "analysis/Copies.h"
#include "analysis/Deleted.h"
#include "analysis/Tree.h"
#include "analysis/UsageMap.h"
#include "cli/JsonWriter.h"
#include "interaction/MainState.h"

namespace cli {

// --fat merged: the copy merged per FAT sector (made by analysis::ensureMerged before use).
inline constexpr int kFatMerged = 3;

// No --fat given: the copy the analysis advises (analysis::advisedCopy), chosen once the disk is
// analysed.
inline constexpr int kFatAdvised = 0;
// The --fat value of the advised copy of an analysed disk (the merged copy made when chosen);
// fat itself when it names one.
[[nodiscard]] int chosenFat(interaction::tFenetrePrincipale& f, int fat);
// How the JSON outputs name a copy in their "fat_copy" key: "1", "2", "merged".
[[nodiscard]] std::string fatCopyKey(int fat);

// The copy --fat names (1, 2 or kFatMerged), and how a message names it ("la FAT 1", "la FAT fusionnée").
[[nodiscard]] analysis::Copy copyOf(int fat);
[[nodiscard]] std::string fatLabel(int fat);
// Reads a value of --fat ("1", "2", "merged"); returns the French error or empty.
[[nodiscard]] std::string parseFat(const std::string& value, int& fat);

// The map or the tree of FAT copy 1, 2 or the merged one (nullptr when that copy has none).
[[nodiscard]] const analysis::tTabSecteurs* mapOf(const interaction::tFenetrePrincipale& f, int fat);
[[nodiscard]] const analysis::tRepertoire* treeOf(const interaction::tFenetrePrincipale& f, int fat);

// An entry's 8.3 name, from code page 850.
[[nodiscard]] std::string nodeName(const analysis::tDonneesFichier& d);

// The name every output shows for a node, as recover writes it (recovery::recoveredName): for a
// deleted node, with what info restored of its name; without it, '_' for its erased character.
[[nodiscard]] std::string displayName(const analysis::tDonneesFichier& d, const analysis::DeletedNode* info = nullptr);

// An entry's DOS date and time as every output gives it ("1995-03-12T08:15:30"), the same as
// recovery::entryDateText, written into out; false for a date that is not one.
[[nodiscard]] bool entryDateChars(std::uint16_t date, std::uint16_t time, std::array<char, 19>& out);

// What a tree's JSON shows of deleted nodes and lost chains: "deleted": true always (it needs no
// reading); with --deleted and --lost, what analysis::findDeletedAndLost found for that copy.
struct TreeExtras {
    const analysis::DeletedAndLost* extra = nullptr;
    bool deleted = false;
    bool lost = false;
};

// A node's fields: "name","long_name","display_name","attr","time","date","first_sector","size","level" (the object
// stays open); then "deleted": true for a deleted node (deleted: its entry is erased or it lies
// below a deleted directory), and with x: "restored_name", "long_name_partial", "guess", "lost".
void writeNodeFields(JsonWriter& json, const analysis::tDonneesFichier& d, const TreeExtras& x = {},
                     bool deleted = false, bool lost = false);
// A directory and everything below it: {"name",...,"level","dirs":[...],"files":[...]}; with
// x.lost, the node "<chaînes perdues>" ends the root's "dirs".
void writeDirectory(JsonWriter& json, const analysis::tRepertoire& r, const TreeExtras& x = {}, bool under = false,
                    bool lost = false);

// Path of every node of a tree, for the owners of the map.
void collectPaths(const analysis::tRepertoire& r, const std::string& prefix,
                  std::unordered_map<const analysis::tDonneesFichier*, std::string>& out);

// The node at DIR/SUB/name.ext ('/' or '\' between parts), each part a short or a long name,
// compared without ASCII case.
// Live entries win over erased ones of the same name.
[[nodiscard]] const analysis::tDonneesFichier* findEntry(const analysis::tRepertoire& root, const std::string& path);

// The name the map gives a usage code ("Libre", "FinChaine", ...).
[[nodiscard]] std::string_view usageName(std::uint8_t usage);

}  // namespace cli
