#!/usr/bin/env bash
# Renames the message formatter, the number parsers and the duration parser, their files,
# tests and identifiers, after what they do. Run once from the top of a clean work tree:
#
#   scripts/dev/rename-own-words.sh [--skip-missing]
#
# Every rename is checked before anything changes: when a file to move is absent, a target
# already exists, or a name is found nowhere, the script stops and lists them, so a second run
# (or a run on a tree that has moved on) fails loudly instead of half-renaming. With
# --skip-missing the absent ones are named and skipped instead. The source lists use
# CONFIGURE_DEPENDS globs: the next cmake build picks the moved files up by itself.
set -euo pipefail

skipMissing=0
if [[ "${1:-}" == "--skip-missing" ]]; then skipMissing=1; fi

top=$(git rev-parse --show-toplevel)
cd "$top"
if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
  echo "rename-own-words: the work tree has uncommitted changes; commit or set them aside first" >&2
  exit 2
fi

# Files: old path, new path.
moves=(
  src/common/gofmt.h src/common/message_format.h
  src/common/gofmt.cpp src/common/message_format.cpp
  tests/common/gofmt_test.cpp tests/common/message_format_test.cpp
  src/common/strconv.h src/common/number_parse.h
  src/common/strconv.cpp src/common/number_parse.cpp
  tests/common/strconv_test.cpp tests/common/number_parse_test.cpp
  src/utils/go_duration.h src/utils/duration_parse.h
  src/utils/go_duration.cpp src/utils/duration_parse.cpp
  tests/utils/go_duration_test.cpp tests/utils/duration_parse_test.cpp
)

# Text replacements: perl pattern, replacement. Identifiers are matched as whole words, so
# GoFormat leaves GoFormatInt alone (it has its own line) and Go() leaves Goal() alone.
subs=(
  '"common/gofmt\.h"' '"common/message_format.h"'
  '"common/strconv\.h"' '"common/number_parse.h"'
  '"utils/go_duration\.h"' '"utils/duration_parse.h"'
  '\bgofmt_detail\b' 'message_format_detail'
  '\bGoSpec\b' 'FormatSpec'
  '\bMakeGoArg\b' 'MakeFormatArg'
  '\bGoArg\b' 'FormatArg'
  '\bHasGoFormat\b' 'HasAppendFormatted'
  '\bGoFormatInt\b' 'AppendFormattedInt'
  '\bGoFormatUint\b' 'AppendFormattedUint'
  '\bGoFormatFloat\b' 'AppendFormattedFloat'
  '\bGoFormatString\b' 'AppendFormattedString'
  '\bGoFormatBool\b' 'AppendFormattedBool'
  '\bGoFormat\b' 'AppendFormatted'
  '\bGoPad\b' 'PadToWidth'
  '\bGoQuote\b' 'QuoteText'
  '\bToGoString\b' 'ToText'
  '\bkIsGoError\b' 'kIsError'
  # The streaming merge's run: its only member named Go.
  '\bStreamResult Go\(\)' 'StreamResult Run()'
  '\)\.Go\(\);' ').Run();'
  # Test names.
  '\bVerbsMatchGo\b' 'VerbsFollowTheirRules'
  '\bParseFloatTest, GoSemantics\b' 'ParseFloatTest, AcceptedForms'
  '\bAtoiTest, GoSemantics\b' 'AtoiTest, AcceptedForms'
  '\bDateNormalisesLikeGo\b' 'DateNormalisesFieldsOutOfRange'
  '\bStringLikeGo\b' 'StringLargestUnitFirst'
  # Guards and file names in comments.
  '\bgofmt\.(h|cpp)\b' 'message_format.$1'
  '\bgo_duration\.(h|cpp)\b' 'duration_parse.$1'
)

# The names the new spellings must not meet already.
newNames=(FormatSpec FormatArg AppendFormatted AppendFormattedInt PadToWidth QuoteText MakeFormatArg ToText
  HasAppendFormatted kIsError message_format_detail)

scope=(src tests fuzz bench scripts)
self=scripts/dev/rename-own-words.sh

problems=()
skipped=()
for ((i = 0; i < ${#moves[@]}; i += 2)); do
  from=${moves[i]} to=${moves[i + 1]}
  if [[ -e "$to" ]]; then problems+=("target exists: $to"); fi
  if [[ ! -e "$from" ]]; then
    if ((skipMissing)); then skipped+=("file $from"); else problems+=("file not found: $from"); fi
  fi
done
for ((i = 0; i < ${#subs[@]}; i += 2)); do
  pat=${subs[i]}
  if ! git grep -qP -- "$pat" -- "${scope[@]}" ":!$self"; then
    if ((skipMissing)); then skipped+=("pattern $pat"); else problems+=("pattern found nowhere: $pat"); fi
  fi
done
for n in "${newNames[@]}"; do
  if git grep -qw -- "$n" -- "${scope[@]}" ":!$self"; then problems+=("new name already in use: $n"); fi
done
if ((${#problems[@]})); then
  printf 'rename-own-words: nothing changed:\n' >&2
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
for s in "${skipped[@]}"; do echo "rename-own-words: skipped (absent): $s" >&2; done

# Declarations and definitions of the formatting hook, one per type that prints itself.
countHooks() { git grep -hoP '\bvoid (GoFormat|AppendFormatted)\(std::string& out, ' -- src tests | wc -l; }
hooksBefore=$(countHooks)

for ((i = 0; i < ${#moves[@]}; i += 2)); do
  [[ -e "${moves[i]}" ]] && git mv "${moves[i]}" "${moves[i + 1]}"
done

mapfile -t files < <(git ls-files -- "${scope[@]}" | grep -vxF "$self" | grep -E '\.(h|hpp|cpp|cc|inc|txt|cmake|sh|py)$')
for ((i = 0; i < ${#subs[@]}; i += 2)); do
  pat=${subs[i]} rep=${subs[i + 1]}
  mapfile -t hit < <(grep -lP -- "$pat" "${files[@]}" || true)
  ((${#hit[@]})) || continue
  perl -pi -e "s{$pat}{$rep}g" "${hit[@]}"
done

hooksAfter=$(countHooks)
if [[ "$hooksBefore" != "$hooksAfter" ]]; then
  echo "rename-own-words: formatting hooks before $hooksBefore, after $hooksAfter: check by hand" >&2
  exit 1
fi

echo "rename-own-words: done; $hooksAfter formatting hooks renamed. Left for a reader to check:"
git grep -nIE "\bGo('s)?\b|[Gg]olang|gofmt|go_duration|GoSpec|GoArg|strconv" -- "${scope[@]}" ":!$self" || echo "  (none)"
