#include "base/Translate.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace base {
namespace {

constexpr const char* kDomain = "dravine";

Language g_language = Language::French;

bool isEnglish(std::string_view name) {
    if (name.substr(0, 2) != "en") return false;
    return name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@';
}

}  // namespace

std::optional<Language> languageNamed(std::string_view name) {
    if (name == "fr") return Language::French;
    if (name == "en") return Language::English;
    return std::nullopt;
}

std::string_view languageName(Language language) { return language == Language::English ? "en" : "fr"; }

Language localeLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang})
        if (value != nullptr && *value != '\0') return isEnglish(value) ? Language::English : Language::French;
    return Language::French;
}

Language environmentLanguage() {
    return localeLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string catalogFolder() {
    std::error_code error;
    std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // The executable's folder and a few above it: build/cli, build/tests/cli, PREFIX/bin.
    for (int up = 0; up < 4 && at.has_parent_path() && at != at.parent_path(); ++up) {
        at = at.parent_path();
        const std::filesystem::path folder = at / "share" / "locale";
        if (std::filesystem::is_regular_file(folder / "en" / "LC_MESSAGES" / "dravine.mo", error)) return folder.string();
    }
    return {};
}

bool useLanguage(Language language) {
    g_language = Language::French;
    if (language == Language::French) return true;
    const std::string folder = catalogFolder();
    if (folder.empty()) return false;
    // glibc looks a catalog up by LANGUAGE only when the messages' locale is not "C"; C.UTF-8 is
    // on every Debian machine, en_US.UTF-8 is not. Only the messages' category changes: numbers,
    // dates and the character type stay as they were, and so do the outputs that hold them.
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr && std::setlocale(LC_MESSAGES, "") == nullptr) return false;
    if (::setenv("LANGUAGE", "en", 1) != 0) return false;
    if (::bindtextdomain(kDomain, folder.c_str()) == nullptr) return false;
    // The catalog is UTF-8, as our texts are: no conversion to the locale's character set.
    if (::bind_textdomain_codeset(kDomain, "UTF-8") == nullptr) return false;
    g_language = Language::English;
    return true;
}

Language currentLanguage() { return g_language; }

const char* tr(const char* french) {
    // Never null: the result is often made a std::string_view.
    if (french == nullptr) return "";
    if (g_language == Language::French || *french == '\0') return french;
    return ::dgettext(kDomain, french);
}

const char* trn(const char* one, const char* many, std::size_t n) {
    if (g_language == Language::French) return n <= 1 ? one : many;
    return ::dngettext(kDomain, one, many, static_cast<unsigned long>(n));
}

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + trn(one, many, n);
}

std::string format(std::string_view pattern, std::span<const std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < args.size()) {
                out += args[static_cast<std::size_t>(next - '1')];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace base
