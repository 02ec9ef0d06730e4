printf "=C7=D1\n" | $KSMEND - out.txt
status=$?
cat out.txt
exit $status
