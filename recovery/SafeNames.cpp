#include "recovery/SafeNames.h"

#include <algorithm>

#include "analysis/Tree.h"
#include "disk/CodePages.h"
#include "disk/Utf8.h"

namespace recovery {
namespace {

using analysis::tDonneesFichier;

constexpr std::size_t kMaxNameBytes = 255;      // NAME_MAX of every Linux file system
constexpr std::size_t kMaxKeptExtension = 16;

// Cut to at most max bytes on a character boundary (the name is valid UTF-8 by then).
std::string cutUtf8(std::string_view s, std::size_t max) {
    if (s.size() <= max) return std::string(s);
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return std::string(s.substr(0, end));
}

// Splits name into base and extension (from its last '.', not a leading one).
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxKeptExtension) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string fitName(const std::string& base, const std::string& ext) {
    return cutUtf8(base, kMaxNameBytes - ext.size()) + ext;
}

std::string shortName(const tDonneesFichier& d) {
    const std::string_view name(d.Nom.data(), static_cast<std::size_t>(std::find(d.Nom.begin(), d.Nom.end(), '\0') - d.Nom.begin()));
    std::string out;
    out.reserve(name.size());
    bool inExtension = false;
    for (const char b : name) {
        if (b == '.') inExtension = true;
        const bool lower = (d.ntCase & (inExtension ? 0x10 : 0x08)) != 0;
        if (static_cast<std::uint8_t>(b) < 0x80) {   // code page 850 is ASCII there
            char a = b;
            if (!lower && a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
            if (lower && a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
            out.push_back(a);
            continue;
        }
        char16_t c = disk::kCp850[static_cast<std::uint8_t>(b)];
        // The trees show files in lower and folders in upper case, ASCII letters only; on the
        // disk an 8.3 name is upper case, and the flag lowers its Latin-1 letters too (É, Ç).
        if (c >= u'a' && c <= u'z' && !lower) c = static_cast<char16_t>(c - 32);
        if (lower && ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))) c = static_cast<char16_t>(c + 32);
        disk::appendUtf8(out, c);
    }
    return out;
}

// The bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069): shown,
// they reorder what follows, so that "txt.exe" with a right-to-left override reads "exe.txt".
bool isBidiControl(std::string_view s, std::size_t i, std::size_t n) {
    if (n != 3 || static_cast<unsigned char>(s[i]) != 0xE2) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

}  // namespace

std::string FolderNames::unique(const std::string& name) {
    std::string key = foldKey(name);
    if (m_keys.insert(key).second) return name;
    const auto [base, ext] = splitExtension(name);
    // Counted on from the last number given to this name: a damaged folder may hold
    // thousands of entries of one name, and trying 2, 3... each time would be quadratic.
    unsigned& next = m_next.try_emplace(std::move(key), 2u).first->second;
    for (;; ++next) {
        const std::string candidate = fitName(base, "~" + std::to_string(next) + ext);
        if (m_keys.insert(foldKey(candidate)).second) return candidate;
    }
}

std::string safeName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const std::size_t n = disk::utf8Length(name, i);
        if (n == 0 || b < 0x20 || b == 0x7F || b == '/' || b == '\\' || isBidiControl(name, i, n)) {
            out += '_';
            i += n == 0 ? 1 : n;
        } else {
            out.append(name.substr(i, n));
            i += n;
        }
    }
    if (out.empty()) return "_";
    if (out == "." || out == "..") return std::string(out.size(), '_');
    if (out.size() > kMaxNameBytes) {
        const auto [base, ext] = splitExtension(out);
        out = fitName(base, ext);
    }
    return out;
}

std::string entryName(const tDonneesFichier& d) { return d.longName.empty() ? shortName(d) : d.longName; }


std::string recoveredName(const tDonneesFichier& d, const analysis::DeletedNode* e) {
    if (e != nullptr) {
        if (!e->longName.empty()) return e->longName;
        if (!e->restoredName.empty()) {
            tDonneesFichier restored = d;
            restored.Nom = {};
            std::copy_n(e->restoredName.begin(), std::min(e->restoredName.size(), restored.Nom.size() - 1), restored.Nom.begin());
            restored.longName.clear();
            return entryName(restored);
        }
    }
    return entryName(d);
}

// The comparison key of a name in a folder: ASCII and Latin-1 capitals lowered, so "Été.txt",
// "éTÉ.TXT" and "été.txt" collide as they would on a FAT, NTFS or macOS destination.
std::string foldKey(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b >= 'A' && b <= 'Z') {
            out[i] = static_cast<char>(b + 32);
        } else if (b == 0xC3 && i + 1 < out.size()) {
            const auto t = static_cast<unsigned char>(out[i + 1]);
            if (t >= 0x80 && t <= 0x9E && t != 0x97) out[i + 1] = static_cast<char>(t + 0x20);   // U+00C0-U+00DE but ×
            ++i;
        }
    }
    return out;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) { return a.size() == b.size() && foldKey(a) == foldKey(b); }

}  // namespace recovery
