printf "abc\n" > in.txt
$KSMEND in.txt nodir/out.txt
