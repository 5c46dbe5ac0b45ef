/*
 * Turns the nodes and sector maps of an analysed disk into what the commands print or look up. A
 * --fat value is resolved first, by parseFat() or chosenFat(), and then selects a map or a tree.
 * The tree is walked recursively, either to write it as JSON, where each directory or file gets
 * its fields from writeNodeFields(), or to collect the path of each node. Names are held in code
 * page 850 and converted to UTF-8 on the way out, with short cuts for plain ASCII that must give
 * the same text as the general route. findEntry() goes the other way, from a typed path to a node.
 */
#include "cli/Trees.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "base/Translate.h"
#include "analysis/Driver.h"
#include "disk/CodePages.h"
#include "recovery/TreeRecovery.h"

namespace cli {

using analysis::tDonneesFichier;
using analysis::tRepertoire;

// Any value but 2 and kFatMerged gives FAT 1, kFatAdvised included, so chosenFat() has to resolve
// the advised copy before this is called.
analysis::Copy copyOf(int fat) {
    return fat == kFatMerged ? analysis::Copy::Merged : fat == 2 ? analysis::Copy::Fat2 : analysis::Copy::Fat1;
}

// An explicit choice passes through without consulting the analysis. The cast needs Copy's Fat1
// and Fat2 to have the values 1 and 2 that copyOf() and fatCopyKey() use.
int chosenFat(interaction::tFenetrePrincipale& f, int fat) {
    if (fat != kFatAdvised) return fat;
    const analysis::Copy copy = analysis::advisedCopy(f.volume(), f.findings());
    return copy == analysis::Copy::Merged ? kFatMerged : static_cast<int>(copy);
}

std::string fatCopyKey(int fat) { return fat == kFatMerged ? std::string("merged") : std::to_string(fat); }

std::string fatLabel(int fat) {
    return fat == kFatMerged ? std::string(base::tr("la FAT fusionnée")) : base::format(base::tr("la FAT %1"), {std::to_string(fat)});
}

// On an error fat keeps the value it had; it is written only once the text is known to be one of
// the three.
std::string parseFat(const std::string& value, int& fat) {
    if (value != "1" && value != "2" && value != "merged") return base::tr("--fat attend 1, 2 ou merged");
    fat = value == "1" ? 1 : value == "2" ? 2 : kFatMerged;
    return {};
}

const analysis::tTabSecteurs* mapOf(const interaction::tFenetrePrincipale& f, int fat) {
    return analysis::mapOf(f, copyOf(fat));
}

const tRepertoire* treeOf(const interaction::tFenetrePrincipale& f, int fat) { return analysis::treeOf(f, copyOf(fat)); }

// Nom is a fixed-size field that a full-length name may fill without a NUL, so the search is
// bounded by the field's end.
std::string nodeName(const tDonneesFichier& d) {
    return disk::cp850ToUtf8(std::string_view(d.Nom.begin(), std::find(d.Nom.begin(), d.Nom.end(), '\0')));
}

std::string displayName(const tDonneesFichier& d, const analysis::DeletedNode* info) {
    if (info != nullptr || !d.erased()) return recovery::recoveredName(d, info);
    // Not looked for (no --deleted): the erased first character stays unknown, as the restoring
    // of a name without a long name leaves it.
    analysis::DeletedNode unknown;
    // The bytes stay in code page 850 here, one per character, so replacing byte 0 replaces
    // exactly one character.
    unknown.restoredName.assign(d.Nom.data(), static_cast<std::size_t>(std::find(d.Nom.begin(), d.Nom.end(), '\0') - d.Nom.begin()));
    if (!unknown.restoredName.empty()) unknown.restoredName[0] = '_';
    return recovery::recoveredName(d, &unknown);
}

namespace {

// "00" to "99", each number's two digits.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> t{};
    for (std::size_t v = 0; v < 100; ++v) {
        // Number v sits at offset 2 * v: 37 puts '3' at 74 and '7' at 75, so two digits can be
        // copied at once.
        t[2 * v] = static_cast<char>('0' + v / 10);
        t[2 * v + 1] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

}  // namespace

// Unpacks the DOS bit fields: year since 1980 in 7 bits, month in 4, day in 5; hour in 5, minute
// in 6, seconds halved in 5. For example 0x1E6C and 0x41EF give 15, 3, 12 and 8, 15, 15, hence
// "1995-03-12T08:15:30". out has no terminating NUL and is left untouched when the result is
// false.
bool entryDateChars(std::uint16_t date, std::uint16_t time, std::array<char, 19>& out) {
    const int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    const int hour = time >> 11, minute = (time >> 5) & 63, second = 2 * (time & 31);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes kDays, since its 4 bits can hold 0 and 13 to 15. A
    // zero date fails here, and so do stored seconds of 30 and 31, which would mean 60 and 62.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 59)
        return false;
    // The field reaches 2107, so the century rule matters once: 2100 is not a leap year.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    // v must lie in 0 to 99, the range of the table; year / 100 is 19 to 21.
    const auto two = [&out](std::size_t at, int v) {
        std::memcpy(out.data() + at, kDigitPairs.data() + 2 * v, 2);
    };
    two(0, year / 100);
    two(2, year % 100);
    out[4] = '-';
    two(5, month);
    out[7] = '-';
    two(8, day);
    out[10] = 'T';
    two(11, hour);
    out[13] = ':';
    two(14, minute);
    out[16] = ':';
    two(17, second);
    return true;
}

namespace {

// The display name, as displayName() gives it, without a string made for it where it is one the
// node already holds (its long name) or its ASCII 8.3 name in the case the entry records (into
// chars); nothing elsewhere.
std::optional<std::string_view> quickDisplayName(const tDonneesFichier& d, const analysis::DeletedNode* info,
                                                 std::array<char, 13>& chars) {
    // Names of erased nodes, or of nodes with restoring information, are left to displayName().
    // The view returned points into d or chars, so both must outlive it.
    if (info != nullptr || d.erased()) return std::nullopt;
    if (!d.longName.empty()) return std::string_view(d.longName);
    std::size_t n = 0;
    // With only 0x08 set, "README.TXT" becomes "readme.TXT": the flag is read again at the dot,
    // where 0x10 is clear.
    bool lower = (d.ntCase & 0x08) != 0;   // the base; from its dot on, the extension
    for (; n < d.Nom.size() && d.Nom[n] != '\0'; ++n) {
        char a = d.Nom[n];
        if (static_cast<unsigned char>(a) >= 0x80) return std::nullopt;
        if (a == '.') lower = (d.ntCase & 0x10) != 0;
        if (lower) {
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        } else if (a >= 'a' && a <= 'z') {
            a = static_cast<char>(a - 32);
        }
        chars[n] = a;
    }
    return std::string_view(chars.data(), n);
}

template <std::size_t N>
char* put(char* p, const char (&literal)[N]) {
    // N counts the literal's terminating NUL, which is not copied.
    std::memcpy(p, literal, N - 1);
    return p + N - 1;
}
// The text as it is, plain noting whether it needs an escape (then the run is not used).
char* put(char* p, std::string_view text, bool& plain) {
    for (const char c : text) {
        // plain can only go from true to false, so one flag can be carried through several texts.
        plain &= JsonWriter::plain(c);
        *p++ = c;
    }
    return p;
}
template <class Int>
char* put(char* p, Int n) {
    // The caller must have 24 bytes left at p; the longest 64-bit number, sign included, takes 20,
    // so the conversion cannot run out of room.
    return std::to_chars(p, p + 24, n).ptr;
}
// Most numbers of a node are 16-bit fields: their digits two at a time, as to_chars writes them.
char* put(char* p, std::uint16_t n) {
    if (n < 10) {
        *p = static_cast<char>('0' + n);
        return p + 1;
    }
    if (n < 100) {
        std::memcpy(p, kDigitPairs.data() + 2 * n, 2);
        return p + 2;
    }
    if (n < 1000) {
        *p = static_cast<char>('0' + n / 100);
        std::memcpy(p + 1, kDigitPairs.data() + 2 * (n % 100), 2);
        return p + 3;
    }
    if (n < 10000) {
        std::memcpy(p, kDigitPairs.data() + 2 * (n / 100), 2);
        std::memcpy(p + 2, kDigitPairs.data() + 2 * (n % 100), 2);
        return p + 4;
    }
    *p = static_cast<char>('0' + n / 10000);
    // 45678 is written as 4, then 456 % 100 = 56, then 78; the pairs keep their leading zeros, as
    // in 40005.
    std::memcpy(p + 1, kDigitPairs.data() + 2 * (n / 100 % 100), 2);
    std::memcpy(p + 3, kDigitPairs.data() + 2 * (n % 100), 2);
    return p + 5;
}
// A text known to need no escape (digits and signs).
char* putPlain(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

}  // namespace

// Writes the common fields by one of two routes, which must keep the same keys, order and values:
// a change to one belongs in the other too. The optional keys follow and are shared by both.
void writeNodeFields(JsonWriter& json, const tDonneesFichier& d, const TreeExtras& x, bool deleted, bool lost) {
    // info stays null without --deleted, which also leaves out the restored name and the guess;
    // the "deleted" key depends on the parameter alone.
    const analysis::DeletedNode* info = x.deleted && x.extra != nullptr ? x.extra->deletedNode(d) : nullptr;
    const std::string_view raw(d.Nom.begin(), std::find(d.Nom.begin(), d.Nom.end(), '\0'));
    std::string converted;
    std::string_view name = raw;
    // A lost chain's name does not fit an 8.3 field: its node keeps it as its long name.
    if (lost && !d.longName.empty())
        name = d.longName;
    // Code page 850 is ASCII below 0x80: most names need no conversion.
    else if (!std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        name = converted = cli::nodeName(d);
    const std::string& longName = info != nullptr && d.longName.empty() ? info->longName : d.longName;
    // chars and made are declared here because display may point into either until the fields are
    // written.
    std::array<char, 13> chars{};
    std::string made;
    std::string_view display;
    if (const auto quick = quickDisplayName(d, info, chars))
        display = *quick;
    else
        display = made = displayName(d, info);
    std::array<char, 19> iso{};
    const bool dated = entryDateChars(d.Date, d.Heure, iso);

    // The keys, quotes, date and numbers take less than 256 bytes together, even with each number
    // at its longest. A field added to the run must still fit this margin, as put() checks no
    // bounds.
    const std::size_t run = name.size() + longName.size() + display.size() + 256;
    bool plain = run < JsonWriter::kRunLimit;
    if (plain) {
        // Nothing to escape, the usual case: the node's fields placed in one run.
        char* p = json.reserve(run);
        p = put(put(put(p, "\"name\":\""), name, plain), "\",\"long_name\":");
        p = longName.empty() ? put(p, "null") : put(put(put(p, "\""), longName, plain), "\"");
        p = put(put(put(p, ",\"display_name\":\""), display, plain), "\",\"attr\":");
        p = put(put(p, std::uint16_t{d.Attribut}), ",\"time\":");
        p = put(put(p, std::uint16_t{d.Heure}), ",\"date\":");
        p = put(put(p, std::uint16_t{d.Date}), ",\"mtime_iso\":");
        p = dated ? put(putPlain(put(p, "\""), std::string_view(iso.data(), iso.size())), "\"") : put(p, "null");
        p = put(put(p, ",\"first_sector\":"), std::uint16_t{d.SecteurDepart});
        p = put(put(p, ",\"size\":"), std::int64_t{d.Taille});
        // Only commit() makes the reserved bytes part of the output.
        p = put(put(p, ",\"level\":"), int{d.Niveau});
        // A text to escape: what was placed is left unused, the fields go the common way.
        if (plain) json.commit(p);
    }
    // Reached both when a text needs an escape and when the run was too long to try.
    if (!plain) {
        json.field("name", name);
        if (longName.empty())
            json.key("long_name").null();
        else
            json.field("long_name", std::string_view(longName));
        json.field("display_name", display)
            .field("attr", unsigned{d.Attribut})
            .field("time", unsigned{d.Heure})
            .field("date", unsigned{d.Date});
        // The same date in the form every output gives it.
        if (dated)
            json.field("mtime_iso", std::string_view(iso.data(), iso.size()));
        else
            json.key("mtime_iso").null();
        json.field("first_sector", unsigned{d.SecteurDepart})
            .field("size", std::int64_t{d.Taille})
            .field("level", int{d.Niveau});
    }
    if (deleted) json.key("deleted").boolean(true);
    if (info != nullptr) {
        if (info->restoredName.empty())
            json.key("restored_name").null();
        else
            json.field("restored_name", std::string_view(disk::cp850ToUtf8(info->restoredName)));
        // Said only when part of a long name survives; with none left there is nothing to call
        // partial.
        if (!info->longName.empty() && !info->longNameComplete) json.key("long_name_partial").boolean(true);
        json.field("guess", analysis::guessName(info->guess));
    }
    if (lost) json.key("lost").boolean(true);
}

// Depth is bounded by the tree builder, so plain recursion is safe here.
void writeDirectory(JsonWriter& json, const tRepertoire& r, const TreeExtras& x, bool under, bool lost) {
    // under and lost are inherited by everything below. The lost chains are attached where r is
    // the very root that x.extra holds, compared by address, so subdirectories and the lost root
    // itself do not attach them again.
    json.beginObject();
    writeNodeFields(json, r.Donnees, x, under, lost);
    json.key("dirs").beginArray();
    for (const auto& d : r.SousRepertoires) writeDirectory(json, *d, x, analysis::deletedEntry(d->Donnees, under), lost);
    // The lost chains come last below the root.
    if (x.lost && x.extra != nullptr && x.extra->lostRoot && &r == x.extra->tree.get())
        writeDirectory(json, *x.extra->lostRoot, x, false, true);
    json.endArray().key("files").beginArray();
    for (const auto& file : r.Fichiers) {
        json.beginObject();
        writeNodeFields(json, file->Donnees, x, analysis::deletedEntry(file->Donnees, under), lost);
        // Files get the same shape as directories, with empty arrays. The literal takes 20 of the
        // 24 bytes reserved.
        char* p = json.reserve(24);
        json.commit(put(p, "\"dirs\":[],\"files\":[]"));
        json.endObject();
    }
    json.endArray().endObject();
}

// Start with an empty prefix: the root is then stored as "/" and its children as "/DOCS"; a prefix
// of "/" would give "//DOCS". The keys are node addresses, valid only as long as the tree, and the
// paths use 8.3 names.
void collectPaths(const tRepertoire& r, const std::string& prefix,
                  std::unordered_map<const tDonneesFichier*, std::string>& out) {
    out.emplace(&r.Donnees, prefix.empty() ? "/" : prefix);
    for (const auto& d : r.SousRepertoires) collectPaths(*d, prefix + "/" + cli::nodeName(d->Donnees), out);
    for (const auto& file : r.Fichiers) out.emplace(&file->Donnees, prefix + "/" + cli::nodeName(file->Donnees));
}

std::string_view usageName(std::uint8_t u) {
    switch (u) {
    case analysis::us_Libre: return "Libre";
    case analysis::us_Reserve: return "Reserve";
    case analysis::us_Cache: return "Cache";
    case analysis::us_Racine: return "Racine";
    case analysis::us_FinDeChaine: return "FinChaine";
    case analysis::us_Endommage: return "Endommage";
    case analysis::us_Alloue: return "Alloue";
    case analysis::us_FATDefectueuse: return "FATDefectueuse";
    case analysis::us_Amorcage: return "Amorcage";
    // Codes from us_FAT1 up share one name; the cases above are matched first.
    default: return u >= analysis::us_FAT1 ? "FAT" : "?";
    }
}

namespace {

using recovery::sameNameIgnoringCase;

// A path part names a node by its short or its long name, without ASCII case.
bool namesNode(const tDonneesFichier& d, std::string_view part) {
    return sameNameIgnoringCase(cli::nodeName(d), part) || (!d.longName.empty() && sameNameIgnoringCase(d.longName, part));
}

}  // namespace

// Empty parts are dropped, so "/DOCS//notes.txt" and "DOCS\notes.txt" are the same path, and a
// path naming only the root gives nullptr.
const tDonneesFichier* findEntry(const tRepertoire& root, const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    if (parts.empty()) return nullptr;
    const tRepertoire* dir = &root;
    // Descends through all parts but the last. The first live match is kept; while only erased
    // ones match, a later one replaces an earlier one. There is no going back to another directory
    // of the same name if the rest is not found.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const tRepertoire* next = nullptr;
        for (const auto& d : dir->SousRepertoires)
            if (namesNode(d->Donnees, parts[i]) && (next == nullptr || next->Donnees.erased()))
                next = d.get();
        if (next == nullptr) return nullptr;
        dir = next;
    }
    const tDonneesFichier* found = nullptr;
    auto consider = [&](const tDonneesFichier& d) {
        if (namesNode(d, parts.back()) && (found == nullptr || found->erased())) found = &d;
    };
    // Files come first, so a live file wins over a live directory of the same name, while a live
    // directory still replaces an erased file.
    for (const auto& file : dir->Fichiers) consider(file->Donnees);
    for (const auto& d : dir->SousRepertoires) consider(d->Donnees);
    return found;
}

}  // namespace cli
