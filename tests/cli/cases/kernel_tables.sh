# KSMEND_KERNELS picks the table of byte loops (scalar, sse2, avx2); each
# gives the output of the table chosen by default, in every mode. A table
# the machine cannot run, or an unknown name, falls back to the default.
# The input: the sample folder, and lines of each kind long and short
# enough to reach every block and tail of the kernels.
cp "$SAMPLES/sample.mbox" in.mbox
awk 'BEGIN {
  for (n = 1; n <= 150; n += 7) {
    b64 = qp = iso = nomsb = en = "";
    for (i = 0; i < n; i++) {
      b64 = b64 substr("S29yZWFuIG1haWwh", i % 16 + 1, 1);
      qp = qp (i % 4 == 3 ? " " : "=C7=D1");
      iso = iso (i % 3 == 0 ? "\016GQ1&\017 " : "ab ");
      nomsb = nomsb (i % 5 == 4 ? " " : "0!");
      en = en substr("Old mail, read again. ", i % 22 + 1, 1);
    }
    print b64; print qp "="; print "\033$)C" iso; print nomsb; print en
  }
}' >> in.mbox
for mode in "" "-a" "-7" "-q" "-b" "-i" "--utf8" "--mime" "-a --nomsb=model"; do
  $KSMEND $mode in.mbox default.out 2>/dev/null
  for table in scalar sse2 avx2 unknown; do
    KSMEND_KERNELS=$table $KSMEND $mode in.mbox table.out 2>/dev/null
    cmp -s default.out table.out || echo "differs: $table $mode"
  done
  echo "same: $mode"
done
