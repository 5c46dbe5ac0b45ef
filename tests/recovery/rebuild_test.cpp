// File rebuild: the written bytes, the proposed name and folder, unreadable sectors, the target
// checks and the file helpers, against an in-memory disk and real files in a scratch folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interaction/MainState.h"
#include "recovery/Rebuild.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using analysis::er_Aucune;
using analysis::er_CreationFichier;
using analysis::er_EcritureFichier;
using analysis::er_LectureSecteur;
using interaction::Buttons;
using interaction::Icon;
using testsupport::readFile;
using testsupport::ScriptedInteraction;

// Both multipliers are odd, so the byte changes with the sector as well as with the offset: sector
// 33 starts with 232, sector 34 with 239. A sector written in the wrong place therefore shows up
// in a byte comparison.
std::uint8_t pattern(std::uint32_t lba, std::size_t i) { return static_cast<std::uint8_t>(lba * 7u + i * 3u + 1u); }

// Every sector holds its own pattern. A failing sector delivers its first `partial` bytes (0x5A)
// and leaves the rest of the buffer as it was, like a drive that gives up mid-sector.
class RebuildMemoryDisk : public disk::DiskService {
public:
    // status is what read() returns for the sector; partial is how many bytes it fills before
    // giving up.
    struct Failure {
        std::uint8_t status;
        std::size_t partial;
    };
    std::map<std::uint32_t, Failure> failing;
    // Counts attempts, failed ones included, so a test can prove that a sector was not touched at
    // all.
    std::map<std::uint32_t, int> readsOf;
    std::string sourcePath;

    std::uint8_t read(std::uint8_t, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                      const disk::Geometry& g, std::span<std::uint8_t> out) override {
        // Sectors count from 1 on a track, tracks and heads from 0. With 2 heads and 18 sectors
        // per track, track 2, head 1, sector 11 gives (2 * 2 + 1) * 18 + 11 - 1 = 100.
        const std::uint32_t lba = (static_cast<std::uint32_t>(track) * g.heads + head) * g.sectorsPerTrack + sector - 1u;
        ++readsOf[lba];
        if (auto it = failing.find(lba); it != failing.end()) {
            // Bytes past partial are left alone on purpose: a caller that does not clear its
            // buffer would write out the previous sector's data, and the comparison would catch
            // it.
            for (std::size_t i = 0; i < it->second.partial && i < out.size(); ++i) out[i] = 0x5A;
            return it->second.status;
        }
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern(lba, i);
        return disk::kStatusOk;
    }
    void reset(std::uint8_t) override {}
    bool isSource(const std::string& path) const override {
        std::error_code ec;
        // An empty sourcePath means that no file is the source. equivalent() compares the files
        // themselves, not the spelling of their paths, and with an error code it returns false for
        // a path that does not exist instead of throwing.
        return !sourcePath.empty() && fs::equivalent(sourcePath, path, ec);
    }
};

// Builds the expected contents from the same formula as the disk, so expectations never go through
// the code under test.
std::vector<std::uint8_t> sectorBytes(std::uint32_t lba, std::size_t size = 512) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = pattern(lba, i);
    return v;
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& v) { to.insert(to.end(), v.begin(), v.end()); }

// Packs a list entry as the rebuild takes it: list number in the high 16 bits, logical sector in
// the low 16. item(201, 33) is 201 * 65536 + 33 = 13172769.
constexpr std::int32_t item(std::uint16_t list, std::uint16_t sector) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(list) << 16) | sector);
}

// Gives each test a state wired to the memory disk and the scripted dialogue, with sector 100 on
// show. Tests queue their answers in ui, run a rebuild, then check the file, the boxes and that
// the view has not moved.
class Rebuild : public ::testing::Test {
protected:
    void SetUp() override {
        f.Disque = &disk;
        f.Dialogue = &ui;
        f.NbSecteurs = 2880;
        // The user is looking at sector 100.
        ASSERT_EQ(disk::readLogicalSector(f, 100), 0);
        // Forget the read of sector 100 just made, so that the counts hold the test's own reads.
        disk.readsOf.clear();
        // Copy of the displayed buffer, compared at the end because a rebuild reads other sectors
        // through the same state.
        before = f.ContenuSecteur;
    }
    // The four numbers describe one place: head 1, track 2, sector 11 is logical sector 100. The
    // buffer is compared too, since a restored position with another sector's bytes would still
    // show the wrong data.
    void expectPositionKept() {
        EXPECT_EQ(f.SecteurLogique, 100);
        EXPECT_EQ(f.Face, 1);
        EXPECT_EQ(f.Piste, 2);
        EXPECT_EQ(f.Secteur, 11);
        EXPECT_EQ(f.ContenuSecteur, before);
    }
    ScriptedInteraction::Call resultBox() const {
        const auto boxes = ui.boxes();
        // With no box shown, an empty Call makes the caller's expectation fail; back() on an empty
        // vector would be undefined.
        return boxes.empty() ? ScriptedInteraction::Call{} : boxes.back();
    }

