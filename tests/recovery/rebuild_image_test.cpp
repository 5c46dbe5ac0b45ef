// From a real FAT image made by mkfs.fat and mcopy to the rebuilt file, through the new-disk
// procedure, the real analysis and the real image backend: the rebuilt bytes are the file's.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/Driver.h"
#include "analysis/MergedCopy.h"
#include "interaction/NewDisk.h"
#include "analysis/Tree.h"
#include "disk/Identification.h"
#include "disk/ImageDisk.h"
#include "interaction/MainState.h"
#include "recovery/Rebuild.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

using testsupport::readFile;

TEST(RebuildFromImage, FileComesBackWhole) {
    const testsupport::TempDir tmp("dravine-image");
    const fs::path& dir = tmp.path();
    const fs::path image = dir / "disk.img";

    std::vector<std::uint8_t> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 31u) ^ (i >> 8));
    std::ofstream(dir / "data.bin", std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                           static_cast<std::streamsize>(data.size()));
    std::ofstream(dir / "small.txt") << "a small file first, so the data does not start at cluster 2\n";
    const std::string cmd = "cd '" + dir.string() +
                            "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C -F 12 -n TEST disk.img 1440 >/dev/null 2>&1"
                            " && mcopy -i disk.img small.txt ::SMALL.TXT && mcopy -i disk.img data.bin ::DATA.BIN";
    if (std::system(cmd.c_str()) != 0) {
        GTEST_SKIP() << "mkfs.fat or mcopy not available";
    }
    const auto imageBefore = readFile(image);

    auto opened = disk::ImageDisk::open(image.string());
    ASSERT_TRUE(opened) << opened.error;
    testsupport::ScriptedInteraction ui;
    interaction::tFenetrePrincipale f;
    f.Disque = opened.disk.get();
    f.Dialogue = &ui;
    f.Lecteur = 0;
    ui.answers.push_back(interaction::id_Ok);   // disk inserted
    ui.diskTypes.push_back({});                 // the detected format confirmed
    ASSERT_TRUE(interaction::NOUVELLE_DISQUETTE(f, &analysis::ANALYSE_DISQUETTE));
    EXPECT_EQ(f.NumeroFormat, 10);
    EXPECT_EQ(f.ZoneFichiers, 33);
    ASSERT_TRUE(f.TabSecteurs1);
    ASSERT_TRUE(f.pTeteArbreFAT1);

    const analysis::tDonneesFichier* node = nullptr;
    for (const auto& file : f.pTeteArbreFAT1->Fichiers)
        if (std::string(file->Donnees.Nom.data()) == "data.bin") node = &file->Donnees;
    ASSERT_NE(node, nullptr);
    const auto chain = analysis::fileChain(*f.TabSecteurs1, *node, f.NbSecteurs);
    ASSERT_EQ(chain.size(), 10u);
    std::vector<std::int32_t> items;
    for (const auto s : chain) items.push_back(static_cast<std::int32_t>((201u << 16) | s));

    // The classic rebuild, whole sectors; then, as the window does by default, cut to the
    // entry's size since the list is the file's whole chain.
    f.trimRebuiltFile = false;
    const fs::path out = dir / "out.bin";
    ui.saveFiles.push_back(out.string());
    const auto r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);
    EXPECT_EQ(r.write.error, analysis::er_Aucune);
    EXPECT_EQ(ui.calls.back().text, "Opération effectuée sans erreur !");
    bool askedName = false;
    for (const auto& c : ui.calls)
        if (c.kind == "save") askedName = c.text.rfind("data.bin|", 0) == 0;
    EXPECT_TRUE(askedName);
    const auto rebuilt = readFile(out);
    ASSERT_EQ(rebuilt.size(), 5120u);   // whole sectors, not cut to the entry's size
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rebuilt.begin()));

    f.trimRebuiltFile = true;
    ui.saveFiles.push_back((dir / "trimmed.bin").string());
    EXPECT_EQ(recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items).write.error, analysis::er_Aucune);
    EXPECT_EQ(readFile(dir / "trimmed.bin"), data);
    items.pop_back();   // no longer the whole chain: whole sectors
    ui.saveFiles.push_back((dir / "part.bin").string());
    EXPECT_EQ(recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items).write.error, analysis::er_Aucune);
    EXPECT_EQ(fs::file_size(dir / "part.bin"), 9u * 512);
    items = {};
    for (const auto s : chain) items.push_back(static_cast<std::int32_t>((201u << 16) | s));

    // Picked from the merged copy's tree, the list is looked up in the merged map, not in FAT 2's:
    // with a FAT 2 that owns nothing, the file is still cut to its entry's size.
    ASSERT_TRUE(analysis::ensureMerged(f.volume(), f.findings()));
    auto orphanFat2 = std::make_shared<analysis::tTabSecteurs>(*f.TabSecteurs2);
    for (auto& rec : *orphanFat2) rec.FichierHote = nullptr;
    f.TabSecteurs2 = orphanFat2;
    std::vector<std::int32_t> mergedItems;
    for (const auto s : chain) mergedItems.push_back(static_cast<std::int32_t>((401u << 16) | s));
    ui.saveFiles.push_back((dir / "merged.bin").string());
    EXPECT_EQ(recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, mergedItems).write.error, analysis::er_Aucune);
    EXPECT_EQ(readFile(dir / "merged.bin"), data);

    // The command line's way: cut to the entry's size gives the file itself.
    const auto cut = recovery::writeSectors(f, chain, (dir / "cut.bin").string(),
                                            {recovery::BadSectorPolicy::Stop, static_cast<std::uint64_t>(node->Taille)});
    EXPECT_EQ(cut.error, analysis::er_Aucune);
    EXPECT_EQ(readFile(dir / "cut.bin"), data);

    // The image itself as the target: refused by the backend's own test, and left as it was.
    ui.saveFiles.push_back(image.string());
    EXPECT_EQ(recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items).outcome, recovery::RebuildOutcome::Refused);
    EXPECT_EQ(readFile(image), imageBefore);

    EXPECT_EQ(f.SecteurLogique, 0);
}

}  // namespace
