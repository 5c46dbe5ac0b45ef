#!/usr/bin/env bash
# The catalog of the English texts, po/en.po, brought up to date with the sources: every text
# marked by base/Translate.h's functions (tr, trNoop, trn, count; Qt's tr and translate in ui/)
# is extracted by xgettext, then msgmerge adds the new ones to po/en.po, with an empty English
# text to write, and marks those no longer in the sources obsolete (#~, to be deleted).
#   usage: scripts/update-catalog.sh            (updates po/en.po)
#          scripts/update-catalog.sh --pot FILE (only writes the extracted texts to FILE)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

extract() {
    # Sorted by file, so that a move inside a file does not reorder the whole catalog.
    find base disk analysis settings recovery search interaction cli ui \
         -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort |
        xgettext --files-from=- --output="$1" --language=C++ --from-code=UTF-8 \
                 --keyword --keyword=tr --keyword=trNoop --keyword=trn:1,2 --keyword=count:2,3 \
                 --keyword=translate:2 --add-location=file --sort-by-file \
                 --package-name=dravine --msgid-bugs-address=dravine@localhost
}

if [[ ${1:-} == --pot ]]; then
    extract "$2"
    exit 0
fi

pot=$(mktemp --suffix=.pot)
trap 'rm -f "$pot"' EXIT
extract "$pot"
msgmerge --quiet --update --backup=none --no-fuzzy-matching --no-location po/en.po "$pot"
echo "po/en.po: $(msgattrib --untranslated po/en.po | grep -c '^msgid ' || true) text(s) to translate (counting the header)"