    // Members are built in this order and destroyed in reverse: dir needs tmp, and f, which points
    // to disk and ui, must go before them.
    const testsupport::TempDir tmp{"dravine-rebuild"};
    const fs::path dir = tmp.path();
    RebuildMemoryDisk disk;
    ScriptedInteraction ui;
    interaction::tFenetrePrincipale f;
    interaction::tTab1024 before{};
};

// Three items, one of them twice: exactly three sectors' bytes in list order, nothing cut to a
// file size, and the sector on show is the same afterwards.
TEST_F(Rebuild, WritesListedSectorsInOrder) {
    const fs::path out = dir / "out.bin";
    ui.saveFiles.push_back(out.string());
    // Sector 40 comes once from list 301 and once from list 201: the list number must not change
    // which bytes are read, nor may the repeat be dropped.
    const std::vector<std::int32_t> items{item(201, 33), item(301, 40), item(201, 40)};
    const auto r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);

    EXPECT_EQ(r.outcome, recovery::RebuildOutcome::Done);
    std::vector<std::uint8_t> expected;
    append(expected, sectorBytes(33));
    append(expected, sectorBytes(40));
    append(expected, sectorBytes(40));
    EXPECT_EQ(readFile(out), expected);
    EXPECT_EQ(fs::file_size(out), 1536u);
    const auto box = resultBox();
    EXPECT_EQ(box.title, "Résultat de la récupération");
    EXPECT_EQ(box.text, "Opération effectuée sans erreur !");
    EXPECT_EQ(box.icon, Icon::Information);
    EXPECT_EQ(box.buttons, Buttons::Ok);
    expectPositionKept();
}

// The second of three sectors is unreadable; the drive delivered 100 bytes of it.
TEST_F(Rebuild, UnreadableSectorAnsweredYesOrNo) {
    struct Case {
        interaction::Answer answer;
        std::size_t sectors;
        const char* result;
    };
    // Yes keeps all three sectors, No leaves the one written before the failure. The second case
    // reuses the fixture, so whatever the first leaves behind has to be reset.
    for (const Case c : {Case{interaction::id_Yes, 3, "Le fichier est peut-être inutilisable."},
                         Case{interaction::id_No, 1, "Opération stoppée pour cause de secteur(s) illisible(s)."}}) {
        SCOPED_TRACE(c.sectors);
        // A fresh script for each case, so that the box count below covers one rebuild.
        ScriptedInteraction script;
        f.Dialogue = &script;
        disk.failing[34] = {disk::kStatusCrcError, 100};
        // The Yes case has read sector 35; without this the No case could not expect a count of 0
        // for it.
        disk.readsOf.clear();
        const fs::path out = dir / ("out" + std::to_string(c.sectors));
        script.saveFiles.push_back(out.string());
        script.answers.push_back(c.answer);
        const std::vector<std::int32_t> items{item(201, 33), item(201, 34), item(201, 35)};
        const auto r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);

        const auto boxes = script.boxes();
        // First the question, then the result; the indexes below rely on there being two.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].title, "Erreur");
        EXPECT_EQ(boxes[0].text,
                  "Au moins un des secteurs à récupérer est illisible.\n\rPar conséquent, le fichier recréé risque "
                  "d'être inutilisable !\n\r\n\rSecteur illisible : 34.\n\r\n\rDésirez-vous poursuivre la récupération ?");
        EXPECT_EQ(boxes[0].icon, Icon::Exclamation);
        EXPECT_EQ(boxes[0].buttons, Buttons::YesNo);
        EXPECT_EQ(boxes[1].text, c.result);

        std::vector<std::uint8_t> expected = sectorBytes(33);
        if (c.sectors == 3) {
            // Not sector 33's bytes left over in the buffer: what the drive gave, then zeros.
            std::vector<std::uint8_t> middle(512, 0);
            std::fill_n(middle.begin(), 100, 0x5A);
            append(expected, middle);
            append(expected, sectorBytes(35));
            EXPECT_EQ(r.write.error, er_Aucune);
            EXPECT_TRUE(r.write.badSectorsKept);
        } else {
            EXPECT_EQ(r.write.error, er_LectureSecteur);
            // The copy ended at the failure instead of reading on and discarding the rest.
            EXPECT_EQ(disk.readsOf[35], 0);
        }
        EXPECT_EQ(readFile(out), expected);
        expectPositionKept();
        // script dies at the end of this pass, so f must not keep pointing to it.
        f.Dialogue = &ui;
    }
}

