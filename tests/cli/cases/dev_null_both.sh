$KSMEND /dev/null /dev/null
