printf '=C7=D1\n' > in.txt
ln in.txt hard.txt
$KSMEND hard.txt in.txt
status=$?
cat in.txt
exit $status