// Calls writeSectors directly: the policy passed in replaces the question, and no box may appear
// whatever happens.
TEST_F(Rebuild, PoliciesAndByteLimitForTheCommandLine) {
    disk.failing[34] = {disk::kStatusCrcError, 0};
    // The failing sector is last, so the same list serves to show a limit that ends before it and
    // the two policies that meet it.
    const std::vector<std::uint16_t> sectors{33, 35, 34};
    {   // cut to 700 bytes: sector 34 lies beyond and is never read, so it cannot stop the copy
        const fs::path out = dir / "cut";
        const auto r = recovery::writeSectors(f, sectors, out.string(), {recovery::BadSectorPolicy::Stop, 700});
        EXPECT_EQ(r.error, er_Aucune);
        EXPECT_FALSE(r.badSectorsKept);
        EXPECT_EQ(r.bytesWritten, 700u);
        std::vector<std::uint8_t> expected = sectorBytes(33);
        const auto s35 = sectorBytes(35);
        // 700 bytes are sector 33's 512 and the first 188 of sector 35.
        expected.insert(expected.end(), s35.begin(), s35.begin() + 188);
        EXPECT_EQ(readFile(out), expected);
        EXPECT_EQ(disk.readsOf[34], 0);
    }
    {   // keep: a whole sector of zeros where the drive gave nothing
        const fs::path out = dir / "keep";
        // The empty limit means whole sectors, hence 3 * 512 = 1536 bytes below; the zeros begin
        // at 1024, where the third sector goes.
        const auto r = recovery::writeSectors(f, sectors, out.string(), {recovery::BadSectorPolicy::Keep, {}});
        EXPECT_EQ(r.error, er_Aucune);
        EXPECT_TRUE(r.badSectorsKept);
        const auto bytes = readFile(out);
        ASSERT_EQ(bytes.size(), 1536u);
        EXPECT_TRUE(std::all_of(bytes.begin() + 1024, bytes.end(), [](std::uint8_t b) { return b == 0; }));
    }
    {   // stop: what came before stays on the disk
        const fs::path out = dir / "stop";
        const auto r = recovery::writeSectors(f, sectors, out.string(), {recovery::BadSectorPolicy::Stop, {}});
        EXPECT_EQ(r.error, er_LectureSecteur);
        EXPECT_EQ(fs::file_size(out), 1024u);
    }
    EXPECT_TRUE(ui.boxes().empty());
    expectPositionKept();
}

TEST_F(Rebuild, ProposedName) {
    analysis::tDonneesFichier fat1{}, fat2{}, erased{}, live05{}, unnamed{}, odd{}, longOne{};
    // The first byte is given apart from the name, because erased and live05 both begin with 0xE5
    // in the name and differ only in that byte: 0xE5 for an erased entry, 0x05 for a live one.
    auto name = [](analysis::tDonneesFichier& d, const char* n, std::uint8_t first) {
        std::snprintf(d.Nom.data(), d.Nom.size(), "%s", n);
        d.PremierOctet = first;
    };
    name(fat1, "FAT1.TXT", 'F');
    name(fat2, "FAT2.TXT", 'F');
    name(erased, "\xE5RASED.TXT", 0xE5);
    name(live05, "\xE5" "TE.TXT", 0x05);   // a live name whose first byte 0xE5 is stored as 0x05
    // The slash and the control byte each become an underscore in the proposal, which gives
    // A_B_.TXT.
    name(odd, "A/B\x01.TXT", 'A');
    name(longOne, "FICHIE~1.TXT", 'F');
    longOne.longName = "Fichier très long nommé.txt";
    f.TabSecteurs1 = std::make_shared<analysis::tTabSecteurs>();
    f.TabSecteurs2 = std::make_shared<analysis::tTabSecteurs>();
    (*f.TabSecteurs1)[50].FichierHote = &fat1;
    (*f.TabSecteurs2)[50].FichierHote = &fat2;
    (*f.TabSecteurs1)[51].FichierHote = &erased;
    (*f.TabSecteurs1)[52].FichierHote = &unnamed;
    (*f.TabSecteurs2)[53].FichierHote = &live05;
    (*f.TabSecteurs1)[54].FichierHote = &odd;
    (*f.TabSecteurs1)[55].FichierHote = &longOne;

    struct Case {
        std::vector<std::int32_t> items;
        std::string expected;
    };
    // In the second case sector 51 fails twice: its FAT 1 host is erased, and FAT 2 has no host
    // there. In the fourth, sector 0xFFFF yields no name and the next item decides.
    const std::vector<Case> cases{
        {{item(201, 60), item(301, 50)}, "FAT2.TXT"},   // FAT 2's host, though FAT 1 names another
        {{item(201, 51), item(201, 52), item(201, 60), item(301, 51)}, "dravine.dta"},
        {{item(201, 51), item(301, 53)}, "\xC3\x95TE.TXT"},   // 0xE5 in code page 850 is Õ
        {{item(201, 0xFFFF), item(201, 54)}, "A_B_.TXT"},
        {{item(201, 55)}, "Fichier très long nommé.txt"},   // the long name, not FICHIE~1.TXT
    };
    for (const auto& c : cases) EXPECT_EQ(recovery::proposedFileName(f, c.items), c.expected);

    f.TabSecteurs2.reset();   // a missing map is passed over
    // The same sector is listed under both FATs: the first item has no map left to ask, so the
    // second one names the file.
    EXPECT_EQ(recovery::proposedFileName(f, std::vector<std::int32_t>{item(301, 50), item(201, 50)}), "FAT1.TXT");
}

