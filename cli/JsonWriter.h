#pragma once
// JSON written as it goes, for outputs of thousands of nodes or lines: no document is built in
// memory first. Brackets, keys and integers are placed here; a string with anything to escape is
// written by nlohmann's serializer (escapes, invalid UTF-8 replaced by U+FFFD). Compact form, keys
// in the order written. Values at the top level follow each other without a separator, so one
// writer serves a whole file of JSON Lines (the caller adds the line breaks).

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

class JsonWriter {
public:
    // Appends to out, which must outlive the writer.
    explicit JsonWriter(std::string& out);

    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }

    // A key of the object being written: one of our snake_case ASCII names, written as given.
    template <std::size_t N>
    JsonWriter& key(const char (&name)[N]) {
        separate();
        char quoted[N + 2];   // "name": without the literal's terminating zero
        quoted[0] = '"';
        for (std::size_t i = 0; i + 1 < N; ++i) quoted[i + 1] = name[i];
        quoted[N] = '"';
        quoted[N + 1] = ':';
        m_out.append(quoted, N + 2);
        m_afterKey = true;
        return *this;
    }

    // A key that is not a literal, same rule.
    JsonWriter& key(std::string_view name) {
        separate();
        m_out += '"';
        m_out += name;
        m_out.append("\":", 2);
        m_afterKey = true;
        return *this;
    }

    JsonWriter& value(std::string_view text);
    JsonWriter& value(std::int64_t n) { return integer(n); }
    JsonWriter& value(std::uint64_t n) { return integer(n); }
    JsonWriter& value(int n) { return integer(n); }
    JsonWriter& value(unsigned n) { return integer(n); }
    JsonWriter& null() {
        separate();
        m_out.append("null", 4);
        return *this;
    }
    JsonWriter& boolean(bool b) {
        separate();
        m_out += b ? "true" : "false";
        return *this;
    }

    // A key and its value.
    template <std::size_t N, class T>
    JsonWriter& field(const char (&name)[N], const T& v) { return key(name).value(v); }

private:
    void separate() {
        if (m_afterKey) {
            m_afterKey = false;
        } else if (!m_first.empty()) {   // at the top level, a document of its own
            if (m_first.back() == 0) m_out += ',';
            m_first.back() = 0;
        }
    }
    JsonWriter& open(char bracket) {
        separate();
        m_out += bracket;
        m_first.push_back(1);
        return *this;
    }
    JsonWriter& close(char bracket) {
        m_out += bracket;
        m_first.pop_back();
        return *this;
    }
    template <class Int>
    JsonWriter& integer(Int n) {
        separate();
        char digits[24];
        m_out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
        return *this;
    }

    std::string& m_out;
    std::string m_first;   // per open bracket: 1 while nothing is written in it yet
    bool m_afterKey = false;
    nlohmann::json m_text = "";   // reused, so escaping a string allocates nothing
    nlohmann::detail::serializer<nlohmann::json> m_serializer;
};

}  // namespace cli
