head -c 100000000 /dev/zero | tr "\000" "x" > in.txt
$KSMEND in.txt out.txt && cmp in.txt out.txt && echo same
