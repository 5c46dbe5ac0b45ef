#!/usr/bin/env bash
# The English texts, one catalog per source folder (po/en/FOLDER.po; ui/recovery has its own,
# ui-recovery.po, and dravine-cli's usage, command line and help theirs, cli-help.po), brought up to date with the sources: every text marked by base/Translate.h's
# functions (tr, trNoop, trn, count; Qt's tr and translate in ui/) is extracted by xgettext, then
# msgmerge adds the new ones to the folder's catalog with an empty English text to write, and
# marks those no longer in the folder obsolete (#~, to be deleted). One catalog per folder lets
# the folders be translated side by side without touching one file.
#   usage: scripts/update-catalog.sh [AREA...]   (updates po/en/AREA.po; all of them by default)
#          scripts/update-catalog.sh --pot AREA FILE (only writes AREA's marked texts to FILE)
#          scripts/update-catalog.sh --areas       (lists the areas)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

areas=(base disk analysis settings recovery search interaction cli cli-help ui ui-recovery)
cli_help=(cli/main.cpp cli/CommandHelp.cpp cli/CommandHelp.h cli/CommandList.cpp cli/CommandLine.cpp
          cli/CommandLine.h cli/CompletionScript.cpp)

files_of() {
    case $1 in
        ui) find ui -path ui/recovery -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print ;;
        ui-recovery) find ui/recovery -type f \( -name '*.cpp' -o -name '*.h' \) ;;
        cli-help) printf '%s\n' "${cli_help[@]}" ;;
        cli) find cli -type f \( -name '*.cpp' -o -name '*.h' \) | grep -vxF "${cli_help[@]/#/-e}" ;;
        *) find "$1" -type f \( -name '*.cpp' -o -name '*.h' \) ;;
    esac | LC_ALL=C sort
}

extract() {
    # Sorted by file, so that a move inside a file does not reorder the whole catalog. An area
    # with nothing marked still gets a header, so that its catalog can be made.
    files_of "$1" |
        xgettext --files-from=- --output="$2" --force-po --language=C++ --from-code=UTF-8 \
                 --keyword --keyword=tr --keyword=trNoop --keyword=trn:1,2 --keyword=count:2,3 \
                 --keyword=translate:2 --add-comments=TRANSLATORS: --add-location=file \
                 --sort-by-file --package-name=dravine --msgid-bugs-address=dravine@localhost
}

case ${1:-} in
    --areas) printf '%s\n' "${areas[@]}"; exit 0 ;;
    --pot) extract "$2" "$3"; exit 0 ;;
esac

chosen=("$@")
[[ ${#chosen[@]} -gt 0 ]] || chosen=("${areas[@]}")
pot=$(mktemp --suffix=.pot)
trap 'rm -f "$pot"' EXIT
for area in "${chosen[@]}"; do
    catalog=po/en/$area.po
    extract "$area" "$pot"
    if [[ ! -f $catalog ]]; then
        # A new catalog starts from the header alone; msgmerge then adds the texts to write.
        cat >"$catalog" <<'HEADER'
# English texts of Dravine. The source texts (msgid) are the program's French texts, byte for
# byte; scripts/update-catalog.sh adds the new ones and tests/tools/check_catalog.py checks them.
msgid ""
msgstr ""
"Project-Id-Version: dravine\n"
"PO-Revision-Date: 2027-01-03 13:00+0000\n"
"Last-Translator: Dravine <dravine@localhost>\n"
"Language-Team: English\n"
"Language: en\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"
HEADER
    fi
    msgmerge --quiet --update --backup=none --no-fuzzy-matching --no-location --no-wrap "$catalog" "$pot"
    echo "$catalog: $(msgattrib --untranslated "$catalog" | grep -c '^msgid ' || true) text(s) to translate (counting the header)"
done
