#pragma once
// The one way a text a person reads gets into their language. Our texts are written in French and
// French is the default: in French every function here gives back its argument untouched, so the
// outputs stay byte for byte what they were. English comes from the catalogs po/en/FOLDER.po,
// joined and compiled into dravine.mo and looked up beside the executable. Nothing else of ours
// calls gettext.
//
// A text is marked by passing the French literal itself: tr("Analyse de la FAT 1"),
// trn("fichier", "fichiers", n), count(n, "fichier", "fichiers"), or trNoop("...") for a constant
// kept in a table and given to tr() where it is shown. scripts/update-catalog.sh finds them by
// these names, so the literal has to be written at the call.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

enum class Language { French, English };

// "fr" or "en", as --lang and the settings file write it; nothing for any other value.
[[nodiscard]] std::optional<Language> languageNamed(std::string_view name);
[[nodiscard]] std::string_view languageName(Language language);

// The language of the messages' locale, read as the C library reads it: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty. English for "en", "en_GB.UTF-8", "en@..."; French
// for everything else, "C" and no locale at all included.
[[nodiscard]] Language localeLanguage(const char* lcAll, const char* lcMessages, const char* lang);
[[nodiscard]] Language environmentLanguage();

// Chooses the language of every text shown from now on. English that cannot be set up (no catalog
// found, no C.UTF-8 locale) leaves the texts in French, and the call says false.
bool useLanguage(Language language);
[[nodiscard]] Language currentLanguage();

// The folder holding LANG/LC_MESSAGES/dravine.mo, found from the executable: the build tree's
// share/locale when run from it, PREFIX/share/locale once installed. Empty when none was found.
[[nodiscard]] std::string catalogFolder();

// The text in the current language; the pointer stays valid for the whole run. Null gives "".
[[nodiscard]] const char* tr(const char* french);

// A marked text that is translated later, where it is shown: for tables of constants.
[[nodiscard]] constexpr const char* trNoop(const char* french) { return french; }

// The form agreeing with n in the current language: French takes the singular for 0 and 1,
// English only for 1.
[[nodiscard]] const char* trn(const char* one, const char* many, std::size_t n);

// The count followed by its agreeing form: "1 fichier", "0 chaîne perdue"; "0 files" in English.
[[nodiscard]] std::string count(std::size_t n, const char* one, const char* many);

// The pattern with %1 ... %9 replaced by the arguments, in their order: a translation may move
// them. "%%" is a percent sign; a number with no argument is left as it is.
[[nodiscard]] std::string format(std::string_view pattern, std::span<const std::string_view> args);
[[nodiscard]] inline std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return format(pattern, std::span<const std::string_view>(args.begin(), args.size()));
}

}  // namespace base
