printf "Hello World\n12:30\n" | $KSMEND -7
