#include "cli/JsonWriter.h"

#include <algorithm>
#include <memory>

namespace cli {

JsonWriter::JsonWriter(std::string& out)
    : m_out(out),
      m_serializer(std::make_shared<nlohmann::detail::output_string_adapter<char>>(out), ' ',
                   nlohmann::json::error_handler_t::replace) {}

namespace {

// Printable ASCII other than the quote and the backslash stands for itself in a JSON string.
bool needsNoEscape(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

}  // namespace

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    if (needsNoEscape(text)) {
        // Most names and paths: nothing for the serializer to do, and they are most of the output.
        put('"');
        put(text);
        put('"');
        return done();
    }
    // The serializer writes to out itself: what is buffered goes first.
    flush();
    m_text.get_ref<std::string&>().assign(text);
    m_serializer.dump(m_text, false, false, 0);
    return done();
}

}  // namespace cli
