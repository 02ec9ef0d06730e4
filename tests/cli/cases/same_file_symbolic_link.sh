printf '=C7=D1\n' > in.txt
ln -s in.txt link.txt
$KSMEND in.txt link.txt
status=$?
cat in.txt
exit $status
