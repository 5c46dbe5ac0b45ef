// The analysis in English: what a person reads (the disk map's SVG, the lost chains' node as shown)
// follows the language, what a program reads (the SVG's elements and data- attributes, the node's
// name that the JSON outputs and the recovered folder carry) does not.
#include <gtest/gtest.h>

#include <string>

#include "analysis/Deleted.h"
#include "analysis/DiskMap.h"
#include "analysis/Driver.h"
#include "base/Translate.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;

// English for the test's life, French again afterwards whatever happens.
class InEnglish {
public:
    InEnglish() : m_ok(base::useLanguage(base::Language::English)) {}
    ~InEnglish() { (void)base::useLanguage(base::Language::French); }
    InEnglish(const InEnglish&) = delete;
    InEnglish& operator=(const InEnglish&) = delete;
    [[nodiscard]] bool ok() const { return m_ok; }
private:
    bool m_ok;
};

// The document without its character data: the elements and their attributes alone.
std::string markupOnly(const std::string& svg) {
    std::string out;
    bool inTag = false;
    for (const char c : svg) {
        if (c == '<') inTag = true;
        if (inTag) out += c;
        if (c == '>') inTag = false;
    }
    return out;
}

struct ZeroedDir {
    testsupport::AnalysedVolume f;
    testsupport::MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
    ZeroedDir() {
        disk.bytes = testsupport::readFile(analysistest::imagePath("zeroed_dir.img"));
        analysistest::prepare(f, 10, &disk, &ui);
        ANALYSE_DISQUETTE(f.volume(), f.findings());
    }
};

TEST(AnalysisInEnglish, DiskMapSvgReadsInEnglishAndKeepsItsMarkup) {
    ZeroedDir z;
    ASSERT_FALSE(z.disk.bytes.empty());
    tOptionsDlgRecup colours;
    applyDefaultColours(colours);
    const DiskMap m = diskMap(z.f.volume(), z.f.findings(), Copy::Fat1, {40, 41});
    const std::string french = diskMapSvg(m, colours);
    std::string english;
    {
        const InEnglish en;
        ASSERT_TRUE(en.ok());
        english = diskMapSvg(m, colours);
    }
    EXPECT_EQ(markupOnly(english), markupOnly(french));
    EXPECT_NE(french.find("<title>Carte de la disquette : FAT 1</title>"), std::string::npos);
    for (const char* text : {"<title>Disk map: FAT 1</title>", ">Side 1</text>", ">Unreadable sector: 2</text>",
                             ">Free sector: ", "<title>Sector 40 (side 0, track 1, sector 5): ", ", unreadable</title>"})
        EXPECT_NE(english.find(text), std::string::npos) << text;
    for (const char* french : {"Secteur", "secteur", "Face", "face ", "piste", "illisible", "Carte"})
        EXPECT_EQ(english.find(french), std::string::npos) << french;
}

TEST(AnalysisInEnglish, LostChainsNodeIsShownInEnglishAndNamedInFrench) {
    ZeroedDir z;
    ASSERT_FALSE(z.disk.bytes.empty());
    EXPECT_EQ(lostCaptionShown(), kLostCaption);
    const InEnglish en;
    ASSERT_TRUE(en.ok());
    const DeletedAndLost v = findDeletedAndLost(z.f.volume(), z.f.findings(), 1);
    ASSERT_TRUE(v.lostRoot);
    // The name the JSON of tree --lost and the recovered folder carry, whatever the language.
    EXPECT_EQ(v.lostRoot->Donnees.longName, "<chaînes perdues>");
    EXPECT_EQ(lostCaptionShown(), "<lost chains>");
}

}  // namespace
