printf "=C7=D1\n" > in.txt
$KSMEND "$PWD/in.txt" "$PWD/out.txt"
status=$?
cat out.txt
exit $status
