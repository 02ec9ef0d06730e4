printf "\033\$)C\n\016GQ 1[\017 ok\n" | $KSMEND
