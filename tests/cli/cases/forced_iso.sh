printf "ab\016GQ1[\017cd\nGQ\n" | $KSMEND -i
