printf "a\000b\n\000\nplain\n\000" | $KSMEND
printf "\016G\000\n" | $KSMEND -i
