# The benchmark's corpora, small, in every mode: what ksmend writes is
# pinned by its SHA-256, and two threads write what one does. A change
# that means to change an output updates the digest here, and says why.
python3 "$HELPERS/corpora.py" "$SAMPLES/../bench/throughput" > names
while read -r corpus; do
  for mode in "" "-a" "-7" "-b" "-i" "-q" "--utf8" "-a --utf8" "-a --nomsb=model" \
              "--mime" "--mime --nomsb=rules" "--mime --utf8"; do
    # shellcheck disable=SC2086
    one=$($KSMEND $mode --jobs 1 "$corpus.txt" 2>/dev/null | sha256sum | cut -c1-16)
    # shellcheck disable=SC2086
    two=$($KSMEND $mode --jobs 2 "$corpus.txt" 2>/dev/null | sha256sum | cut -c1-16)
    [ "$one" = "$two" ] || two="$two (two threads differ)"
    echo "$corpus ${mode:-(default)}: $one${two#"$one"}"
  done
done < names
