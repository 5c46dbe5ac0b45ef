#include "cli/JsonWriter.h"

#include <memory>

namespace cli {

JsonWriter::JsonWriter(std::string& out)
    : m_out(out),
      m_serializer(std::make_shared<nlohmann::detail::output_string_adapter<char>>(out), ' ',
                   nlohmann::json::error_handler_t::replace) {}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    // Most names and paths need no escape and are short: copied byte by byte as they are
    // checked, in one pass, no call to memcpy for a dozen bytes.
    if (text.size() + 2 < kBufferSize) {
        char* const start = room(text.size() + 2);
        char* p = start;
        *p++ = '"';
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (!plain(c)) break;
            *p++ = c;
        }
        if (i == text.size()) {
            *p++ = '"';
            m_used += static_cast<std::size_t>(p - start);
            return done();
        }
    }
    // The serializer writes to out itself: what is buffered goes first.
    flush();
    m_text.get_ref<std::string&>().assign(text);
    m_serializer.dump(m_text, false, false, 0);
    return done();
}

}  // namespace cli
