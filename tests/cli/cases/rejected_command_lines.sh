# Each rejected command line without a long option prints the usage text
# on standard output and ends with status 2, with one line on standard
# error saying what was wrong; one letter per argument, one forcing option
# at most. With a long option, the error and where to read more go to
# standard error alone.
for args in "-ab" "-b -b" "-b -q" "/" "a b c" "-x" "--verbose" "--utf-8"; do
  $KSMEND $args > usage.out
  echo "$args: $?"
  cmp -s usage.out "$USAGE" || echo "$args: not the usage text"
done
