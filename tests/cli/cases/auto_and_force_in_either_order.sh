printf "Hello World\n" | $KSMEND -a -7
printf "Hello World\n" | $KSMEND -7 -a
