printf "=C7=D1\n" | $KSMEND - - -
