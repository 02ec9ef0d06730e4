# "--" ends the options: a file whose name looks like an option is read
# and written by that name.
printf '=C7=D1\n' > ./-a
$KSMEND -q -- -a -b
echo "status $?"
od -A n -t x1 ./-b
