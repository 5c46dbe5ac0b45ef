#pragma once
// A private-profile (Windows INI) file: "[Section]" lines followed by "key=value" lines. Read
// as GetPrivateProfileString reads it, written so that everything beside our keys survives.
//
// Reading: section and key names are compared without regard to ASCII case; the first section
// of a name and, inside it, the first line of a key count; the value is what follows the first
// "=", spaces and tabs trimmed on both sides, one pair of matching quotes taken off, cut at a NUL
// byte. Lines that are not understood (no "=", a ";" comment, a line longer than kMaxLineLength,
// keys before any section) are ignored for reading and kept, byte for byte, on writing.
//
// Writing: a key already there is replaced in place, a new key goes after the last key of its
// section, a new section at the end. A key line too long to be read is replaced too (and any
// other such line of the key in its section dropped), so a save never leaves the key twice. Each kept line keeps its own line end; new lines take the
// line end of the file's first line, CRLF for a new file. The file is replaced atomically.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class ProfileFile {
public:
    // Beyond these the file is not one of ours: it reads as unreadable (every key at its default).
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

    enum class LoadResult { Ok, Missing, Unreadable, TooLarge };

    // Reads path. On anything but Ok the object is left empty and error() says why in the language shown
    // (empty for Missing). Never blocks on a FIFO, never follows into a directory.
    LoadResult load(const std::string& path);
    // Replaces the contents with text (a file's bytes).
    void parse(std::string_view text);

    [[nodiscard]] std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // CR, LF and NUL in value become spaces, so a value can never start a line of its own.
    void set(std::string_view section, std::string_view key, std::string_view value);

    // The bytes the file would hold.
    [[nodiscard]] std::string text() const;

    // Writes text() to path through a temporary file in the same folder (created with its parent
    // folders when missing), flushed to the disk and renamed over the old file; a symbolic link
    // is followed and the file it names is replaced. Returns an empty text on success, otherwise
    // a message in the language shown; on failure the old file is as it was and no temporary file remains.
    [[nodiscard]] std::string save(const std::string& path) const;

    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    // LongKey: a key line longer than kMaxLineLength, ignored for reading, replaced on writing.
    enum class Kind { Other, Section, Key, LongKey };
    struct Line {
        std::string text;   // without its line end
        std::string eol;    // "\r\n", "\n", or "" for a last line without one
        Kind kind = Kind::Other;
        std::string name;   // section or key name, trimmed
        std::size_t valueStart = 0, valueEnd = 0;   // the trimmed value inside text
    };

    static Line classify(std::string text, std::string eol);
    [[nodiscard]] std::optional<std::size_t> findSection(std::string_view section) const;
    [[nodiscard]] std::string newLineEnd() const;

    std::string m_bom;   // a UTF-8 byte order mark the file started with, written back
    std::vector<Line> m_lines;
    std::string m_error;
};

// The message of a failed file operation in the language shown: pattern (a French text marked
// with trNoop) says what was being done with %1 the path and %2 the reason.
[[nodiscard]] std::string fileErrorText(const char* pattern, const std::string& path, int err);

}  // namespace settings
