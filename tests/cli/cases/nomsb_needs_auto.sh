printf "xx GQ1[\n" | $KSMEND
printf "xx GQ1[\n" | $KSMEND -a
