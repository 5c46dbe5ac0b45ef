/*
 * Turns the arguments each command declares into that command's help page and into one bash
 * completion script for all of them. Two constant tables hold the French texts, and textOf() joins
 * a declared argument to its text by command and first name. commandHelp() and bashCompletion()
 * walk the declarations, not the tables, so an argument's row shows up only once a command
 * declares it. undescribedArguments() walks them the same way and names what the tables leave out.
 * Nothing is kept between calls: each one builds its result anew.
 */
#include "cli/CommandHelp.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/Translate.h"
#include "cli/CommandLine.h"

namespace cli {
namespace {

using Kind = CommandLine::Declared::Kind;
using base::tr;
using base::trNoop;

// One command's summary. The name is compared whole and with its case, so a renamed command loses
// its summary until its row is renamed too; undescribedArguments() lists it meanwhile.
struct CommandText {
    std::string_view command;
    std::string_view summary;
};

// The summaries stay in French here and go through tr() only when commandHelp() prints them, since
// a constant table can't depend on the language of the messages. The array takes its size from its
// rows. Their order shows nowhere: the completion lists commands in the order of commandList().
constexpr std::array kCommands{
    CommandText{"report", trNoop("Les cinq étapes de l'analyse et le rapport, avec la méthode de travail conseillée.")},
    CommandText{"tree", trNoop("L'arborescence reconstruite avec une copie de la FAT, en JSON ; les entrées effacées y "
                               "portent \"deleted\": true.")},
    CommandText{"ls", trNoop("Les entrées d'un dossier de l'arborescence, une par ligne, sous le nom qu'écrit recover "
                             "(le nom long, sinon le nom court) ; avec -l, aussi le nom court, la taille, la date et "
                             "l'heure, les attributs et l'état (intact, touché, incohérent, effacé).")},
    CommandText{"search",
                trNoop("Un texte dans les secteurs, comme le cherche la fenêtre : en caractères MS-DOS (page 850), "
                       "Windows (page 1252) et en UTF-8, d'un secteur au suivant ; une ligne par occurrence : secteur, "
                       "position dans le secteur, page de codes. Code de sortie 0, avec ou sans occurrence.")},
    CommandText{"map", trNoop("Une ligne par secteur : numéro, utilisation, secteur suivant, propriétaire (des lignes "
                              "JSON avec --json, une image SVG avec --svg).")},
    CommandText{"extract", trNoop("Les secteurs de la chaîne d'une entrée dans la carte d'une copie de la FAT, écrits "
                                  "dans un fichier.")},
    CommandText{"sectors", trNoop("Les secteurs de la liste, dans l'ordre, écrits dans un fichier.")},
    CommandText{"recover",
                trNoop("Chaque fichier et dossier sous un dossier de la disquette, écrits dans DOSSIER, chaque "
                       "fichier coupé à sa taille et daté comme le fait mcopy -m, avec dravine-manifest.json et .txt ; "
                       "rien n'est remplacé sans --force, et une récupération interrompue reprend où elle s'était "
                       "arrêtée.")},
    CommandText{"lost",
                trNoop("Les clusters alloués dans la FAT qu'aucune entrée n'atteint : chaque dossier perdu (avec ce "
                       "qu'il contient) et chaque autre chaîne, un fichier perdu PERDU0001.BIN... ; une ligne "
                       "chacun.")},
    CommandText{"damaged",
                trNoop("Les fichiers et dossiers qui ne sont pas intacts : chemin, état, secteurs illisibles et nom "
                       "long, séparés par des tabulations, puis les secteurs illisibles qu'aucun fichier ne possède.")},
    CommandText{"fatdiff", trNoop("Chaque cluster dont les entrées diffèrent entre les deux FAT : cluster, valeur dans "
                                  "la FAT 1, valeur dans la FAT 2, propriétaire dans chacune.")},
    CommandText{"image",
                trNoop("Lit SOURCE (un lecteur, une image) une fois dans OUT avec un fichier de correspondance de GNU "
                       "ddrescue : la première passe lit des pistes entières, chaque passe suivante reprend les "
                       "secteurs encore illisibles. Relancée de la même façon, la lecture reprend où elle s'était "
                       "arrêtée ; les secteurs non lus sont des zéros dans OUT.")},
    CommandText{"merge", trNoop("Plusieurs lectures d'une même disquette, chacune avec son fichier de correspondance à "
                                "côté d'elle, réunies dans une image et son fichier de correspondance ; un secteur lu "
                                "deux fois avec des octets différents est signalé comme un conflit.")},
    CommandText{"info", trNoop("Le conteneur, la géométrie, le commentaire ou le créateur, le fichier de "
                               "correspondance, le format et chaque secteur illisible (lu une fois chacun).")},
    CommandText{"dfxml",
                trNoop("Les fichiers de la disquette en DFXML (la forme de fiwalk) : noms avec leurs dossiers, "
                       "tailles, plages d'octets, MD5, SHA-1 et SHA-256, état et secteurs illisibles de chacun.")},
    CommandText{"bodyfile", trNoop("Les fichiers de la disquette en body file TSK 3 (la forme de fls -r -m /), dates "
                                   "dans le fuseau local, pour mactime -b.")},
    CommandText{"batch", trNoop("Chaque image sous DIR (par son extension ou ses premiers octets), ses résultats dans "
                                "DOSSIER/<son chemin>/, puis DOSSIER/summary.csv et summary.json, une ligne par image. "
                                "Relancé, il garde chaque image dont les résultats sont complets.")},
};

// What the shell may complete after an option that takes a value.
enum class Complete : std::uint8_t { File, Folder, Nothing, Words };

// What the help and the completion say of one option or positional. A row that names a command
// replaces the shared row as a whole, so it must repeat whatever it still wants of it: extract's
// --fat row gives 1|2|merged and the word list again, just to change the text.
struct ArgumentText {
    std::string_view command;   // empty: any command that declares it, unless a line names the command
    std::string_view name;      // the first of its names, as declared
    // What follows the option in the help ("FICHIER"), or a positional's name as the help shows
    // it; a name made of a marked word is given to tr().
    std::string_view value;
    // Translated first and wrapped afterwards, so it needs no line breaks of its own.
    std::string_view text;
    // Read only for options that take a value. Positionals and the words after a flag are
    // completed by the last case of the script, which offers files, so the field has no effect in
    // rows such as SOURCE or --json.
    Complete complete = Complete::File;
    // Separated by spaces, as compgen -W splits them. A comma does not separate: "dfxml json body
    // dfxml,json,body" offers four words, the last of them the whole list.
    std::string_view words = {};   // Complete::Words: the values
    // Puts the option on the usage line instead of leaving it to [options], and adds
    // "(obligatoire)" to its text. It only describes: nothing here checks that the option was
    // given, so it has to agree with what the command demands.
    bool required = false;
};

// Shared by the general --format row and image's own. Both help texts also state the range 0 to 12
// in words, so a further format means a change in three places.
constexpr std::string_view kFormats = "0 1 2 3 4 5 6 7 8 9 10 11 12";

// Shared rows and a command's own rows may stand in any order, as textOf() reads on past a shared
// one. Of two shared rows with the same name the last would count, of two for the same command the
// first. An empty value suits a flag, or a positional shown under its declared name.
constexpr std::array kArguments{
    // Where the disk comes from: every command that reads one.
    ArgumentText{{}, "IMAGE", {},
                 trNoop("l'image de la disquette (.img, .ima, .dsk, .vfd, de toute taille) ou un lecteur (/dev/fd0), "
                        "toujours ouvert en lecture seule ; un conteneur ImageDisk, TeleDisk, CopyQM, CPCEMU, "
                        "ApriDisk, CFI, Expert Witness ou un zip d'une image est reconnu à ses premiers octets, comme "
                        "une capture de flux SuperCard Pro, KryoFlux (le dossier de ses flux ou l'un d'eux) ou HxC")},
    ArgumentText{{}, "--map", trNoop("CARTE"),
                 trNoop("le fichier de correspondance de GNU ddrescue de l'image : un secteur qui touche une zone non "
                        "marquée «\u00a0+\u00a0» se lit comme illisible (sans l'option : IMAGE.map ou IMAGE.mapfile "
                        "quand il existe)")},
    ArgumentText{{}, "--format", trNoop("LIGNE"),
                 trNoop("la ligne du tableau des formats (0 à 12 ; 10 : la disquette de 1,44 Mo), prise quand le "
                        "secteur d'amorçage est illisible ou absurde"), Complete::Words, kFormats},
    ArgumentText{{}, "--no-filler", {}, trNoop("un secteur qui ne contient que le texte «\u00a0-=[BAD SECTOR]=-\u00a0» "
                                               "des outils de flux se lit comme des données, non comme illisible")},
    ArgumentText{{}, "--fat", "1|2|merged",
                 trNoop("la copie de la FAT : la FAT 1, la FAT 2 ou la copie fusionnée par secteur de FAT (celle qui a "
                        "pu être lue là, ou celle avec laquelle le plus d'entrées s'accordent) ; par défaut, celle que "
                        "le rapport conseille"), Complete::Words, "1 2 merged"},
    ArgumentText{"map", "--fat", "1|2|merged",
                 trNoop("la copie de la FAT dont la carte est dessinée (par défaut : la FAT 1)"),
                 Complete::Words, "1 2 merged"},
    ArgumentText{{}, "--json", {}, trNoop("la sortie en JSON")},
    ArgumentText{"map", "--json", {}, trNoop("un objet JSON par ligne")},
    ArgumentText{"info", "--sectors", {},
                 trNoop("pour une capture de flux, chaque secteur : les révolutions qui l'ont donné, ses copies au CRC "
                        "bon, lu à une révolution suivante ou par vote, faible ou absent")},
    ArgumentText{"map", "--svg", {},
                 trNoop("la carte en image SVG : un rectangle par secteur, par piste et par face, avec sa légende")},
    ArgumentText{"extract", "--fat", "1|2|merged", trNoop("la copie de la FAT dont la carte donne la chaîne de "
                                                          "l'entrée (par défaut : celle que le rapport conseille)"),
                 Complete::Words, "1 2 merged"},
    ArgumentText{"extract", "--path", trNoop("CHEMIN"),
                 trNoop("l'entrée : DOSSIER/SOUS/NOM.EXT, chaque partie par son nom court ou son nom long, sans "
                        "distinction de casse ASCII"), Complete::Nothing, {}, true},
    ArgumentText{"recover", "--path", trNoop("CHEMIN"),
                 trNoop("le dossier de la disquette à récupérer (par défaut : la racine)"), Complete::Nothing},
    ArgumentText{{}, "-o", trNoop("FICHIER"),
                 trNoop("le fichier à écrire, sous un nom finissant par .partiel-XXXXXX renommé à la fin ; un fichier "
                        "déjà là n'est remplacé qu'avec --force ; -o - écrit sur la sortie standard, sauf si c'est un "
                        "terminal"), Complete::File, {}, true},
    ArgumentText{"recover", "-o", trNoop("DOSSIER"), trNoop("le dossier où écrire les fichiers (créé s'il manque)"),
                 Complete::Folder, {}, true},
    ArgumentText{"merge", "-o", trNoop("FICHIER"),
                 trNoop("l'image fusionnée ; son fichier de correspondance est FICHIER.map"), Complete::File, {}, true},
    ArgumentText{"batch", "-o", trNoop("DOSSIER"), trNoop("le dossier des résultats"), Complete::Folder, {}, true},
    ArgumentText{{}, "--force", {}, trNoop("remplace ce qui est déjà là")},
    ArgumentText{"image", "--force", {}, trNoop("écrit dans une image déjà là sans son fichier de correspondance")},
    ArgumentText{"batch", "--force", {},
                 trNoop("lit de nouveau chaque image, même celles dont les résultats sont complets")},
    ArgumentText{{}, "--trim", {}, trNoop("coupe le fichier à la taille de l'entrée et ne lit rien au-delà")},
    ArgumentText{{}, "--on-bad", "stop|keep",
                 trNoop("stop (par défaut) s'arrête au premier secteur illisible, avec le code 3 ; keep écrit les "
                        "octets que la disquette a livrés (des zéros pour le reste) et continue"),
                 Complete::Words, "stop keep"},
    ArgumentText{"recover", "--on-bad", "keep|skip|mark",
                 trNoop("ce que devient un fichier touché par des secteurs illisibles : keep (par défaut) l'écrit tel "
                        "qu'il se lit, skip le laisse de côté, mark remplit ses secteurs illisibles de «\u00a0SECTEUR "
                        "ILLISIBLE\u00a0»"), Complete::Words, "keep skip mark"},
    ArgumentText{{}, "--list", trNoop("LISTE"), trNoop("les secteurs à écrire, dans l'ordre : 33,34,40-45"),
                 Complete::Nothing, {}, true},
    ArgumentText{{}, "--deleted", {}, trNoop("ajoute les entrées effacées")},
    ArgumentText{"tree", "--deleted", {},
                 trNoop("ajoute aux entrées effacées leur nom restauré, ce qui reste de leur nom long et l'estimation "
                        "de leurs données (contiguous, partial, overwritten)")},
    ArgumentText{"recover", "--deleted", {},
                 trNoop("récupère aussi les entrées effacées, selon l'estimation de leurs données")},
    ArgumentText{"tree", "--lost", {}, trNoop("ajoute le nœud «\u00a0<chaînes perdues>\u00a0» sous la racine")},
    ArgumentText{"recover", "--lost", {},
                 trNoop("récupère aussi les chaînes perdues (pour toute l'arborescence), dans "
                        "DOSSIER/<chaînes perdues>")},
    // image
    ArgumentText{"image", "SOURCE", {}, trNoop("le lecteur ou l'image à lire")},
    ArgumentText{"image", "OUT", {}, trNoop("l'image à écrire ; son fichier de correspondance est OUT.map")},
    ArgumentText{"image", "--map", trNoop("CARTE"),
                 trNoop("le fichier de correspondance de SOURCE quand SOURCE est une image lue en partie : ses "
                        "secteurs non marqués «\u00a0+\u00a0» se lisent comme illisibles")},
    ArgumentText{"image", "--out-map", trNoop("CARTE"),
                 trNoop("le fichier de correspondance de l'image écrite (par défaut : OUT.map)")},
    ArgumentText{"image", "--passes", "N", trNoop("le nombre de passes (par défaut 3)"), Complete::Nothing},
    ArgumentText{"image", "--retries", "R", trNoop("les lectures de chaque secteur encore illisible à chaque passe "
                                                   "après la première (par défaut 3)"), Complete::Nothing},
    ArgumentText{"image", "--format", trNoop("LIGNE"),
                 trNoop("la ligne du tableau des formats (0 à 12) quand le secteur d'amorçage de SOURCE ne la "
                        "donne pas"),
                 Complete::Words, kFormats},
    // ls, search
    ArgumentText{"ls", "CHEMIN", trNoop("CHEMIN"), trNoop("le dossier à lister (par défaut : la racine), ou un "
                                                          "fichier, chaque partie par son nom court ou son nom long")},
    ArgumentText{"ls", "-l", {}, trNoop("ajoute le nom court, la taille, la date et l'heure, les attributs et l'état")},
    ArgumentText{"ls", "--deleted", {}, trNoop("liste aussi les entrées effacées, sous ce qui reste de leur nom")},
    ArgumentText{"search", "TEXTE", trNoop("TEXTE"), trNoop("le texte à chercher (255 caractères au plus)")},
    ArgumentText{"search", "--from", "N", trNoop("le premier secteur (par défaut : le début de la zone des fichiers)"),
                 Complete::Nothing},
    ArgumentText{"search", "--to", "M", trNoop("le dernier secteur (par défaut : le dernier de la disquette)"),
                 Complete::Nothing},
    ArgumentText{"search", "--case", {}, trNoop("respecte la casse")},
    ArgumentText{"search", "--json", {},
                 trNoop("un document JSON : les occurrences et les secteurs illisibles passés")},
    // merge
    ArgumentText{"merge", "IMAGES", {},
                 trNoop("les lectures à réunir, chacune avec son fichier de correspondance à côté d'elle (IMAGE.map)")},
    // batch
    ArgumentText{"batch", "DIR", {}, trNoop("le dossier où chercher les images ; un fichier de correspondance à côté "
                                            "d'une image va avec elle")},
    ArgumentText{"batch", "--jobs", "N", trNoop("le nombre d'images lues à la fois (par défaut : le nombre de cœurs)"),
                 Complete::Nothing},
    ArgumentText{"batch", "--formats", trNoop("LISTE"), trNoop("les résultats à écrire, parmi dfxml, json et body, "
                                                               "séparés par des virgules (par défaut : les trois)"),
                 Complete::Words, "dfxml json body dfxml,json,body"},
    ArgumentText{"batch", "--recover", {}, trNoop("récupère aussi les fichiers de chaque image, dans recovered/")},
    ArgumentText{"batch", "--deleted", {}, trNoop("ajoute les entrées effacées aux résultats")},
};

// The first of an option's names ("-o" of "-o,--output").
std::string_view firstName(std::string_view names) { return names.substr(0, names.find(',')); }

// Finds the row for a command's argument, or null when neither the command nor the shared rows
// describe it. ("map", "--fat") meets the shared row first, remembers it, then returns map's own;
// ("tree", "--fat") has no row of its own and ends with the shared one.
const ArgumentText* textOf(std::string_view command, std::string_view names) {
    // Only the first name counts: "-o,--output" is looked up as "-o". Changing the order of the
    // names in a declaration therefore loses the text, unless the row's name changes with it.
    const std::string_view name = firstName(names);
    const ArgumentText* any = nullptr;
    for (const ArgumentText& t : kArguments) {
        if (t.name != name) continue;
        if (t.command == command) return &t;
        // Not returned at once, because the command's own row may still follow: recover's -o
        // stands after the shared one, and an early return would describe its folder as a file.
        if (t.command.empty()) any = &t;
    }
    return any;
}

// Null is a normal answer: commandHelp() then leaves the summary out, and undescribedArguments()
// reports the command.
const CommandText* summaryOf(std::string_view command) {
    for (const CommandText& t : kCommands)
        if (t.command == command) return &t;
    return nullptr;
}

// Columns counted in characters, not bytes: the texts are UTF-8.
std::size_t width(std::string_view text) {
    // Counts the bytes that start a character, that is, those not of the form 10xxxxxx. In "é" (C3
    // A9), C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so "créé" has 6 bytes and a width
    // of 4.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// text cut at spaces into lines of at most `columns` characters, each after `indent` spaces.
std::string wrap(std::string_view text, std::size_t indent, std::size_t columns) {
    // The first line gets no indent, because the caller has already written what stands before it,
    // and no line break is added at the end.
    std::string out;
    // Characters on the current line without its indent, so `columns` limits the text alone. The
    // rows of the help pass 80 - 26 = 54 with an indent of 26.
    std::size_t used = 0;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // A leading space or two spaces in a row give an empty word; skipping it keeps single
        // spaces between words.
        if (word.empty()) continue;
        // The 1 is the space before the word: with 48 characters used out of 54, a word of 5 still
        // fits and one of 6 starts a new line. At the start of a line there is no break, so a word
        // longer than the line is written whole and runs over.
        if (used > 0 && used + 1 + width(word) > columns) {
            out += '\n' + std::string(indent, ' ');
            used = 0;
        } else if (used > 0) {
            out += ' ';
            ++used;
        }
        out += word;
        used += width(word);
    }
    return out;
}

// The text of a table's field in the messages' language (the fields are literals, so the views
// end with a null).
const char* shown(std::string_view text) { return tr(text.data()); }

// A value's or a positional's name as the help shows it ("FICHIER", "CHEMIN").
std::string valueName(const CommandLine::Declared& d, const ArgumentText* t) {
    const bool positional = d.kind == Kind::Positional || d.kind == Kind::Positionals;
    // The table wins over the declared name, which is how the CHEMIN of ls gets translated. SOURCE
    // of image has no value in its row and is shown as declared.
    if (t != nullptr && !t->value.empty()) return shown(t->value);
    // An option without a row, or with a row that gives no value, still shows that something must
    // follow it.
    return positional ? d.names : tr("VALEUR");
}

// "-o, --output FICHIER" as the help lists it.
std::string shownNames(const CommandLine::Declared& d, const ArgumentText* t) {
    if (d.kind == Kind::Positional || d.kind == Kind::Positionals) return valueName(d, t);
    std::string out;
    std::string_view rest = d.names;
    // Leaves after the name that has no comma behind it, so a single name goes through once:
    // "-o,--output" gives "-o", then ", --output".
    for (;;) {
        const std::size_t comma = rest.find(',');
        if (!out.empty()) out += ", ";
        out += rest.substr(0, comma);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // Written once, after the last name, and only for an option that takes a value: a value in a
    // flag's row would not be shown.
    if (d.kind == Kind::Value) out += ' ' + valueName(d, t);
    return out;
}

// The options of a command, each of its names, for the shell; with those of every command.
std::string optionWords(const std::vector<CommandLine::Declared>& declared) {
    std::string out;
    for (const auto& d : declared) {
        // The name of a positional is only a label for the help, not a word to type, so the shell
        // must not offer it.
        if (d.kind == Kind::Positional || d.kind == Kind::Positionals) continue;
        std::string_view rest = d.names;
        for (;;) {
            const std::size_t comma = rest.find(',');
            // Each name brings its own space after it, so the fixed options at the end can follow
            // directly, even when the command declares nothing.
            out += std::string(rest.substr(0, comma)) + ' ';
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return out + "--help --lang";
}

}  // namespace

// Builds the page in two passes over the declared arguments: one for the usage line, one for the
// rows below the summary, both in the order of declaration.
std::string commandHelp(const std::string& command) {
    const std::vector<CommandLine::Declared> declared = CommandLine::declared(command);
    // An empty result means that the command declares nothing and has no summary either. Both are
    // tested because a command without arguments still deserves its page.
    if (declared.empty() && summaryOf(command) == nullptr) return {};
    constexpr std::size_t kColumns = 80, kNames = 26;
    const std::string heading = tr("Usage :");
    std::string usage = heading + " dravine-cli " + command;
    bool options = false;
    // Positionals and required options are written out, the others gathered in one [options] at
    // the end. IMAGE, a required "-o,--output" with the value FICHIER and an optional --trim,
    // declared in that order, give "IMAGE -o FICHIER [options]".
    for (const auto& d : declared) {
        const ArgumentText* t = textOf(command, d.names);
        if (d.kind == Kind::Positional) usage += ' ' + valueName(d, t);
        else if (d.kind == Kind::Positionals) usage += ' ' + valueName(d, t) + "...";
        else if (t != nullptr && t->required) {
            // The usage line keeps to the first name; the row further down lists them all.
            usage += ' ' + std::string(firstName(d.names));
            if (d.kind == Kind::Value) usage += ' ' + valueName(d, t);
        } else {
            // An argument without a row lands here as well, since only the table says what is
            // required.
            options = true;
        }
    }
    if (options) usage += " [options]";
    // Continued lines start under the command's name.
    std::string out = wrap(usage, width(heading) + 1, kColumns) + "\n\n";
    if (const CommandText* s = summaryOf(command)) out += wrap(shown(s->summary), 0, kColumns) + "\n\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& d : declared) {
        const ArgumentText* t = textOf(command, d.names);
        std::string text = t != nullptr ? shown(t->text) : "";
        if (t != nullptr && t->required && d.kind != Kind::Positional) text += std::string(" ") + tr("(obligatoire)");
        rows.emplace_back(shownNames(d, t), std::move(text));
    }
    // Added by hand after the declared arguments: this row has no entry in the tables, so its text
    // is translated on the spot.
    rows.emplace_back("-h, --help", tr("cette aide ; dravine-cli --help donne l'aide de toutes les commandes"));
    for (const auto& [names, text] : rows) {
        std::string line = "  " + names;
        // At least two spaces separate names and text. A line of 24 characters gets exactly two
        // and reaches column 26; one of 25 would leave a single space, so its text starts on the
        // next line, at the same column.
        if (width(line) + 2 > kNames) line += '\n' + std::string(kNames, ' ');
        else line += std::string(kNames - width(line), ' ');
        // Either way the text begins at column 26, which is why wrap() has to indent only the
        // lines after the first.
        out += line + wrap(text, kNames, kColumns - kNames) + '\n';
    }
    return out;
}

// Writes one shell function with two case statements: the first sets the options of the command,
// the second looks at "command:previous word" to see whether an option is waiting for its value.
// Names and word lists are pasted between single quotes as they are, so none may contain an
// apostrophe.
std::string bashCompletion() {
    std::string commands;
    for (const CommandLine::Entry& e : commandList()) commands += std::string(e.name) + ' ';
    // In the script, the command is the first word that belongs to no --lang. For "--lang en map"
    // the loop steps over en. Where bash has split "--lang=en" into three words it steps over the
    // = too; otherwise en would be taken for the command.
    std::string out =
        "# bash completion of dravine-cli: its commands, each command's options and their values.\n"
        "# Made by dravine-completion from the options the commands declare; not to be edited.\n"
        "_dravine_cli() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    COMPREPLY=()\n"
        "    # --lang fr|en goes anywhere on the line, --lang=en too (which bash may split at the '=').\n"
        "    if [[ $prev == --lang || ($prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --lang) ]]; then\n"
        "        COMPREPLY=($(compgen -W 'fr en' -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    local i command=\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "        --lang) [[ ${COMP_WORDS[i+1]} == = ]] && ((i++)); ((i++)) ;;\n"
        "        --lang=*) ;;\n"
        "        *) command=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    if [[ -z $command ]]; then\n"
        "        COMPREPLY=($(compgen -W '" + commands + "--help --version --lang' -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    local options\n"
        "    case $command in\n";
    // Filled in the same loop as the options but kept apart, because its branches belong to the
    // second case, which can open only once the first is closed.
    std::string values;
    for (const CommandLine::Entry& e : commandList()) {
        const std::vector<CommandLine::Declared> declared = CommandLine::declared(e.name);
        out += "    " + std::string(e.name) + ") options='" + optionWords(declared) + "' ;;\n";
        for (const auto& d : declared) {
            // Nothing belongs to a flag after its name, so the next word is left to the last case
            // of the script.
            if (d.kind != Kind::Value) continue;
            const ArgumentText* t = textOf(e.name, d.names);
            // Without a row the option completes as a file, like a row that leaves the field at
            // its default.
            const Complete complete = t != nullptr ? t->complete : Complete::File;
            // One alternative per name, as the previous word may be any of them: extract with
            // "-o,--output" gives "extract:-o|extract:--output". The command is part of the
            // pattern because the same option can differ between commands: recover's -o offers
            // folders, extract's files.
            std::string pattern;
            std::string_view rest = d.names;
            for (;;) {
                const std::size_t comma = rest.find(',');
                if (!pattern.empty()) pattern += '|';
                pattern += std::string(e.name) + ':' + std::string(rest.substr(0, comma));
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            values += "    " + pattern + ") ";
            switch (complete) {
            case Complete::File: values += "compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"; break;
            case Complete::Folder: values += "compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\")) ;;\n"; break;
            // The empty branch is needed: without it the option would fall through to the last
            // case, which would offer files where a number of passes is expected.
            case Complete::Nothing: values += ";;\n"; break;
            case Complete::Words:
                values += "COMPREPLY=($(compgen -W '" + std::string(t->words) + "' -- \"$cur\")) ;;\n";
                break;
            }
        }
    }
    // The shell takes the first branch that matches, so the value branches must come before *),
    // which matches everything. An unknown command returns earlier with no proposals. In the last
    // case a word that starts with - gets the command's options, any other word gets files.
    out += "    *) return ;;\n"
           "    esac\n"
           "    case $command:$prev in\n" +
           values +
           "    *)\n"
           "        if [[ $cur == -* ]]; then\n"
           "            COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "        else\n"
           "            compopt -o filenames\n"
           "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "        fi\n"
           "        ;;\n"
           "    esac\n"
           "}\n"
           "complete -F _dravine_cli dravine-cli\n";
    return out;
}

// Checks the tables against the declarations: a command without a summary is listed by its name,
// an argument without a row as the command and its declared names, such as "merge -o,--output". An
// empty list means that each has a text. A shared row is enough to pass, and rows that no command
// declares are not reported.
std::vector<std::string> undescribedArguments() {
    std::vector<std::string> out;
    for (const CommandLine::Entry& e : commandList()) {
        if (summaryOf(e.name) == nullptr) out.push_back(std::string(e.name));
        for (const auto& d : CommandLine::declared(e.name))
            if (textOf(e.name, d.names) == nullptr) out.push_back(std::string(e.name) + ' ' + d.names);
    }
    return out;
}

}  // namespace cli
