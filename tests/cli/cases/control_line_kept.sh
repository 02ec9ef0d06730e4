printf "a\fb\n" | $KSMEND
printf "=41\fb\n" | $KSMEND -q