// The first rebuild starts in the home folder and the next one in the folder last chosen.
TEST_F(Rebuild, FolderIsProposedAgain) {
    const char* oldHome = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer getenv returned; after that oldHome
    // serves only as a null test.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", dir.c_str(), 1);
    fs::create_directory(dir / "sub");
    ui.saveFiles.push_back((dir / "sub" / "a.dta").string());
    // No path stands for a cancelled dialogue.
    ui.saveFiles.push_back(std::nullopt);
    const std::vector<std::int32_t> items{item(201, 33)};
    (void)recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);
    // f.Repertoire goes into both calls and carries the folder chosen in the first over to the
    // second.
    const auto r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);
    // HOME belongs to the whole process, so it is put back before any expectation can end the
    // test.
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");

    EXPECT_EQ(r.outcome, recovery::RebuildOutcome::Cancelled);
    std::vector<std::string> asked;
    for (const auto& c : ui.calls)
        if (c.kind == "save") {
            EXPECT_EQ(c.title, "Fichier à recréer");
            asked.push_back(c.text);
        }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "dravine.dta|" + dir.string());
    EXPECT_EQ(asked[1], "dravine.dta|" + (dir / "sub").string());
    EXPECT_EQ(ui.boxes().size(), 1u);   // the result of the first; a cancel shows nothing
}

// Each refusal must come before any sector is read, which the empty read counts at the end confirm
// for all of them together.
TEST_F(Rebuild, NothingToDoOrRefused) {
    {   // empty list
        const auto r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, {});
        EXPECT_EQ(r.outcome, recovery::RebuildOutcome::EmptyList);
        const auto box = resultBox();
        EXPECT_EQ(box.title, "Erreur");
        EXPECT_EQ(box.text, "Il n'y a aucun secteur à récupérer");
        EXPECT_EQ(box.icon, Icon::Exclamation);
    }
    const std::vector<std::int32_t> items{item(201, 33)};
    {   // the image being read: refused before it is emptied
        const fs::path image = dir / "disk.img";
        std::ofstream(image, std::ios::binary) << std::string(4096, 'D');
        disk.sourcePath = image.string();
        // The extra dot makes the path differ as text from sourcePath, so only a comparison of the
        // files themselves recognises the image.
        ui.saveFiles.push_back((dir / "." / "disk.img").string());
        const auto r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);
        EXPECT_EQ(r.outcome, recovery::RebuildOutcome::Refused);
        EXPECT_EQ(resultBox().title, "Erreur");
        EXPECT_NE(resultBox().text.find("autre support"), std::string::npos);
        // Checks size and contents: opening the target for writing before the test would have
        // emptied it.
        EXPECT_EQ(readFile(image), std::vector<std::uint8_t>(4096, 'D'));
    }
    {   // a folder
        ui.saveFiles.push_back(dir.string());
        EXPECT_EQ(recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items).outcome, recovery::RebuildOutcome::Refused);
        EXPECT_EQ(resultBox().title, "Erreur");
    }
    {   // sectors larger than the 1024-byte buffer: refused before any question
        f.Formats[12][disk::id_NbOctetsSecteur] = 2048;
        f.NumeroFormat = 12;
        // One more call afterwards means the error box alone: no file name was asked for.
        const std::size_t asked = ui.calls.size();
        EXPECT_EQ(recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items).outcome, recovery::RebuildOutcome::Refused);
        EXPECT_EQ(ui.calls.size(), asked + 1);
        EXPECT_EQ(resultBox().title, "Erreur");
        // writeSectors makes the check itself and gives the reason in refusal, without creating
        // the target.
        const auto r = recovery::writeSectors(f, std::vector<std::uint16_t>{33}, (dir / "big").string());
        EXPECT_FALSE(r.refusal.empty());
        EXPECT_FALSE(fs::exists(dir / "big"));
        f.NumeroFormat = 10;
    }
    EXPECT_TRUE(disk.readsOf.empty());
    expectPositionKept();
}

