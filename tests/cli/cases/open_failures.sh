# A file that cannot be opened: the reason on standard error, the usage
# text on standard output, status 1, and no output file left behind for a
# missing input.
printf "abc\n" > in.txt
mkdir d
try() {
  $KSMEND "$@" > usage.out
  echo "$*: $?"
  cmp -s usage.out "$USAGE" || echo "$*: not the usage text"
}
try nope.txt out.txt
test -e out.txt && echo "output created"
try ""
try in.txt nodir/out.txt
try in.txt d
# A missing input leaves an existing output as it was.
printf "old output\n" > kept.txt
try nope.txt kept.txt
cat kept.txt
