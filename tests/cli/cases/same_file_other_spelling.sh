printf '=C7=D1\n' > in.txt
$KSMEND in.txt ./in.txt
status=$?
cat in.txt
exit $status
