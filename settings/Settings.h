#pragma once
// The settings file DRAVINE.INI: every option of the main window object, and the window
// rectangles when the user asks for them, in sections and keys of the private-profile format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/Options.h"

namespace settings {

// The four window metrics the main window's default size is made of. The values are those of
// Windows 3.1 on a VGA screen; a front end may pass its own.
struct SystemMetrics {
    std::int16_t cxFrame = 4;     // frame width
    std::int16_t cyFrame = 4;     // frame height
    std::int16_t cyCaption = 20;  // caption height
    std::int16_t cyMenu = 18;     // menu bar height
};

// Reads every key into the state's options and rectangles. A missing, unreadable, oversized or
// damaged file, a missing key and a value that is not a number give the key's default; nothing
// is reported. CoordFenetrePrincipale holds left = x, top = y, right = x + width,
// bottom = y + height of the main window, as the file does.
void CHARGEMENT_OPTIONS(OptionsState& f, const std::string& path, const SystemMetrics& metrics = {});

// Writes every key (the "Disposition" section only when EnregistrerDisposition is true), keeping
// whatever else the file holds, and replaces the file atomically. Returns an empty text on
// success, otherwise a message for the user, in the language shown; then the old file is as it was. A file that
// exists but cannot be read is not replaced, so that its contents are never lost.
[[nodiscard]] std::string SAUVEGARDE_OPTIONS(const OptionsState& f, const std::string& path);

// The "Recents" section is read with the rest, never written by SAUVEGARDE_OPTIONS.
// Writes only the "Recents" section (the images opened last, the folder of the file dialogs),
// keeping every other key as the file has it: an image opened is remembered whether or not the
// options are saved. The same refusals and messages as SAUVEGARDE_OPTIONS.
[[nodiscard]] std::string SAUVEGARDE_RECENTS(const OptionsState& f, const std::string& path);

// Puts path first in recentImages: moved up when it is there already, else in front of the
// others, the oldest of five dropped.
void rememberImage(OptionsState& f, const std::string& path);

// $XDG_CONFIG_HOME/dravine/DRAVINE.INI, or ~/.config/dravine/DRAVINE.INI when that variable is
// unset, empty or not an absolute path. Creates nothing.
[[nodiscard]] std::string defaultPath();

// GetPrivateProfileInt's reading of a value: optional blanks, an optional sign, then the leading
// decimal digits, taken modulo 2^32 as a signed 32-bit number. No digit at all: nothing.
[[nodiscard]] std::optional<std::int32_t> profileInt(std::string_view text);

// A colour value: the whole text (cut to 20 characters) must be a signed 32-bit decimal number.
[[nodiscard]] std::optional<std::int32_t> profileColour(std::string_view text);

// The retry count accepted from the file; any other number read gives the default of 3.
inline constexpr int kAttemptsMin = 1, kAttemptsMax = 10;
// Font sizes accepted from the file; any other gives the default of 10.
inline constexpr int kFontSizeMin = 1, kFontSizeMax = 1000;

}  // namespace settings
