# --jobs N cuts the input where nothing carries from line to line (at
# messages under --mime) and filters the pieces on N threads: the output
# is byte for byte that of --jobs 1, in every mode. The sample folder,
# doubled twelve times (about 12 MB), makes a few chunks.
cp "$SAMPLES/sample.mbox" in.mbox
i=0; while [ $i -lt 12 ]; do cat in.mbox in.mbox > twice.mbox; mv twice.mbox in.mbox; i=$((i + 1)); done
for mode in "" "-a" "-7" "-q" "-b" "-i" "--utf8" "-a --utf8" "-q --utf8" "-b --utf8" "--mime" "--mime --utf8" \
    "-a --nomsb=model" "--mime --nomsb=rules"; do
  $KSMEND --force --jobs 1 $mode in.mbox one.out 2>/dev/null
  $KSMEND --force --jobs 3 $mode in.mbox three.out 2>/dev/null
  cat in.mbox | $KSMEND --jobs 2 $mode > piped.out 2>/dev/null
  if cmp -s one.out three.out && cmp -s one.out piped.out; then echo "same: $mode"; else echo "differs: $mode"; fi
done
$KSMEND --jobs 0 in.mbox > /dev/null 2>&1
echo "--jobs 0: $?"
