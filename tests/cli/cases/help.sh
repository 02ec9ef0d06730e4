# --help prints the usage text, then the long options; it wins over the
# options before it.
for args in "--help" "-a --help in.txt"; do
  $KSMEND $args > help.out
  echo "$args: $?"
  head -c "$(wc -c < "$USAGE")" help.out | cmp -s - "$USAGE" || echo "$args: no usage text"
done
tail -c +"$(($(wc -c < "$USAGE") + 1))" help.out
