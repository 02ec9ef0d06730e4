# A directory as input is refused before the output is opened: an
# existing output file keeps its bytes.
mkdir d
printf "keep me\n" > out.txt
$KSMEND d out.txt
status=$?
cat out.txt
$KSMEND d new.txt
test -e new.txt && echo "output created"
exit $status
