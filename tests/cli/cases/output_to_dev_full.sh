printf "=C7=D1\n" > in.txt
$KSMEND in.txt /dev/full
