// dravine-cli: the analysis, the trees, the maps and the rebuild of Dravine, without a window and
// without questions, for scripts and for people who work in a terminal.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandHelp.h"
#include "cli/CommandLine.h"
#include "cli/ExitCodes.h"
#include "interaction/ConsoleInteraction.h"
#include "base/Program.h"
#include "base/OutputFile.h"
#include "base/Translate.h"

namespace {

// ---- Standard output -----------------------------------------------------------------------
//
// Every command's standard output goes through one stream that keeps the first write error's
// reason: stdio's error flag says that a write failed, never why, and by the end of a command
// errno has long moved on. A full medium or /dev/full is a failure to report; a reader that went
// away (| head) is not worth a message, but the output is still incomplete.

int g_stdoutError = 0;

ssize_t writeStdout(void*, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (g_stdoutError == 0) g_stdoutError = n < 0 ? errno : ENOSPC;
            errno = g_stdoutError;
            // Short, never negative: stdio takes -1 for a count and reads past the caller's bytes.
            return static_cast<ssize_t>(done);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

int closeStdout(void*) {
    // The close too: a network file system may say only then that the data did not reach it.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && g_stdoutError == 0) g_stdoutError = errno;
    return 0;
}

void guardStdout() {
    cookie_io_functions_t io{};
    io.write = writeStdout;
    io.close = closeStdout;
    FILE* guarded = ::fopencookie(nullptr, "w", io);
    if (guarded == nullptr) return;   // the plain stream then, unguarded
    // As stdio would: a line at a time to a terminal, in large blocks elsewhere.
    (void)std::setvbuf(guarded, nullptr, ::isatty(STDOUT_FILENO) == 1 ? _IOLBF : _IOFBF, 1 << 16);
    stdout = guarded;
}

// The command's exit code, or kExitUsage when its standard output did not all get through.
int finishStdout(int code) {
    (void)std::fflush(stdout);
    (void)std::fclose(stdout);
    if (g_stdoutError == 0) return code;
    if (g_stdoutError != EPIPE)
        std::fprintf(stderr, "dravine-cli: %s\n",
                     base::format(base::tr("écriture impossible sur la sortie standard : %1"),
                                  {base::reasonText(g_stdoutError)})
                         .c_str());
    return cli::kExitUsage;
}

// A fault of the command line, on one line, with where to look.
void usageError(std::string_view error) {
    std::fprintf(stderr, "dravine-cli: %s\n", base::format(base::tr("%1 (voir dravine-cli --help)"), {error}).c_str());
}

// The commands' synopsis: syntax, the same in every language (the names in capitals are the
// arguments' names that the texts below use).
constexpr std::string_view kSynopsis =
    "  dravine-cli report  IMAGE [--map MAPFILE] [--format ROW]\n"
    "  dravine-cli tree    IMAGE [--map MAPFILE] [--fat 1|2|merged] [--deleted] [--lost] [--format ROW]\n"
    "  dravine-cli ls      IMAGE [PATH] [-l] [--fat 1|2|merged] [--deleted]\n"
    "  dravine-cli map     IMAGE [--map MAPFILE] [--fat 1|2|merged] [--json | --svg] [--format ROW]\n"
    "  dravine-cli extract IMAGE [--map MAPFILE] [--fat 1|2|merged] --path DIR/SUB/NAME.EXT -o OUT [--trim] [--on-bad stop|keep] [--force]\n"
    "  dravine-cli sectors IMAGE [--map MAPFILE] --list 33,34,40-45 -o OUT [--on-bad stop|keep] [--force]\n"
    "  dravine-cli search  IMAGE TEXT [--from N] [--to M] [--case] [--json]\n"
    "  dravine-cli image   SOURCE OUT.img [--map SOURCE_MAP] [--out-map OUT.map] [--passes N] [--retries R] [--force]\n"
    "  dravine-cli merge   A.img B.img ... -o OUT.img [--force]\n"
    "  dravine-cli recover IMAGE [--map MAPFILE] -o DIR [--fat 1|2|merged] [--path SUBDIR] [--on-bad keep|skip|mark] [--force]\n"
    "                      [--deleted] [--lost]\n"
    "  dravine-cli lost    IMAGE [--map MAPFILE] [--fat 1|2|merged] [--json]\n"
    "  dravine-cli info    IMAGE [--map MAPFILE] [--json] [--format ROW]\n"
    "  dravine-cli damaged IMAGE [--map MAPFILE] [--fat 1|2|merged] [--json]\n"
    "  dravine-cli fatdiff IMAGE [--map MAPFILE] [--json]\n"
    "  dravine-cli dfxml    IMAGE [--map MAPFILE] [--fat 1|2|merged] [--format ROW] [--deleted]\n"
    "  dravine-cli bodyfile IMAGE [--map MAPFILE] [--fat 1|2|merged] [--format ROW] [--deleted]\n"
    "  dravine-cli batch   DIR -o OUTDIR [--jobs N] [--fat 1|2|merged] [--recover] [--deleted] [--formats dfxml,json,body] [--force]\n"
    "  dravine-cli --help | --version\n";

// text's lines, each ended by a newline: the first after `first`, the others after `indent` spaces.
std::string indented(std::string_view text, std::string_view first, std::size_t indent) {
    std::string out(first);
    for (;;) {
        const std::size_t end = text.find('\n');
        out += text.substr(0, end);
        out += '\n';
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
        out += std::string(indent, ' ');
    }
}

// One entry of the list: its name in the first column, its text from column 11 on.
std::string entry(std::string_view name, std::string_view text) { return indented(text, name, 11); }

// A paragraph from the first column.
std::string paragraph(std::string_view text) { return indented(text, {}, 0); }

// `dravine-cli --help`, in the language of the messages. It was written in English while the
// program was French, and French keeps it byte for byte: its texts are the catalog's sources, and
// English has them reviewed. Each text keeps its own line breaks: the lines were cut by hand.
std::string usage() {
    using base::tr;
    std::string out = std::string(tr("Usage :")) + '\n';
    out += kSynopsis;
    out += indented(tr(
            "--lang fr|en (any command) the language of the messages; without it, the locale's\n"
            "(LC_ALL, LC_MESSAGES, LANG): English for en*, French otherwise"), "  ", 2);
    out += '\n';
    out += paragraph(tr(
            "IMAGE is a floppy image (.img, .ima, .dsk, .vfd, any size) or a device (/dev/fd0, a USB floppy),\n"
            "always opened read-only. --map gives a GNU ddrescue mapfile: every sector that touches an area\n"
            "not marked '+' reads as unreadable. Without --map, IMAGE.map or IMAGE.mapfile beside the image\n"
            "is used when it exists, or else IMAGE's name with its extension replaced by .map when it parses\n"
            "and covers the image (otherwise a note says it is left aside)."));
    out += paragraph(tr(
            "IMAGE may also be an ImageDisk (.IMD), TeleDisk (.TD0), CopyQM (.CQM), CPCEMU (.DSK), ApriDisk or\n"
            "CFI container, an Expert Witness image (.E01) or a zip holding one image (.IMZ, .ZIP), told\n"
            "apart by their first bytes, then by their name. In a raw image, a sector holding only the text\n"
            "\"-=[BAD SECTOR]=-\" of the flux tools reads as unreadable; --no-filler (any command) reads it as\n"
            "data."));
    out += '\n';
    out += paragraph(tr(
            "The format is the one the boot sector gives. --format ROW (0 to 12, the rows of the format table;\n"
            "10 is the 1.44 MB floppy) is used when the boot sector is unreadable or absurd. Without it, values\n"
            "off the standard rows that still describe a disk fitting the image (DMF, 82 tracks) are used with a\n"
            "note; otherwise the row of the image's size, else row 10, with a warning."));
    out += '\n';
    out += entry("  report   ", tr("the five steps of the analysis and the report with its advice"));
    out += entry("  tree     ", tr(
            "the directory tree rebuilt with FAT 1 or 2, as JSON; deleted entries carry\n"
            "\"deleted\": true. --deleted adds their restored name (first character from the long\n"
            "name, '_' when none tells it), what is left of the long name and the guess of their\n"
            "data: \"contiguous\", \"partial\" or \"overwritten\" (the free clusters from the first on);\n"
            "--lost adds the node \"<chaînes perdues>\" below the root"));
    out += entry("  ls       ", tr(
            "the entries of PATH (default: the root), one a line, by long name (else 8.3 name);\n"
            "-l adds the 8.3 name, size, date and time, attributes and status"));
    out += entry("  map      ", tr(
            "one line per sector: number, usage, next sector, owner (JSON lines with --json);\n"
            "--svg: the map as a picture, a rect per sector by track and head, with its legend"));
    out += entry("  extract  ", tr(
            "the sectors of an entry's chain in a copy's map, written to OUT; --trim cuts the output\n"
            "to the entry's size and reads nothing beyond it"));
    // TRANSLATORS: already English
    out += entry("  sectors  ", tr("the listed sectors, in order, written to OUT"));
    out += entry("  search   ", tr(
            "TEXT in sectors N to M (default: the file area) in both code pages and UTF-8, as the\n"
            "window finds it: sector, offset and encoding of each hit (one JSON document with --json)"));
    out += entry("  -o OUT   ", tr(
            "a new file, written beside OUT under a name ending in .partiel-XXXXXX and renamed OUT\n"
            "at the end (also when stopped: it then holds what was written); an existing OUT is\n"
            "replaced only with --force; never the image, its mapfile, a device or a FIFO.\n"
            "-o - (or /dev/stdout) writes to standard output, unless it is a terminal"));
    out += entry("  --on-bad ", tr(
            "stop (default) ends at the first unreadable sector with exit 3; keep writes the bytes\n"
            "the disk delivered (zeros for the rest) and goes on (extract then exits 4)"));
    out += entry("  info     ", tr(
            "the container, its geometry, its comment or creator, the mapfile, the format and\n"
            "every unreadable sector (read once each), as text or one JSON object"));
    out += entry("  recover  ", tr(
            "every file and folder below SUBDIR (default: the root) of FAT 1, 2 or the copy merged\n"
            "per FAT sector (--fat merged), written into DIR, each file cut\n"
            "to its size and dated as mcopy -m does, with dravine-manifest.json and .txt in DIR;\n"
            "--on-bad keep (default) as above, skip leaves such a file out, mark fills its unreadable\n"
            "sectors with \"SECTEUR ILLISIBLE \"; nothing in DIR is replaced without --force; a run\n"
            "into a DIR holding an interrupted run's manifest goes on from it; --deleted takes the\n"
            "deleted entries too, by their guess; --lost (for the whole tree) the lost chains, into\n"
            "DIR/<chaînes perdues>"));
    out += entry("  lost     ", tr(
            "the clusters allocated in FAT N that no entry reaches: each lost directory (found by\n"
            "its \".\" and \"..\" entries, read with what it holds) and each other chain, a lost file\n"
            "PERDU0001.BIN ...; one line each (JSON with --json)"));
    out += entry("  damaged  ", tr(
            "the files and directories that are not intact in FAT 1, 2 or the merged copy: path,\n"
            "status, unreadable sectors and long name, tab-separated, then the unreadable sectors\n"
            "no file owns (one JSON document with --json)"));
    out += entry("  fatdiff  ", tr(
            "every cluster whose entries differ: cluster, FAT 1 value, FAT 2 value, owner in each"));
    out += entry("  --fat merged  ", tr(
            "the copy merged per FAT sector: the copy that could be read there, or where both\n"
            "read and differ the one more entries agree with"));
    out += entry("  --fat    ", tr(
            "without it, map shows FAT 1 and every other command reads the copy the report advises\n"
            "(\"avec la FAT 1\": 1, \"avec la FAT 2\": 2, the merged copy otherwise); fat_copy names it"));
    out += '\n';
    out += entry("  image    ", tr(
            "reads SOURCE (a drive, an image) once into OUT.img with a GNU ddrescue mapfile\n"
            "(OUT.img.map, or --out-map): pass 1 reads whole tracks, each later pass (--passes,\n"
            "default 3) retries the sectors still bad --retries times (default 3). Run again the\n"
            "same way, it goes on from the mapfile; an existing image without its mapfile needs\n"
            "--force. Unread sectors are zeros in OUT.img."));
    out += entry("  merge    ", tr(
            "several reads of one disk, each with its mapfile beside it, into OUT.img and\n"
            "OUT.img.map; a sector read good twice with other bytes is listed as a conflict"));
    out += '\n';
    out += entry("  dfxml    ", tr(
            "the files of a copy as DFXML (fiwalk's form): names with their folders, sizes, byte\n"
            "runs, MD5, SHA-1 and SHA-256, and Dravine's status and unreadable sectors of each"));
    out += entry("  bodyfile ", tr(
            "the files of a copy as a TSK 3 body file (fls -r -m / form), dates in the local zone,\n"
            "for mactime -b; --deleted adds the erased entries to either"));
    out += entry("  batch    ", tr(
            "every image below DIR (by its extension or its first bytes; a mapfile beside an image\n"
            "goes with it) read by N workers (--jobs, default: the cores), its results in\n"
            "OUTDIR/<its path>/: report.txt, tree.json, damage.json (with the FAT difference),\n"
            "NAME.dfxml, NAME.body (--formats chooses), recovered/ with --recover, result.json\n"
            "last; OUTDIR/summary.csv and summary.json, one row per image, a bad one with its\n"
            "error. Run again, it keeps every image whose results are complete (--force: all\n"
            "again); Ctrl-C stops the images being read and writes the summary, no half file"));
    out += '\n';
    out += paragraph(tr(
            "Exit: 0 done, 2 bad arguments or unusable image, 3 stopped at an unreadable sector,\n"
            "4 image or merge left sectors unread or conflicting, recover left files damaged or skipped,\n"
            "batch found an image damaged or unreadable, 130 interrupted (image, recover, batch: run it again)."));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // A target whose reader went away must end as a write error, not kill the process halfway.
    std::signal(SIGPIPE, SIG_IGN);
    guardStdout();
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        // --lang fr|en, before or after the command: taken out before anything reads the rest.
        std::optional<base::Language> language;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--") break;
            std::string value;
            std::size_t taken = 0;
            if (args[i] == "--lang") {
                taken = 2;
                if (i + 1 < args.size()) value = args[i + 1];
            } else if (args[i].rfind("--lang=", 0) == 0) {
                taken = 1;
                value = args[i].substr(7);
            } else {
                continue;
            }
            const std::optional<base::Language> named = base::languageNamed(value);
            if (!named) {
                // Said in the language the line would have had without this --lang: an earlier
                // one's, else the locale's.
                (void)base::useLanguage(language.value_or(base::environmentLanguage()));
                usageError(value.empty() ? std::string(base::tr("--lang attend fr ou en"))
                                         : base::format(base::tr("--lang attend fr ou en : %1"),
                                                        {interaction::ConsoleInteraction::oneLine(value)}));
                return cli::kExitUsage;
            }
            language = named;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(std::min(i + taken, args.size())));
            --i;
        }
        (void)base::useLanguage(language.value_or(base::environmentLanguage()));
        for (const auto& a : args) {
            if (a == "--help" || a == "-h") {
                // After a command's name, that command's help; before one, every command's.
                const std::string help = cli::commandHelp(args[0]);
                std::fputs(help.empty() ? usage().c_str() : help.c_str(), stdout);
                return finishStdout(0);
            }
            if (a == "--version") {
                std::printf("dravine-cli %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
                return finishStdout(0);
            }
        }
        cli::CommandLine line;
        if (const std::string error = line.parse(args); !error.empty()) {
            usageError(interaction::ConsoleInteraction::oneLine(error));
            return cli::kExitUsage;
        }
        return finishStdout(line.run());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dravine-cli: %s\n", base::format(base::tr("erreur interne : %1"), {e.what()}).c_str());
    } catch (...) {
        std::fprintf(stderr, "dravine-cli: %s\n", base::tr("erreur interne"));
    }
    return cli::kExitUsage;
}
