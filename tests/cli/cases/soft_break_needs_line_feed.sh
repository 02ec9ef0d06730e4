printf "ab=c" | $KSMEND -q
printf "|"
printf "abc=" | $KSMEND -q
