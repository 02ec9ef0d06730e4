# --help prints the help text for a person and wins over the options
# before it; a rejected command line gets the usage text instead.
for args in "--help" "-a --help in.txt"; do
  $KSMEND $args > help.out
  echo "$args: $?"
done
cat help.out
