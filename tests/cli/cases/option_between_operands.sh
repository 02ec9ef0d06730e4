printf "abc\n" > in.txt
$KSMEND in.txt -q out.txt
status=$?
cat out.txt
exit $status
