#pragma once
// JSON written as it goes, for outputs of thousands of nodes or lines: no document is built in
// memory first. Brackets, keys and integers are placed here; a string with anything to escape is
// written by nlohmann's serializer (escapes, invalid UTF-8 replaced by U+FFFD). Compact form, keys
// in the order written. Values at the top level follow each other without a separator, so one
// writer serves a whole file of JSON Lines (lineBreak() between them).
//
// The text gathers in a small buffer of the writer's own and reaches out in blocks: a node of a
// tree is a dozen short pieces, and appending each to a std::string cost more than the rest of
// the work. out holds the text written only once flush() is called: the writer's end does not
// flush, so that it never throws.

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace cli {

class JsonWriter {
public:
    // Appends to out, which must outlive the writer; nothing else may write to out before flush().
    explicit JsonWriter(std::string& out);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }

    // A key of the object being written: one of our snake_case ASCII names, written as given.
    template <std::size_t N>
    JsonWriter& key(const char (&name)[N]) {
        static_assert(N + 3 < kBufferSize);
        separate();
        char* p = room(N + 2);   // ,"name": without the literal's terminating zero
        *p = '"';
        std::memcpy(p + 1, name, N - 1);
        p[N] = '"';
        p[N + 1] = ':';
        m_used += N + 2;
        return *this;
    }

    // A key that is not a literal, same rule.
    JsonWriter& key(std::string_view name) {
        separate();
        put('"');
        put(name);
        put("\":", 2);
        return *this;
    }

    JsonWriter& value(std::string_view text);
    JsonWriter& value(std::int64_t n) { return integer(n); }
    JsonWriter& value(std::uint64_t n) { return integer(n); }
    JsonWriter& value(int n) { return integer(n); }
    JsonWriter& value(unsigned n) { return integer(n); }
    JsonWriter& null() {
        separate();
        put("null", 4);
        return done();
    }
    JsonWriter& boolean(bool b) {
        separate();
        if (b)
            put("true", 4);
        else
            put("false", 5);
        return done();
    }

    // A key and its value.
    template <std::size_t N, class T>
    JsonWriter& field(const char (&name)[N], const T& v) { return key(name).value(v); }

    // For a caller that places a run of keys and values itself, in one go: room for n bytes
    // (n < kBufferSize), the comma before it written when one is due; the run ends with commit(end),
    // end being past its last byte, after which the next key or value takes a comma.
    static constexpr std::size_t kRunLimit = 2000;
    [[nodiscard]] char* reserve(std::size_t n) {
        separate();
        return room(n);
    }
    void commit(const char* end) {
        m_used = static_cast<std::size_t>(end - m_buffer.data());
        done();
    }
    // Printable ASCII other than the quote and the backslash: a JSON string of it is the text
    // itself between quotes.
    [[nodiscard]] static bool plain(char c) { return kPlain[static_cast<unsigned char>(c)]; }
    [[nodiscard]] static bool plain(std::string_view text) {
        for (const char c : text)
            if (!plain(c)) return false;
        return true;
    }

    // The line break that ends a document of JSON Lines.
    JsonWriter& lineBreak() {
        put('\n');
        return *this;
    }

    // Hands what is buffered to out.
    void flush() {
        m_out.append(m_buffer.data(), m_used);
        m_used = 0;
    }

private:
    // Below the size at which the C library's memcpy turns to a string instruction: a flush stays
    // a few wide moves.
    static constexpr std::array<bool, 256> kPlain = [] {
        std::array<bool, 256> t{};
        for (std::size_t c = 0x20; c < 0x7F; ++c) t[c] = c != '"' && c != '\\';
        return t;
    }();
    static constexpr std::size_t kBufferSize = 2048;
    static_assert(kRunLimit < kBufferSize);

    // Room for n more bytes (n < kBufferSize): a pointer to the first of them.
    char* room(std::size_t n) {
        if (m_used + n > kBufferSize) flush();
        return m_buffer.data() + m_used;
    }
    void put(char c) {
        *room(1) = c;
        ++m_used;
    }
    void put(const char* p, std::size_t n) {
        if (n >= kBufferSize) {   // a long text goes straight through
            flush();
            m_out.append(p, n);
            return;
        }
        std::memcpy(room(n), p, n);
        m_used += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }

    // A comma before every value or key of a container but its first; none between documents.
    void separate() {
        if (m_comma) put(',');
        m_comma = false;
    }
    // After a value: the next one of the same container needs its comma.
    JsonWriter& done() {
        m_comma = m_depth > 0;
        return *this;
    }
    JsonWriter& open(char bracket) {
        separate();
        put(bracket);
        ++m_depth;
        return *this;
    }
    JsonWriter& close(char bracket) {
        put(bracket);
        --m_depth;
        return done();
    }
    template <class Int>
    JsonWriter& integer(Int n) {
        separate();
        char* p = room(24);
        m_used += static_cast<std::size_t>(std::to_chars(p, p + 24, n).ptr - p);
        return done();
    }

    std::string& m_out;
    std::array<char, kBufferSize> m_buffer;   // not cleared: only the first m_used bytes are text
    std::size_t m_used = 0;
    std::size_t m_depth = 0;   // open brackets
    bool m_comma = false;
    nlohmann::json m_text = "";   // reused, so escaping a string allocates nothing
    nlohmann::detail::serializer<nlohmann::json> m_serializer;
};

}  // namespace cli
