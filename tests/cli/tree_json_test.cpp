// The tree's JSON writes a node's date and display name itself, without the strings the
// recovery's functions make: it must give exactly what they give.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cli/JsonWriter.h"
#include "cli/Trees.h"
#include "recovery/TreeRecovery.h"

// Compares the shortcuts the JSON output takes with the functions whose answers it must match, by
// giving both the same input. The date test pairs every 16-bit date with a few chosen times and
// wants the same verdict, then the same characters. The name test writes one node as JSON and
// parses it back, so what is compared is the decoded text.
TEST(TreeJson, EveryDateAsTheRecoveryWritesIt) {
    std::array<char, 19> chars{};
    // The counter is wider than 16 bits on purpose: a uint16_t would wrap from 65535 to 0 and the
    // loop would never end.
    for (std::uint32_t date = 0; date < 65536; ++date)
        for (const unsigned t : {0u, 1u, 0x001Du, 0x001Eu, 0x07BDu, 0x07C0u, 0xBF7Du, 0xBF80u, 0xC000u, 0xFFFFu, 33120u}) {
            const auto time = static_cast<std::uint16_t>(t);
            const auto text = recovery::entryDateText(static_cast<std::uint16_t>(date), time);
            const bool ok = cli::entryDateChars(static_cast<std::uint16_t>(date), time, chars);
            ASSERT_EQ(ok, text.has_value()) << date << " " << time;
            if (ok) {
                ASSERT_EQ(std::string(chars.data(), chars.size()), *text) << date << " " << time;
            }
        }
}

TEST(TreeJson, TheDisplayNameIsTheRecoveredName) {
    struct Case {
        const char* name;
        const char* nom;
        std::uint8_t ntCase;
        std::string longName;
        std::uint8_t firstByte = 'X';
    };
    // The literal of the erased row is split after \xE5 because a hex escape takes in every hex
    // digit that follows, and the E of EFFACE is one.
    const Case cases[] = {
        {"8.3 as recorded", "LETTRE01.TXT", 0, ""},
        {"lower-case base", "LETTRE01.TXT", 0x08, ""},
        {"lower-case extension", "LETTRE01.TXT", 0x10, ""},
        {"both lower", "README", 0x18, ""},
        {"lower letters on the disk", "abc.Txt", 0, ""},
        {"code page 850 letters", "\x90T\x90.TXT", 0x08, ""},
        {"a long name", "BUDGET~1.TXT", 0x08, "budget-prévisionnel \"2027\".txt"},
        {"erased", "\xE5" "EFFACE.TXT", 0, "", 0xE5},
        {"root", "\\", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analysis::tDonneesFichier d;
        std::copy_n(c.nom, std::strlen(c.nom), d.Nom.begin());
        d.ntCase = c.ntCase;
        d.longName = c.longName;
        d.PremierOctet = c.firstByte;
        std::string out;
        cli::JsonWriter json(out);
        json.beginObject();
        cli::writeNodeFields(json, d);
        json.endObject();
        json.flush();
        // The parser throws on malformed JSON or invalid UTF-8, so bad escaping of the quotes in
        // the long name fails here too.
        EXPECT_EQ(nlohmann::json::parse(out).at("display_name").get<std::string>(), cli::displayName(d));
    }
}
