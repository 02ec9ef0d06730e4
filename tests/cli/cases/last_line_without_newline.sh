printf "=C7=D1\nxx GQ1[" | $KSMEND -a
