#include "cli/Recover.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/Copies.h"
#include "analysis/Damage.h"
#include "base/Translate.h"
#include "cli/ExitCodes.h"
#include "cli/Trees.h"
#include "analysis/Deleted.h"
#include "disk/Bytes.h"
#include "interaction/ConsoleInteraction.h"
#include "interaction/MainState.h"
#include "recovery/RecoverySource.h"
#include "recovery/TreeRecovery.h"

namespace cli {
namespace {

using base::format;
using base::tr;

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void stopRecoveryOnSignal(int) { g_interrupted = 1; }

// Ctrl-C ends the run between two sectors, through the same path as a cancel in the window, so
// the manifest says where it stopped and no half file is left under a real name.
class InterruptScope {
public:
    InterruptScope() {
        g_interrupted = 0;
        struct sigaction sa {};
        sa.sa_handler = stopRecoveryOnSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &m_oldInt);
        ::sigaction(SIGTERM, &sa, &m_oldTerm);
    }
    ~InterruptScope() {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

recovery::OnBad onBadOf(const std::string& s) {
    if (s == "skip") return recovery::OnBad::Skip;
    if (s == "mark") return recovery::OnBad::Mark;
    return recovery::OnBad::Keep;
}

void printError(const std::string& text) {
    std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(text).c_str());
}

}  // namespace

int recover(interaction::tFenetrePrincipale& f, const Arguments& args) {
    const int fat = args.fat;
    recovery::SourceRequest request;
    request.copy = copyOf(fat);
    request.path = args.path;
    request.deleted = args.deleted;
    request.lost = args.lost;
    const std::unique_ptr<recovery::RecoverySource> prepared = recovery::selectSource(f.volume(), f.findings(), request);
    if (prepared->problem == recovery::SourceProblem::NoTree) {
        printError(format(tr("%1 n'a pas d'arborescence"), {fatLabel(fat)}));
        return kExitUsage;
    }
    if (prepared->problem == recovery::SourceProblem::NoFolder) {
        const analysis::tDonneesFichier* entry = findEntry(*prepared->tree.root, args.path);
        if (entry != nullptr && (entry->Attribut & disk::kAttrDirectory) == 0)
            printError(format(tr("%1 est un fichier, pas un dossier : recover recrée un dossier, extract un fichier"), {args.path}));
        else
            printError(format(tr("%1 : dossier introuvable dans l'arborescence de %2"), {args.path, fatLabel(fat)}));
        return kExitUsage;
    }
    if (args.output == "-") {
        printError(tr("recover écrit des fichiers dans un dossier : la sortie standard (-) ne peut pas les recevoir"));
        return kExitUsage;
    }
    if (f.Disque != nullptr && f.Disque->isSource(args.output)) {
        printError(format(f.Disque->isSourceMap(args.output) ? tr("%1 est la carte (mapfile) de l'image en cours de lecture")
                                                             : tr("%1 est la disquette ou l'image en cours de lecture"),
                          {args.output}));
        return kExitUsage;
    }

    recovery::readFindings(f.volume(), f.findings(), *prepared, request);
    recovery::TreeSource& source = prepared->tree;
    std::error_code ec;
    source.source = std::filesystem::absolute(args.image, ec).lexically_normal().string();
    if (ec) source.source = args.image;

    recovery::RecoveryOptions options;
    options.onBad = onBadOf(args.onBad);
    options.force = args.force;
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    bool shown = false;
    options.progress = [&](const recovery::Progress& p) {
        if (g_interrupted) return false;
        if (terminal) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastShown >= std::chrono::milliseconds(100)) {
                lastShown = now;
                shown = true;
                const std::string current(p.current.substr(0, 50));
                const std::string counts = format(tr("%1/%2 fichiers, %3/%4 Ko"),
                                                  {std::to_string(p.filesDone), std::to_string(p.filesTotal),
                                                   std::to_string(p.bytesDone / 1024), std::to_string(p.bytesTotal / 1024)});
                std::fprintf(stderr, "\r%s  %-50s", counts.c_str(), current.c_str());
                std::fflush(stderr);
            }
        }
        return true;
    };

    recovery::RecoveryResult r;
    {
        const InterruptScope interrupts;
        r = recovery::recoverTree(f, source, args.output, options);
    }
    if (shown) std::fprintf(stderr, "\r%90s\r", "");

    if (r.end == recovery::RunEnd::Refused) {
        printError(r.error);
        return kExitUsage;
    }
    if (r.resumed)
        std::fprintf(stderr, "dravine-cli: %s\n", format(tr("suite d'une récupération interrompue : %1"), {recovery::keptText(r)}).c_str());
    for (const recovery::RecoveredFile* file : recovery::filesToCheck(r)) {
        std::string line = format(tr("%1 : %2"), {recovery::statusLabel(file->status), file->path});
        if (!file->badSectors.empty()) line += " (" + recovery::unreadableText(file->badSectors) + ")";
        if (!file->reason.empty()) line = format(tr("%1 : %2"), {line, file->reason});
        printError(line);
    }
    std::printf("%s\n", recovery::summaryLine(r).c_str());
    if (!r.manifestError.empty()) printError(r.manifestError);
    switch (r.end) {
    case recovery::RunEnd::Complete:
        if (!r.manifestError.empty()) return kExitUsage;
        return r.allIntact() ? kExitOk : kExitIncomplete;
    case recovery::RunEnd::Cancelled:
        printError(format(tr("récupération interrompue ; le manifeste %1 dit où elle s'est arrêtée, la même commande la poursuit"),
                          {args.output + "/" + std::string(recovery::kManifestJson)}));
        return kExitInterrupted;
    default:
        printError(format(tr("récupération arrêtée : %1"), {r.error}));
        return kExitUsage;
    }
}

}  // namespace cli
