printf "abc\n" > in.txt
mkdir d
$KSMEND in.txt d