TEST_F(Rebuild, CreateAndWriteFailuresAreReported) {
    const std::vector<std::int32_t> items{item(201, 33), item(201, 34)};
    {
        const std::string missing = (dir / "absent" / "x.dta").string();
        ui.saveFiles.push_back(missing);
        const auto r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);
        EXPECT_EQ(r.write.error, er_CreationFichier);
        EXPECT_EQ(resultBox().title, "Résultat de la récupération");
        EXPECT_EQ(resultBox().text, "Impossible de créer le fichier " + missing + ".\n\rLe dossier " +
                                        (dir / "absent").string() + " n'existe pas.");
    }
    {   // a file size limit of 600 bytes: the second sector's write fails (EFBIG), as on a full medium
        const fs::path out = dir / "limited.dta";
        // Five bytes already there, to tell an untouched target from an emptied or partly written
        // one.
        std::ofstream(out) << "older";
        ui.saveFiles.push_back(out.string());
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ would kill the test process; ignored, the write returns an error
        // instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered, so it can be raised again without privileges. Of the two
        // 512-byte sectors the first fits, and 88 bytes remain for the second.
        small.rlim_cur = 600;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit applies to every file the process writes, so it surrounds this call alone and
        // is lifted before the expectations print anything.
        const auto r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(r.write.error, er_EcritureFichier);
        EXPECT_NE(resultBox().text.find(out.string()), std::string::npos);
        EXPECT_NE(resultBox().text.find("taille"), std::string::npos);
        EXPECT_NE(resultBox().text.find("rien n'a été remplacé"), std::string::npos) << resultBox().text;
        // A write error replaces nothing: the older file stays, the partial one goes.
        EXPECT_EQ(readFile(out).size(), 5u);
        // Looks for a leftover temporary file in the target's own folder.
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".partiel-"), std::string::npos) << e.path();
    }
    expectPositionKept();
}

TEST(FileHelpers, CreateEmptiesWithNormalPermissions) {
    const testsupport::TempDir tmp("dravine-helpers");
    const fs::path p = tmp.path() / "f";
    std::ofstream(p) << "old contents";
    // With no umask the mode on disk is exactly the one requested at creation. The mask is
    // process-wide and is restored at the end.
    const mode_t old = ::umask(0);
    int h = -1;
    ASSERT_TRUE(recovery::CREATION_FICHIER(p.string(), h));
    const std::uint8_t data[3] = {1, 2, 3};
    EXPECT_TRUE(recovery::ECRITURE_FICHIER(h, data, 3));
    // A negative count is reported as a failure and adds nothing: the size below is still 3, which
    // also shows that the old contents went.
    EXPECT_FALSE(recovery::ECRITURE_FICHIER(h, data, -1));
    EXPECT_TRUE(recovery::FERMETURE_FICHIER(h));
    EXPECT_EQ(fs::file_size(p), 3u);
    // The mode is checked on a new file, because opening an existing one keeps the permissions it
    // had.
    const fs::path fresh = tmp.path() / "g";
    ASSERT_TRUE(recovery::CREATION_FICHIER(fresh.string(), h));
    EXPECT_TRUE(recovery::FERMETURE_FICHIER(h));
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ::umask(old);
}

// A pipe with room for 4096 bytes takes part of an 8000-byte write, then would block: that is a
// failed write, not a success.
TEST(FileHelpers, PartialWriteIsAFailure) {
    int fds[2];
    // Nobody reads during the write, so without O_NONBLOCK it would wait forever once the pipe is
    // full.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const std::vector<std::uint8_t> data(8000, 0x42);
    EXPECT_FALSE(recovery::ECRITURE_FICHIER(fds[1], data.data(), 8000));
    std::vector<std::uint8_t> got(9000);
    // Some bytes did arrive, so the failure above is a short write and not one refused from the
    // start.
    EXPECT_GT(::read(fds[0], got.data(), got.size()), 0);   // it did take a part
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
