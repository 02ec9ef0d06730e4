# Descriptors 0, 1 and 2 closed at the start are never given to a file the
# program opens: with standard output closed the input is not mistaken for
# the output, with standard error closed no progress line lands in the
# output file, and with standard input closed nothing is read from the
# output.
printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: x\n\n=C7=D1\n' > in.mbox
$KSMEND in.mbox >&-
echo "stdout closed: $?"
$KSMEND --progress - out.mbox < in.mbox 2>&-
echo "stderr closed: $?"
$KSMEND in.mbox alone.mbox
cmp -s out.mbox alone.mbox && echo "no progress in the output"
$KSMEND - out2.mbox <&-
echo "stdin closed: $?"
test -e out2.mbox || echo "no output made"
